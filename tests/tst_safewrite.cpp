// Whole files on disks that fail: a really full file system, injected faults at each step of the
// safe write, several files replaced as one unit, and files that are no regular files.

#include "quizfixtures.h"
#include "testsupport.h"

#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/filesystem.h"
#include "tables/folderlock.h"
#include "tables/safewrite.h"
#include "tables/textfile.h"
#include "tables/writefaults.h"

#include <QFile>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file of `size` bytes that takes no room: `start` and then a hole.
void sparse(const QString &path, const QByteArray &start, qint64 size)
{
    putFile(path, start);
    // truncate() lengthens the file when `size` exceeds what putFile wrote, and the added range
    // reads as zero bytes. `size` must not be below the length of `start`, or the start itself is
    // cut.
    QVERIFY(::truncate(QFile::encodeName(path).constData(), off_t(size)) == 0);
}

QStringList entriesOf(const QString &dir)
{
    // Hidden names are listed because a leftover temporary may begin with a dot, and System adds
    // FIFOs and broken links. Sorting by name lets two listings be compared directly.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// What writes in a full-disk case: bytes, the marker, the two tables, the tool.
enum class Writer { Bytes, Marker, Tables, ToolCopy };

} // namespace

// QTest keeps the column values in QVariant, so both enums must be known as metatypes. The macro
// has to stand at global scope, outside the namespace above.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(WriteFaults::Step)

class TestSafeWrite : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this after every data row, also when a failed QVERIFY left the test early, so
    // an injected fault can't reach the next row.
    void cleanup() { WriteFaults::clear(); }

    void fullDisk_data();
    void fullDisk();
    void faults_data();
    void faults();
    void batchIsOneUnit_data();
    void batchIsOneUnit();
    void keepsModeAndLinks();
    void streamedWriteFailsWhole_data();
    void streamedWriteFailsWhole();
    void oddFiles_data();
    void oddFiles();
    void toolOutputErrors();
    void toolCopyKeepsReadOnly();
    void modeChangeRefused_data();
    void modeChangeRefused();
    void temporaryNames_data();
    void temporaryNames();
    void temporariesVisible();
    void location();
};

void TestSafeWrite::fullDisk_data()
{
    // `size` is the length of the new content for Bytes and the number of questions for Tables and
    // ToolCopy. ToolCopy also picks its table by it: 10 copies the header, 120 the questions.
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<int>("size"); // bytes, or questions of a test
    QTest::newRow("file under 16 KB") << Writer::Bytes << 1000;
    QTest::newRow("file over 16 KB") << Writer::Bytes << 40000;
    QTest::newRow("test.dat 0") << Writer::Marker << 0;
    QTest::newRow("test of 10 questions") << Writer::Tables << 10;
    QTest::newRow("test of 120 questions") << Writer::Tables << 120;
    QTest::newRow("cdstool copy, header") << Writer::ToolCopy << 10;
    QTest::newRow("cdstool copy, 120 questions") << Writer::ToolCopy << 120;
}

