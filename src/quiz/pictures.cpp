/*
 * Recognises, measures and checks pictures by their bytes, without decoding any pixels, and moves
 * them between memory and a test's folder. formatOf settles the format from the leading bytes;
 * sizeOf and whole depend on that answer, and problem runs them all in turn. load looks only at
 * presence and size, so what it returns has not been through problem. It reports failures as text,
 * whereas store throws.
 */
#include "pictures.h"

#include "tables/exception.h"
#include "tables/regularfile.h"
#include "tables/safewrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace Pictures {

namespace {

// Most significant byte first: 01 02 gives 258. The caller must have checked that the range lies
// inside the array, and four bytes are the most that fit.
quint32 be(const QByteArray &b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | quint8(b.at(at + i));
    }
    return v;
}

// Least significant byte first: 01 02 gives 513. The caller's duties are the same as for be.
quint32 le(const QByteArray &b, qsizetype at, int bytes)
{
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | quint8(b.at(at + i));
    }
    return v;
}

bool whole(const QByteArray &bytes, const QString &format)
{
    if (format == u"png") {
        // The last chunk is IEND: its type, then four bytes of checksum.
        return bytes.size() >= 12 && bytes.mid(bytes.size() - 8, 4) == "IEND";
    }
    if (format == u"jpg") {
        // Only the last 16 bytes are looked at, so up to 14 bytes of padding after the two-byte
        // end marker are accepted.
        QByteArray tail = bytes.right(16);
        while (!tail.isEmpty() && (tail.endsWith('\0') || tail.endsWith('\n'))) {
            tail.chop(1); // some writers pad after the end marker
        }
        return tail.endsWith("\xFF\xD9");
    }
    if (format == u"gif") {
        return bytes.endsWith(';') || bytes.right(4).contains(';');
    }
    if (format == u"bmp") {
        // The header states the file's length at offset 2. A larger value than the bytes present
        // means the end is missing; extra bytes after the picture are allowed.
        return bytes.size() >= 14 && le(bytes, 2, 4) <= quint32(bytes.size());
    }
    return false;
}

} // namespace

QString nameIn(const QString &dop)
{
    const QString prefix = FolderName + QLatin1Char('/');
    const QString name = dop.trimmed();
    // The prefix alone names no file.
    if (!name.startsWith(prefix) || name.size() == prefix.size()) {
        return QString();
    }
    // One file directly in the folder: no way out of the test's folder.
    const QString file = name.mid(prefix.size());
    if (file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\')) || file == u".."
        || file == u".") {
        return QString();
    }
    return name;
}

QString formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1A\n")) {
        return QStringLiteral("png");
    }
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        return QStringLiteral("jpg");
    }
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) {
        return QStringLiteral("gif");
    }
    // Two letters are a weak signature, so the bytes must also reach the end of the height field,
    // which takes offsets 22 to 25.
    if (bytes.startsWith("BM") && bytes.size() >= 26) {
        return QStringLiteral("bmp");
    }
    return QString();
}

// Equal bytes get equal names. Bytes of an unknown format would get a name ending in a bare dot,
// so they should pass problem first.
QString nameFor(const QByteArray &bytes)
{
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return FolderName + QLatin1Char('/') + QString::fromLatin1(hash.left(20)) + QLatin1Char('.')
           + formatOf(bytes);
}

