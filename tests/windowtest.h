#pragma once
// What the window tests share: error messages recorded in place of message boxes, message boxes
// answered in advance, keys typed as a person types them.

#include "testsupport.h"

#include <QTest>

#include <optional>

class QWidget;

// Types text as key presses; QTest::keyClicks knows Latin-1 only.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            QTest::keyClick(widget, Qt::Key_Return);
        } else if (c.unicode() < 0x80) {
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Records what the general error handler would show, in place of message boxes.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    QStringList messages;
};

// Message boxes answered in advance (MessageBox::setNextAnswer): from now on a box asked with no
// answer waiting shows nothing and is noted, so a forgotten answer fails instead of waiting.
void requireBoxAnswers();
// For cleanup(): fails on an answer left waiting or a box left unanswered; forgets the boxes.
void verifyBoxesAnswered();

// For test classes whose functions may show no error but those they check and clear: init()
// emplaces the recorder, cleanup() calls this, which fails on any message left and ends it.
void verifyNoMessagesLeft(std::optional<MessageRecorder> &recorder);
