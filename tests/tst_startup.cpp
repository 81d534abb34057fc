// The student program's entry as a command line starts it: Qt's own options (-reverse, -style,
// -stylesheet) change nothing, and an empty topic leaves the window caption empty. Each case
// runs the whole entry, QApplication included, and looks at the test window once it is shown.

#include "quizfixtures.h"
#include "testsupport.h"

#include "forms/program.h"
#include "forms/tform1.h"
#include "widgets/application.h"

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

struct Seen
{
    QImage shot;
    QString caption;
    QString applicationName;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QString style;
    QString styleSheet;
    QStringList messages;
};

Seen *g_seen = nullptr;

// Runs at the construction of every QApplication: once the loop runs, look at the window and
// close it; a watchdog ends a run that never gets there.
void lookOnceShown()
{
    if (!g_seen) {
        return;
    }
    QTimer::singleShot(0, qApp, [] {
        Application->setShowMessage(
            [](const QString &, const QString &text) { g_seen->messages.append(text); });
        g_seen->shot = Form1->grab().toImage();
        g_seen->caption = Form1->windowTitle();
        g_seen->applicationName = QCoreApplication::applicationName();
        g_seen->direction = QGuiApplication::layoutDirection();
        g_seen->style = QApplication::style()->name();
        g_seen->styleSheet = qApp->styleSheet();
        Form1->close();
    });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
}

// The program's entry with this command line, as main() gets it.
Seen runStudent(const QStringList &commandLine)
{
    std::vector<QByteArray> bytes;
    for (const QString &argument : commandLine) {
        bytes.push_back(argument.toLocal8Bit());
    }
    std::vector<char *> argv;
    for (QByteArray &argument : bytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    Seen seen;
    g_seen = &seen;
    const int code = Program::studentMain(int(bytes.size()), argv.data());
    g_seen = nullptr;
    if (code != 0) {
        seen.messages.append(QStringLiteral("exit code %1").arg(code));
    }
    return seen;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qAddPreRoutine(lookOnceShown); }

    void qtOptionsChangeNothing_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("-reverse") << QStringList{"-reverse"};
        QTest::newRow("-style fusion") << QStringList{"-style", "fusion"};
        QTest::newRow("-style windows") << QStringList{"-style", "windows"};
        QTest::newRow("-style=windows") << QStringList{"-style=windows"};
        QTest::newRow("-stylesheet") << QStringList{"-stylesheet", "red.qss"};
        QTest::newRow("all at once")
            << QStringList{"-reverse", "-style", "windows", "-stylesheet", "red.qss"};
    }
    void qtOptionsChangeNothing()
    {
        QFETCH(QStringList, options);
        TestDir dir;
        dir.write(QStringLiteral("red.qss"), "* { background: red; color: white; }");
        const Seen plain = runStudent({QStringLiteral("otsenka")});
        const Seen given = runStudent(QStringList{QStringLiteral("otsenka")} + options);
        QCOMPARE(plain.messages, QStringList());
        QCOMPARE(given.messages, QStringList());
        QCOMPARE(given.caption, QStringLiteral("Проверка знаний"));
        QCOMPARE(given.direction, Qt::LeftToRight);
        QCOMPARE(given.style, plain.style);
        QCOMPARE(given.styleSheet, QString());
        QVERIFY(!plain.shot.isNull());
        QVERIFY2(given.shot == plain.shot, "the window looks otherwise");
    }

    // Where the caption is empty, the platform puts the application's name in the title bar:
    // the student program has none, so the title bar stays empty too.
    void emptyTopicEmptyTitleBar()
    {
        TestDir dir({.topic = QString()});
        const Seen seen = runStudent({QStringLiteral("otsenka")});
        QCOMPARE(seen.messages, QStringList());
        QCOMPARE(seen.caption, QString());
        QCOMPARE(seen.applicationName, QString());
    }
};

QTEST_APPLESS_MAIN(TestStartup)
#include "tst_startup.moc"
