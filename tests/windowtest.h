#pragma once
// What the window tests share: the program's application object and fonts for the whole run,
// error messages recorded in place of message boxes, message boxes answered in advance, keys typed
// as a person types them, and windows shown and waited for.

#include "testsupport.h"

#include <QObject>
#include <QTest>

#include <memory>
#include <optional>

class TApplication;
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

// Shows the window and waits until it is on screen; showActive() also until it has the keyboard.
bool showExposed(QWidget *window);
bool showActive(QWidget *window);

// What a window test class holds its functions to, besides their own checks.
struct WindowSetup
{
    bool ownSettings = false;    // useOwnSettings(): the test touches the recent tests
    bool tahoma = true;          // Fonts::mapTahoma(), as the programs start
    bool messagesChecked = true; // m_recorder: errors shown only where a function checks them
    bool answersRequired = true; // requireBoxAnswers() and verifyBoxesAnswered()
};

// The base of the window test classes. initTestCase() sets up the program's application object
// as the programs do, init() and cleanup() hold every test function to the checks chosen. A class
// with more to set up declares its own and calls these from it.
class WindowTest : public QObject
{
    Q_OBJECT

protected:
    explicit WindowTest(WindowSetup setup = {});
    ~WindowTest() override;

    std::unique_ptr<TApplication> m_application;
    std::optional<MessageRecorder> m_recorder; // what each test function's errors showed

protected slots:
    void initTestCase();
    void init();
    void cleanup();

private:
    WindowSetup m_setup;
};
