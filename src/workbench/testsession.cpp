/*
 * Holds one open test as a pair of tables and moves it between its folder, the document being
 * edited and a recovery copy. open() loads the tables, read() turns them into a document and
 * stamps it, writeDocument() puts an edited document back into the tables, and write() or saveAs()
 * takes the tables to disk. On a network share an editing session also keeps a hold on the folder,
 * and write() refuses once that hold is lost. A non-null m_header is the sign that a test is open.
 * The recovery copy is dropped once the work is saved or reverted.
 */
#include "testsession.h"

#include "recovery.h"

#include "quiz/charactersupport.h"
#include "quiz/pictures.h"
#include "quiz/testfolder.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/sharelock.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// A save by another program on the share (an import, a renumbering) holds the folder for well
// under a second: waited for this long.
constexpr int ShareWriteWaitMs = 5000;

// The topic, then each question's text and answers, as one flat list. charactersToTell() uses it
// for the tables and for the edited document, so both sides are compared over the same fields.
QStringList textsOf(const TestDocument::Document &document)
{
    QStringList texts{document.topic};
    for (const TestDocument::Question &q : document.questions) {
        texts << q.text << q.answers;
    }
    return texts;
}

} // namespace

TestSession::TestSession() = default;

TestSession::~TestSession()
{
    close();
}

void TestSession::open(const QString &folder, Access access)
{
    // The previous test goes first, so a failure further down leaves no test open rather than the
    // old one.
    close();
    const QFileInfo info(folder);
    if (!info.isDir()) {
        throw EInOutError(
            QStringLiteral("Не удаётся открыть папку \"%1\": %2")
                .arg(QDir::toNativeSeparators(folder),
                     !info.exists() ? QStringLiteral("её нет") : QStringLiteral("это не папка")));
    }
    // As the system names it: a test reached through a link keeps one recovery copy.
    const QString path = info.canonicalFilePath();
    // Held before reading: no other editor changes what this one read.
    if (access == Access::Edit) {
        holdShare(path);
    }
    // Owned locally until both tables have loaded: if loading throws, they are freed and the
    // members still say that nothing is open.
    auto header = std::make_unique<TClientDataSet>();
    auto questions = std::make_unique<TClientDataSet>();
    try {
        TestFolder(path).open(*header, *questions);
    } catch (...) {
        // The hold was taken before the files were read, so a failed load has to give it up, or
        // the folder would stay held with no test open here.
        m_share.reset();
        throw;
    }
    m_readOnly = access == Access::ReadOnly;
    m_header = header.release();
    m_questions = questions.release();
    m_folder = path;
    m_renumberTold = false;
    m_charactersTold = false;
    // Equal counters mean that keepRecovery() has nothing new to store. m_generation is not reset
    // here, so readings keep counting up from one test to the next.
    m_changes = m_keptChanges = 0;
}

void TestSession::close()
{
    // Makes a second call harmless: open() calls this each time, and so does the destructor.
    if (!m_header) {
        return;
    }
    // Changes not yet written are dropped, so whoever calls this must have settled them first. The
    // tables go before the hold on the share is released below, so no one else gets the folder
    // while they are open.
    for (TClientDataSet *table : {m_header, m_questions}) {
        table->closeWithoutWriting();
        delete table;
    }
    m_header = nullptr;
    m_questions = nullptr;
    m_folder.clear();
    m_share.reset();
    m_readOnly = false;
    m_lost = false;
}

void TestSession::holdShare(const QString &folder)
{
    // The old hold goes first, so if taking the new one throws, the session holds nothing. For a
    // folder that is not on a share m_share stays empty, which the other methods read as nothing
    // to lose.
    m_share.reset();
    m_lost = false;
    if (ShareLock::isShare(folder)) {
        m_share = std::make_unique<ShareLock::Hold>(folder, true, ShareWriteWaitMs);
    }
}

bool TestSession::refreshShare()
{
    // A lost hold stays lost: once m_lost is set there is no further refresh, even if the folder
    // becomes free again, because another program may have changed the files meanwhile. Only
    // closing or taking a new hold clears it. Without a hold the answer is true.
    if (m_share && m_share->held() && !m_lost) {
        m_lost = !m_share->refresh();
    }
    return !m_lost;
}

QString TestSession::refusalToWrite() const
{
    // An empty string means that writing is allowed, which is also the answer when no test is
    // open.
    if (!m_header) {
        return {};
    }
    const QString folder = QDir::toNativeSeparators(m_folder);
    if (m_readOnly) {
        return QStringLiteral("Тест в папке \"%1\" открыт только для чтения: в его папку ничего "
                              "не записывается. Сохраните его в другую папку (\"Файл → Сохранить "
                              "как…\") или откройте снова, когда его закроют на другом компьютере")
            .arg(folder);
    }
    // m_lost tells only what the last refresh found, so the hold is also checked at this moment.
    // That catches a hold lost between two refreshes, just before a write.
    if (!m_lost && !(m_share && m_share->held() && !m_share->stillOurs())) {
        return {};
    }
    // Asked only for the wording: the refusal is already decided, and this tells a test taken by
    // another program from a lock file that was removed.
    const ShareLock::Owner owner = ShareLock::current(m_folder);
    const QString why = owner.known
                            ? QStringLiteral("пока редактор не отвечал, тест взяла другая "
                                             "программа: %1")
                                  .arg(owner.describe())
                            : QStringLiteral("файл \"%1\", которым редактор держал тест, удалён "
                                             "другой программой")
                                  .arg(ShareLock::FileName);
    return QStringLiteral("Тест в папке \"%1\" больше не открыт в этом редакторе для правки: %2. "
                          "Изменения не записаны в эту папку, чтобы не затереть чужие: сохраните "
                          "их в другую папку (\"Файл → Сохранить как…\") и откройте тест заново")
        .arg(folder, why);
}

