#include "testtables.h"

#include "quiz/testdocument.h"

#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/folderlock.h"
#include "tables/safewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace TestTables {

namespace {

struct QuestionField
{
    const char *name;
    TFieldKind kind;
    int size;
};

const QuestionField QuestionFields[] = {
    {"id", TFieldKind::Integer, 0},
    {"vopros", TFieldKind::Memo, 500},
    {"otw_on", TFieldKind::Memo, 500},
    {"otv_on_pr", TFieldKind::String, 10},
    {"otv_tw", TFieldKind::Memo, 500},
    {"otv_tw_pr", TFieldKind::String, 10},
    {"otv_fr", TFieldKind::Memo, 500},
    {"otv_fr_pr", TFieldKind::String, 10},
    {"otv_fo", TFieldKind::Memo, 500},
    {"otv_fo_pr", TFieldKind::Memo, 10},
    {"stop_v", TFieldKind::String, 10},
    {"dop", TFieldKind::String, 150},
};

} // namespace

const QStringList &questionFieldNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const QuestionField &field : QuestionFields) {
            list.append(QLatin1String(field.name));
        }
        return list;
    }();
    return names;
}

void declareQuestionFields(TClientDataSet &questions)
{
    for (const QuestionField &field : QuestionFields) {
        questions.addFieldDef(QLatin1String(field.name), field.kind, field.size);
    }
    // The texts take every character a teacher types: a test whose texts fit the code page
    // keeps 8-bit memos the older program reads as it always did, and a memo holding a character
    // beyond it is a 16-bit text memo, which the question table's opening rule accepts. The
    // string fields stay 8-bit, as that rule demands.
    for (const char *name : {"vopros", "otw_on", "otv_tw", "otv_fr", "otv_fo"}) {
        questions.allowWideText(QLatin1String(name));
    }
}

namespace {

void finish(const QString &folder)
{
    try {
        SafeWrite::finishCommit(folder);
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    }
}

QString folderOf(const TClientDataSet &table)
{
    return QFileInfo(table.FileName()).path();
}

void openTables(const QString &dir, TClientDataSet &header, TClientDataSet &questions);

} // namespace

ReadGuard::ReadGuard(const QString &folder)
{
    for (;;) {
        m_lock = std::make_unique<FolderLock>(folder, FolderLock::Mode::Shared);
        if (!SafeWrite::commitPending(folder)) {
            return;
        }
        m_lock.reset();
        const FolderLock writer(folder, FolderLock::Mode::Exclusive);
        finish(folder);
    }
}

ReadGuard::~ReadGuard() = default;

WriteGuard::WriteGuard(const QString &folder)
    : m_lock(std::make_unique<FolderLock>(folder, FolderLock::Mode::Exclusive))
{
    finish(folder);
    SafeWrite::removeStale(folder, {HeaderFile, QuestionFile, MarkerFile});
}

WriteGuard::~WriteGuard() = default;

void WriteGuard::removeLockFile()
{
    m_lock->removeFile();
}

ETestChanged::ETestChanged(const QStringList &files)
    : EDatabaseError(QStringLiteral("После открытия теста другая программа изменила файлы: %1")
                         .arg(files.join(QStringLiteral(", "))))
    , files(files)
{}

void open(TClientDataSet &header, TClientDataSet &questions)
{
    // Taken once; the separator is the platform's own, the names are fixed. A folder whose name
    // is not valid in the system's encoding (an unzipped Windows archive) can't be named through
    // text: its files are then named inside it.
    QString dir = QDir::currentPath();
#ifndef Q_OS_WIN
    char raw[4096];
    if (::getcwd(raw, sizeof raw) && QFile::encodeName(dir) != QByteArray(raw)) {
        dir = QStringLiteral(".");
    }
#endif
    openIn(dir, header, questions);
}

void openIn(const QString &dir, TClientDataSet &header, TClientDataSet &questions)
{
    const ReadGuard guard(dir);
    openTables(dir, header, questions);
}

namespace {

void openTables(const QString &dir, TClientDataSet &header, TClientDataSet &questions)
{
    header.setActive(false);
    header.allowWideText(QStringLiteral("name_test"));
    header.setSizeLimit(HeaderTableLimit);
    header.setFileName(dir + QLatin1Char('/') + HeaderFile);
    header.setActive(true);
    // The windows bind controls to these two; a header without them can't serve a test.
    header.FieldByName(QStringLiteral("name_test"));
    header.FieldByName(QStringLiteral("id"));
    questions.setActive(false);
    questions.setSizeLimit(QuestionTableLimit);
    questions.setFileName(dir + QLatin1Char('/') + QuestionFile);
    questions.setActive(true);
}

void commit(SafeWrite::AtomicBatch &batch)
{
    try {
        batch.commit();
    } catch (const EInOutError &e) {
        throw EDatabaseError(e.message());
    }
}

} // namespace

