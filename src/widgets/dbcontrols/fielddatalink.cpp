/*
 * Stands between one edit control and one field of a table. Keys and changed text pass through
 * keyPress and acceptChange, which put the table into editing before m_modified marks the text as
 * not yet stored. UpdateRecord, or the table itself through onUpdateData, then emits updateData,
 * which asks the control to store its text. Changes in the table come back as dataChange and
 * editingChange.
 */
#include "fielddatalink.h"

#include "keys.h"
#include "widgets/application.h"

#include <QApplication>
#include <QKeyEvent>

TFieldDataLink::TFieldDataLink(QObject *parent)
    : QObject(parent)
{}

// Returns normally even when the code threw, so a caller that needs the outcome must carry it out
// in a variable, as Edit does with done.
void runGuarded(const std::function<void()> &code)
{
    if (Application) {
        Application->run(code);
        return;
    }
    try {
        code();
    } catch (...) {
        // No application object (a control used outside a program): nowhere to show it.
    }
}

void TFieldDataLink::setDataSource(TDataSource *source)
{
    // Setting the same source again must not drop text still being typed.
    if (m_source == source) {
        return;
    }
    disconnect(m_data);
    disconnect(m_state);
    disconnect(m_update);
    m_source = source;
    m_modified = false;
    if (source) {
        m_data = connect(source, &TDataSource::dataChange, this, &TFieldDataLink::onDataChange);
        m_state = connect(source, &TDataSource::stateChange, this, &TFieldDataLink::onStateChange);
        m_update = connect(source, &TDataSource::updateData, this, &TFieldDataLink::onUpdateData);
        // Qt clears a QPointer before it sends destroyed, so m_source is already null here and the
        // control reloads as empty.
        connect(source, &QObject::destroyed, this, [this] {
            m_modified = false;
            emit editingChange();
            emit dataChange();
        });
    }
    emit editingChange();
    emit dataChange();
}

void TFieldDataLink::setFieldName(const QString &name)
{
    if (m_fieldName == name) {
        return;
    }
    m_fieldName = name;
    m_modified = false;
    emit editingChange();
    emit dataChange();
}

TClientDataSet *TFieldDataLink::DataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

bool TFieldDataLink::Active() const
{
    const TClientDataSet *dataSet = DataSet();
    return dataSet && dataSet->Active();
}

const TField *TFieldDataLink::Field() const
{
    // Active comes first: it also proves that DataSet() is not null for the lookup below.
    if (!Active() || m_fieldName.isEmpty()) {
        return nullptr;
    }
    return DataSet()->FindField(m_fieldName);
}

bool TFieldDataLink::CanModify() const
{
    const TField *field = Field();
    return field && !field->ReadOnly;
}

bool TFieldDataLink::Editing() const
{
    if (!Active()) {
        return false;
    }
    const TDataSetState state = DataSet()->State();
    return state == TDataSetState::Edit || state == TDataSetState::Insert;
}

QString TFieldDataLink::fieldText() const
{
    if (!Field()) {
        return QString();
    }
    // A field that can't be read shows as empty, so a repaint never throws.
    try {
        return DataSet()->fieldText(m_fieldName);
    } catch (...) {
        return QString();
    }
}

bool TFieldDataLink::Edit()
{
    if (!CanModify()) {
        return false;
    }
    if (Editing()) {
        return true;
    }
    // Stays false if the source throws, and the table's state is asked again before success is
    // reported.
    bool done = false;
    runGuarded([&] { done = m_source->Edit(); });
    return done && Editing();
}

void TFieldDataLink::setFieldText(const QString &text)
{
    if (!CanModify()) {
        return;
    }
    DataSet()->setFieldText(m_fieldName, text);
}

void TFieldDataLink::Reset()
{
    m_modified = false;
    emit dataChange();
}

void TFieldDataLink::UpdateRecord()
{
    if (m_modified && Editing()) {
        emit updateData();
    }
}

