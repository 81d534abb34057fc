#include "testwindowaccess.h"

#include "tform1.h"
#include "ui_tform1.h"

#include "widgets/accessibility.h"

#include <QEvent>
#include <QKeyEvent>
#include <QRegularExpression>

namespace TestWindowAccess {

namespace {

QString memoText(const QPlainTextEdit *memo)
{
    return memo->toPlainText().simplified();
}

// The grade in words a screen reader says cleanly: "Оценка 5", not "на оценку дефис 5".
QString spokenGrade(const QString &caption)
{
    static const QRegularExpression grade(QStringLiteral("оценку\\s*-\\s*(\\d+)\\s*$"));
    const QRegularExpressionMatch match = grade.match(caption);
    if (match.hasMatch()) {
        return QStringLiteral("Оценка ") + match.captured(1);
    }
    return QString(caption).replace(QStringLiteral(" - "), QStringLiteral(" "));
}

// The answers in reading order, 1 to 4, for the keys: the grid puts 3 under 1, and Qt's arrows
// go by place, so Down from 1 would skip 2 and stop at 3.
class AnswerKeys : public QObject
{
public:
    AnswerKeys(TForm1 &form, Ui::TForm1 &ui, QList<QRadioButton *> radios)
        : QObject(&form)
        , m_ui(ui)
        , m_radios(std::move(radios))
    {
        for (QRadioButton *radio : m_radios) {
            radio->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto *radio = static_cast<QRadioButton *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & ~Qt::KeypadModifier) {
            return false;
        }
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right:
            step(radio, 1);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Left:
            step(radio, -1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            confirm(radio);
            return true;
        default:
            return false;
        }
    }

private:
    // As Qt's own arrows do: the focus moves, and the choice with it once there is one.
    void step(QRadioButton *from, int by)
    {
        const int count = int(m_radios.size());
        const int at = int(m_radios.indexOf(from));
        QRadioButton *to = m_radios[(at + by + count) % count];
        if (from->isChecked()) {
            to->click();
        }
        to->setFocus(by > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }

    // Enter on the chosen answer goes on, as a dialog's default button would; before a choice
    // it says what is missing instead of moving on.
    void confirm(QRadioButton *radio)
    {
        if (!radio->isChecked()) {
            Accessibility::announce(radio,
                                    QStringLiteral("Ответ не выбран. Выберите его пробелом."));
            return;
        }
        for (QPushButton *next : {m_ui.Button1, m_ui.Button2}) {
            if (next->isVisible() && next->isEnabled()) {
                // Through the button, as Space on it: the focus then comes back to the answers
                // of the next question, and a screen reader says the question.
                next->setFocus(Qt::OtherFocusReason);
                next->click();
                return;
            }
        }
    }

    Ui::TForm1 &m_ui;
    QList<QRadioButton *> m_radios;
};

// The result pane carries the grade, and so does the button shown beside it; with no button
// the pane itself takes the focus, so the grade is heard whatever the test's options.
class GradeFollower : public QObject
{
public:
    GradeFollower(TPanel *result, QWidget *button)
        : QObject(result)
        , m_result(result)
        , m_button(button)
    {
        result->installEventFilter(this);
        result->setFocusPolicy(Qt::TabFocus);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_result && event->type() == QEvent::ShowToParent) {
            const QString grade = spokenGrade(m_result->caption());
            m_result->setAccessibleName(grade);
            Accessibility::describe(m_button, grade);
        }
        return false;
    }

private:
    TPanel *m_result;
    QWidget *m_button;
};

} // namespace

void describe(TForm1 &form)
{
    Ui::TForm1 &ui = *form.ui();
    Accessibility::setRole(&form, QAccessible::Window);
    Accessibility::concealHiddenText(&form);

    ui.Label1->setBuddy(ui.DBMemo1); // "Вопрос"
    ui.Edit4->setAccessibleName(ui.Edit4->text());
    ui.Panel5->setAccessibleName(ui.Label3->text());

    // The question names the answer group: moving into it, a screen reader says the question
    // before the first answer, on every new question.
    ui.GroupBox1->setAccessibleDescription(ui.GroupBox1->title());
    const auto nameGroup = [&ui] {
        ui.GroupBox1->setAccessibleName(QStringLiteral("Вопрос: ") + memoText(ui.DBMemo1));
    };
    QObject::connect(ui.DBMemo1, &QPlainTextEdit::textChanged, ui.GroupBox1, nameGroup);
    nameGroup();

    const std::pair<QRadioButton *, TDBMemo *> answers[] = {{ui.RadioButton1, ui.DBMemo2},
                                                            {ui.RadioButton2, ui.DBMemo3},
                                                            {ui.RadioButton3, ui.DBMemo4},
                                                            {ui.RadioButton4, ui.DBMemo5}};
    int number = 0;
    for (const auto &answer : answers) {
        QRadioButton *radio = answer.first;
        TDBMemo *memo = answer.second;
        ++number;
        memo->setAccessibleName(QStringLiteral("Ответ %1").arg(number));
        const auto nameRadio = [radio, memo] {
            radio->setAccessibleName(radio->text() + QStringLiteral(": ") + memoText(memo));
        };
        QObject::connect(memo, &QPlainTextEdit::textChanged, radio, nameRadio);
        nameRadio();
    }

    new GradeFollower(ui.Panel4, ui.Button5);
    new AnswerKeys(form, ui, {ui.RadioButton1, ui.RadioButton2, ui.RadioButton3, ui.RadioButton4});

    // The texts before the choice, the choice one stop, then the bottom strip: Tab from the
    // chosen answer is on "Далее" at once.
    const QList<QWidget *> order{ui.DBMemo1,
                                 ui.DBMemo2,
                                 ui.DBMemo3,
                                 ui.DBMemo4,
                                 ui.DBMemo5,
                                 ui.RadioButton1,
                                 ui.RadioButton2,
                                 ui.RadioButton3,
                                 ui.RadioButton4,
                                 ui.Button1,
                                 ui.Button2,
                                 ui.Button5,
                                 ui.Panel4};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

} // namespace TestWindowAccess
