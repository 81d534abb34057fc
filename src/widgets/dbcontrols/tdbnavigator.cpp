/*
 * Nine buttons are built from one table of looks, laid out by width, and enabled or disabled from
 * the state of the table behind the data source. A click goes through BtnClick, which looks up
 * that table afresh, runs the action and then refreshes the buttons; the source's dataChange and
 * stateChange signals lead to the same refresh. Layout and refresh are separate: the first depends
 * on the size and the visible set, the second on the table.
 */
#include "tdbnavigator.h"

#include "fielddatalink.h"

#include "widgets/messagebox.h"

#include <QToolButton>

namespace {

struct ButtonLook
{
    TDBNavigator::TNavigateBtn kind;
    const char *name;
    const char *glyph;
};

// Row i describes m_buttons[i], and the order of the rows is the order on the bar. The loops index
// the rows up to ButtonCount, which is kept in the header, so the two must change together.
const ButtonLook Looks[] = {
    {TDBNavigator::nbFirst, "nbFirst", "|◀"},
    {TDBNavigator::nbPrior, "nbPrior", "◀"},
    {TDBNavigator::nbNext, "nbNext", "▶"},
    {TDBNavigator::nbLast, "nbLast", "▶|"},
    {TDBNavigator::nbInsert, "nbInsert", "+"},
    {TDBNavigator::nbDelete, "nbDelete", "−"},
    {TDBNavigator::nbEdit, "nbEdit", "▲"},
    {TDBNavigator::nbPost, "nbPost", "✔"},
    {TDBNavigator::nbCancel, "nbCancel", "✘"},
};

} // namespace

TDBNavigator::TDBNavigator(QWidget *parent)
    : QWidget(parent)
{
    for (int i = 0; i < ButtonCount; ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(Looks[i].name));
        button->setText(QString::fromUtf8(Looks[i].glyph));
        // The buttons never take the focus: a click on "post" leaves the typed text where it is
        // until the table asks the controls for it.
        button->setFocusPolicy(Qt::NoFocus);
        const TNavigateBtn kind = Looks[i].kind;
        connect(button, &QToolButton::clicked, this, [this, kind] { BtnClick(kind); });
        m_buttons[i] = button;
    }
    layoutButtons();
    updateButtons();
}

// A kind is a bit, not a place: nbInsert is 0x010 but stands at index 4. A value that matches no
// row, such as two flags combined, gives 0, the "first" button.
int TDBNavigator::indexOf(TNavigateBtn kind)
{
    for (int i = 0; i < ButtonCount; ++i) {
        if (Looks[i].kind == kind) {
            return i;
        }
    }
    return 0;
}

QToolButton *TDBNavigator::button(TNavigateBtn kind) const
{
    return m_buttons[indexOf(kind)];
}

void TDBNavigator::setDataSource(TDataSource *source)
{
    // The old source's two signals are dropped before the new ones are made, or both sources would
    // refresh the bar. Before the first call the handles are empty and disconnecting does nothing.
    disconnect(m_data);
    disconnect(m_state);
    m_source = source;
    if (source) {
        m_data = connect(source, &TDataSource::dataChange, this, &TDBNavigator::updateButtons);
        m_state = connect(source, &TDataSource::stateChange, this, &TDBNavigator::updateButtons);
        // Queued, so the refresh runs from the event loop once the source is gone. If it was still
        // the current one, the QPointer reads null by then and the buttons go disabled.
        connect(source,
                &QObject::destroyed,
                this,
                &TDBNavigator::updateButtons,
                Qt::QueuedConnection);
    }
    updateButtons();
}

void TDBNavigator::setVisibleButtons(TButtonSet buttons)
{
    // Only the layout is redone: updateButtons sets hidden buttons too, so one shown again already
    // has the right enabled state.
    m_visible = buttons;
    layoutButtons();
}

void TDBNavigator::resizeEvent(QResizeEvent *)
{
    layoutButtons();
}

