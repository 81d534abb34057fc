// The workbench's open test without its windows: opened by its path (the working folder never
// moves), the modified state, saving with what it asks, save as, revert and the recovery copy.

#include "quizfixtures.h"
#include "testsupport.h"

#include "tables/exception.h"
#include "tables/filesystem.h"
#include "tables/sharelock.h"
#include "workbench/testsession.h"

#include <QSysInfo>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Prompts that fail the test when asked, unless the test expects them.
WriteBack::Prompts unasked()
{
    WriteBack::Prompts prompts;
    prompts.failure = [](const QString &reason) {
        QTest::qFail(qPrintable(QStringLiteral("failure asked: ") + reason), __FILE__, __LINE__);
        return WriteBack::Failure::Cancel;
    };
    prompts.conflict = [](const QStringList &) {
        QTest::qFail("conflict asked", __FILE__, __LINE__);
        return WriteBack::Conflict::Cancel;
    };
    prompts.otherFolder = [] { return QString(); };
    return prompts;
}

QString firstQuestion(const QString &folder)
{
    TestSession session;
    session.open(folder, TestSession::Access::ReadOnly); // beside an editing session
    return session.saved().questions.value(0).text;
}

} // namespace

class TestTestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useOwnSettings();
        ShareLock::setTimes(180, 0);
    }
    void cleanup() { FileSystem::pretendLocation(std::nullopt); }

    // The folder is the path given, as the system names it; the working folder stays where it was.
    void openByPath()
    {
        QTemporaryDir dir;
        SampleTest().writeTo(dir.path());
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(dir.path(), elsewhere.filePath(QStringLiteral("link"))));
        const QString before = QDir::currentPath();
        TestSession session;
        session.open(elsewhere.filePath(QStringLiteral("link")));
        QVERIFY(session.isOpen());
        QCOMPARE(session.folder(), QFileInfo(dir.path()).canonicalFilePath());
        QCOMPARE(QDir::currentPath(), before);
        QCOMPARE(session.saved().topic, QStringLiteral("Проверка знаний"));
        QCOMPARE(session.saved().questions.size(), 3);
        QVERIFY(!session.isModified(false));
        QVERIFY(session.isModified(true));
        session.close();
        QVERIFY(!session.isOpen());
        QVERIFY(session.folder().isEmpty());
        QVERIFY(!session.isModified(true));
    }

    // What can't be opened is said, and leaves nothing open (the test open before included).
    void openRefused_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("no folder") << "missing"
                                   << "её нет";
        QTest::newRow("a file") << "file"
                                << "это не папка";
        QTest::newRow("no question table") << "partial"
                                           << "test_all.cds";
    }
    void openRefused()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        QTemporaryDir dir;
        SampleTest().writeTo(dir.path());
        QTemporaryDir other;
        QString target = other.filePath(QStringLiteral("missing"));
        if (what == QLatin1String("file")) {
            target = other.filePath(QStringLiteral("file"));
            putFile(target, "x");
        } else if (what == QLatin1String("partial")) {
            SampleTest().writeTo(other.path());
            QVERIFY(QFile::remove(other.filePath(TestFolder::QuestionFile)));
            target = other.path();
        }
        TestSession session;
        session.open(dir.path());
        try {
            session.open(target);
            QFAIL("opened");
        } catch (const Exception &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        QVERIFY(!session.isOpen());
    }

    // A save writes the document; a file another program saved meanwhile is asked about and,
    // cancelled, left as it is with the edits still to save.
    void save_data()
    {
        QTest::addColumn<bool>("savedMeanwhile");
        QTest::newRow("files as read") << false;
        QTest::newRow("question file saved meanwhile") << true;
    }
    void save()
    {
        QFETCH(bool, savedMeanwhile);
        QTemporaryDir dir;
        SampleTest().writeTo(dir.path());
        TestSession session;
        session.open(dir.path());
        TestDocument::Document document = session.read();
        QCOMPARE(session.generation(), 1);
        document.questions[0].text = QStringLiteral("Изменённый вопрос?");
        if (savedMeanwhile) {
            SampleTest({.questions = 4}).writeTo(dir.path());
        }
        const QByteArray other = readFile(dir.filePath(TestFolder::QuestionFile));
        session.writeDocument(document);
        QVERIFY(session.isModified(false));
        int conflicts = 0;
        WriteBack::Prompts prompts = unasked();
        prompts.conflict = [&](const QStringList &files) {
            ++conflicts;
            return files.contains(TestFolder::QuestionFile) ? WriteBack::Conflict::Cancel
                                                            : WriteBack::Conflict::KeepMine;
        };
        const WriteBack::Outcome outcome = session.write(prompts);
        QCOMPARE(conflicts, savedMeanwhile ? 1 : 0);
        if (savedMeanwhile) {
            QCOMPARE(outcome, WriteBack::Outcome::Editing);
            QCOMPARE(readFile(dir.filePath(TestFolder::QuestionFile)), other);
            QVERIFY(session.isModified(false));
        } else {
            QCOMPARE(outcome, WriteBack::Outcome::Saved);
            QVERIFY(!session.isModified(false));
            QCOMPARE(firstQuestion(dir.path()), QStringLiteral("Изменённый вопрос?"));
        }
        QCOMPARE(session.folder(), QFileInfo(dir.path()).canonicalFilePath());
    }

    // Save as writes a new test with its marker set and the test's options, and the test lives
    // there; a folder holding a test is refused.
    void saveAs()
    {
        QTemporaryDir dir;
        SampleTest({.marker = QByteArrayLiteral("0")}).writeTo(dir.path());
        putFile(dir.filePath(TestOptions::FileName), "[results]\njournal=true\n");
        TestSession session;
        session.open(dir.path());
        TestDocument::Document document = session.read();
        document.topic = QStringLiteral("Копия");
        session.writeDocument(document);
        QVERIFY(!TestSession::refusalToSaveAs(dir.path()).isEmpty());
        QTemporaryDir copy;
        QVERIFY(TestSession::refusalToSaveAs(copy.path()).isEmpty());
        session.saveAs(copy.path());
        QCOMPARE(session.folder(), QFileInfo(copy.path()).canonicalFilePath());
        QVERIFY(!session.isModified(false));
        QCOMPARE(readFile(copy.filePath(TestFolder::MarkerFile)), QByteArray("1"));
        QVERIFY(session.options().options.journal);
        QCOMPARE(TestFolder(copy.path()).topic(), QStringLiteral("Копия"));
        QCOMPARE(TestFolder(dir.path()).topic(), QStringLiteral("Проверка знаний"));
        QCOMPARE(readFile(dir.filePath(TestFolder::MarkerFile)), QByteArray("0"));
    }

    // Revert drops what the tables hold unsaved and the recovery copy with it.
    void revertAndRecovery()
    {
        QTemporaryDir dir;
        SampleTest().writeTo(dir.path());
        TestSession session;
        session.open(dir.path());
        TestDocument::Document document = session.read();
        document.questions[1].text = QStringLiteral("Несохранённый вопрос?");
        QVERIFY(!session.keepRecovery(document.topic, document)); // no edit noted yet
        session.noteChange();
        QVERIFY(session.keepRecovery(QStringLiteral("Тема копии"), document));
        QVERIFY(!session.keepRecovery(QStringLiteral("Тема копии"), document)); // kept already

        // As a workbench started again finds it.
        {
            TestSession again;
            again.open(dir.path());
            QString topic;
            QVERIFY(again.hasRecovery(&topic));
            QCOMPARE(topic, QStringLiteral("Тема копии"));
            again.read();
            QCOMPARE(again.recovered().questions[1].text, QStringLiteral("Несохранённый вопрос?"));
            QCOMPARE(again.recovered().generation, again.generation());
        }

        session.writeDocument(document);
        QVERIFY(session.isModified(false));
        session.revert();
        QVERIFY(!session.isModified(false));
        QCOMPARE(session.saved().questions[1].text, QStringLiteral("Вопрос номер 2?"));
        QVERIFY(!session.hasRecovery());
    }

    // On a share the editing session holds the owner file while the test is open: another
    // editor is kept out, saves go through it, it is kept fresh and goes with the test. On a
    // local folder no owner file is made.
    void editingOnShare_data()
    {
        QTest::addColumn<bool>("share");
        QTest::newRow("network share") << true;
        QTest::newRow("local folder") << false;
    }
    void editingOnShare()
    {
        QFETCH(bool, share);
        QTemporaryDir dir;
        SampleTest().writeTo(dir.path());
        FileSystem::pretendLocation(share ? std::optional(FileSystem::Location::Fuse)
                                          : std::nullopt);
        const QString ownerFile = dir.filePath(ShareLock::FileName);
        TestSession session;
        session.open(dir.path());
        QVERIFY(!session.readOnly());
        QCOMPARE(QFileInfo::exists(ownerFile), share);
        if (share) {
            QCOMPARE(ownerLine(dir.path(), QStringLiteral("kind")), QStringLiteral("edit"));
            QCOMPARE(ownerLine(dir.path(), QStringLiteral("computer")), QSysInfo::machineHostName());
            TestSession second;
            QVERIFY2(errorOf([&] { second.open(dir.path()); }).contains(u"открыт для правки"),
                     "a second editor let in");
        }

        TestDocument::Document document = session.read();
        document.questions[0].text = QStringLiteral("Изменённый вопрос?");
        session.writeDocument(document);
        QCOMPARE(session.refusalToWrite(), QString());
        QCOMPARE(session.write(unasked()), WriteBack::Outcome::Saved);
        QCOMPARE(firstQuestion(dir.path()), QStringLiteral("Изменённый вопрос?"));

        if (share) {
            // Kept fresh: the time it names rewritten, still this session's.
            const QString token = ownerLine(dir.path(), QStringLiteral("token"));
            const QByteArray before = fileBytes(ownerFile);
            QByteArray aged = before;
            const QString fresh = ownerLine(dir.path(), QStringLiteral("fresh"));
            aged.replace("fresh=" + fresh.toUtf8(), "fresh=1000");
            putFile(ownerFile, aged);
            QVERIFY(session.refreshShare());
            QCOMPARE(ownerLine(dir.path(), QStringLiteral("token")), token);
            QVERIFY(ownerLine(dir.path(), QStringLiteral("fresh")).toLongLong()
                    >= fresh.toLongLong());
        }
        session.close();
        QVERIFY(!QFileInfo::exists(ownerFile));
    }

    // Another program took the owner file over while this session was away (the computer
    // slept): the refresh says so and the next save is refused, naming the taker; the test on
    // disk is the taker's.
    void ownerFileTakenOver()
    {
        QTemporaryDir dir;
        SampleTest().writeTo(dir.path());
        FileSystem::pretendLocation(FileSystem::Location::Fuse);
        TestSession session;
        session.open(dir.path());
        TestDocument::Document document = session.read();
        document.questions[0].text = QStringLiteral("Не мой вопрос?");
        putOwnerFile(dir.path(), {.computer = QStringLiteral("PC-9")});
        QVERIFY(!session.refreshShare());
        QVERIFY(!session.refreshShare()); // stays lost
        session.writeDocument(document);
        const QString refusal = session.refusalToWrite();
        QVERIFY2(refusal.contains(u"PC-9") && refusal.contains(u"ivanova")
                     && refusal.contains(u"Сохранить как"),
                 qPrintable(refusal));
        QCOMPARE(errorOf([&] { session.write(unasked()); }), refusal);
        QCOMPARE(firstQuestion(dir.path()), QStringLiteral("Вопрос номер 1?"));
        session.close();
        QCOMPARE(ownerLine(dir.path(), QStringLiteral("computer")), QStringLiteral("PC-9"));
    }

    // The owner file another program left: its editing session keeps the test out of this one
    // (named, and open for reading only), unless it is stale or its process is gone on this
    // computer, when this session takes it over.
    void ownerFileOnOpen_data()
    {
        QTest::addColumn<QString>("computer");
        QTest::addColumn<bool>("alivePid");
        QTest::addColumn<int>("freshAgo");
        QTest::addColumn<bool>("held");
        QTest::newRow("another computer editing") << "PC-7" << true << 5 << true;
        QTest::newRow("another computer, stale") << "PC-7" << true << 1000 << false;
        QTest::newRow("this computer, alive") << "" << true << 5 << true;
        QTest::newRow("this computer, process gone") << "" << false << 5 << false;
    }
    void ownerFileOnOpen()
    {
        QFETCH(QString, computer);
        QFETCH(bool, alivePid);
        QFETCH(int, freshAgo);
        QFETCH(bool, held);
        QTemporaryDir dir;
        SampleTest({.marker = QByteArray()}).writeTo(dir.path());
        FileSystem::pretendLocation(FileSystem::Location::Fuse);
        OtherOwner other;
        other.computer = computer.isEmpty() ? QSysInfo::machineHostName() : computer;
        // A live process of this computer that is not this one: the parent; a gone one: a
        // pid far above any the system gives.
        other.pid = alivePid ? qint64(::getppid()) : qint64(1) << 30;
        other.freshAgo = freshAgo;
        putOwnerFile(dir.path(), other);

        TestSession session;
        try {
            session.open(dir.path());
            QVERIFY2(!held, "opened for editing over another's session");
        } catch (const ShareLock::EHeld &e) {
            QVERIFY2(held, qPrintable(e.message()));
            QCOMPARE(e.owner.computer, other.computer);
            QVERIFY2(e.message().contains(QStringLiteral("открыт для правки на компьютере %1, "
                                                         "пользователь ivanova, с ")
                                              .arg(other.computer)),
                     qPrintable(e.message()));
            QVERIFY(!session.isOpen());
        }
        if (!held) {
            QVERIFY(ownerLine(dir.path(), QStringLiteral("token")) != other.token);
            QCOMPARE(ownerLine(dir.path(), QStringLiteral("computer")), QSysInfo::machineHostName());
            QCOMPARE(session.refusalToWrite(), QString());
            QVERIFY(session.writeMissingMarker());
            return;
        }

        // Read-only: the test is there to read, nothing goes into its folder.
        const QByteArray ownerBefore = fileBytes(dir.filePath(ShareLock::FileName));
        session.open(dir.path(), TestSession::Access::ReadOnly);
        QVERIFY(session.readOnly());
        QCOMPARE(session.saved().questions.size(), 3);
        TestDocument::Document document = session.read();
        document.questions[0].text = QStringLiteral("Правка только для чтения?");
        session.writeDocument(document);
        const QString refusal = session.refusalToWrite();
        QVERIFY2(refusal.contains(u"только для чтения"), qPrintable(refusal));
        QCOMPARE(errorOf([&] { session.write(unasked()); }), refusal);
        QCOMPARE(errorOf([&] { session.writeMissingMarker(); }), refusal);
        QVERIFY(!QFileInfo::exists(dir.filePath(TestFolder::MarkerFile)));
        QCOMPARE(firstQuestion(dir.path()), QStringLiteral("Вопрос номер 1?"));
        session.close();
        QCOMPARE(fileBytes(dir.filePath(ShareLock::FileName)), ownerBefore);

        // Saved elsewhere, it is this session's to edit there.
        QTemporaryDir copy;
        session.open(dir.path(), TestSession::Access::ReadOnly);
        session.writeDocument(document);
        session.saveAs(copy.path());
        QVERIFY(!session.readOnly());
        QCOMPARE(session.refusalToWrite(), QString());
        QCOMPARE(ownerLine(copy.path(), QStringLiteral("kind")), QStringLiteral("edit"));
        session.close();
        QVERIFY(!QFileInfo::exists(copy.filePath(ShareLock::FileName)));
    }

    // What a save asks is reported once per test; the marker a save writes when it is missing.
    void whatSavingAsks()
    {
        QTemporaryDir dir;
        SampleTest({.marker = QByteArray()}).writeTo(dir.path());
        TestSession session;
        session.open(dir.path());
        TestDocument::Document document = session.read();
        document.questions[0].text = QStringLiteral("Объём в м³?");
        QCOMPARE(session.charactersToTell(document), QStringList{QStringLiteral("³")});
        session.setCharactersTold();
        QVERIFY(session.charactersToTell(document).isEmpty());

        const QStringList changes{QStringLiteral("вопрос 3 станет вопросом 1")};
        QCOMPARE(session.renumberingToTell(changes), changes);
        session.setRenumberingTold(true);
        QVERIFY(session.renumberingToTell(changes).isEmpty());

        QVERIFY(session.markerMissing());
        QVERIFY(session.writeMissingMarker());
        QVERIFY(!session.markerMissing());
        QCOMPARE(readFile(dir.filePath(TestFolder::MarkerFile)), QByteArray("1"));

        TestChecker::Result result;
        for (int i = 0; i < 5; ++i) {
            result.findings.append({.severity = TestChecker::Severity::Error,
                                    .message = QStringLiteral("ошибка %1").arg(i)});
        }
        result.findings.append({.severity = TestChecker::Severity::Warning,
                                .code = QStringLiteral("no-correct"),
                                .message = QStringLiteral("нет верного")});
        result.findings.append(
            {.severity = TestChecker::Severity::Warning, .message = QStringLiteral("совет")});
        const TestSession::Blocking blocking = TestSession::blockingFindings(result, 3);
        QCOMPARE(blocking.count, 6);
        QCOMPARE(blocking.listed,
                 (QStringList{QStringLiteral("• ошибка 0"),
                              QStringLiteral("• ошибка 1"),
                              QStringLiteral("• ошибка 2")}));
    }
};

QTEST_GUILESS_MAIN(TestTestSession)
#include "tst_testsession.moc"