bool TFieldDataLink::IsValidChar(QChar c) const
{
    const TField *field = Field();
    if (!field) {
        return true;
    }
    // Judges single characters, not the form of the number: "5-5" passes for an Integer field, and
    // setFieldText is where a conversion can fail.
    switch (field->kind) {
    case TFieldKind::Integer:
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
               || c == QLatin1Char('-');
    case TFieldKind::Float:
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
               || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char(',')
               || c == QLatin1Char('e') || c == QLatin1Char('E');
    default:
        return true;
    }
}

void TFieldDataLink::refuse()
{
    QApplication::beep();
    emit refused();
}

TFieldDataLink::Key TFieldDataLink::keyPress(const QKeyEvent *event,
                                             bool readOnly,
                                             bool multiLine,
                                             int room)
{
    // Esc and Enter are handled before the readOnly test, so they work in a read-only control too.
    if (DbKeys::isPlainKey(event, Qt::Key_Escape)) {
        Reset();
        return Key::Done;
    }
    if (DbKeys::isEnter(event) && !multiLine) {
        runGuarded([this] { UpdateRecord(); });
        return Key::Done;
    }
    // Keys that change nothing, and all others in a read-only control, go through without starting
    // an edit.
    if (readOnly || !(DbKeys::isChanging(event) || DbKeys::isEnter(event))) {
        return Key::Pass;
    }
    if (DbKeys::isTyping(event)) {
        const QString typed = event->text();
        for (const QChar c : typed) {
            if (!IsValidChar(c)) {
                refuse();
                return Key::Refused;
            }
        }
        // With room 0 every typed character is refused; a negative room skips the check.
        if (room >= 0 && typed.size() > room) {
            refuse();
            return Key::Refused;
        }
    }
    // Tried last, so a refused character doesn't leave the table in editing.
    if (!Edit()) {
        refuse();
        return Key::Refused;
    }
    return Key::Pass;
}

bool TFieldDataLink::acceptChange(const QString &edited,
                                  bool multiLine,
                                  const std::function<void()> &revert,
                                  const std::function<void()> &reapply)
{
    for (const QChar c : edited) {
        // A line break would fail the numeric kinds, so a multi-line control has it exempted.
        if (!(multiLine && c == QLatin1Char('\n')) && !IsValidChar(c)) {
            revert();
            refuse();
            return false;
        }
    }
    if (!Editing()) {
        if (!Edit()) {
            revert();
            refuse();
            return false;
        }
        // Going into editing made the control reload the field over the new text, which is put
        // back here.
        reapply();
    }
    // Raised only after Edit, because the table's signals during it can clear the flag.
    m_modified = true;
    return true;
}

void TFieldDataLink::focusLeft(Qt::FocusReason reason)
{
    if (reason != Qt::PopupFocusReason) {
        runGuarded([this] { UpdateRecord(); });
    }
}

void TFieldDataLink::onDataChange(const QString &fieldName)
{
    // An empty name stands for the whole record. Changes to other fields are ignored and leave the
    // typed text alone.
    if (fieldName.isEmpty() || fieldName.compare(m_fieldName, Qt::CaseInsensitive) == 0) {
        m_modified = false;
        emit dataChange();
    }
}

void TFieldDataLink::onStateChange()
{
    if (!Editing()) {
        // Post, Cancel, Close: whatever was typed is in the record now or gone with it.
        m_modified = false;
    }
    emit editingChange();
    // With typed text pending, a reload would overwrite it, so only the editing change is
    // reported.
    if (!m_modified) {
        emit dataChange();
    }
}

void TFieldDataLink::onUpdateData()
{
    if (m_modified && Editing()) {
        // While this is set, storeGuarded hands a failure to the table instead of showing it; it
        // is lowered again once the control has answered.
        m_answeringTable = true;
        emit updateData();
        m_answeringTable = false;
    }
}

void TFieldDataLink::storeGuarded(const std::function<void()> &store)
{
    if (!m_answeringTable) {
        runGuarded(store);
        return;
    }
    // The exception is kept for the table through setUpdateError and doesn't travel through the
    // signal that asked for the text.
    try {
        store();
    } catch (...) {
        if (TClientDataSet *table = DataSet()) {
            table->setUpdateError(std::current_exception());
        }
    }
}
