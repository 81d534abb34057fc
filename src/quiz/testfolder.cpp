#include "testfolder.h"

#include "quiz/pictures.h"
#include "quiz/testdocument.h"
#include "quiz/testtables.h"

#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/folderlock.h"
#include "tables/safewrite.h"
#include "tables/sharelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// Turns a file error into EDatabaseError, so that code taking a guard has one exception type to
// handle for a commit that can't be finished.
void finish(const QString &folder)
{
    try {
        SafeWrite::finishCommit(folder);
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    }
}

void commit(SafeWrite::AtomicBatch &batch)
{
    try {
        batch.commit();
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    }
}

// Meant for a table that has a file name; callers choose the other table when the header has none.
QString folderOf(const TClientDataSet &table)
{
    return QFileInfo(table.FileName()).path();
}

void requireFolder(const QString &path)
{
    if (!QFileInfo(path).isDir()) {
        throw EInOutError(
            QStringLiteral("Папка \"%1\" не найдена").arg(QDir::toNativeSeparators(path)));
    }
}

bool taken(const QString &path)
{
    // A dangling link still takes the name.
    const QFileInfo file(path);
    // exists() follows a link to its target and is false for a dangling one, hence the second
    // test.
    return file.exists() || file.isSymLink();
}

// The table's own file, or `source` read in its place (a half-done save's file that is about to
// replace it).
void openOwnOr(TClientDataSet &table, const QString &source)
{
    if (source.isEmpty()) {
        table.setActive(true);
    } else {
        table.openCopy(source, false);
    }
}

void openTable(TClientDataSet &table,
               const QString &path,
               qint64 limit,
               const QString &source = QString())
{
    table.setActive(false);
    table.setSizeLimit(limit);
    table.setFileName(path);
    openOwnOr(table, source);
}

// A table's file as opening names it (and so the table's FileName).
QString tablePath(const QString &dir, const QString &name)
{
    return dir + QLatin1Char('/') + name;
}

// What opening asks of the header and the questions besides their files.
void prepareTables(TClientDataSet &header, TClientDataSet &questions)
{
    header.setActive(false);
    header.allowWideText(TestTables::TopicField);
    questions.setActive(false);
    if (questions.FieldCount() == 0) {
        TestTables::declareQuestionFields(questions);
    }
}

std::function<void()> BetweenReads;

// Both tables with their limits; the caller holds the folder, with `guard` when it reads.
void openTables(const QString &dir,
                const TestFolder::ReadGuard *guard,
                TClientDataSet &header,
                TClientDataSet &questions)
{
    const auto source = [guard](const QString &name) {
        return guard ? guard->source(name) : QString();
    };
    prepareTables(header, questions);
    openTable(header,
              tablePath(dir, TestFolder::HeaderFile),
              TestTables::HeaderTableLimit,
              source(TestFolder::HeaderFile));
    // The windows bind controls to these two; a header without them can't serve a test.
    header.FieldByName(TestTables::TopicField);
    header.FieldByName(TestTables::CountField);
    if (guard && BetweenReads) {
        BetweenReads();
    }
    openTable(questions,
              tablePath(dir, TestFolder::QuestionFile),
              TestTables::QuestionTableLimit,
              source(TestFolder::QuestionFile));
}

// The tables that need it (all with `whole`) into their files as one unit; the caller holds
// the folder.
void writeTables(TClientDataSet &header, TClientDataSet &questions, bool whole)
{
    // With `whole` false, a test where just the questions changed puts one file in the batch and
    // the header's file stays untouched. With `whole` true an unchanged table is added too,
    // provided it is open and has a file name.
    SafeWrite::AtomicBatch batch;
    std::vector<TClientDataSet *> written;
    for (TClientDataSet *table : {&header, &questions}) {
        if (table->needsWrite() || (whole && table->Active() && !table->FileName().isEmpty())) {
            table->writeInto(batch);
            written.push_back(table);
        }
    }
    commit(batch);
    // Runs only when the commit did not throw. Marking earlier would lose the unsaved state of
    // tables whose files were never replaced.
    for (TClientDataSet *table : written) {
        table->markSaved();
    }
}