// The tables that need it (all with `whole`) into their files as one unit; the caller holds
// the folder.
void writeTables(TClientDataSet &header, TClientDataSet &questions, bool whole)
{
    SafeWrite::AtomicBatch batch;
    std::vector<TClientDataSet *> written;
    for (TClientDataSet *table : {&header, &questions}) {
        if (table->needsWrite() || (whole && table->Active() && !table->FileName().isEmpty())) {
            table->writeInto(batch);
            written.push_back(table);
        }
    }
    commit(batch);
    for (TClientDataSet *table : written) {
        table->markSaved();
    }
}

void writeBack(TClientDataSet &header, TClientDataSet &questions, bool whole)
{
    if ((!header.needsWrite() && !questions.needsWrite() && !whole)
        || (header.FileName().isEmpty() && questions.FileName().isEmpty())) {
        return;
    }
    const QString folder = folderOf(header.FileName().isEmpty() ? questions : header);
    const WriteGuard guard(folder);
    const QStringList changed = changedOnDisk(header, questions);
    if (!changed.isEmpty()) {
        throw ETestChanged(changed);
    }
    writeTables(header, questions, whole);
}

void noteDiskVersion(TClientDataSet &header, TClientDataSet &questions)
{
    header.noteFileOnDisk();
    questions.noteFileOnDisk();
}

void acceptDiskVersion(TClientDataSet &header, TClientDataSet &questions)
{
    header.acceptNotedFile();
    questions.acceptNotedFile();
}

void saveTo(TClientDataSet &header, TClientDataSet &questions, const QString &folder)
{
    const QString headerPath = QDir(folder).filePath(HeaderFile);
    const QString questionPath = QDir(folder).filePath(QuestionFile);
    const WriteGuard guard(folder);
    SafeWrite::AtomicBatch batch;
    header.writeInto(batch, headerPath);
    questions.writeInto(batch, questionPath);
    commit(batch);
    header.markSaved(headerPath);
    questions.markSaved(questionPath);
}

QStringList changedOnDisk(const TClientDataSet &header, const TClientDataSet &questions)
{
    QStringList changed;
    for (const TClientDataSet *table : {&header, &questions}) {
        if (table->changedOnDisk()) {
            changed.append(QFileInfo(table->FileName()).fileName());
        }
    }
    return changed;
}

void reopen(TClientDataSet &header, TClientDataSet &questions)
{
    const ReadGuard guard(folderOf(header));
    for (TClientDataSet *table : {&header, &questions}) {
        table->closeWithoutWriting();
        table->Open();
    }
}

QString QuotedStr(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString questionFilter(const QString &number)
{
    return QStringLiteral("id=") + QuotedStr(number);
}

bool holdsTest(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : {HeaderFile, QuestionFile, MarkerFile}) {
        // A dangling link still takes the name.
        const QFileInfo file(dir.filePath(name));
        if (file.exists() || file.isSymLink()) {
            return true;
        }
    }
    return false;
}

