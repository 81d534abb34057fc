#include "safewrite.h"

#include "exception.h"
#include "filesystemqt.h"
#include "regularfile.h"
#include "writefaults.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cerrno>

namespace SafeWrite {

namespace {

using WriteFaults::Step;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray encoded(const QString &path)
{
    return FileSystem::encodedPath(path);
}

[[noreturn]] void writeFailed(const QString &path, int error)
{
    throw EInOutError(QStringLiteral("Не удаётся записать файл \"%1\": %2")
                          .arg(shown(path), FileSystem::reason(error)));
}

// The file the name stands for: a link is followed, so the link stays and its target is replaced.
QString targetOf(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty()) {
            return target;
        }
    }
    return info.filePath(); // as named: a folder named in bytes of no encoding stays reachable
}

QString randomHex()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// A temporary named after its file, without a leading dot: a share that maps a dot-named file to
// the hidden attribute would keep that attribute through the rename, and hide the saved file.
QString temporaryFor(const QString &target)
{
    return target + QStringLiteral(".otsenka-") + randomHex() + QStringLiteral(".tmp");
}

// 0, or the error that stopped the write.
int writeAll(FileSystem::File &file, const char *data, qsizetype size)
{
    while (size > 0) {
        if (const int error = WriteFaults::faulted(Step::Write)) {
            return error;
        }
        std::size_t n = 0;
        if (const int error = file.write(data, std::size_t(size), n)) {
            return error;
        }
        data += n;
        size -= qsizetype(n);
    }
    return 0;
}

void syncFolder(const QString &folder)
{
    const int error = FileSystem::syncFolder(encoded(folder).constData());
    // Some file systems can't sync a folder (EINVAL): their renames are as durable as they get.
    if (error != 0 && error != EINVAL) {
        writeFailed(folder, error);
    }
}

// A reader that checks a temporary holds a shared lock on it meanwhile; the minutes a
// temporary of a file system without locks counts as in use.
constexpr qint64 UnlockedInUseSeconds = 5 * 60;

bool sameFile(const FileSystem::Status &a, const FileSystem::Status &b)
{
    return a.device == b.device && a.inode == b.inode;
}

// Locks a new temporary; false when a reader took it for a dead writer's and removed it before
// the lock was had. A file system without locks leaves it unlocked.
bool lockTemporary(FileSystem::File &file, const QString &temp)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int error = file.tryLock(true);
        if (error == 0) {
            break;
        }
        if (error != EWOULDBLOCK) {
            return true;
        }
        if (waited.elapsed() > 2000) {
            return false;
        }
        QThread::msleep(1);
    }
    FileSystem::Status mine;
    FileSystem::Status named;
    return file.status(mine) == 0 && FileSystem::linkStatus(encoded(temp).constData(), named) == 0
           && sameFile(mine, named);
}

} // namespace

struct AtomicBatch::Private
{
    struct Entry
    {
        QString path;   // as the caller named it, for messages
        QString target; // the file replaced
        QString temp;
        QString backup; // a second name of the old file while the batch renames
        bool existed = false;
        std::shared_ptr<FileSystem::File> held; // the temporary, open and locked
    };
    std::vector<Entry> entries;
    bool createOnly = false;
    bool replaceLinks = false;
    bool lockTemporaries = false;

    void removeTemps()
    {
        for (const Entry &e : entries) {
            if (!e.temp.isEmpty()) {
                FileSystem::remove(encoded(e.temp).constData());
            }
            if (!e.backup.isEmpty()) {
                FileSystem::remove(encoded(e.backup).constData());
            }
        }
        entries.clear();
    }
};

AtomicBatch::AtomicBatch()
    : d(std::make_unique<Private>())
{}

AtomicBatch::~AtomicBatch()
{
    d->removeTemps();
}

bool AtomicBatch::isEmpty() const
{
    return d->entries.empty();
}

void AtomicBatch::setCreateOnly(bool createOnly)
{
    d->createOnly = createOnly;
}

void AtomicBatch::setReplaceLinks(bool replaceLinks)
{
    d->replaceLinks = replaceLinks;
}

void AtomicBatch::setLockTemporaries(bool lockTemporaries)
{
    d->lockTemporaries = lockTemporaries;
}

void AtomicBatch::add(const QString &path, const QByteArray &bytes)
{
    add(path, [&bytes](const std::function<void(std::string_view)> &write) {
        write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    });
}

