/*
 * Keeps one application object for a test class and checks each test function for stray boxes and
 * errors, as its WindowSetup chooses. The application comes first, because a MessageRecorder hooks
 * into it. init() installs the recorder; cleanup() checks the boxes, then the messages, and
 * removes it.
 */
#include "windowtest.h"

#include "widgets/application.h"
#include "widgets/fonts.h"
#include "widgets/messagebox.h"

#include <QWidget>

MessageRecorder::MessageRecorder()
{
    Q_ASSERT(Application);
    // The handler keeps this pointer, so the destructor must replace it before messages is gone.
    Application->setShowMessage(
        [this](const QString &, const QString &text) { messages.append(text); });
}

MessageRecorder::~MessageRecorder()
{
    if (Application) {
        Application->setShowMessage([](const QString &, const QString &text) {
            qWarning("unexpected error message: %s", qPrintable(text));
        });
    }
}

void requireBoxAnswers()
{
    MessageBox::requireAnswers(true);
}

void verifyBoxesAnswered()
{
    QCOMPARE(MessageBox::pendingAnswers(), 0);
    const QStringList asked = MessageBox::takeAsked();
    for (const QString &text : asked) {
        QVERIFY2(!text.startsWith(QLatin1String("unanswered: ")), qPrintable(text));
    }
}

void verifyNoMessagesLeft(std::optional<MessageRecorder> &recorder)
{
    // Copied before reset() destroys the list, and reset before the check, because a failing
    // QVERIFY2 returns at once.
    const QStringList left = recorder ? recorder->messages : QStringList();
    recorder.reset();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
}

bool showExposed(QWidget *window)
{
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

bool showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

WindowTest::WindowTest(WindowSetup setup)
    : m_setup(setup)
{}

// Defined here, where TApplication is a complete type, as the unique_ptr needs to delete it.
WindowTest::~WindowTest() = default;

void WindowTest::initTestCase()
{
    if (m_setup.ownSettings) {
        useOwnSettings();
    }
    m_application = std::make_unique<TApplication>();
    if (m_setup.tahoma) {
        Fonts::mapTahoma();
    }
    if (m_setup.answersRequired) {
        requireBoxAnswers();
    }
}

void WindowTest::init()
{
    if (m_setup.messagesChecked) {
        m_recorder.emplace();
    }
}

void WindowTest::cleanup()
{
    // A failure in here returns only from verifyBoxesAnswered(), so the recorder below is still
    // ended.
    if (m_setup.answersRequired) {
        verifyBoxesAnswered();
    }
    if (m_setup.messagesChecked) {
        verifyNoMessagesLeft(m_recorder);
    }
}