std::optional<int> questionNumber(const QString &idText)
{
    bool ok = false;
    const int value = idText.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

Question questionAt(const TClientDataSet &questions, int recNo)
{
    Question q;
    q.id = questions.fieldTextAt(recNo, QStringLiteral("id"));
    q.text = questions.fieldTextAt(recNo, QStringLiteral("vopros"));
    for (int a = 0; a < 4; ++a) {
        q.answers.append(questions.fieldTextAt(recNo, QLatin1String(AnswerFields[a])));
        q.flags.append(questions.fieldTextAt(recNo, QLatin1String(FlagFields[a])));
    }
    q.last = questions.fieldTextAt(recNo, QStringLiteral("stop_v"));
    q.extra = questions.fieldTextAt(recNo, QStringLiteral("dop"));
    return q;
}

void appendQuestion(TClientDataSet &questions, const Question &question)
{
    const auto &answerFields = AnswerFields;
    const auto &flagFields = FlagFields;
    questions.Append();
    questions.setFieldText(QStringLiteral("id"), question.id);
    questions.setFieldText(QStringLiteral("vopros"), question.text);
    for (int a = 0; a < 4; ++a) {
        questions.setFieldText(QLatin1String(answerFields[a]), question.answers.value(a));
        questions.setFieldText(QLatin1String(flagFields[a]), question.flags.value(a));
    }
    questions.setFieldText(QStringLiteral("stop_v"), question.last);
    if (!question.extra.isEmpty()) {
        questions.setFieldText(QStringLiteral("dop"), question.extra);
    }
    questions.Post();
}

namespace {

// A header table of one record, open, with no file yet.
void makeHeader(TClientDataSet &header, const QString &topic, const QString &questionCount)
{
    header.addFieldDef(QStringLiteral("name_test"), TFieldKind::String, 100);
    header.addFieldDef(QStringLiteral("id"), TFieldKind::Integer);
    header.allowWideText(QStringLiteral("name_test"));
    header.CreateDataSet();
    header.Append();
    header.setFieldText(QStringLiteral("name_test"), topic);
    header.setFieldText(QStringLiteral("id"), questionCount);
    header.Post();
}

} // namespace

void writeHeader(const QString &path, const QString &topic, const QString &questionCount)
{
    TClientDataSet header;
    makeHeader(header, topic, questionCount);
    header.SaveToFile(path);
}

namespace {

// Any file of a test (a marker alone included, a dangling link too) keeps a new one out.
void refuseExisting(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : {HeaderFile, QuestionFile, MarkerFile}) {
        if (QFileInfo::exists(dir.filePath(name)) || QFileInfo(dir.filePath(name)).isSymLink()) {
            throw EInOutError(
                QStringLiteral("В папке \"%1\" уже есть тест (файл \"%2\"): новый тест "
                               "не создан, чтобы не затереть его")
                    .arg(QDir::toNativeSeparators(folder), name));
        }
    }
}

} // namespace

void createTest(const QString &folder, const QString &topic, TClientDataSet *questions)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        throw EInOutError(
            QStringLiteral("Папка \"%1\" не найдена").arg(QDir::toNativeSeparators(folder)));
    }
    refuseExisting(folder);
    TClientDataSet empty;
    if (!questions) {
        declareQuestionFields(empty);
        empty.CreateDataSet();
        questions = &empty;
    }
    TClientDataSet header;
    makeHeader(header, topic, QString::number(questions->RecordCount()));
    // Checked again while the folder is ours alone: another program may have made a test there
    // since.
    const WriteGuard guard(folder);
    refuseExisting(folder);
    // The three files as one unit: half a test would be refused next time and fail the student
    // program. None of them replaces a file that appeared meanwhile all the same.
    SafeWrite::AtomicBatch batch;
    batch.setCreateOnly(true);
    header.writeInto(batch, dir.filePath(HeaderFile));
    questions->writeInto(batch, dir.filePath(QuestionFile));
    batch.add(dir.filePath(MarkerFile), QByteArrayLiteral("1"));
    try {
        batch.commit();
    } catch (const EInOutError &e) {
        refuseExisting(folder);
        throw EDatabaseError(e.message());
    }
}

void saveTestTo(TClientDataSet &header,
                TClientDataSet &questions,
                const QString &folder,
                const QList<QPair<QString, QByteArray>> &extra)
{
    const QString headerPath = QDir(folder).filePath(HeaderFile);
    const QString questionPath = QDir(folder).filePath(QuestionFile);
    // Into a folder without a test only, checked again while it is ours alone.
    const WriteGuard guard(folder);
    refuseExisting(folder);
    SafeWrite::AtomicBatch batch;
    batch.setCreateOnly(true);
    try {
        header.writeInto(batch, headerPath);
        questions.writeInto(batch, questionPath);
        for (const auto &[name, bytes] : extra) {
            batch.add(QDir(folder).filePath(name), bytes);
        }
        batch.commit();
    } catch (const EInOutError &e) {
        refuseExisting(folder);
        throw EDatabaseError(e.message());
    }
    header.markSaved(headerPath);
    questions.markSaved(questionPath);
}

int renumberFolder(const QString &folder)
{
    const WriteGuard guard(folder);
    TClientDataSet header;
    TClientDataSet questions;
    declareQuestionFields(questions);
    openTables(folder, header, questions);
    // In the order the student is asked, as the editor's save numbers.
    const TestDocument::Document document = TestDocument::read(header, questions);
    TestDocument::write(document, header, questions);
    const int count = int(document.questions.size());
    writeTables(header, questions, false);
    header.closeWithoutWriting();
    questions.closeWithoutWriting();
    return count;
}

} // namespace TestTables