TestDocument::Document TestSession::read()
{
    // What the editor's records refer to: the files as read now, told by their size and time
    // (every save replaces them, so both change), not read a second time.
    QCryptographicHash files(QCryptographicHash::Sha1);
    // The separators keep the numbers apart: size 1 with time 23 gives "1:23;" and size 12 with
    // time 3 gives "12:3;", which would be the same digits without them.
    for (const QString &name : {TestFolder::HeaderFile, TestFolder::QuestionFile}) {
        const QFileInfo file(QDir(m_folder).filePath(name));
        files.addData(QByteArray::number(file.size()) + ':'
                      + QByteArray::number(file.lastModified().toMSecsSinceEpoch()) + ';');
    }
    m_source = files.result();
    return TestDocument::read(*m_header, *m_questions, ++m_generation);
}

// Reads the tables without touching m_source or m_generation, so a document from read() stays the
// current one.
TestDocument::Document TestSession::saved() const
{
    return TestDocument::read(*m_header, *m_questions);
}

TestChecker::Test TestSession::onDisk() const
{
    return TestChecker::fromTables(*m_header, *m_questions, m_folder);
}

QStringList TestSession::renumbering(const TestDocument::Document &document) const
{
    return TestDocument::renumbering(document, *m_header, *m_questions);
}

TestOptions::Loaded TestSession::options() const
{
    return TestOptions::load(m_folder);
}

bool TestSession::isModified(bool documentChanged) const
{
    if (!m_header) {
        return false;
    }
    // Edits can wait in two places: in the document, which the caller reports, and in tables that
    // writeDocument() has filled but write() has not yet saved.
    return documentChanged || m_header->needsWrite() || m_questions->needsWrite();
}

bool TestSession::hasRecovery(QString *topic) const
{
    return m_header && Recovery::exists(m_folder, topic);
}

TestDocument::Document TestSession::recovered() const
{
    // m_source and m_generation both come from read(), so that must have run for this test first.
    // The document and each of its questions get the current generation, as if they came from that
    // reading.
    TestDocument::Document document = TestDocument::fromBytes(Recovery::restore(m_folder), m_source);
    document.generation = m_generation;
    for (TestDocument::Question &q : document.questions) {
        q.generation = m_generation;
    }
    return document;
}

bool TestSession::keepRecovery(const QString &topic, const TestDocument::Document &document)
{
    // With 7 changes made and 5 kept, a copy is written and the count becomes 7; a second call
    // without a new change returns false and writes nothing.
    if (!m_header || m_changes == m_keptChanges) {
        return false;
    }
    Recovery::keep(m_folder, topic, TestDocument::toBytes(document, m_source));
    // Set only after the copy is written, so a failure that throws leaves the counters different
    // and the next call tries again.
    m_keptChanges = m_changes;
    return true;
}

void TestSession::discardRecovery()
{
    if (!m_folder.isEmpty()) {
        Recovery::discard(m_folder);
    }
}

TestSession::Blocking TestSession::blockingFindings(const TestChecker::Result &result, int listed)
{
    Blocking blocking;
    for (const TestChecker::Finding &finding : result.findings) {
        // A question without a right answer makes the grade 5 impossible: asked like an error.
        if (finding.severity == TestChecker::Severity::Error
            || finding.code == QLatin1String("no-correct")) {
            // The count goes on past the limit of listed messages: with 7 such findings and a
            // limit of 5 it is 7 beside five lines, so the caller can tell how many are not shown.
            ++blocking.count;
            if (blocking.listed.size() < listed) {
                blocking.listed.append(QStringLiteral("• ") + finding.message);
            }
        }
    }
    return blocking;
}

QStringList TestSession::renumberingToTell(const QStringList &changes) const
{
    return m_renumberTold ? QStringList() : changes;
}

QStringList TestSession::charactersToTell(const TestDocument::Document &document) const
{
    if (m_charactersTold || !m_header) {
        return {};
    }
    // Compared with the tables, so it has to be asked before writeDocument() fills them, or each
    // new character would already be found there. Characters the test had before are not reported
    // again.
    const QStringList onDisk = CharacterSupport::beyondCodePage(textsOf(saved()));
    QStringList added;
    for (const QString &ch : CharacterSupport::beyondCodePage(textsOf(document))) {
        if (!onDisk.contains(ch)) {
            added.append(ch);
        }
    }
    return added;
}

