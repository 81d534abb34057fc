/*
 * Ties a multi-line edit to one field through m_link, converting line ends both ways: loadField
 * turns them into bare line feeds for the control, and writeField turns those into CR LF. Unlike a
 * line edit's textEdited, textChanged also fires for text set by code, so onTextChanged depends on
 * m_loading and m_lastText to tell a user's edit.
 */
#include "tdbmemo.h"

#include <QFocusEvent>
#include <QTextDocument>

TDBMemo::TDBMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // Tab moves on as in every other control of a form; Enter makes a new line.
    setTabChangesFocus(true);
    connect(&m_link, &TFieldDataLink::dataChange, this, &TDBMemo::loadField);
    connect(&m_link, &TFieldDataLink::editingChange, this, &TDBMemo::updateReadOnly);
    connect(&m_link, &TFieldDataLink::updateData, this, &TDBMemo::writeField);
    connect(&m_link, &TFieldDataLink::refused, this, &TDBMemo::beeped);
    connect(this, &QPlainTextEdit::textChanged, this, &TDBMemo::onTextChanged);
    updateReadOnly();
}

QString TDBMemo::toDisplay(const QString &fieldText)
{
    QString shown = fieldText;
    // Pairs go first: replacing single CRs before them would turn one CR LF into two line feeds.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QString TDBMemo::fromDisplay(const QString &shown)
{
    QString text = shown;
    // Expects bare line feeds, as plainText gives; a CR LF passed in would gain a second CR.
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void TDBMemo::setDataSource(TDataSource *source)
{
    m_link.setDataSource(source);
}

void TDBMemo::setDataField(const QString &name)
{
    m_link.setFieldName(name);
}

void TDBMemo::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    updateReadOnly();
}

QString TDBMemo::Text() const
{
    // An unmodified memo returns the field's text with its original line ends, not the converted
    // ones.
    return m_link.Modified() ? fromDisplay(plainText(this)) : m_shown;
}

void TDBMemo::updateReadOnly()
{
    QPlainTextEdit::setReadOnly(m_readOnly || !m_link.CanModify());
}

void TDBMemo::loadField()
{
    updateReadOnly();
    m_shown = m_link.fieldText();
    const QString shown = toDisplay(m_shown);
    if (shown != plainText(this)) {
        m_loading = true;
        setPlainText(shown);
        m_loading = false;
    }
    m_lastText = shown;
}

void TDBMemo::writeField()
{
    m_link.storeGuarded([this] { m_link.setFieldText(fromDisplay(plainText(this))); });
}

void TDBMemo::keyPressEvent(QKeyEvent *event)
{
    if (m_link.passKey(this, event, true)) {
        QPlainTextEdit::keyPressEvent(event);
    }
}

void TDBMemo::onTextChanged()
{
    if (m_loading) {
        return;
    }
    const QString edited = plainText(this);
    // textChanged also comes when only formatting changed, which must not count as an edit.
    if (edited == m_lastText) {
        return;
    }
    const auto show = [this](const QString &text) {
        m_loading = true;
        setPlainText(text);
        m_loading = false;
    };
    const bool taken = m_link.acceptChange(
        edited,
        true,
        [&] { show(m_lastText); },
        [&] {
            if (plainText(this) != edited) {
                show(edited);
                // setPlainText leaves the cursor at the start, where further typing would land in
                // the wrong place.
                moveCursor(QTextCursor::End);
            }
        });
    if (taken) {
        m_lastText = edited;
    }
}

void TDBMemo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    m_link.focusLeft(event->reason());
}

QString TDBMemo::plainText(const QPlainTextEdit *memo)
{
    // toPlainText would turn non-breaking spaces into ordinary ones and so alter the field; the
    // raw text keeps them but needs its separators replaced.
    QString text = memo->document()->toRawText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}