void TDBNavigator::layoutButtons()
{
    int count = 0;
    for (int i = 0; i < ButtonCount; ++i) {
        count += m_visible.testFlag(Looks[i].kind) ? 1 : 0;
    }
    // Equal widths; the pixels left over widen the bar's first buttons, one each.
    const int width = count ? this->width() / count : 0;
    // With 185 pixels and nine buttons the width is 20 and 5 pixels are left: five buttons get 21,
    // four get 20, and the row ends exactly at 185. With no button visible both values are 0,
    // which avoids a division by zero.
    int extra = count ? this->width() - width * count : 0;
    int x = 0;
    for (int i = 0; i < ButtonCount; ++i) {
        QToolButton *button = m_buttons[i];
        if (!m_visible.testFlag(Looks[i].kind)) {
            button->hide();
            continue;
        }
        const int w = width + (extra > 0 ? 1 : 0);
        extra -= extra > 0 ? 1 : 0;
        button->setGeometry(x, 0, w, height());
        button->show();
        x += w;
    }
}

// With no source, no table or a closed one, the state falls back to Inactive and both numbers to
// 0, so every button ends up disabled.
void TDBNavigator::updateButtons()
{
    TClientDataSet *dataSet = m_source ? m_source->DataSet() : nullptr;
    const bool active = dataSet && dataSet->Active();
    const TDataSetState state = active ? dataSet->State() : TDataSetState::Inactive;
    const bool editing = state == TDataSetState::Edit || state == TDataSetState::Insert;
    const bool empty = !active || dataSet->IsEmpty();
    // By place, not by the Bof/Eof flags: a bar at the last record offers no "next".
    const int recNo = active ? dataSet->RecNo() : 0;
    const int count = active ? dataSet->RecordCount() : 0;
    // Of 5 records, place 1 disables "first" and "prior", place 5 disables "next" and "last", and
    // place 0 disables all four.
    button(nbFirst)->setEnabled(recNo > 1);
    button(nbPrior)->setEnabled(recNo > 1);
    button(nbNext)->setEnabled(recNo > 0 && recNo < count);
    button(nbLast)->setEnabled(recNo > 0 && recNo < count);
    button(nbInsert)->setEnabled(active);
    button(nbDelete)->setEnabled(active && !empty);
    button(nbEdit)->setEnabled(active && !editing && !empty);
    button(nbPost)->setEnabled(editing);
    button(nbCancel)->setEnabled(editing);
}

void TDBNavigator::BtnClick(TNavigateBtn kind)
{
    // A return inside the lambda leaves only the lambda, so the refresh at the end still runs
    // after a refused delete.
    runGuarded([&] {
        TClientDataSet *dataSet = m_source ? m_source->DataSet() : nullptr;
        if (!dataSet || !dataSet->Active()) {
            return;
        }
        switch (kind) {
        case nbFirst:
            dataSet->First();
            break;
        case nbPrior:
            dataSet->Prior();
            break;
        case nbNext:
            dataSet->Next();
            break;
        case nbLast:
            dataSet->Last();
            break;
        case nbInsert:
            dataSet->Insert();
            break;
        case nbDelete: {
            if (m_confirmDelete) {
                // Any result but Ok keeps the record, including the NoButton a test gets for an
                // answer the box lacks.
                if (MessageBox::ask(this,
                                    QMessageBox::Question,
                                    QStringLiteral("Confirm"),
                                    QStringLiteral("Delete record?"),
                                    QMessageBox::Ok | QMessageBox::Cancel,
                                    QMessageBox::Ok,
                                    QMessageBox::Cancel)
                    != QMessageBox::Ok) {
                    return;
                }
            }
            // The table may have changed while the question was open.
            if (m_source && m_source->DataSet() == dataSet && dataSet->Active()
                && !dataSet->IsEmpty()) {
                dataSet->Delete();
            }
            break;
        }
        case nbEdit:
            // Goes through the source, not straight to the table as the other actions do. The
            // source can't be null here, as the table was just obtained from it.
            m_source->Edit();
            break;
        case nbPost:
            dataSet->Post();
            break;
        case nbCancel:
            dataSet->Cancel();
            break;
        }
    });
    updateButtons();
}