bool sameRecords(const TClientDataSet &written, const TClientDataSet &read)
{
    if (written.RecordCount() != read.RecordCount()) {
        return false;
    }
    for (int f = 0; f < written.FieldCount(); ++f) {
        const QString &name = written.Fields(f).FieldName;
        if (!read.FindField(name)) {
            return false;
        }
        for (int r = 1; r <= written.RecordCount(); ++r) {
            if (written.fieldTextAt(r, name) != read.fieldTextAt(r, name)) {
                return false;
            }
        }
    }
    return true;
}

// A client of a network share may report a write the server never kept whole (another
// computer's write went over it): on a share a new test is read back before it counts as made.
void verifyMade(const QString &dir, const TClientDataSet &header, const TClientDataSet &questions)
{
    if (!ShareLock::isShare(dir)) {
        return;
    }
    const auto failed = [&](const QString &why) {
        return EDatabaseError(QStringLiteral("Тест в папке \"%1\" не создан: %2")
                                  .arg(QDir::toNativeSeparators(dir), why));
    };
    TClientDataSet readHeader;
    TClientDataSet readQuestions;
    try {
        openTables(dir, nullptr, readHeader, readQuestions);
    } catch (const Exception &e) {
        throw failed(QStringLiteral("записанные файлы не читаются (%1)").arg(e.message()));
    }
    const bool same = sameRecords(header, readHeader) && sameRecords(questions, readQuestions);
    readHeader.closeWithoutWriting();
    readQuestions.closeWithoutWriting();
    if (!same) {
        throw failed(QStringLiteral("в папке не те файлы, что записаны (их записала другая "
                                    "программа)"));
    }
}

} // namespace

TestFolder::TestFolder(const QString &path)
    : m_path(path)
{}

void TestFolder::setBetweenReads(std::function<void()> hook)
{
    BetweenReads = std::move(hook);
}

TestFolder TestFolder::current()
{
    QString dir = QDir::currentPath();
#ifndef Q_OS_WIN
    char raw[4096];
    // The folder's name is encoded back and compared with the raw bytes from the system; a
    // difference means the text can't name the folder. If getcwd fails, for instance because the
    // path doesn't fit the buffer, the Qt path is kept.
    if (::getcwd(raw, sizeof raw) && QFile::encodeName(dir) != QByteArray(raw)) {
        dir = QStringLiteral(".");
    }
#endif
    return TestFolder(dir);
}

QString TestFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

TestFolder::Contents TestFolder::contents() const
{
    const bool header = taken(filePath(HeaderFile));
    const bool questions = taken(filePath(QuestionFile));
    if (header && questions) {
        return Contents::Test;
    }
    if (header || questions) {
        return Contents::Partial;
    }
    // Reached only with neither table present, so a marker beside a single table still counts as
    // Partial.
    return taken(filePath(MarkerFile)) ? Contents::MarkerOnly : Contents::Empty;
}

QString TestFolder::refusalToCreate() const
{
    // Either table is a test's, or what is left of one: never written over.
    for (const QString &name : {HeaderFile, QuestionFile}) {
        // The marker is not looked at: a folder holding only that file accepts a new test.
        if (taken(filePath(name))) {
            return QStringLiteral("В папке \"%1\" уже есть тест (файл \"%2\"): новый тест "
                                  "не создан, чтобы не затереть его")
                .arg(QDir::toNativeSeparators(m_path), name);
        }
    }
    return {};
}

void TestFolder::open(TClientDataSet &header, TClientDataSet &questions) const
{
    requireFolder(m_path);
    for (int round = 1;; ++round) {
        const ReadGuard guard(m_path);
        openTables(m_path, &guard, header, questions);
        // On a share another computer's writer is not kept out by the folder lock: both files
        // must still be the ones read, else the header may be of one save and the questions of
        // the next.
        if (guard.unchanged() && !header.changedOnDisk() && !questions.changedOnDisk()) {
            return;
        }
        if (round == 20) {
            header.closeWithoutWriting();
            questions.closeWithoutWriting();
            throw EDatabaseError(
                QStringLiteral("Тест в папке \"%1\" не удаётся прочитать: другая программа всё "
                               "ещё записывает его. Попробуйте открыть его ещё раз")
                    .arg(QDir::toNativeSeparators(m_path)));
        }
    }
}

