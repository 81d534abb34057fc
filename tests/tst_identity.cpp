// The names a desktop matches the programs' windows by: the student program carries its desktop
// file name (and, on X11, its window class) while its application name stays empty for empty
// captions; the workbench carries both names; the desktop entries name the window class.

#include "quizfixtures.h"
#include "testsupport.h"

#include "forms/identity.h"
#include "forms/program.h"
#include "forms/tform1.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace {

struct Seen
{
    QString caption;
    QString applicationName;
    QString desktopFileName;
    QStringList arguments;
};

Seen *g_seen = nullptr;

void lookOnceShown()
{
    if (!g_seen) {
        return;
    }
    QTimer::singleShot(0, qApp, [] {
        g_seen->caption = Form1->windowTitle();
        g_seen->applicationName = QCoreApplication::applicationName();
        g_seen->desktopFileName = QGuiApplication::desktopFileName();
        g_seen->arguments = QCoreApplication::arguments();
        Form1->close();
    });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(1); });
}

// The [Desktop Entry] keys of a packaged desktop file.
QMap<QString, QString> entry(const QString &name)
{
    QFile file(QStringLiteral(OTSENKA_SOURCE_DIR "/packaging/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QMap<QString, QString> keys;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0 && !line.startsWith('#')) {
            keys.insert(QString::fromUtf8(line.left(equals)),
                        QString::fromUtf8(line.mid(equals + 1)));
        }
    }
    return keys;
}

} // namespace

class TestIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qAddPreRoutine(lookOnceShown); }

    // Whatever the topic, the student window belongs to the desktop file "otsenka"; the
    // application name stays empty, so an empty topic leaves an empty caption.
    void studentProgram_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::newRow("topic") << QStringLiteral("Проверка знаний");
        QTest::newRow("empty topic") << QString();
    }
    void studentProgram()
    {
        QFETCH(QString, topic);
        TestDir dir({.topic = topic});
        Seen seen;
        g_seen = &seen;
        char name[] = "otsenka";
        char *argv[] = {name, nullptr};
        const int code = Program::studentMain(1, argv);
        g_seen = nullptr;
        QCOMPARE(code, 0);
        QCOMPARE(seen.caption, topic);
        QCOMPARE(seen.applicationName, QString());
        QCOMPARE(seen.desktopFileName, QStringLiteral("otsenka"));
        // No program name reaches Qt: only the window's instance name for X11.
        QVERIFY(seen.arguments.isEmpty() || seen.arguments.first().isEmpty());
    }

    void workbench()
    {
        int argc = 1;
        char name[] = "otsenka-editor";
        char *argv[] = {name, nullptr};
        QApplication app(argc, argv);
        Identity::applyWorkbench();
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Otsenka-editor"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("otsenka-editor"));
    }

    // The package's entries name the class their windows carry, so a dock puts the window
    // under its entry's icon.
    void desktopEntriesNameTheWindowClass_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("student") << QStringLiteral("otsenka.desktop") << QStringLiteral("otsenka");
        QTest::newRow("workbench")
            << QStringLiteral("otsenka-editor.desktop") << QStringLiteral("otsenka-editor");
    }
    void desktopEntriesNameTheWindowClass()
    {
        QFETCH(QString, file);
        QFETCH(QString, windowClass);
        const QMap<QString, QString> keys = entry(file);
        QCOMPARE(keys.value(QStringLiteral("StartupWMClass")), windowClass);
        QCOMPARE(keys.value(QStringLiteral("Exec")), windowClass);
    }
};

QTEST_APPLESS_MAIN(TestIdentity)
#include "tst_identity.moc"
