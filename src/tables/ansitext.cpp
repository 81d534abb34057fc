/*
 * Converts between QString and the 8-bit text of the ANSI code page. For a single-byte code page,
 * decode() looks each byte up in a table learnt from Qt's converter on first use, and encode() and
 * firstUnfit() use a reverse table built from that one. Where the tables can't answer, the text
 * goes through a converter kept for each thread. decodeMessage() sits on top: it takes valid UTF-8
 * as it is and hands the remaining bytes to decode().
 */
#include "ansitext.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cstdint>
#include <vector>

namespace AnsiText {

namespace {

#ifdef Q_OS_WIN
QStringDecoder makeDecoder()
{
    // Stateless, so that half a character at the end of one text is not carried into the next
    // call.
    return QStringDecoder(QStringConverter::System, QStringConverter::Flag::Stateless);
}
QStringEncoder makeEncoder()
{
    return QStringEncoder(QStringConverter::System, QStringConverter::Flag::Stateless);
}
#else
QStringDecoder makeDecoder()
{
    return QStringDecoder("windows-1251", QStringConverter::Flag::Stateless);
}
QStringEncoder makeEncoder()
{
    return QStringEncoder("windows-1251", QStringConverter::Flag::Stateless);
}
#endif

// A table holds millions of short texts, and the converter's per-call cost is most of the time
// of opening and saving one. For a single-byte code page the converter's own answers for each
// byte are asked once and kept; a multi-byte code page (or a character the code page lacks) goes
// through the converter every time. The way back is learnt only when something is encoded: the
// student program only reads.
struct SingleByte
{
    // While this is false, toUnicode may be only partly filled and must not be read.
    bool usable = false;
    std::array<char16_t, 256> toUnicode{};
};

SingleByte learn()
{
    SingleByte table;
    QStringDecoder decoder = makeDecoder();
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i) {
        all[i] = char(i);
    }
    const QString decoded = decoder.decode(all);
    if (decoded.size() != 256) {
        return table; // bytes pair up: a multi-byte code page
    }
    for (int i = 0; i < 256; ++i) {
        // 256 units in all don't prove one unit per byte, so each byte must also give the same
        // unit when decoded alone.
        const QString alone = decoder.decode(all.mid(i, 1));
        if (alone.size() != 1 || alone.at(0) != decoded.at(i) || decoded.at(i).isSurrogate()) {
            return table;
        }
        table.toUnicode[std::size_t(i)] = decoded.at(i).unicode();
    }
    table.usable = true;
    return table;
}

const SingleByte &singleByte()
{
    static const SingleByte table = learn();
    return table;
}

// By UTF-16 unit, the byte that stands for it; -1: ask the converter. Empty where the code page
// is not single-byte.
std::vector<std::int16_t> learnFromUnicode()
{
    const SingleByte &table = singleByte();
    std::vector<std::int16_t> byteOf;
    if (!table.usable) {
        return byteOf;
    }
    // One entry for each possible UTF-16 unit, so lookups need no bounds check.
    byteOf.assign(65536, -1);
    QStringEncoder encoder = makeEncoder();
    for (int i = 0; i < 256; ++i) {
        const char16_t unit = table.toUnicode[std::size_t(i)];
        // Bytes without a character all decode to U+FFFD, which therefore can't name one byte; it
        // stays at -1.
        if (unit == QChar::ReplacementCharacter) {
            continue;
        }
        const QByteArray back = encoder.encode(QStringView(&unit, 1));
        // If two bytes decode to the same character, only the one the converter picks is kept, so
        // the table and the converter agree.
        if (back.size() == 1 && std::uint8_t(back.at(0)) == i) {
            byteOf[unit] = std::int16_t(i);
        }
    }
    return byteOf;
}

const std::vector<std::int16_t> &fromUnicode()
{
    static const std::vector<std::int16_t> table = learnFromUnicode();
    return table;
}

} // namespace

QString decode(std::string_view bytes)
{
    if (bytes.empty()) {
        return QString(QLatin1String(""));
    }
    const SingleByte &table = singleByte();
    if (table.usable) {
        // May start uninitialized because the loop writes one unit for each byte.
        QString text(qsizetype(bytes.size()), Qt::Uninitialized);
        QChar *out = text.data();
        for (const char byte : bytes) {
            *out++ = QChar(table.toUnicode[std::uint8_t(byte)]);
        }
        return text;
    }
    thread_local QStringDecoder decoder = makeDecoder();
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string encode(const QString &text)
{
    if (text.isEmpty()) {
        return {};
    }
    const std::vector<std::int16_t> &table = fromUnicode();
    if (!table.empty()) {
        std::string bytes(std::size_t(text.size()), '\0');
        bool complete = true;
        // One unit without a byte ends the loop; the half-filled string is dropped and the whole
        // text goes through the converter.
        for (qsizetype i = 0; i < text.size() && complete; ++i) {
            const std::int16_t byte = table[text.at(i).unicode()];
            complete = byte >= 0;
            bytes[std::size_t(i)] = char(byte);
        }
        if (complete) {
            return bytes;
        }
    }
    thread_local QStringEncoder encoder = makeEncoder();
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

qsizetype firstUnfit(QStringView text)
{
    const std::vector<std::int16_t> &table = fromUnicode();
    if (!table.empty()) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (table[text.at(i).unicode()] < 0) {
                return i;
            }
        }
        return -1;
    }
    thread_local QStringEncoder encoder = makeEncoder();
    thread_local QStringDecoder decoder = makeDecoder();
    if (QString(decoder.decode(encoder.encode(text))) == text) {
        return -1;
    }
    // Steps by whole characters, because half a surrogate pair encoded alone would be reported as
    // unfit.
    for (qsizetype i = 0; i < text.size();) {
        const QString ch = characterAt(text, i);
        if (QString(decoder.decode(encoder.encode(ch))) != ch) {
            return i;
        }
        i += ch.size();
    }
    return -1;
}

QString characterAt(QStringView text, qsizetype at)
{
    if (at < 0 || at >= text.size()) {
        return QString();
    }
    // A surrogate without its partner counts as a character of one unit.
    const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size()
                                     && text.at(at + 1).isLowSurrogate()
                                 ? 2
                                 : 1;
    return text.mid(at, length).toString();
}

QString decodeMessage(std::string_view bytes)
{
    QString text;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = std::uint8_t(bytes[i]);
        // The lead byte tells the length: 0xD0 >> 5 is 6, so two bytes; 0xE2 >> 4 is 0x0E, so
        // three. A continuation byte such as 0x90 gives 0 and is taken as ANSI.
        const std::size_t length = byte < 0x80           ? 1
                                   : (byte >> 5) == 0x06 ? 2
                                   : (byte >> 4) == 0x0E ? 3
                                   : (byte >> 3) == 0x1E ? 4
                                                         : 0;
        if (length > 0 && i + length <= bytes.size()) {
            const QString piece = QString::fromUtf8(bytes.data() + i, qsizetype(length));
            // Broken UTF-8 shows up as U+FFFD, so a real U+FFFD in the message is also read byte
            // by byte as ANSI.
            if (!piece.contains(QChar::ReplacementCharacter)) {
                text += piece;
                i += length;
                continue;
            }
        }
        // Only one byte is given up, so UTF-8 is recognised again from the very next one.
        text += decode(bytes.substr(i, 1));
        ++i;
    }
    return text;
}

} // namespace AnsiText