bool TestFolder::openAsRead(TClientDataSet &header,
                            TClientDataSet &questions,
                            const TClientDataSet &readHeader,
                            const TClientDataSet &readQuestions) const
{
    if (readHeader.FileName() != tablePath(m_path, HeaderFile)
        || readQuestions.FileName() != tablePath(m_path, QuestionFile)) {
        return false;
    }
    prepareTables(header, questions);
    header.setSizeLimit(TestTables::HeaderTableLimit);
    questions.setSizeLimit(TestTables::QuestionTableLimit);
    if (!header.openFrom(readHeader)) {
        return false;
    }
    if (!questions.openFrom(readQuestions)) {
        header.closeWithoutWriting();
        return false;
    }
    return true;
}

// Reads through a table of its own and takes no folder lock. Failures of every std::exception kind
// give the same empty string as a header without records, so callers can't tell the two apart.
QString TestFolder::topic() const
{
    try {
        TClientDataSet header;
        openTable(header, filePath(HeaderFile), TestTables::HeaderTableLimit);
        const QString topic = header.RecordCount() > 0
                                  ? header.fieldTextAt(1, TestTables::TopicField).trimmed()
                                  : QString();
        header.closeWithoutWriting();
        return topic;
    } catch (const std::exception &) {
        return {};
    }
}

void TestFolder::create(const QString &topic, TClientDataSet *questions) const
{
    requireFolder(m_path);
    const auto refuse = [this] {
        if (const QString refusal = refusalToCreate(); !refusal.isEmpty()) {
            throw EInOutError(refusal);
        }
    };
    refuse();
    TClientDataSet empty;
    if (!questions) {
        TestTables::declareQuestionFields(empty);
        empty.CreateDataSet();
        questions = &empty;
    }
    TClientDataSet header;
    TestTables::makeHeader(header, topic, QString::number(questions->RecordCount()));
    // Checked again while the folder is ours alone: another program may have made a test there
    // since.
    const WriteGuard guard(m_path);
    refuse();
    // The files as one unit: half a test would be refused next time and fail the student
    // program. None of them replaces a file that appeared meanwhile all the same.
    SafeWrite::AtomicBatch batch;
    batch.setCreateOnly(true);
    header.writeInto(batch, filePath(HeaderFile));
    questions->writeInto(batch, filePath(QuestionFile));
    // A marker there is the test's state on this computer (set-up done or not): kept.
    if (!taken(filePath(MarkerFile))) {
        batch.add(filePath(MarkerFile), QByteArrayLiteral("1"));
    }
    try {
        batch.commit();
    } catch (const EInOutError &e) {
        refuse();
        throw EDatabaseError(e.message());
    }
    verifyMade(m_path, header, *questions);
}

void TestFolder::saveCopy(TClientDataSet &header,
                          TClientDataSet &questions,
                          const QList<QPair<QString, QByteArray>> &extra) const
{
    const QString headerPath = filePath(HeaderFile);
    const QString questionPath = filePath(QuestionFile);
    const auto refuse = [this] {
        if (const QString refusal = refusalToCreate(); !refusal.isEmpty()) {
            throw EInOutError(refusal);
        }
    };
    // Checked while the folder is ours alone.
    const WriteGuard guard(m_path);
    refuse();
    SafeWrite::AtomicBatch batch;
    batch.setCreateOnly(true);
    try {
        header.writeInto(batch, headerPath);
        questions.writeInto(batch, questionPath);
        for (const auto &[name, bytes] : extra) {
            if (name == MarkerFile && taken(filePath(MarkerFile))) {
                continue;
            }
            batch.add(filePath(name), bytes);
        }
        batch.commit();
    } catch (const EInOutError &e) {
        refuse();
        throw EDatabaseError(e.message());
    }
    verifyMade(m_path, header, questions);
    header.markSaved(headerPath);
    questions.markSaved(questionPath);
}

