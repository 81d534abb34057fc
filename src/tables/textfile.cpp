#include "textfile.h"

#include "ansitext.h"
#include "exception.h"
#include "filesystem.h"
#include "folderlock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cerrno>

namespace TextFile {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray encoded(const QString &path)
{
    return encodedPath(path);
}

// What a path that is there but no regular file is, as a reason.
QString notRegular(FileSystem::Kind kind)
{
    switch (kind) {
    case FileSystem::Kind::Folder:
        return QStringLiteral("это папка, а не файл");
    case FileSystem::Kind::Fifo:
        return QStringLiteral("это канал (FIFO), а не обычный файл");
    case FileSystem::Kind::Device:
        return QStringLiteral("это устройство, а не обычный файл");
    case FileSystem::Kind::Socket:
        return QStringLiteral("это сокет, а не обычный файл");
    default:
        return QStringLiteral("это не обычный файл");
    }
}

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray &bytes)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

QByteArray encodedPath(const QString &path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8(); // the file-system layer's names are UTF-8
#else
    const QString here = QDir::currentPath();
    if (path.size() > here.size() && path.startsWith(here) && path.at(here.size()) == u'/') {
        char raw[4096];
        if (FileSystem::currentFolder(raw, sizeof raw)
            && QFile::encodeName(here) != QByteArray(raw)) {
            return "./" + QFile::encodeName(path.mid(here.size() + 1));
        }
    }
    return QFile::encodeName(path);
#endif
}

QString withCrLf(const QString &text)
{
    bool bare = false;
    for (qsizetype i = 0; i < text.size() && !bare; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            bare = i == 0 || text.at(i - 1) != QLatin1Char('\r');
        } else if (c == QLatin1Char('\r')) {
            bare = i + 1 == text.size() || text.at(i + 1) != QLatin1Char('\n');
        }
    }
    if (!bare) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            out += QLatin1String("\r\n");
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray readRegular(const QString &path,
                       qint64 maxSize,
                       const std::function<void(const QByteArray &head)> &checkHead,
                       qsizetype headSize)
{
    const auto failed = [&](const QString &why) {
        return EInOutError(
            QStringLiteral("Не удаётся прочитать файл \"%1\": %2").arg(shown(path), why));
    };
    FileSystem::File file;
    if (const int error = file.openRead(encoded(path).constData())) {
        if (error == ENOENT) {
            throw EInOutError(QStringLiteral("Файл \"%1\" не найден").arg(shown(path)));
        }
        throw failed(reason(error));
    }
    FileSystem::Status st;
    if (const int error = file.status(st)) {
        throw failed(reason(error));
    }
    if (st.kind != FileSystem::Kind::Regular) {
        throw failed(notRegular(st.kind));
    }
    const auto tooLarge = [&](qint64 size) {
        return failed(QStringLiteral("файл слишком велик (%1 байт, допускается не больше %2)")
                          .arg(size)
                          .arg(maxSize));
    };
    QByteArray bytes;
    // Straight into the result, the whole file in one read where it can. A file growing while it
    // is read is cut off at the bound, not followed without end.
    const auto readUpTo = [&](qint64 limit) {
        qsizetype filled = bytes.size();
        while (filled < limit) {
            if (filled == bytes.size()) {
                const qint64 want = std::max<qint64>(
                    {qint64(st.size) + 1, qint64(filled) * 2, qint64(filled) + 65536});
                bytes.resize(qsizetype(std::min<qint64>(limit, want)));
            }
            std::size_t n = 0;
            if (const int error = file.read(bytes.data() + filled,
                                            std::size_t(bytes.size() - filled),
                                            n)) {
                bytes.resize(filled);
                throw failed(reason(error));
            }
            if (n == 0) {
                break;
            }
            filled += qsizetype(n);
        }
        bytes.resize(filled);
    };
    if (checkHead && headSize > 0) {
        readUpTo(std::min<qint64>(headSize, maxSize + 1));
        checkHead(bytes);
    }
    if (st.size > maxSize) {
        throw tooLarge(st.size);
    }
    readUpTo(maxSize + 1);
    if (bytes.size() > maxSize) {
        throw tooLarge(bytes.size());
    }
    return bytes;
}

