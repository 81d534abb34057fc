#include "windowtest.h"

#include "widgets/application.h"
#include "widgets/messagebox.h"

MessageRecorder::MessageRecorder()
{
    Q_ASSERT(Application);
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
    const QStringList left = recorder ? recorder->messages : QStringList();
    recorder.reset();
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
}