int TestFolder::renumber() const
{
    requireFolder(m_path);
    const WriteGuard guard(m_path);
    TClientDataSet header;
    TClientDataSet questions;
    openTables(m_path, nullptr, header, questions);
    // In the order the student is asked, as the editor's save numbers.
    const TestDocument::Document document = TestDocument::read(header, questions);
    TestDocument::write(document, header, questions);
    const int count = int(document.questions.size());
    writeTables(header, questions, false);
    header.closeWithoutWriting();
    questions.closeWithoutWriting();
    return count;
}

bool TestFolder::writeMissingMarker() const
{
    const QString path = filePath(MarkerFile);
    if (taken(path)) {
        return false;
    }
    const WriteGuard guard(m_path);
    // The first check spares taking the lock when the marker exists; this one catches a marker
    // written while waiting for it.
    if (taken(path)) {
        return false;
    }
    SafeWrite::AtomicBatch batch;
    batch.setCreateOnly(true);
    batch.add(path, QByteArrayLiteral("1"));
    batch.commit();
    return true;
}

TestFolder::ReadGuard::ReadGuard(const QString &folder)
    : m_folder(folder)
{
    int unreadable = 0; // records that could not be read
    for (;;) {
        m_lock = std::make_unique<FolderLock>(folder, FolderLock::Mode::Shared);
        if (!SafeWrite::commitPending(folder)) {
            return;
        }
        m_lock.reset();
        QString refusal;
        try {
            // On a share another computer's writer may be committing: waited for, not finished.
            const FolderLock writer(folder, FolderLock::Mode::Finish);
            if (writer.mayFinish()) {
                finish(folder);
            }
            continue;
        } catch (const Exception &e) {
            refusal = e.message();
        }
        // Not finished here (a reader that may not write the folder): the whole unit the
        // record names is read instead, held as readers hold the folder.
        m_lock = std::make_unique<FolderLock>(folder, FolderLock::Mode::Shared);
        try {
            m_pending = std::make_unique<SafeWrite::PendingUnit>(SafeWrite::pendingUnit(folder));
        } catch (const EInOutError &e) {
            // On a share another computer's writer removes its record and may begin its next
            // commit between our look and our read: tried again a few times before it counts.
            if (++unreadable < 20) {
                m_lock.reset();
                QThread::msleep(50);
                continue;
            }
            refusal = e.message();
        }
        if (m_pending && m_pending->record.isEmpty()) {
            m_pending.reset(); // finished by its writer meanwhile
            continue;
        }
        if (!m_pending || m_pending->sources.isEmpty()) {
            throw EUnfinishedWrite(
                QStringLiteral("Тест в папке \"%1\" нельзя открыть: его запись была прервана, а "
                               "завершить её может только тот, кому разрешено изменять эту "
                               "папку (откройте тест в редакторе от имени учителя). %2")
                    .arg(QDir::toNativeSeparators(folder), refusal));
        }
        return;
    }
}

// Defined here because destroying the unique_ptr needs the complete FolderLock, which the header
// only declares.
TestFolder::ReadGuard::~ReadGuard() = default;

QString TestFolder::ReadGuard::source(const QString &name) const
{
    if (m_pending) {
        const QString source = m_pending->sources.value(name);
        if (!source.isEmpty() && QFileInfo(source).fileName() != name) {
            return source;
        }
    }
    return {};
}

bool TestFolder::ReadGuard::unchanged() const
{
    if (!m_pending) {
        return !SafeWrite::commitPending(m_folder); // none began meanwhile
    }
    try {
        return SafeWrite::pendingUnit(m_folder) == *m_pending;
    } catch (const EInOutError &) {
        return false;
    }
}

TestFolder::WriteGuard::WriteGuard(const QString &folder)
    : m_lock(std::make_unique<FolderLock>(folder, FolderLock::Mode::Exclusive))
{
    // The interrupted commit is completed before leftovers are cleared, so the cleanup can't take
    // away files that commit still needs.
    finish(folder);
    SafeWrite::removeStale(folder, {HeaderFile, QuestionFile, MarkerFile});
}