bool TestSession::markerMissing() const
{
    const QString path = TestFolder(m_folder).filePath(TestFolder::MarkerFile);
    // QFileInfo::exists() follows links and is false for a link whose target is gone. The second
    // check counts such a link as a marker that is present.
    return m_header && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
}

void TestSession::storePictures(const QString &folder,
                                const TestDocument::Document &document,
                                const QHash<QString, QByteArray> &pending) const
{
    // Several questions may share a picture; it is stored once.
    QSet<QString> done;
    for (const TestDocument::Question &q : document.questions) {
        const QString name = q.picture();
        if (name.isEmpty() || done.contains(name)) {
            continue;
        }
        done.insert(name);
        const QByteArray bytes = pending.value(name);
        // Bytes waiting in the editor win over the file in the test's folder. A name without an
        // entry gives an empty array and falls through to the copy, which needs m_folder to be the
        // old folder still: this has to run before a save moves the session.
        if (!bytes.isEmpty()) {
            Pictures::store(folder, name, bytes);
        } else if (QDir(folder) != QDir(m_folder)) {
            // Into another folder: the test's pictures go with it.
            const Pictures::Loaded loaded = Pictures::load(m_folder, name);
            if (loaded.problem.isEmpty()) {
                Pictures::store(folder, name, loaded.bytes);
            }
        }
    }
}

void TestSession::writeDocument(const TestDocument::Document &document)
{
    TestDocument::write(document, *m_header, *m_questions);
}

WriteBack::Outcome TestSession::write(const WriteBack::Prompts &prompts)
{
    // Checked before anything is written, so a refused save leaves the files, the tables and the
    // recovery copy as they are.
    if (const QString refusal = refusalToWrite(); !refusal.isEmpty()) {
        throw EInOutError(refusal);
    }
    const WriteBack::Outcome outcome = WriteBack::save(*m_header, *m_questions, prompts);
    // Only a real save drops the recovery copy, and it does so while m_folder still names the
    // folder the copy was kept for; moveTo() below may change it.
    if (outcome == WriteBack::Outcome::Saved) {
        Recovery::discard(m_folder);
    }
    if (outcome != WriteBack::Outcome::Discarded && !m_header->FileName().isEmpty()) {
        // Saved into another folder: the test lives there now.
        const QString folder = QFileInfo(m_header->FileName()).absolutePath();
        // m_folder is canonical, so the table's folder is made canonical too. Otherwise a test
        // reached through a link would seem to have moved after each save.
        if (QFileInfo(folder).canonicalFilePath() != m_folder) {
            moveTo(folder);
        }
    }
    return outcome;
}

bool TestSession::writeMissingMarker() const
{
    if (const QString refusal = refusalToWrite(); !refusal.isEmpty()) {
        throw EInOutError(refusal);
    }
    return TestFolder(m_folder).writeMissingMarker();
}

QString TestSession::refusalToSaveAs(const QString &folder)
{
    // Only whether refusalToCreate() objects matters; its text is replaced by advice that fits
    // saving as.
    if (TestFolder(folder).refusalToCreate().isEmpty()) {
        return {};
    }
    return QStringLiteral("В папке \"%1\" уже есть тест: выберите пустую папку, чтобы не "
                          "затереть его")
        .arg(QDir::toNativeSeparators(folder));
}

void TestSession::saveAs(const QString &folder)
{
    // The copy starts with the marker set, and takes the test's options along.
    const TestOptions::Loaded options = TestOptions::load(m_folder);
    QList<QPair<QString, QByteArray>> extra{{TestFolder::MarkerFile, QByteArrayLiteral("1")}};
    // Options that could not be read are not taken along, so the copy starts without an options
    // file rather than with a damaged one.
    if (options.present && options.problem.isEmpty()) {
        extra.append({TestOptions::FileName, TestOptions::serialize(options.options)});
    }
    // If this throws, the lines below do not run: the session stays in its old folder and keeps
    // its recovery copy.
    TestFolder(folder).saveCopy(*m_header, *m_questions, extra);
    Recovery::discard(m_folder); // the work is saved, in its new folder
    moveTo(folder);
    m_renumberTold = true;
}

void TestSession::revert()
{
    // The tables are loaded again in place. A document taken from them earlier does not follow, so
    // read() is needed afterwards; the recovery copy goes only once the reload has succeeded.
    TestFolder::reopen(*m_header, *m_questions);
    Recovery::discard(m_folder);
}

void TestSession::moveTo(const QString &folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; the absolute path then keeps
    // m_folder from becoming empty.
    m_folder = path.isEmpty() ? QFileInfo(folder).absoluteFilePath() : path;
    // This session's to edit there: on a share held as any test opened there.
    m_readOnly = false;
    try {
        // This also releases the hold on the folder being left. Only EHeld is turned into
        // read-only access; other exceptions go on to the caller.
        holdShare(m_folder);
    } catch (const ShareLock::EHeld &) {
        m_readOnly = true; // taken by another since it was written: readable here
    }
}