// On a really full disk every write is an error with the reason, every old byte stays and no
// temporary is left behind; with room again the same write succeeds.
void TestSafeWrite::fullDisk()
{
    QFETCH(Writer, writer);
    QFETCH(int, size);
    const SmallDisk disk(1024);
    if (!disk.mounted()) {
        QSKIP("no tmpfs can be mounted here (not root); the fault tests cover these paths");
    }
    const QString header = disk.file(TestFolder::HeaderFile);
    const QString questions = disk.file(TestFolder::QuestionFile);
    const QString data = disk.file(QStringLiteral("test.dat"));
    TClientDataSet headerTable;
    TClientDataSet questionTable;
    TestTables::declareQuestionFields(questionTable);
    // The old content differs from the new in both length and letter: 500 'o' against 1000 'n' in
    // the first row. A partly overwritten file would match neither.
    if (writer == Writer::Bytes) {
        putFile(data, QByteArray(size / 2, 'o'));
    } else if (writer == Writer::Marker) {
        putFile(data, "0");
    } else {
        writeTest(disk.path(),
                  QStringLiteral("Тема"),
                  QString::number(size),
                  numberedQuestions(size));
        // Checks the fixture, not the write: 120 questions must give a file over 16384 bytes and
        // 10 questions one below it, or the two rows would no longer cover both sizes.
        if (size > 100) {
            QVERIFY2(QFileInfo(questions).size() > 16384, "the large table is over 16 KB");
        } else {
            QVERIFY(QFileInfo(questions).size() < 16384);
        }
    }
    // The edits are posted before the disk is filled and exist only in memory until writeBack.
    // Both tables are changed, so the write concerns two files. The tool needs none of this, as it
    // works on the files already there.
    if (writer == Writer::Tables) {
        headerTable.setFileName(header);
        questionTable.setFileName(questions);
        headerTable.Open();
        questionTable.Open();
        headerTable.Edit();
        headerTable.setFieldText(QStringLiteral("name_test"), QStringLiteral("Новая тема"));
        headerTable.Post();
        questionTable.Last();
        questionTable.Edit();
        questionTable.setFieldText(QStringLiteral("vopros"), QStringLiteral("Новый вопрос"));
        questionTable.Post();
    }
    // This listing is taken before the filler exists, and `full` after it. The failed write is
    // compared with `full`, the later successful one with `names`.
    const QStringList names = disk.entries();
    QList<QByteArray> before;
    for (const QString &name : names) {
        before.append(fileBytes(disk.file(name)));
    }

    disk.fill();
    const QStringList full = disk.entries();
    // Gives the error text, or an empty string on success. It captures by reference, so the second
    // call works on the same two tables with whatever the failed call left in them.
    const auto write = [&]() -> QString {
        switch (writer) {
        case Writer::Bytes:
            return errorOf([&] { SafeWrite::writeAtomically(data, QByteArray(size, 'n')); });
        case Writer::Marker:
            return errorOf(
                [&] { TextFile::save(data, QStringLiteral("1"), TextFile::Encoding::Ansi); });
        case Writer::Tables:
            return errorOf([&] { TestFolder::writeBack(headerTable, questionTable); });
        case Writer::ToolCopy: {
            // The table is copied onto itself, so source and target are one file and a failed copy
            // could cost the only data there is.
            const QString table = size > 100 ? questions : header;
            const ToolRun run = runTool({QStringLiteral("copy"), table, table});
            // Only exit code 2 passes the tool's own message on. Any other failure, say 1, becomes
            // "exit 1", which lacks the expected reason and so shows up in the failed check.
            return run.exitCode == 0   ? QString()
                   : run.exitCode == 2 ? run.err
                                       : QStringLiteral("exit %1").arg(run.exitCode);
        }
        }
        // Each enumerator returns inside the switch; this line only gives the lambda a value on
        // every path.
        return QString();
    };
    const QString error = write();
    QVERIFY2(error.contains(QStringLiteral("нет места на диске")), qPrintable(error));
    // Equal to the listing with the filler: no temporary was added, and no file was removed to
    // make room.
    QCOMPARE(disk.entries(), full);
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY2(fileBytes(disk.file(names[i])) == before[i], qPrintable(names[i]));
    }

    // Room again: the work kept in memory is written after all.
    QVERIFY(QFile::remove(disk.file(QStringLiteral("filler"))));
    // For the tables this holds only if the failed writeBack kept the posted changes in memory;
    // nothing is edited again in between.
    QCOMPARE(write(), QString());
    QCOMPARE(disk.entries(), names);
    if (writer == Writer::Tables) {
        // After a successful write no change may stay pending in either table. The topic is then
        // read through a fresh data set, so the value comes from the disk and not from the memory
        // of the one that wrote it.
        QCOMPARE(headerTable.ChangeCount(), 0);
        QVERIFY(!headerTable.needsWrite() && !questionTable.needsWrite());
        TClientDataSet reread;
        reread.setFileName(header);
        reread.Open();
        QCOMPARE(reread.fieldText(QStringLiteral("name_test")), QStringLiteral("Новая тема"));
    } else if (writer == Writer::Marker) {
        QCOMPARE(fileBytes(data), QByteArray("1"));
    } else if (writer == Writer::Bytes) {
        QCOMPARE(fileBytes(data), QByteArray(size, 'n'));
    }
}

