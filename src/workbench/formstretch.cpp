/*
 * Spreads a form's extra size over its answer fields and its question field. The one Stretcher per
 * install call records each widget's geometry at the start and works out every later one from that
 * record, so repeated resizes add up no rounding errors.
 */
#include "formstretch.h"

#include "add_test/tform2.h"
#include "ui_tform2.h"

#include <QEvent>
#include <QHash>
#include <QPointer>

namespace FormStretch {

namespace {

// At this size or below, the widgets keep their recorded geometry.
constexpr int DrawnWidth = 896;
constexpr int DrawnHeight = 599;

class Stretcher : public QObject
{
public:
    explicit Stretcher(TForm2 *form)
        : QObject(form)
        , m_form(form)
    {
        Ui::TForm2 &ui = *form->ui();
        // The position in the list sets how far a field moves down, and m_flags must keep the same
        // order, as both share an index.
        m_answers = {ui.DBMemo2, ui.DBMemo4, ui.DBMemo3, ui.DBMemo5};
        m_flags = {ui.DBEdit1, ui.DBEdit3, ui.DBEdit2, ui.DBMemo6};
        m_below = {ui.Label1, ui.Label4, ui.DBEdit4};
        m_question = ui.DBMemo1;
        m_rows = ui.DBCtrlGrid1->RowCount();
        for (QWidget *w : m_answers + m_flags + m_below + QList<QWidget *>{m_question}) {
            m_drawn.insert(w, w->geometry());
        }
        // Before the form's own layout: the question list copies its template as it is then.
        form->installEventFilter(this);
        stretch();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_form && event->type() == QEvent::Resize) {
            stretch();
        }
        return false;
    }

private:
    void stretch()
    {
        const int dx = qMax(0, m_form->width() - DrawnWidth);
        const int dy = qMax(0, m_form->height() - DrawnHeight);
        // Each answer grows by a quarter of the extra height: at a height of 639, dy is 40 and
        // share 10, so the second answer's top moves by 10 and its bottom by 20, and the widgets
        // below move by 40.
        const int share = dy / int(m_answers.size());
        for (int i = 0; i < m_answers.size(); ++i) {
            m_answers[i]->setGeometry(
                m_drawn[m_answers[i]].adjusted(0, i * share, dx, (i + 1) * share));
            m_flags[i]->setGeometry(m_drawn[m_flags[i]].translated(0, i * share));
        }
        for (QWidget *w : m_below) {
            w->setGeometry(m_drawn[w].translated(0, share * int(m_answers.size())));
        }
        // The question appears once per grid row, so it grows by only one row's part: 20 of those
        // 40 with two rows.
        m_question->setGeometry(m_drawn[m_question].adjusted(0, 0, 0, dy / qMax(1, m_rows)));
    }

    TForm2 *m_form;
    QList<QWidget *> m_answers;
    QList<QWidget *> m_flags;
    QList<QWidget *> m_below;
    QWidget *m_question = nullptr;
    int m_rows = 1;
    QHash<QWidget *, QRect> m_drawn;
};

} // namespace

void install(TForm2 *form)
{
    // The form owns the object and deletes it.
    new Stretcher(form);
}

} // namespace FormStretch
