/*
 * Keeps one folder per test under the user's data folder, with the unsaved state, the test's topic
 * and its path in three files. The folder's name is computed from the test's path each time, so
 * keep, exists, restore and discard find the same copy without an index. Writing goes through a
 * guard and one batch, reading through a guard on the same folder.
 */
#include "recovery.h"

#include "quiz/testfolder.h"
#include "tables/exception.h"
#include "tables/filesystemqt.h"
#include "tables/regularfile.h"
#include "tables/safewrite.h"
#include "tables/textfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

namespace Recovery {

namespace {

// The hashed folder name can't be turned back into a path, so the path is kept in a file too.
const QString FolderFile = QStringLiteral("folder.txt");
const QString TopicFile = QStringLiteral("topic.txt");
const QString StateFile = QStringLiteral("state.json");
constexpr qint64 MaxState = qint64(256) << 20;

// One folder per test, named after the test folder's path (as bytes, whatever their encoding).
QString copyFolder(const QString &testFolder)
{
    // Relative and absolute spellings give the same key. Changing how it is made would orphan the
    // copies already kept.
    const QByteArray key = QFile::encodeName(QDir(testFolder).absolutePath());
    return QDir(folder()).filePath(
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()));
}

} // namespace

QString folder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("recovery"));
}

void keep(const QString &testFolder, const QString &topic, const QByteArray &state)
{
    const QString copy = copyFolder(testFolder);
    if (!QDir().mkpath(copy)) {
        // Taken at once, before building the message can overwrite errno.
        const int error = errno;
        throw EInOutError(QStringLiteral("Не удаётся создать папку \"%1\": %2")
                              .arg(QDir::toNativeSeparators(copy), FileSystem::reason(error)));
    }
    const TestFolder::WriteGuard guard(copy);
    SafeWrite::AtomicBatch batch;
    batch.add(QDir(copy).filePath(StateFile), state);
    batch.add(QDir(copy).filePath(TopicFile), topic.toUtf8());
    batch.add(QDir(copy).filePath(FolderFile), QDir(testFolder).absolutePath().toUtf8());
    batch.commit();
}

bool exists(const QString &testFolder, QString *topic)
{
    const QString copy = copyFolder(testFolder);
    // A batch still waiting to be finished counts as a copy even with no state file in place.
    if (!QFile::exists(QDir(copy).filePath(StateFile)) && !SafeWrite::commitPending(copy)) {
        return false;
    }
    if (topic) {
        try {
            const TestFolder::ReadGuard guard(copy);
            *topic = QString::fromUtf8(
                RegularFile::read(QDir(copy).filePath(TopicFile), TextFile::SmallTextLimit));
        } catch (const Exception &) {
            // An unreadable topic costs only the name; the copy is still reported.
            topic->clear();
        }
    }
    return true;
}

QByteArray restore(const QString &testFolder)
{
    const QString copy = copyFolder(testFolder);
    const TestFolder::ReadGuard guard(copy);
    return RegularFile::read(QDir(copy).filePath(StateFile), MaxState);
}

void discard(const QString &testFolder)
{
    QDir(copyFolder(testFolder)).removeRecursively();
}

} // namespace Recovery