Text load(const QString &path, qint64 maxSize)
{
    const QByteArray bytes = readRegular(path, maxSize);

    Text result;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.encoding = Encoding::Utf8;
        result.text = decodeWith(QStringConverter::Utf8, bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        result.encoding = Encoding::Utf16LE;
        result.text = decodeWith(QStringConverter::Utf16LE, bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        result.encoding = Encoding::Utf16BE;
        result.text = decodeWith(QStringConverter::Utf16BE, bytes.mid(2));
    } else {
        result.encoding = Encoding::Ansi;
        result.text = AnsiText::decode(std::string_view(bytes.constData(), bytes.size()));
    }
    result.text = withCrLf(result.text);
    return result;
}

void save(const QString &path, const QString &text, Encoding encoding)
{
    QByteArray bytes;
    switch (encoding) {
    case Encoding::Ansi: {
        const std::string ansi = AnsiText::encode(text);
        bytes = QByteArray(ansi.data(), qsizetype(ansi.size()));
        break;
    }
    case Encoding::Utf8:
        bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        break;
    case Encoding::Utf16LE:
        bytes = QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE).encode(text);
        break;
    case Encoding::Utf16BE:
        bytes = QByteArray("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE).encode(text);
        break;
    }
    // Held like a writer of the folder's other files, whose clean-up then never takes this
    // temporary for a dead writer's.
    const FolderLock lock(QFileInfo(path).path(), FolderLock::Mode::Exclusive);
    AtomicBatch batch;
    batch.setReplaceLinks(true);
    batch.add(path, bytes);
    batch.commit();
}

QString reason(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("нет места на диске");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("превышена дисковая квота");
#endif
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case EROFS:
        return QStringLiteral("диск или папка доступны только для чтения");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода на диске");
    case ENOENT:
        return QStringLiteral("файл или папка не существует");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
    case EISDIR:
        return QStringLiteral("это папка, а не файл");
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    case EXDEV:
        return QStringLiteral("файлы на разных дисках");
    case ELOOP:
        return QStringLiteral("символические ссылки в пути ведут по кругу");
    case EEXIST:
        return QStringLiteral("файл с таким именем уже есть");
    case ENOTEMPTY:
        return QStringLiteral("папка не пуста");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("устройство недоступно");
#ifdef ESTALE
    case ESTALE:
#endif
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
        return QStringLiteral("сетевая папка недоступна");
    case EAGAIN:
    case EINTR:
        return QStringLiteral("операция прервана, попробуйте ещё раз");
    case EINVAL:
        return QStringLiteral("файловая система не поддерживает это действие или имя файла");
    case EOPNOTSUPP:
        return QStringLiteral("файловая система не поддерживает это действие");
    case ENOLCK:
        return QStringLiteral("файловая система не даёт заблокировать файл");
    default:
        return QStringLiteral("непредвиденная ошибка системы (код %1)").arg(error);
    }
}

