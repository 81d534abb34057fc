/*
 * Binds a one-line edit to a data field through m_link. The link's dataChange loads the field's
 * text, updateData stores the edited text back, and a change by the user is refused with a beep
 * unless the link enters editing. Keystrokes are checked in keyPressEvent before the text changes;
 * onTextEdited checks the resulting text and restores m_lastText, the last accepted one, on
 * refusal. m_shown is the field's text as last loaded, and m_loading marks changes the code makes
 * itself.
 */
#include "tdbedit.h"

#include "keys.h"

#include <QApplication>
#include <QFocusEvent>

TDBEdit::TDBEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(&m_link, &TFieldDataLink::dataChange, this, &TDBEdit::loadField);
    connect(&m_link, &TFieldDataLink::editingChange, this, &TDBEdit::updateReadOnly);
    connect(&m_link, &TFieldDataLink::updateData, this, &TDBEdit::writeField);
    connect(this, &QLineEdit::textEdited, this, &TDBEdit::onTextEdited);
    updateReadOnly();
}

void TDBEdit::setDataSource(TDataSource *source)
{
    m_link.setDataSource(source);
}

void TDBEdit::setDataField(const QString &name)
{
    m_link.setFieldName(name);
}

void TDBEdit::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    updateReadOnly();
}

// Until the link is marked modified this is the field's own text, which can be longer than text()
// when maxLength has cut what the edit holds.
QString TDBEdit::Text() const
{
    return m_link.Modified() ? text() : m_shown;
}

void TDBEdit::updateReadOnly()
{
    QLineEdit::setReadOnly(m_readOnly || !m_link.CanModify());
    const TField *field = m_link.Field();
    // A string field of Size 20 gives a limit of 20; no field, another kind or Size 0 gives 32767,
    // the default of QLineEdit.
    const int limit =
        field && field->kind == TFieldKind::String && field->Size > 0 ? field->Size : 32767;
    // This runs on each editingChange too, so the limit is set only when it differs: setting it
    // can cut the text and move the cursor.
    if (maxLength() != limit) {
        m_loading = true;
        setMaxLength(limit);
        m_loading = false;
    }
}

void TDBEdit::loadField()
{
    // The new field's limit has to be in place first, or its text would be cut to the length of
    // the previous field.
    updateReadOnly();
    m_shown = m_link.fieldText();
    // The same text again (the table went into editing): keep the selection and the cursor.
    if (text() != m_shown) {
        m_loading = true;
        setText(m_shown);
        m_loading = false;
    }
    m_lastText = text();
}

void TDBEdit::writeField()
{
    m_link.storeGuarded([this] { m_link.setFieldText(text()); });
}

void TDBEdit::refuse()
{
    QApplication::beep();
    emit beeped();
}

void TDBEdit::keyPressEvent(QKeyEvent *event)
{
    // Escape and Enter are handled before the read-only test and are accepted here, so neither
    // reaches QLineEdit or a parent dialog.
    if (DbKeys::isPlainKey(event, Qt::Key_Escape)) {
        m_link.Reset();
        selectAll();
        event->accept();
        return;
    }
    if (DbKeys::isEnter(event)) {
        runGuarded([this] { m_link.UpdateRecord(); });
        selectAll();
        event->accept();
        return;
    }
    if (isReadOnly() || !DbKeys::isChanging(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (DbKeys::isTyping(event)) {
        const QString typed = event->text();
        for (const QChar c : typed) {
            if (!m_link.IsValidChar(c)) {
                refuse();
                event->accept();
                return;
            }
        }
        // Typing replaces the selection: with a limit of 10 and 10 characters present, one more is
        // refused, but with 3 of them selected 10 - 3 + 1 = 8 fits.
        if (text().size() - selectedText().size() + typed.size() > maxLength()) {
            refuse();
            event->accept();
            return;
        }
    }
    // Editing starts before the key is applied, because entering it can reload the text and would
    // wipe out the new character.
    if (!m_link.Edit()) {
        refuse();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDBEdit::onTextEdited(const QString &edited)
{
    if (m_loading) {
        return;
    }
    // Pastes and drops come here without a keystroke: check them as typing is checked.
    for (const QChar c : edited) {
        if (!m_link.IsValidChar(c)) {
            m_loading = true;
            setText(m_lastText);
            m_loading = false;
            refuse();
            return;
        }
    }
    if (!m_link.Editing()) {
        // Edit() may run loadField, which replaces the text and loses the cursor; both are put
        // back below.
        const int cursor = cursorPosition();
        if (!m_link.Edit()) {
            m_loading = true;
            setText(m_lastText);
            m_loading = false;
            refuse();
            return;
        }
        if (text() != edited) {
            m_loading = true;
            setText(edited);
            setCursorPosition(cursor);
            m_loading = false;
        }
    }
    m_link.setModified(true);
    m_lastText = edited;
}

void TDBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A popup such as the context menu takes the focus only for a while, so the record is not
    // updated for it.
    if (event->reason() != Qt::PopupFocusReason) {
        runGuarded([this] { m_link.UpdateRecord(); });
    }
}