void TestSafeWrite::faults_data()
{
    // Each row ties one step to an errno value and to the Russian phrase expected for it, so the
    // rows test the wording as well as the clean-up.
    QTest::addColumn<WriteFaults::Step>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("create, no rights")
        << WriteFaults::Step::Create << EACCES << QStringLiteral("нет прав доступа");
    QTest::newRow("write, disk full")
        << WriteFaults::Step::Write << ENOSPC << QStringLiteral("нет места на диске");
    QTest::newRow("sync, I/O error")
        << WriteFaults::Step::Sync << EIO << QStringLiteral("ошибка ввода-вывода");
    QTest::newRow("rename, read-only file system")
        << WriteFaults::Step::Rename << EROFS << QStringLiteral("только для чтения");
}

// Each step of the safe write failing: the reason in Russian, the old file, nothing left over.
void TestSafeWrite::faults()
{
    QFETCH(WriteFaults::Step, step);
    QFETCH(int, error);
    QFETCH(QString, reason);
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("test.dat"));
    putFile(path, "old");
    // Without a third argument the first such step fails; the batch test below passes 1 to let one
    // through.
    WriteFaults::inject(step, error);
    const QString message = errorOf(
        [&] { SafeWrite::writeAtomically(path, QByteArray(20000, 'n')); });
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The reason alone would not tell the user which file is meant, so the message has to name it
    // too.
    QVERIFY2(message.contains(QStringLiteral("test.dat")), qPrintable(message));
    QCOMPARE(fileBytes(path), QByteArray("old"));
    // The rename row matters most here: by then the temporary holds all 20000 bytes, and it still
    // has to be gone.
    QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("test.dat")});
}

void TestSafeWrite::batchIsOneUnit_data()
{
    QTest::addColumn<WriteFaults::Step>("step");
    QTest::addColumn<bool>("firstIsNew");
    QTest::newRow("second write fails") << WriteFaults::Step::Write << false;
    // The first file has already been replaced when the second rename fails, so the batch must
    // undo finished work: "new a" has to become "old a" again.
    QTest::newRow("second rename fails") << WriteFaults::Step::Rename << false;
    // Here a.cds did not exist before, so undoing means removing it; there are no old bytes to put
    // back.
    QTest::newRow("second rename fails, first file new") << WriteFaults::Step::Rename << true;
}

// Two files as one unit: whichever step of the second fails, the first is as it was.
void TestSafeWrite::batchIsOneUnit()
{
    QFETCH(WriteFaults::Step, step);
    QFETCH(bool, firstIsNew);
    const QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.cds"));
    const QString second = dir.filePath(QStringLiteral("b.cds"));
    if (!firstIsNew) {
        putFile(first, "old a");
    }
    putFile(second, "old b");
    const QStringList before = entriesOf(dir.path());
    // The count 1 lets the step succeed once, for a.cds, and fail the next time, for b.cds. That
    // is why the message must name b.cds.
    WriteFaults::inject(step, EIO, 1);
    const QString message = errorOf([&] {
        SafeWrite::AtomicBatch batch;
        batch.add(first, "new a");
        batch.add(second, "new b");
        batch.commit();
    });
    QVERIFY2(message.contains(QStringLiteral("b.cds")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("ошибка ввода-вывода")), qPrintable(message));
    QCOMPARE(entriesOf(dir.path()), before);
    // fileBytes gives an empty array for a missing file, which an empty a.cds would match too. The
    // listing compared just above tells the two apart.
    QCOMPARE(fileBytes(first), firstIsNew ? QByteArray() : QByteArray("old a"));
    QCOMPARE(fileBytes(second), QByteArray("old b"));

    // cleanup() runs only after the whole function, so the fault is cleared here before the same
    // two files are written by a new batch.
    WriteFaults::clear();
    SafeWrite::AtomicBatch batch;
    batch.add(first, "new a");
    batch.add(second, "new b");
    batch.commit();
    QCOMPARE(fileBytes(first), QByteArray("new a"));
    QCOMPARE(fileBytes(second), QByteArray("new b"));
    // Just a.cds and b.cds: a successful commit leaves neither a temporary nor a saved old copy
    // behind.
    QCOMPARE(entriesOf(dir.path()).size(), 2);
}

void TestSafeWrite::streamedWriteFailsWhole_data()
{
    QTest::addColumn<bool>("diskFails"); // else the producer itself fails
    QTest::newRow("second piece not written") << true;
    QTest::newRow("producer fails after a piece") << false;
}