namespace {

struct Fault
{
    int error = 0;
    int skip = 0;
};

std::array<Fault, 6> g_faults{};

// The error a test made this step fail with now, or 0.
int faulted(WriteStep step)
{
    Fault &fault = g_faults[std::size_t(step)];
    if (fault.error == 0) {
        return 0;
    }
    if (fault.skip > 0) {
        --fault.skip;
        return 0;
    }
    if (fault.error == Killed) {
        FileSystem::killSelf();
    }
    return fault.error;
}

[[noreturn]] void writeFailed(const QString &path, int error)
{
    throw EInOutError(
        QStringLiteral("Не удаётся записать файл \"%1\": %2").arg(shown(path), reason(error)));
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

QString randomSuffix()
{
    return QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(),
                                         8,
                                         16,
                                         QLatin1Char('0'));
}

// 0, or the error that stopped the write.
int writeAll(FileSystem::File &file, const char *data, qsizetype size)
{
    while (size > 0) {
        if (const int error = faulted(WriteStep::Write)) {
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
    };
    std::vector<Entry> entries;
    bool createOnly = false;
    bool replaceLinks = false;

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
                              .arg(shown(path), notRegular(old.kind)));
    }
    // A file without write permission is read-only for everyone, the administrator included.
    if (exists && !old.writable()) {
        throw EInOutError(QStringLiteral("Файл \"%1\" доступен только для чтения").arg(shown(path)));
    }
    const QFileInfo info(target);
    const QString prefix = info.path() + QStringLiteral("/.") + info.fileName();
    QString temp;
    FileSystem::File file;
    for (int attempt = 0; !file.isOpen(); ++attempt) {
        temp = prefix + randomSuffix();
        if (const int error = faulted(WriteStep::Create)) {
            writeFailed(path, error);
        }
        const int error = file.createExclusive(encoded(temp).constData(), exists ? old.mode : 0666);
        if (error != 0 && (error != EEXIST || attempt > 16)) {
            writeFailed(path, error);
        }
    }
    Private::Entry entry{path, target, temp, QString(), exists};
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
        if (const int error = file.takeModeAndOwner(old)) {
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
    int error = faulted(WriteStep::Sync);
    if (error != 0 || (error = file.sync()) != 0) {
        fail(error);
    }
    if (const int closed = file.close()) {
        FileSystem::remove(encoded(temp).constData());
        writeFailed(path, closed);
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
    const QString temp = folder + QLatin1Char('/') + CommitRecord + randomSuffix();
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
    if (error == 0 && (error = faulted(WriteStep::Record)) == 0) {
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
    if (const int error = faulted(WriteStep::Rename)) {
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
    if (recorded && !faulted(WriteStep::Unrecord)) {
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

bool finishCommit(const QString &folder)
{
    const QString record = recordPath(folder);
    const auto failed = [&](const QString &why) {
        return EInOutError(
            QStringLiteral("Не удаётся завершить прерванную запись в папке \"%1\": %2")
                .arg(shown(folder), why));
    };
    QByteArray bytes;
    try {
        bytes = readRegular(record, 1 << 16);
    } catch (const EInOutError &) {
        if (!commitPending(folder)) {
            return false; // finished by another program meanwhile
        }
        throw;
    }
    QList<QPair<QByteArray, QByteArray>> renames;
    if (!bytes.startsWith(RecordHead) || !bytes.endsWith('\n')) {
        throw failed(QStringLiteral("запись о ней повреждена"));
    }
    const QList<QByteArray> lines
        = bytes.mid(qsizetype(sizeof RecordHead) - 1).chopped(1).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype slash = line.indexOf('/');
        const QByteArray temp = line.left(slash);
        const QByteArray target = line.mid(slash + 1);
        if (slash < 0 || !plainName(temp) || !plainName(target)) {
            throw failed(QStringLiteral("запись о ней повреждена"));
        }
        renames.append({temp, target});
    }
    const QByteArray base = encoded(folder) + '/';
    for (const auto &[temp, target] : renames) {
        FileSystem::Status st;
        // A temporary still there was not renamed yet; one that is gone was.
        if (FileSystem::linkStatus((base + temp).constData(), st) == 0) {
            if (const int error = FileSystem::rename((base + temp).constData(),
                                                     (base + target).constData())) {
                throw failed(reason(error));
            }
        }
        FileSystem::remove((base + temp + ".old").constData());
    }
    syncFolder(folder);
    if (const int error = FileSystem::remove(encoded(record).constData());
        error != 0 && error != ENOENT) {
        throw failed(reason(error));
    }
    syncFolder(folder);
    return true;
}

int removeStale(const QString &folder, const QStringList &names)
{
    QStringList patterns;
    for (const QString &name : names) {
        patterns << QStringLiteral(".%1.????????.tmp").arg(name)
                 << QStringLiteral(".%1.????????.tmp.old").arg(name);
    }
    // The record's own temporary is named after it, dot included.
    patterns << CommitRecord + QStringLiteral(".????????.tmp");
    int removed = 0;
    const QDir dir(folder);
    for (const QString &name :
         dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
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

void injectFault(WriteStep step, int error, int skip)
{
    g_faults[std::size_t(step)] = Fault{error, skip};
}

void clearFaults()
{
    g_faults.fill(Fault{});
}

} // namespace TextFile
