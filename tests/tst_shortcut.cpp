// Student shortcuts: the desktop entry the teacher's editor writes for a test folder is valid, says
// what it should, and starting what it describes opens the test window over that test.

#include "testsupport.h"

#include "desktop/shortcut.h"
#include "quiz/testtables.h"
#include "tables/exception.h"
#include "widgets/application.h"
#include "widgets/messagebox.h"
#include "workbench/workbench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// A desktop entry's keys of its [Desktop Entry] group, values unescaped as a desktop reads them.
QMap<QString, QString> readEntry(const QByteArray &bytes)
{
    QMap<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (lines.value(0) != QLatin1String("[Desktop Entry]")) {
        return keys;
    }
    for (const QString &line : lines.mid(1)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        const QString raw = line.mid(equals + 1);
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw.at(i) == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar next = raw.at(++i);
                value += next == QLatin1Char('s')   ? QChar(QLatin1Char(' '))
                         : next == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                         : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                         : next == QLatin1Char('r') ? QChar(QLatin1Char('\r'))
                                                    : next;
            } else {
                value += raw.at(i);
            }
        }
        keys.insert(line.left(equals).trimmed(), value);
    }
    return keys;
}

// Exec split into arguments: double quotes group, a backslash in them takes the next character
// as it is, %% is a percent sign. Field codes are not expected here and fail the split.
QStringList execArguments(const QString &exec, bool *ok)
{
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    bool started = false;
    *ok = true;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('%')) {
                *ok = *ok && i + 1 < exec.size() && exec.at(++i) == QLatin1Char('%');
                current += c;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ')) {
            if (started) {
                arguments << current;
            }
            current.clear();
            started = false;
        } else if (c == QLatin1Char('"')) {
            inQuotes = started = true;
        } else if (c == QLatin1Char('%')) {
            *ok = *ok && i + 1 < exec.size() && exec.at(++i) == QLatin1Char('%');
            current += c;
            started = true;
        } else {
            *ok = *ok && !QStringLiteral("\\'><~|&;$*?#()`").contains(c);
            current += c;
            started = true;
        }
    }
    *ok = *ok && !inQuotes;
    if (started) {
        arguments << current;
    }
    return arguments;
}

const QString SampleDir = QStringLiteral(OTSENKA_SOURCE_DIR "/sample/");
const QString StudentProgram = QStringLiteral(OTSENKA_BINARY_DIR "/src/otsenka");

// Starts `exec` in `folder` offscreen; the probe reports the first window ("class: caption") and
// closes it. Anything else (no window, a message box, a failed start) comes back as what happened.
QString firstWindow(const QString &folder, const QStringList &exec)
{
    QProcess student;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LD_PRELOAD", WINDOWPROBE);
    student.setProcessEnvironment(environment);
    student.setWorkingDirectory(folder);
    student.start(exec.first(), exec.mid(1));
    if (!student.waitForFinished(120000) || student.exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("did not finish: ") + student.errorString();
    }
    if (student.exitCode() != 0) {
        return QStringLiteral("exit code %1").arg(student.exitCode());
    }
    const QString out = QString::fromUtf8(student.readAllStandardOutput());
    const QString prefix = QStringLiteral("window: ");
    return out.startsWith(prefix) && out.endsWith(QLatin1Char('\n'))
               ? out.mid(prefix.size()).chopped(1)
               : out;
}

} // namespace