// A file made while it is written fails as a whole: the old bytes stay, no temporary is left,
// and the reason is the disk's or the producer's own.
void TestSafeWrite::streamedWriteFailsWhole()
{
    QFETCH(bool, diskFails);
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.cds"));
    putFile(path, "old");
    if (diskFails) {
        // One write gets through before the disk error, so the failure comes when output has
        // already begun.
        WriteFaults::inject(WriteFaults::Step::Write, ENOSPC, 1);
    }
    const QString message = errorOf([&] {
        SafeWrite::AtomicBatch batch;
        // The content comes from a callback that is handed a `write` function and calls it piece
        // by piece. Both add() and commit() lie inside errorOf, so the error is caught whichever
        // of them runs the callback.
        batch.add(path, [&](const std::function<void(std::string_view)> &write) {
            write("piece one");
            if (!diskFails) {
                // Leaves the producer between the two pieces. The exception's own text must reach
                // the caller, not a general message about writing.
                throw EDatabaseError(QStringLiteral("значение не помещается в поле"));
            }
            write("piece two");
        });
        batch.commit();
    });
    WriteFaults::clear();
    QVERIFY2(message.contains(diskFails ? QStringLiteral("нет места на диске")
                                        : QStringLiteral("не помещается")),
             qPrintable(message));
    QCOMPARE(entriesOf(dir.path()), QStringList({QStringLiteral("a.cds")}));
    QCOMPARE(fileBytes(path), QByteArray("old"));
}

// The new file keeps the old one's permissions; a link stays a link, its target replaced.
void TestSafeWrite::keepsModeAndLinks()
{
    const QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.cds"));
    const QString link = dir.filePath(QStringLiteral("link.cds"));
    putFile(target, "old");
    // 0640 is neither the 0600 usual for temporary files nor the 0644 of the common umask, so
    // finding it afterwards means it was carried over.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    QVERIFY(QFile::link(target, link));
    SafeWrite::writeAtomically(link, "new");
    // A rename onto the link's own path would put a regular file in its place and leave the target
    // old. This check and the next one catch that.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(fileBytes(target), QByteArray("new"));
    struct stat st = {};
    QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
    // st_mode also holds the file type: a regular file gives 0100640, and the mask 07777 leaves
    // 0640.
    QCOMPARE(int(st.st_mode & 07777), 0640);
}

void TestSafeWrite::oddFiles_data()
{
    QTest::addColumn<bool>("table"); // read as a table, else as the marker
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // Four kinds for each of the two readers make eight rows; the reader's name in front keeps the
    // row names distinct.
    for (const bool table : {false, true}) {
        const char *const reader = table ? "table" : "marker";
        QTest::addRow("%s FIFO", reader) << table << "fifo" << QStringLiteral("канал (FIFO)");
        QTest::addRow("%s /dev/zero", reader) << table << "device" << QStringLiteral("устройство");
        QTest::addRow("%s folder", reader) << table << "folder" << QStringLiteral("папка");
        QTest::addRow("%s missing", reader) << table << "missing" << QStringLiteral("не найден");
    }
    QTest::newRow("marker of 100 MB") << false << "huge" << QStringLiteral("слишком велик");
    QTest::newRow("table: 6 GB that is no table")
        << true << "huge" << QStringLiteral("не файл таблицы");
    // The right start gets this file past the check that stops the row above, so it is the size
    // that must be refused.
    QTest::newRow("table: over 1 GB with a table's start")
        << true << "huge table" << QStringLiteral("слишком велик");
}