void AtomicBatch::add(const QString &path, const Producer &produce)
{
    const QString target = d->replaceLinks ? QFileInfo(path).filePath() : targetOf(path);
    FileSystem::Status old;
    bool exists = FileSystem::status(encoded(target).constData(), old) == 0;
    if (d->replaceLinks && FileSystem::linkStatus(encoded(target).constData(), old) == 0
        && old.kind == FileSystem::Kind::Link) {
        exists = false; // the link goes, a file of its own takes its place
    }
    if (exists && old.kind != FileSystem::Kind::Regular) {
        throw EInOutError(QStringLiteral("Не удаётся записать файл \"%1\": %2")
                              .arg(shown(path), FileSystem::notRegular(old.kind)));
    }
    // A file without write permission is read-only for everyone, the administrator included.
    if (exists && !old.writable()) {
        throw EInOutError(QStringLiteral("Файл \"%1\" доступен только для чтения").arg(shown(path)));
    }
    QString temp;
    const auto held = std::make_shared<FileSystem::File>();
    FileSystem::File &file = *held;
    for (int attempt = 0; !file.isOpen(); ++attempt) {
        temp = temporaryFor(target);
        if (const int error = WriteFaults::faulted(Step::Create)) {
            writeFailed(path, error);
        }
        const int error = file.createExclusive(encoded(temp).constData(), exists ? old.mode : 0666);
        if (error != 0 && (error != EEXIST || attempt > 16)) {
            writeFailed(path, error);
        }
        if (error == 0 && d->lockTemporaries && !lockTemporary(file, temp)) {
            file.close(); // taken for a dead writer's and removed meanwhile: another name
        }
    }
    Private::Entry entry{path, target, temp, QString(), exists, nullptr};
    if (d->lockTemporaries) {
        entry.held = held; // open, so locked, until renamed or removed
    }
    bool pending = true;
    const auto discard = [&] {
        if (pending) {
            file.close();
            FileSystem::remove(encoded(temp).constData());
            pending = false;
        }
    };
    const auto fail = [&](int error) {
        discard();
        writeFailed(path, error);
    };
    if (exists) {
        if (const int error = file.takeModeAndOwner(old, WriteFaults::faulted(Step::Mode))) {
            fail(error);
        }
    }
    try {
        produce([&](std::string_view piece) {
            if (const int error = writeAll(file, piece.data(), qsizetype(piece.size()))) {
                fail(error);
            }
        });
    } catch (...) {
        discard();
        throw;
    }
    int error = WriteFaults::faulted(Step::Sync);
    if (error != 0 || (error = file.sync()) != 0) {
        fail(error);
    }
    if (!entry.held) {
        if (const int closed = file.close()) {
            FileSystem::remove(encoded(temp).constData());
            writeFailed(path, closed);
        }
    }
    d->entries.push_back(entry);
}

namespace {

QString folderOf(const QString &path)
{
    return QFileInfo(path).path();
}

QString recordPath(const QString &folder)
{
    return folder + QLatin1Char('/') + CommitRecord;
}

constexpr char RecordHead[] = "otsenka-commit 1\n";

// A name inside the folder, as the record holds it: no separator, no way out of the folder.
bool plainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
           && !name.contains('\0');
}

// The record naming each temporary and the file it replaces, written, synced and put in place
// before the first rename: from then on the new files are the unit, whatever happens.
void writeRecord(const QString &folder, const QList<QPair<QString, QString>> &renames)
{
    QByteArray bytes(RecordHead);
    for (const auto &[temp, target] : renames) {
        bytes += encoded(QFileInfo(temp).fileName()) + '/' + encoded(QFileInfo(target).fileName())
                 + '\n';
    }
    const QString record = recordPath(folder);
    // Dot-named as the record itself, which is meant to stay out of sight.
    const QString temp = folder + QLatin1Char('/') + CommitRecord + QLatin1Char('.') + randomHex()
                         + QStringLiteral(".tmp");
    FileSystem::File file;
    if (const int error = file.createExclusive(encoded(temp).constData(), 0644)) {
        writeFailed(record, error);
    }
    int error = writeAll(file, bytes.constData(), bytes.size());
    if (error == 0) {
        error = file.sync();
    }
    if (const int closed = file.close(); closed != 0 && error == 0) {
        error = closed;
    }
    if (error == 0 && (error = WriteFaults::faulted(Step::Record)) == 0) {
        error = FileSystem::rename(encoded(temp).constData(), encoded(record).constData());
    }
    if (error != 0) {
        FileSystem::remove(encoded(temp).constData());
        writeFailed(record, error);
    }
    syncFolder(folder);
}

// Puts `temp` in place of `target`; with `createOnly`, never over a file that is there.
int renameInto(const QString &temp, const QString &target, bool createOnly)
{
    if (const int error = WriteFaults::faulted(Step::Rename)) {
        return error;
    }
    const QByteArray from = encoded(temp);
    const QByteArray to = encoded(target);
    return createOnly ? FileSystem::renameNoReplace(from.constData(), to.constData())
                      : FileSystem::rename(from.constData(), to.constData());
}

} // namespace