std::optional<Size> sizeOf(const QByteArray &bytes)
{
    const QString format = formatOf(bytes);
    // IHDR must be the first chunk: 8 bytes of signature and 4 of length put its type at 12, the
    // width at 16 and the height at 20. A side too large for int turns negative, and problem
    // refuses it.
    if (format == u"png" && bytes.size() >= 24 && bytes.mid(12, 4) == "IHDR") {
        return Size{int(be(bytes, 16, 4)), int(be(bytes, 20, 4))};
    }
    if (format == u"gif" && bytes.size() >= 10) {
        return Size{int(le(bytes, 6, 2)), int(le(bytes, 8, 2))};
    }
    if (format == u"bmp" && bytes.size() >= 26) {
        const quint32 header = le(bytes, 14, 4);
        // The old 12-byte header has 16-bit sides; the later ones have signed 32-bit sides.
        if (header == 12) {
            return Size{int(le(bytes, 18, 2)), int(le(bytes, 20, 2))};
        }
        if (bytes.size() >= 26) {
            // A negative height means the rows are stored from the top down, so -480 is a height
            // of 480.
            const qint32 height = qint32(le(bytes, 22, 4));
            return Size{int(qint32(le(bytes, 18, 4))), height < 0 ? -height : height};
        }
    }
    if (format == u"jpg") {
        // The first start-of-frame segment holds the size.
        qsizetype at = 2;
        // The margin keeps the furthest read below, the byte at at + 8, inside the array.
        while (at + 9 < bytes.size()) {
            if (quint8(bytes.at(at)) != 0xFF) {
                return std::nullopt;
            }
            const quint8 marker = quint8(bytes.at(at + 1));
            // Any number of FF bytes may fill the space before a marker, so step on by one.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            const quint32 length = be(bytes, at + 2, 2);
            // C0 to CF are start-of-frame markers except these three, which carry other data.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
                && marker != 0xCC) {
                // After the marker, the length and one precision byte, the height comes before the
                // width.
                return Size{int(be(bytes, at + 7, 2)), int(be(bytes, at + 5, 2))};
            }
            // The length counts its own two bytes, so a smaller value is damage. A length of 16
            // moves on by 18, marker included.
            if (length < 2) {
                return std::nullopt;
            }
            at += 2 + length;
        }
    }
    return std::nullopt;
}

std::optional<QString> problem(const QByteArray &bytes)
{
    if (bytes.size() > MaxBytes) {
        // Rounded up, so a file one byte over the limit shows as 2049 KB and not as the permitted
        // 2048.
        return QStringLiteral("рисунок занимает %1 КБ, а можно не больше %2 КБ: уменьшите его")
            .arg((bytes.size() + 1023) / 1024)
            .arg(MaxBytes / 1024);
    }
    const QString format = formatOf(bytes);
    if (format.isEmpty()) {
        return QStringLiteral("это не рисунок PNG, JPEG, GIF или BMP");
    }
    const std::optional<Size> size = sizeOf(bytes);
    if (!size || size->width <= 0 || size->height <= 0) {
        return QStringLiteral("файл рисунка повреждён: его размер не прочитать");
    }
    if (size->width > MaxSide || size->height > MaxSide) {
        return QStringLiteral("рисунок %1 × %2 точек, а можно не больше %3 точек по каждой "
                              "стороне: уменьшите его")
            .arg(size->width)
            .arg(size->height)
            .arg(MaxSide);
    }
    if (!whole(bytes, format)) {
        return QStringLiteral("файл рисунка повреждён: он обрывается");
    }
    return std::nullopt;
}

QString pathIn(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

Loaded load(const QString &folder, const QString &name)
{
    Loaded loaded;
    const QString path = pathIn(folder, name);
    const QFileInfo info(path);
    if (!info.exists()) {
        loaded.missing = true;
        loaded.problem = QStringLiteral("файла рисунка «%1» нет в папке теста").arg(name);
        return loaded;
    }
    if (info.size() > MaxBytes) {
        loaded.problem = QStringLiteral("рисунок «%1» занимает %2 КБ, а можно не больше %3 КБ")
                             .arg(name)
                             .arg((info.size() + 1023) / 1024)
                             .arg(MaxBytes / 1024);
        return loaded;
    }
    try {
        // The limit is passed on as well, since the file may have changed after its size was
        // looked up.
        loaded.bytes = RegularFile::read(path, MaxBytes);
    } catch (const Exception &e) {
        loaded.problem = e.message();
    }
    return loaded;
}

void store(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QDir dir(folder);
    const QString path = dir.filePath(name);
    if (QFileInfo(path).isFile()) {
        try {
            if (RegularFile::read(path, bytes.size() + 1) == bytes) {
                return;
            }
        } catch (const Exception &) {
            // unreadable or larger: written anew below
        }
    }
    // The name already contains "pictures/", so this is the pictures folder and not the test's
    // own.
    const QString sub = QFileInfo(path).path();
    if (!QFileInfo(sub).isDir() && !QDir().mkpath(sub)) {
        throw EInOutError(QStringLiteral("Не удаётся создать папку для рисунков \"%1\"")
                              .arg(QDir::toNativeSeparators(sub)));
    }
    SafeWrite::writeAtomically(path, bytes);
}

} // namespace Pictures