class TestShortcut : public QObject
{
    Q_OBJECT

private slots:
    void startsTheTestInItsFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("topic");
        QTest::newRow("plain names") << "test"
                                     << ""
                                     << "Информатика: основы";
        QTest::newRow("reserved characters") << "8 \"Б\" $HOME `x` 100% a\\b; (копия)"
                                             << "мои программы & 'бин'"
                                             << "Дроби & проценты; 100% \"верно\"";
        QTest::newRow("leading blank and tab") << " отступ\tи табуляция"
                                               << ""
                                               << "Тест №2";
    }

    void startsTheTestInItsFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, programFolder);
        QFETCH(QString, topic);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());

        // The test: the sample's questions under a header with this row's topic.
        const QString testDir = scratch.filePath(folder);
        QVERIFY(QDir().mkpath(testDir));
        for (const QString name : {"test_all.cds", "test.dat"}) {
            QVERIFY(QFile::copy(SampleDir + name, testDir + QLatin1Char('/') + name));
        }
        TestTables::writeHeader(testDir + QStringLiteral("/test_name.cds"),
                                topic,
                                QStringLiteral("12"));

        Shortcut::Launcher launcher = Shortcut::studentLauncher(testDir, topic);
        launcher.program = StudentProgram;
        if (!programFolder.isEmpty()) {
            const QString linked = scratch.filePath(programFolder + QStringLiteral("/otsenka"));
            QVERIFY(QDir().mkpath(QFileInfo(linked).path()));
            QVERIFY(QFile::link(StudentProgram, linked));
            launcher.program = linked;
        }
        const QString path = scratch.filePath(QStringLiteral("ярлык.desktop"));
        Shortcut::write(path, launcher);

        QVERIFY(QFileInfo(path).isExecutable());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QMap<QString, QString> keys = readEntry(file.readAll());
        QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
        QCOMPARE(keys.value("Name"), topic.simplified());
        QCOMPARE(keys.value("Path"), testDir);
        QCOMPARE(keys.value("Terminal"), QStringLiteral("false"));
        QCOMPARE(keys.value("StartupWMClass"), QStringLiteral("otsenka")); // the window it opens
        bool ok = false;
        const QStringList exec = execArguments(keys.value("Exec"), &ok);
        QVERIFY2(ok, qPrintable(keys.value("Exec")));
        QCOMPARE(exec, QStringList{launcher.program}); // the program keeps its empty command line

        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {path});
            QVERIFY(validate.waitForFinished(60000));
            QVERIFY2(validate.exitCode() == 0, validate.readAll().constData());
            QCOMPARE(validate.readAll(), QByteArray());
        } else {
            qWarning("desktop-file-validate is missing: the entry is not validated");
        }

        // Start what the entry describes, as a desktop would.
        QCOMPARE(firstWindow(keys.value("Path"), exec), QStringLiteral("TForm1: %1").arg(topic));
    }

    // The workbench's "Создать ярлык для учеников…": the entry starts the student program in the
    // open test's folder with no argument, named after the topic, and what it describes opens the
    // test window with that topic.
    void workbenchMakesAShortcut()
    {
        useOwnSettings(); // the workbench's recent tests
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString testDir = scratch.filePath(QStringLiteral("тест 7Б"));
        QVERIFY(QDir().mkpath(testDir));
        QVERIFY(copyBundledSample(testDir));
        TApplication application;
        QStringList errors;
        application.setShowMessage(
            [&errors](const QString &, const QString &text) { errors.append(text); });
        // Found on PATH, as an installed program is, since it is not beside the test.
        const QByteArray path0 = qgetenv("PATH");
        qputenv("PATH", OTSENKA_BINARY_DIR "/src:" + path0);
        const auto restorePath = qScopeGuard([&path0] { qputenv("PATH", path0); });
        Workbench workbench;
        QVERIFY(workbench.openFolder(testDir));
        const QString path = scratch.filePath(QStringLiteral("Информатика.desktop"));
        // A folder on the way only its owner may enter (as a temporary folder, or a home folder
        // of 0700): the shortcut is made, and the teacher told that students can't get there.
        QVERIFY(QFile::setPermissions(scratch.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        MessageBox::setNextAnswer(QStringLiteral("Понятно"));
        QVERIFY(workbench.makeStudentShortcut(path));
        QCOMPARE(errors, QStringList());
        const QStringList told = MessageBox::takeAsked();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QStringLiteral("в папку \"%1\" другие пользователи")
                                      .arg(QDir::toNativeSeparators(scratch.path()))),
                 qPrintable(told[0]));
        // Open to all on the way, the tables readable: nothing to say.
        QVERIFY(QFile::setPermissions(scratch.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadOther | QFile::ExeOther));
        for (const char *name : {"test_name.cds", "test_all.cds", "test.dat"}) {
            QVERIFY(QFile::setPermissions(QDir(testDir).filePath(QLatin1String(name)),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        }
        QVERIFY(QFile::setPermissions(testDir,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(workbench.makeStudentShortcut(path));
        QCOMPARE(MessageBox::takeAsked(), QStringList());
        // A table only its owner may read is named.
        QVERIFY(QFile::setPermissions(QDir(testDir).filePath(QStringLiteral("test_all.cds")),
                                      QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(Shortcut::closedToOthers(testDir), QDir(testDir).filePath("test_all.cds"));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QMap<QString, QString> keys = readEntry(file.readAll());
        QCOMPARE(keys.value("Name"), QStringLiteral("Информатика: основы"));
        QCOMPARE(keys.value("Path"), testDir);
        bool ok = false;
        const QStringList exec = execArguments(keys.value("Exec"), &ok);
        QVERIFY2(ok, qPrintable(keys.value("Exec")));
        QCOMPARE(exec, QStringList({StudentProgram}));

        QCOMPARE(firstWindow(keys.value("Path"), exec),
                 QStringLiteral("TForm1: Информатика: основы"));
    }

    void defaultPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("colon") << "Информатика: основы"
                               << "Информатика основы.desktop";
        QTest::newRow("slashes and quotes") << "8/9 \"А\\Б\"?"
                                            << "8 9 А Б.desktop";
        QTest::newRow("trailing dots") << "Итоги..."
                                       << "Итоги.desktop";
        QTest::newRow("nothing left") << " ?*. "
                                      << "Тест.desktop";
        QTest::newRow("leading dots, a hidden file") << ". .Итоги"
                                                     << "Итоги.desktop";
    }

    void defaultPath()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QStandardPaths::setTestModeEnabled(false);
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QCOMPARE(Shortcut::defaultPath(name), QDir(desktop).filePath(file));
    }

    void failedWriteIsAnErrorAndKeepsTheOldShortcut()
    {
        QTemporaryDir scratch;
        const Shortcut::Launcher launcher = Shortcut::studentLauncher(scratch.path(), "Тест");
        try {
            Shortcut::write(scratch.filePath("нет такой папки/тест.desktop"), launcher);
            QFAIL("no error");
        } catch (const EInOutError &e) {
            QVERIFY2(e.message().contains("нет такой папки"), qPrintable(e.message()));
        }

        const QString path = scratch.filePath("тест.desktop");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner));
        {
            Unprivileged user;
            QVERIFY_THROWS_EXCEPTION(EInOutError, Shortcut::write(path, launcher));
        }
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }

    // A folder whose name is not UTF-8 can't go into a desktop entry: said, and nothing written.
    void folderNameNotUtf8()
    {
        QTemporaryDir scratch;
        const QByteArray folder = QFile::encodeName(scratch.path()) + "/\xcf\xf0\xe8\xec\xe5\xf0";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const Shortcut::Launcher launcher = Shortcut::studentLauncher(QFile::decodeName(folder),
                                                                      "Тест");
        const QString path = scratch.filePath("тест.desktop");
        const QString error = errorOf([&] { Shortcut::write(path, launcher); });
        QVERIFY2(error.contains("не в UTF-8"), qPrintable(error));
        QVERIFY(!QFileInfo::exists(path));
    }
};

QTEST_MAIN(TestShortcut)
#include "tst_shortcut.moc"