// Nothing that is no regular file is waited on or read without end: each ends with its own
// message at once (a FIFO without a writer would block an ordinary open forever).
void TestSafeWrite::oddFiles()
{
    QFETCH(bool, table);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QTemporaryDir dir;
    const QString path = dir.filePath(table ? TestFolder::QuestionFile : QStringLiteral("test.dat"));
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
    } else if (kind == QLatin1String("device")) {
        // Reading /dev/zero never reaches an end. It is reached through a link, so the reader has
        // to judge what the link leads to and not the link itself.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
    } else if (kind == QLatin1String("huge")) {
        // The length 4 is given because the literal contains a zero byte, where a plain conversion
        // would stop after three. The shift is done in qint64, since 6 << 30 is 6442450944 and
        // overflows an int.
        sparse(path,
               table ? QByteArray("MZ\x90\0", 4) : QByteArray("0"),
               table ? qint64(6) << 30 : qint64(100) << 20);
    } else if (kind == QLatin1String("huge table")) {
        // 1073741825 bytes, one more than 1 GB, so the limit is tested right at its edge. The kind
        // "missing" has no branch: nothing is created at the path.
        sparse(path, QByteArray("\x96\x19\xE0\xBD", 4), (qint64(1) << 30) + 1);
    }
    QString error;
    if (table) {
        TClientDataSet questions;
        questions.setFileName(path);
        error = errorOf([&] { questions.Open(); });
        // A failed Open must leave the data set closed, not open with nothing or half a table in
        // it.
        QVERIFY(!questions.Active());
    } else {
        error = errorOf([&] { TextFile::load(path); });
    }
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));

    // dump reads tables, so the marker rows end here. The 6 GB file goes on, because the tool must
    // turn it away by its start before its size matters.
    if (!table || kind == QLatin1String("huge table")) {
        return; // the tool takes tables of some gigabytes: it would read this one
    }
    const ToolRun run = runTool({QStringLiteral("dump"), path});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

// Output that can't be written is exit code 2 with a message, never a silent success.
void TestSafeWrite::toolOutputErrors()
{
    const QTemporaryDir dir;
    writeTest(dir.path(), QStringLiteral("Тема"), QStringLiteral("3"), numberedQuestions(3));
    const QString table = dir.filePath(TestFolder::QuestionFile);
    // The same command first succeeds with ordinary output, so the exit code 2 below can only come
    // from where the output goes.
    QCOMPARE(runTool({QStringLiteral("dump"), table}).exitCode, 0);
    // Every write to /dev/full fails with ENOSPC, which gives a full disk without mounting one.
    // With buffered output the error may appear only at the final flush, and it must still count.
    const ToolRun full = runTool({QStringLiteral("dump"), table}, QStringLiteral("/dev/full"));
    QCOMPARE(full.exitCode, 2);
    QVERIFY2(full.err.contains(QStringLiteral("нет места на диске")), qPrintable(full.err));
}

// A read-only target is refused by the tool as by the programs, and stays as it was.
void TestSafeWrite::toolCopyKeepsReadOnly()
{
    const QTemporaryDir dir;
    writeTest(dir.path(), QStringLiteral("Тема"), QStringLiteral("3"), numberedQuestions(3));
    const QString source = dir.filePath(TestFolder::QuestionFile);
    const QString target = dir.filePath(QStringLiteral("copy.cds"));
    putFile(target, "old");
    // Replacing a file by rename needs write permission on the folder only, so 0444 would not stop
    // it by itself. The tool has to look at the target's own mode to refuse.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0444) == 0);
    const ToolRun run = runTool({QStringLiteral("copy"), source, target});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("только для чтения")), qPrintable(run.err));
    QCOMPARE(fileBytes(target), QByteArray("old"));
}

void TestSafeWrite::modeChangeRefused_data()
{
    QTest::addColumn<int>("oldMode");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason"); // empty: saved
    // Made under the umask 022: 0666 needs a change, 0644 none.
    QTest::newRow("not supported (gvfs)") << 0666 << EOPNOTSUPP << QString();
    QTest::newRow("not implemented") << 0666 << ENOSYS << QString();
    QTest::newRow("not permitted (another user's file)") << 0666 << EPERM << QString();
    QTest::newRow("I/O error") << 0666 << EIO << QStringLiteral("ошибка ввода-вывода");
    QTest::newRow("mode already right: nothing asked") << 0644 << EIO << QString();
}

// A file system that can't change a file's mode still takes the save, the file as it was made;
// any other failure of the change is an error, the old file kept.
void TestSafeWrite::modeChangeRefused()
{
    QFETCH(int, oldMode);
    QFETCH(int, error);
    QFETCH(QString, reason);
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("test.dat"));
    putFile(path, "0");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)) == 0);
    const mode_t umask = ::umask(022);
    WriteFaults::inject(WriteFaults::Step::Mode, error);
    const QString message = errorOf(
        [&] { TextFile::save(path, QStringLiteral("1"), TextFile::Encoding::Ansi); });
    ::umask(umask);
    QCOMPARE(entriesOf(dir.path()), QStringList({FolderLock::FileName, QStringLiteral("test.dat")}));
    if (!reason.isEmpty()) {
        QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(fileBytes(path), QByteArray("0"));
        return;
    }
    QCOMPARE(message, QString());
    QCOMPARE(fileBytes(path), QByteArray("1"));
    struct stat st = {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), 0644);
}

