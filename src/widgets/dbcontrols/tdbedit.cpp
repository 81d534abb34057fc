/*
 * Keeps a line edit and one field in step through m_link, whose signals start loading, storing and
 * the read-only update. A key has to pass passKey before it reaches the text, and the resulting
 * edit then goes through acceptChange. m_loading marks text set by the code itself, and m_lastText
 * is what a refused edit returns to.
 */
#include "tdbedit.h"

#include <QFocusEvent>

TDBEdit::TDBEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(&m_link, &TFieldDataLink::dataChange, this, &TDBEdit::loadField);
    connect(&m_link, &TFieldDataLink::editingChange, this, &TDBEdit::updateReadOnly);
    connect(&m_link, &TFieldDataLink::updateData, this, &TDBEdit::writeField);
    connect(&m_link, &TFieldDataLink::refused, this, &TDBEdit::beeped);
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

QString TDBEdit::Text() const
{
    // Without typed text the loaded string is returned, as the edit's own may be cut to maxLength.
    return m_link.Modified() ? text() : m_shown;
}

void TDBEdit::updateReadOnly()
{
    QLineEdit::setReadOnly(m_readOnly || !m_link.CanModify());
    const TField *field = m_link.Field();
    const int limit = field && field->kind == TFieldKind::String && field->Size > 0 ? field->Size
                                                                                    : 32767;
    if (maxLength() != limit) {
        m_loading = true;
        setMaxLength(limit);
        m_loading = false;
    }
}

void TDBEdit::loadField()
{
    // Comes before setText, which would otherwise cut the new text to the old limit.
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

void TDBEdit::keyPressEvent(QKeyEvent *event)
{
    // Selected text will be replaced, so it counts as free: a limit of 10 with 8 characters, 3 of
    // them selected, leaves 5.
    const int room = maxLength() - (text().size() - selectedText().size());
    if (m_link.passKey(this, event, false, room)) {
        QLineEdit::keyPressEvent(event);
    }
}

void TDBEdit::onTextEdited(const QString &edited)
{
    if (m_loading) {
        return;
    }
    // Kept because setText moves the cursor to the end, and the edit may have to be put back after
    // a reload.
    const int cursor = cursorPosition();
    const auto show = [this](const QString &text) {
        m_loading = true;
        setText(text);
        m_loading = false;
    };
    const bool taken = m_link.acceptChange(
        edited,
        false,
        [&] { show(m_lastText); },
        [&] {
            if (text() != edited) {
                show(edited);
                setCursorPosition(cursor);
            }
        });
    if (taken) {
        m_lastText = edited;
    }
}

void TDBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    m_link.focusLeft(event->reason());
}
