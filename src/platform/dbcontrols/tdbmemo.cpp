/*
 * Binds a multi-line edit to a data field through m_link, converting line breaks on the way: the
 * field's text keeps its own breaks in m_shown, while the widget and m_lastText use a single LF.
 * Loading goes through toDisplay, storing through fromDisplay. A keystroke must get the link into
 * editing before it is applied; other changes are examined afterwards in onTextChanged, which
 * restores m_lastText if they are refused. m_loading keeps the code's own replacements from being
 * taken for edits.
 */
#include "tdbmemo.h"

#include "keys.h"

#include <QApplication>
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
    connect(this, &QPlainTextEdit::textChanged, this, &TDBMemo::onTextChanged);
    updateReadOnly();
}

// CR LF has to be replaced first: the other way round "a\r\nb" would become "a\n\nb", with an
// empty line added.
QString TDBMemo::toDisplay(const QString &fieldText)
{
    QString shown = fieldText;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

// Expects LF breaks only, as plainText gives them; a CR LF passed in would come out as CR CR LF.
QString TDBMemo::fromDisplay(const QString &shown)
{
    QString text = shown;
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

// An unmodified memo returns the field's text with its original breaks; once modified, the breaks
// are all CR LF.
QString TDBMemo::Text() const
{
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
    // Replacing the text resets the cursor and the undo history, so an unchanged text is left
    // alone.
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

void TDBMemo::refuse()
{
    QApplication::beep();
    emit beeped();
}

void TDBMemo::keyPressEvent(QKeyEvent *event)
{
    if (DbKeys::isPlainKey(event, Qt::Key_Escape)) {
        m_link.Reset();
        selectAll();
        event->accept();
        return;
    }
    // Enter inserts a line here, so it needs editing mode just as typing does.
    const bool changing = DbKeys::isChanging(event) || DbKeys::isEnter(event);
    if (isReadOnly() || !changing) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (DbKeys::isTyping(event)) {
        for (const QChar c : event->text()) {
            if (!m_link.IsValidChar(c)) {
                refuse();
                event->accept();
                return;
            }
        }
    }
    // Entering editing can reload the text, so it comes before the key is applied.
    if (!m_link.Edit()) {
        refuse();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::onTextChanged()
{
    if (m_loading) {
        return;
    }
    const QString edited = plainText(this);
    // QPlainTextEdit emits textChanged for formatting changes as well; the same text must not mark
    // the field modified.
    if (edited == m_lastText) {
        return;
    }
    for (const QChar c : edited) {
        // Line breaks belong to the memo and are not put to the field's character check.
        if (c != QLatin1Char('\n') && !m_link.IsValidChar(c)) {
            m_loading = true;
            setPlainText(m_lastText);
            m_loading = false;
            refuse();
            return;
        }
    }
    if (!m_link.Editing()) {
        // A paste or drop without a keystroke: enter editing, keeping what was put in.
        if (!m_link.Edit()) {
            m_loading = true;
            setPlainText(m_lastText);
            m_loading = false;
            refuse();
            return;
        }
        // Edit() may have run loadField over the pasted text. Putting it back leaves the cursor at
        // the start, hence the move to the end.
        if (plainText(this) != edited) {
            m_loading = true;
            setPlainText(edited);
            moveCursor(QTextCursor::End);
            m_loading = false;
        }
    }
    m_link.setModified(true);
    m_lastText = edited;
}

void TDBMemo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason) {
        runGuarded([this] { m_link.UpdateRecord(); });
    }
}

// Uses the raw text because toPlainText() would turn no-break spaces into ordinary ones and so
// alter the field. Raw text separates blocks and lines with U+2029 and U+2028, which become LF
// here.
QString TDBMemo::plainText(const QPlainTextEdit *memo)
{
    QString text = memo->document()->toRawText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            c = QLatin1Char('\n');
        }
    }
    return text;
}
