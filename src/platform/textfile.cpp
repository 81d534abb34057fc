/*
 * Reads and writes whole text files, keeping track of their encoding. load picks the decoder from
 * the byte-order mark, strips the mark and normalises line breaks; save puts the mark for the
 * given encoding back and hands the bytes to writeAtomically. Passing the encoding that load
 * returned to save therefore keeps the file's format. Failures are thrown as EInOutError with the
 * path in native form.
 */
#include "textfile.h"

#include "ansitext.h"
#include "exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace TextFile {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString decodeWith(QStringConverter::Encoding encoding, const QByteArray &bytes)
{
    // Stateless makes an incomplete sequence at the end of the bytes an error in the result
    // instead of holding it back for a next call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

// The first pass only looks for a lone CR or LF, so a text already in order is returned without
// being rebuilt. Otherwise "a\nb\rc" becomes "a\r\nb\r\nc", and "\r\r\n" counts as two breaks.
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
            // The LF of a CR LF pair is skipped, or it would be written as a second break.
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

Text load(const QString &path)
{
    QFile file(path);
    if (!file.exists()) {
        throw EInOutError(QStringLiteral("Файл \"%1\" не найден").arg(shown(path)));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw EInOutError(QStringLiteral("Не удаётся прочитать файл \"%1\": %2")
                              .arg(shown(path), file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only the error state tells a cut file
    // from a whole one.
    if (file.error() != QFileDevice::NoError) {
        throw EInOutError(QStringLiteral("Не удаётся прочитать файл \"%1\": %2")
                              .arg(shown(path), file.errorString()));
    }

    Text result;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.encoding = Encoding::Utf8;
        // The mark is dropped here, 3 bytes for UTF-8 and 2 for UTF-16, so that it does not become
        // a character of the text.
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

// Line breaks are written as they stand in the text; withCrLf is not applied here.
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
        // QStringEncoder writes no mark by default, so it is put in front by hand.
        bytes = QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE).encode(text);
        break;
    case Encoding::Utf16BE:
        bytes = QByteArray("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE).encode(text);
        break;
    }
    writeAtomically(path, bytes);
}

void writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    // A file without write permission is read-only for everyone, the administrator included.
    if (info.exists()
        && !(info.permissions()
             & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
        throw EInOutError(
            QStringLiteral("Файл \"%1\" доступен только для чтения").arg(shown(path)));
    }
    QSaveFile file(path);
    const auto failed = [&] {
        return EInOutError(QStringLiteral("Не удаётся записать файл \"%1\": %2")
                               .arg(shown(path), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly)) {
        throw failed();
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw failed();
    }
    // The target is replaced only here; until then the bytes are in the temporary file.
    if (!file.commit()) {
        throw failed();
    }
}

} // namespace TextFile