void TestSafeWrite::temporaryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target"); // empty: no temporary
    QTest::addColumn<bool>("stale");     // removed beside the test's three files
    QTest::newRow("table's") << "test_all.cds.otsenka-0badf00d.tmp"
                             << "test_all.cds" << true;
    QTest::newRow("old file's second name") << "test_name.cds.otsenka-01234567.tmp.old"
                                            << "test_name.cds" << true;
    QTest::newRow("attempt's") << "a b.json.otsenka-89ABCDEF.tmp"
                               << "a b.json" << false;
    QTest::newRow("older version's") << ".test.dat.89abcdef.tmp"
                                     << "test.dat" << true;
    QTest::newRow("older version's second name") << ".test_all.cds.0badf00d.tmp.old"
                                                 << "test_all.cds" << true;
    QTest::newRow("commit record's own") << ".otsenka-commit.abcdef01.tmp"
                                         << "otsenka-commit" << true;
    QTest::newRow("another file's") << "notes.txt.otsenka-01234567.tmp"
                                    << "notes.txt" << false;
    QTest::newRow("older, another file's") << ".notes.txt.01234567.tmp"
                                           << "notes.txt" << false;
    QTest::newRow("seven digits") << "test.dat.otsenka-0123456.tmp"
                                  << "" << false;
    QTest::newRow("not hex") << "test.dat.otsenka-0123456g.tmp"
                             << "" << false;
    QTest::newRow("another program's") << "test.dat.01234567.tmp"
                                       << "" << false;
    QTest::newRow("the table itself") << "test_all.cds"
                                      << "" << false;
    QTest::newRow("the commit record") << ".otsenka-commit"
                                       << "" << false;
    QTest::newRow("the lock file") << ".otsenka.lock"
                                   << "" << false;
}

// Which names are the safe write's temporaries and the file each stands for, this version's and
// older ones'; a save's clean-up removes those of the test's files and nothing else.
void TestSafeWrite::temporaryNames()
{
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(bool, stale);
    QCOMPARE(SafeWrite::temporaryTarget(name), target);
    QCOMPARE(SafeWrite::isTemporary(name), !target.isEmpty());
    const QTemporaryDir dir;
    putFile(dir.filePath(name), "x");
    const int removed = SafeWrite::removeStale(dir.path(),
                                               {TestFolder::HeaderFile,
                                                TestFolder::QuestionFile,
                                                TestFolder::MarkerFile});
    QCOMPARE(removed, stale ? 1 : 0);
    QCOMPARE(QFileInfo::exists(dir.filePath(name)), !stale);
}

// A batch's temporaries carry no leading dot (a share maps one to the hidden attribute, which
// the rename would keep), and are told as temporaries of their files.
void TestSafeWrite::temporariesVisible()
{
    const QTemporaryDir dir;
    putFile(dir.filePath(TestFolder::HeaderFile), "old");
    SafeWrite::AtomicBatch batch;
    batch.add(dir.filePath(TestFolder::HeaderFile), "new header");
    batch.add(dir.filePath(TestFolder::QuestionFile), "new questions");
    QStringList targets;
    for (const QString &name : entriesOf(dir.path())) {
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
        if (name != TestFolder::HeaderFile) {
            targets.append(SafeWrite::temporaryTarget(name));
        }
    }
    targets.sort();
    const QStringList tables{TestFolder::QuestionFile, TestFolder::HeaderFile}; // by name
    QCOMPARE(targets, tables);
    batch.commit();
    QCOMPARE(entriesOf(dir.path()), tables);
}

// A local folder is local; a test can make every path count as a share's.
void TestSafeWrite::location()
{
    const QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path());
    QCOMPARE(FileSystem::location(path.constData()), FileSystem::Location::Local);
    QVERIFY(!FileSystem::isNetwork("/nowhere/at/all"));
    FileSystem::pretendLocation(FileSystem::Location::Fuse);
    QVERIFY(FileSystem::isNetwork(path.constData()));
    FileSystem::pretendLocation(std::nullopt);
    QVERIFY(!FileSystem::isNetwork(path.constData()));
}

// Runs on a QCoreApplication, so no display is needed. The .moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSafeWrite)
#include "tst_safewrite.moc"
