/*
 * Loads a small text file into a QString and writes one back. load() picks the decoder by the
 * leading byte-order mark, falls back to ANSI and passes the text through withCrLf(). save()
 * builds mark and text in memory first, then replaces the file through an atomic batch under the
 * folder's lock. The encoding that load() returns is what a caller hands to save() to keep the
 * file's format.
 */
#include "textfile.h"

#include "ansitext.h"
#include "folderlock.h"
#include "regularfile.h"
#include "safewrite.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace TextFile {

namespace {

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray &bytes)
{
    // Stateless, because the whole text is in one buffer: a sequence cut off at its end is an
    // error now, not a remainder to keep for a next call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

QString withCrLf(const QString &text)
{
    // Text that is CR LF throughout is returned as it came; one lone CR or LF is enough to have it
    // rebuilt.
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
    // Each lone break grows the text by one character, so up to 16 of them fit without a second
    // allocation.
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

Text load(const QString &path, qint64 maxSize)
{
    const QByteArray bytes = RegularFile::read(path, maxSize);

    Text result;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.encoding = Encoding::Utf8;
        // The mark is cut off before decoding, so it does not end up in the text as U+FEFF.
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
        // This encoder writes no mark of its own by default, so putting one in front does not
        // double it.
        bytes = QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE).encode(text);
        break;
    case Encoding::Utf16BE:
        bytes = QByteArray("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE).encode(text);
        break;
    }
    // Held like a writer of the folder's other files, whose clean-up then never takes this
    // temporary for a dead writer's.
    const FolderLock lock(QFileInfo(path).path(), FolderLock::Mode::Exclusive);
    SafeWrite::AtomicBatch batch;
    batch.setReplaceLinks(true);
    batch.add(path, bytes);
    batch.commit();
}

} // namespace TextFile