void AtomicBatch::commit()
{
    std::vector<Private::Entry> &entries = d->entries;
    if (entries.empty()) {
        return;
    }
    // Files of one folder get a commit record; files spread over folders are only as safe as
    // the renames' order.
    const QString folder = folderOf(entries.front().target);
    bool recorded = entries.size() > 1;
    for (const Private::Entry &e : entries) {
        recorded = recorded && folderOf(e.target) == folder;
    }
    if (d->createOnly) {
        for (const Private::Entry &e : entries) {
            FileSystem::Status st;
            if (FileSystem::linkStatus(encoded(e.target).constData(), st) == 0) {
                writeFailed(e.path, EEXIST);
            }
        }
    }
    // A second name for each old file, so that a rename failing half-way can put them back.
    if (entries.size() > 1) {
        for (Private::Entry &e : entries) {
            const QString backup = e.temp + QStringLiteral(".old");
            if (FileSystem::link(encoded(e.target).constData(), encoded(backup).constData()) == 0) {
                e.backup = backup;
            }
        }
    }
    if (recorded) {
        QList<QPair<QString, QString>> renames;
        for (const Private::Entry &e : entries) {
            renames.append({e.temp, e.target});
        }
        writeRecord(folder, renames);
    }
    QStringList folders;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Private::Entry &e = entries[i];
        const int error = renameInto(e.temp, e.target, d->createOnly);
        if (error != 0) {
            bool restored = true;
            for (std::size_t j = 0; j < i; ++j) {
                Private::Entry &done = entries[j];
                if (!done.backup.isEmpty()) {
                    if (FileSystem::rename(encoded(done.backup).constData(),
                                           encoded(done.target).constData())
                        == 0) {
                        done.backup.clear();
                    } else {
                        restored = false;
                    }
                } else if (!done.existed) {
                    // It was new: the unit is the files as they were, so it goes again.
                    FileSystem::remove(encoded(done.target).constData());
                } else {
                    restored = false;
                }
            }
            if (recorded && restored) {
                FileSystem::remove(encoded(recordPath(folder)).constData());
            } else if (recorded) {
                // Left for finishCommit(): the new unit is whole on disk, the old one is not.
                for (Private::Entry &left : entries) {
                    left.temp.clear();
                    left.backup.clear();
                }
            }
            writeFailed(e.path, error);
        }
        e.temp.clear();
        const QString folder = QFileInfo(e.target).path();
        if (!folders.contains(folder)) {
            folders.append(folder);
        }
    }
    for (const QString &folder : std::as_const(folders)) {
        syncFolder(folder);
    }
    d->removeTemps();
    if (recorded && !WriteFaults::faulted(Step::Unrecord)) {
        // Should this fail or not last, the next finishCommit() finds nothing left to rename.
        if (FileSystem::remove(encoded(recordPath(folder)).constData()) == 0) {
            syncFolder(folder);
        }
    }
}

bool commitPending(const QString &folder)
{
    FileSystem::Status st;
    return FileSystem::linkStatus(encoded(recordPath(folder)).constData(), st) == 0;
}

namespace {

EInOutError unfinished(const QString &folder, const QString &why)
{
    return EInOutError(QStringLiteral("Не удаётся завершить прерванную запись в папке \"%1\": %2")
                           .arg(shown(folder), why));
}

// The record's renames, temporary and target, in `bytes`; false when it is gone (finished by
// another program meanwhile).
bool readRecord(const QString &folder,
                QByteArray &bytes,
                QList<QPair<QByteArray, QByteArray>> &renames)
{
    try {
        bytes = RegularFile::read(recordPath(folder), 1 << 16);
    } catch (const EInOutError &) {
        if (!commitPending(folder)) {
            return false;
        }
        throw;
    }
    if (!bytes.startsWith(RecordHead) || !bytes.endsWith('\n')) {
        throw unfinished(folder, QStringLiteral("запись о ней повреждена"));
    }
    const QList<QByteArray> lines
        = bytes.mid(qsizetype(sizeof RecordHead) - 1).chopped(1).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype slash = line.indexOf('/');
        const QByteArray temp = line.left(slash);
        const QByteArray target = line.mid(slash + 1);
        if (slash < 0 || !plainName(temp) || !plainName(target)) {
            throw unfinished(folder, QStringLiteral("запись о ней повреждена"));
        }
        renames.append({temp, target});
    }
    return true;
}

// A name inside the folder, as the record's bytes give it.
QString decodedName(const QByteArray &name)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(name);
#else
    return QFile::decodeName(name);
#endif
}

bool regularAt(const QByteArray &path)
{
    FileSystem::Status st;
    return FileSystem::status(path.constData(), st) == 0 && st.kind == FileSystem::Kind::Regular;
}

} // namespace

