#pragma once
// Which keystrokes change the text of an edit: those must put the table into editing first.

#include <QKeyEvent>

namespace DbKeys {

// A character the control would insert (no Ctrl or Meta chord, no control character).
inline bool isTyping(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        return false;
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

inline bool isChanging(const QKeyEvent *event)
{
    if (isTyping(event)) {
        return true;
    }
    for (const auto key : {QKeySequence::Paste,
                           QKeySequence::Cut,
                           QKeySequence::Undo,
                           QKeySequence::Redo,
                           QKeySequence::Delete,
                           QKeySequence::Backspace,
                           QKeySequence::DeleteEndOfWord,
                           QKeySequence::DeleteStartOfWord,
                           QKeySequence::DeleteEndOfLine,
                           QKeySequence::DeleteCompleteLine}) {
        if (event->matches(key)) {
            return true;
        }
    }
    return event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
}

inline bool isPlainKey(const QKeyEvent *event, Qt::Key key)
{
    return event->key() == key && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

inline bool isEnter(const QKeyEvent *event)
{
    return isPlainKey(event, Qt::Key_Return) || isPlainKey(event, Qt::Key_Enter);
}

} // namespace DbKeys