TestFolder::WriteGuard::~WriteGuard() = default;

void TestFolder::WriteGuard::removeLockFile()
{
    m_lock->removeFile();
}

TestFolder::ETestChanged::ETestChanged(const QStringList &files)
    : EDatabaseError(QStringLiteral("После открытия теста другая программа изменила файлы: %1")
                         .arg(files.join(QStringLiteral(", "))))
    , files(files)
{}

void TestFolder::writeBack(TClientDataSet &header, TClientDataSet &questions, bool whole)
{
    // Returns without touching the lock when there is nothing to write or neither table has a
    // file.
    if ((!header.needsWrite() && !questions.needsWrite() && !whole)
        || (header.FileName().isEmpty() && questions.FileName().isEmpty())) {
        return;
    }
    const QString folder = folderOf(header.FileName().isEmpty() ? questions : header);
    const WriteGuard guard(folder);
    // Checked only once the guard is held. Taking it may itself finish another program's commit,
    // and files replaced that way must count as changed too.
    const QStringList changed = changedOnDisk(header, questions);
    if (!changed.isEmpty()) {
        throw ETestChanged(changed);
    }
    writeTables(header, questions, whole);
}

void TestFolder::noteDiskVersion(TClientDataSet &header, TClientDataSet &questions)
{
    header.noteFileOnDisk();
    questions.noteFileOnDisk();
}

void TestFolder::acceptDiskVersion(TClientDataSet &header, TClientDataSet &questions)
{
    // No records are read again: the tables keep their contents, and a later writeBack may go over
    // the noted files.
    header.acceptNotedFile();
    questions.acceptNotedFile();
}

// Has no refusal and no create-only batch, unlike saveCopy: tables already in `folder` are
// replaced.
void TestFolder::saveTo(TClientDataSet &header, TClientDataSet &questions, const QString &folder)
{
    const QString headerPath = QDir(folder).filePath(HeaderFile);
    const QString questionPath = QDir(folder).filePath(QuestionFile);
    const WriteGuard guard(folder);
    // The pictures the questions name go first, so the new folder never names one it lacks; one
    // that can't be read where it was is left behind, as the checker will say there.
    const QString from = folderOf(header.FileName().isEmpty() ? questions : header);
    // Saving into the folder the test came from needs no copying, as the pictures are already
    // there.
    if (QDir(from) != QDir(folder)) {
        QSet<QString> done;
        for (int r = 1; r <= questions.RecordCount(); ++r) {
            // Records count from 1. The name is empty when the field holds no picture, and `done`
            // makes a picture shared by several questions be copied once.
            const QString name = Pictures::nameIn(questions.fieldTextAt(r, TestTables::ExtraField));
            if (name.isEmpty() || done.contains(name)) {
                continue;
            }
            done.insert(name);
            const Pictures::Loaded loaded = Pictures::load(from, name);
            if (loaded.problem.isEmpty()) {
                try {
                    Pictures::store(folder, name, loaded.bytes);
                } catch (const EInOutError &e) {
                    // A picture that can't be stored stops the save before either table is
                    // written.
                    throw EDatabaseError(e.message());
                }
            }
        }
    }
    SafeWrite::AtomicBatch batch;
    header.writeInto(batch, headerPath);
    questions.writeInto(batch, questionPath);
    commit(batch);
    header.markSaved(headerPath);
    questions.markSaved(questionPath);
}

QStringList TestFolder::changedOnDisk(const TClientDataSet &header, const TClientDataSet &questions)
{
    QStringList changed;
    for (const TClientDataSet *table : {&header, &questions}) {
        if (table->changedOnDisk()) {
            changed.append(QFileInfo(table->FileName()).fileName());
        }
    }
    return changed;
}

void TestFolder::reopen(TClientDataSet &header, TClientDataSet &questions)
{
    const ReadGuard guard(folderOf(header));
    for (TClientDataSet *table : {&header, &questions}) {
        table->closeWithoutWriting();
        openOwnOr(*table, guard.source(QFileInfo(table->FileName()).fileName()));
    }
}