bool finishCommit(const QString &folder)
{
    QByteArray bytes;
    QList<QPair<QByteArray, QByteArray>> renames;
    if (!readRecord(folder, bytes, renames)) {
        return false;
    }
    const QByteArray base = encoded(folder) + '/';
    for (const auto &[temp, target] : renames) {
        FileSystem::Status st;
        // A temporary still there was not renamed yet; one that is gone was.
        if (FileSystem::linkStatus((base + temp).constData(), st) == 0) {
            if (const int error = FileSystem::rename((base + temp).constData(),
                                                     (base + target).constData())) {
                throw unfinished(folder, FileSystem::reason(error));
            }
        }
        FileSystem::remove((base + temp + ".old").constData());
    }
    syncFolder(folder);
    if (const int error = FileSystem::remove(encoded(recordPath(folder)).constData());
        error != 0 && error != ENOENT) {
        throw unfinished(folder, FileSystem::reason(error));
    }
    syncFolder(folder);
    return true;
}

PendingUnit pendingUnit(const QString &folder)
{
    PendingUnit unit;
    QList<QPair<QByteArray, QByteArray>> renames;
    if (!readRecord(folder, unit.record, renames)) {
        return {};
    }
    const QByteArray base = encoded(folder) + '/';
    bool renamedAny = false;
    bool oldWhole = true;
    bool newWhole = true;
    for (const auto &[temp, target] : renames) {
        FileSystem::Status st;
        const bool waiting = FileSystem::linkStatus((base + temp).constData(), st) == 0;
        renamedAny = renamedAny || !waiting;
        oldWhole = oldWhole && regularAt(base + target);
        newWhole = newWhole && regularAt(base + (waiting ? temp : target));
    }
    // Before the first rename the files in place are the old unit as a whole; after it, only the
    // new one is.
    const bool old = !renamedAny && oldWhole;
    if (!old && !newWhole) {
        return unit; // no sources: neither is whole
    }
    for (const auto &[temp, target] : renames) {
        FileSystem::Status st;
        const bool waiting = FileSystem::linkStatus((base + temp).constData(), st) == 0;
        unit.sources.insert(decodedName(target),
                            folder + QLatin1Char('/')
                                + decodedName(!old && waiting ? temp : target));
    }
    return unit;
}

bool settleAbandoned(const QString &path,
                     qint64 maxSize,
                     const std::function<void(const QByteArray &bytes)> &settle)
{
    FileSystem::File file;
    if (file.openRead(encoded(path).constData()) != 0) {
        return false;
    }
    const int error = file.tryLock(false);
    FileSystem::Status st;
    FileSystem::Status named;
    if (error == EWOULDBLOCK || file.status(st) != 0
        || FileSystem::linkStatus(encoded(path).constData(), named) != 0 || !sameFile(st, named)
        || st.kind != FileSystem::Kind::Regular) {
        return false;
    }
    if (error != 0 && QDateTime::currentSecsSinceEpoch() - st.mtimeSec < UnlockedInUseSeconds) {
        return false;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(std::min<qint64>(st.size, maxSize) + 1));
    qsizetype have = 0;
    for (std::size_t got = 1; got > 0 && have < bytes.size(); have += qsizetype(got)) {
        if (file.read(bytes.data() + have, std::size_t(bytes.size() - have), got) != 0) {
            return false;
        }
    }
    bytes.truncate(have);
    settle(bytes); // the shared lock held: a writer that made this name just now waits
    return true;
}

QString temporaryTarget(const QString &fileName)
{
    // "<name>.otsenka-<hex>.tmp", and older versions' ".<name>.<hex>.tmp"; each with ".old" for
    // the second name of an old file.
    static const QRegularExpression
        named(QStringLiteral("^(?:(.+)\\.otsenka-|\\.(.+)\\.)[0-9a-fA-F]{8}\\.tmp(?:\\.old)?$"),
              QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = named.match(fileName);
    if (!match.hasMatch()) {
        return {};
    }
    return match.hasCaptured(1) ? match.captured(1) : match.captured(2);
}

int removeStale(const QString &folder, const QStringList &names)
{
    // The record's own temporary is named after it, dot included.
    static const QRegularExpression recordTemp(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(CommitRecord) + QStringLiteral("\\.[0-9a-fA-F]{8}\\.tmp")));
    int removed = 0;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (!names.contains(temporaryTarget(name)) && !recordTemp.match(name).hasMatch()) {
            continue;
        }
        if (FileSystem::remove(encoded(dir.filePath(name)).constData()) == 0) {
            ++removed;
        }
    }
    return removed;
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    AtomicBatch batch;
    batch.add(path, bytes);
    batch.commit();
}

} // namespace SafeWrite
