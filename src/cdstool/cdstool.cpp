// cdstool: looks into a table file (binary or the engine's XML form) from the command line.
//   dump [--codepage cp1251|cp1252] FILE   the table as JSON: header, fields, visible records
//   copy IN OUT                            read a table and write it back merged, atomically
//   convert IN OUT                         the same table as XML (OUT ends in .xml) or binary
//   import FORMAT FILE FOLDER [--topic T]  questions of a text, GIFT, Aiken or Moodle XML file
//   export FORMAT FOLDER FILE              as a new test, and a test out into such a file
//   check [--json] FOLDER                  the test checker on a test folder

#include "check.h"
#include "convert.h"
#include "importexport.h"
#include "platform/ansitext.h"
#include "platform/datapacket.h"
#include "platform/exception.h"
#include "platform/textfile.h"
#include "platform/xmlpacket.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <charconv>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace datapacket;

namespace {

class ToolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString displayName(const char *path)
{
    return QDir::toNativeSeparators(QFile::decodeName(path));
}

[[noreturn]] void fileError(const char *path, const QString &what)
{
    throw ToolError(
        QStringLiteral("файл «%1»: %2").arg(displayName(path), what).toUtf8().toStdString());
}

// Far beyond any question table; the file is read whole, not mapped, since it may change while
// it is read.
constexpr qint64 MaxFileBytes = qint64(4) << 30;

// The whole file, if it is a regular file that starts as a table does.
class FileBytes
{
public:
    explicit FileBytes(const char *path)
    {
        try {
            m_data = TextFile::readRegular(
                QFile::decodeName(path), MaxFileBytes,
                [](const QByteArray &head) {
                    xmlpacket::checkHead(std::string_view(head.constData(), size_t(head.size())));
                },
                qsizetype(xmlpacket::HeadSize));
        } catch (const EInOutError &e) {
            throw ToolError(e.message().toStdString());
        } catch (const FormatError &e) {
            fileError(path, AnsiText::decodeMessage(e.what()));
        }
    }
    std::string_view bytes() const
    {
        return std::string_view(m_data.constData(), size_t(m_data.size()));
    }

private:
    QByteArray m_data;
};

// The shortest text that reads back as `v`, in the form Python's repr() gives it (the expected
// files are written so): positional while the exponent is within -4..15, with at least ".0".
std::string pythonRepr(double v)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    const std::size_t e = sci.find('e');
    const int exponent = std::stoi(sci.substr(e + 1));
    if (exponent < -4 || exponent >= 16) {
        return sci;
    }
    std::string out;
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (sci[i] == '-') {
            out.push_back('-');
        } else if (sci[i] != '.') {
            digits.push_back(sci[i]);
        }
    }
    if (exponent < 0) {
        return out + "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
    }
    const std::size_t whole = std::size_t(exponent) + 1;
    if (digits.size() <= whole) {
        return out + digits + std::string(whole - digits.size(), '0') + ".0";
    }
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Writes JSON the way the expected files are laid out: one-space indent, keys in our order.
class JsonWriter
{
public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    void key(std::string_view name)
    {
        element();
        quote(name);
        m_out += ": ";
        m_afterKey = true;
    }
    void null() { raw("null"); }
    void boolean(bool v) { raw(v ? "true" : "false"); }
    void integer(long long v) { raw(std::to_string(v)); }
    void unsignedInteger(unsigned long long v) { raw(std::to_string(v)); }
    void number(double v)
    {
        if (!std::isfinite(v)) {
            null();
            return;
        }
        raw(pythonRepr(v));
    }
    void string(std::string_view utf8)
    {
        element();
        quote(utf8);
    }
    void text(const QString &s) { string(s.toUtf8().toStdString()); }
    std::string take()
    {
        m_out.push_back('\n');
        return std::move(m_out);
    }

private:
    void quote(std::string_view utf8)
    {
        m_out.push_back('"');
        for (char ch : utf8) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\r':
                m_out += "\\r";
                break;
            case '\t':
                m_out += "\\t";
                break;
            case '\b':
                m_out += "\\b";
                break;
            case '\f':
                m_out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    m_out += escaped;
                } else {
                    m_out.push_back(ch);
                }
            }
        }
        m_out.push_back('"');
    }
    void element()
    {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (!m_empty.empty()) {
            if (!m_empty.back()) {
                m_out.push_back(',');
            }
            m_empty.back() = false;
            newline(m_empty.size());
        }
    }
    void raw(std::string_view token)
    {
        element();
        m_out += token;
    }
    void open(char bracket)
    {
        element();
        m_out.push_back(bracket);
        m_empty.push_back(true);
    }
    void close(char bracket)
    {
        const bool empty = m_empty.back();
        m_empty.pop_back();
        if (!empty) {
            newline(m_empty.size());
        }
        m_out.push_back(bracket);
    }
    void newline(std::size_t depth)
    {
        m_out.push_back('\n');
        m_out.append(depth, ' ');
    }

    std::string m_out;
    std::vector<bool> m_empty; // per open container: nothing written into it yet
    bool m_afterKey = false;
};

const char *typeName(int code)
{
    static const char *const names[] = {nullptr,   "INT",   "UINT", "BOOL",      "FLOAT",
                                        "BCD",     "DATE",  "TIME", "TIMESTAMP", "ZSTRING",
                                        "UNICODE", "BYTES", "ADT",  "ARRAY",     "NESTED"};
    return code > 0 && code <= Nested ? names[code] : nullptr;
}

bool hasProperty(const Field &field, std::string_view name)
{
    for (const Property &p : field.properties) {
        if (p.name == name) {
            return true;
        }
    }
    return false;
}

// Proleptic Gregorian date of a day number where 0001-01-01 is day 1.
void civilDate(long long dayNumber, long long &year, int &month, int &day)
{
    const long long z = dayNumber - 719163 + 719468; // days since 0000-03-01
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::string formatDate(long long dayNumber)
{
    long long year = 0;
    int month = 0;
    int day = 0;
    civilDate(dayNumber, year, month, day);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", year, month, day);
    return buffer;
}

std::string formatTime(long long ms, bool alwaysMillis)
{
    const long long hours = ms / 3600000;
    const int minutes = int(ms / 60000 % 60);
    const int seconds = int(ms / 1000 % 60);
    const int millis = int(ms % 1000);
    char buffer[48];
    if (alwaysMillis) {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02d:%02d.%03d", hours, minutes, seconds,
                      millis);
    } else if (millis != 0) {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02d:%02d.%06d", hours, minutes, seconds,
                      millis * 1000);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02d:%02d", hours, minutes, seconds);
    }
    return buffer;
}

template<typename T> T load(std::string_view bytes)
{
    T v;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

std::int32_t int32(std::string_view b)
{
    return std::int32_t(std::uint32_t(std::uint8_t(b[0])) | std::uint32_t(std::uint8_t(b[1])) << 8 |
                        std::uint32_t(std::uint8_t(b[2])) << 16 |
                        std::uint32_t(std::uint8_t(b[3])) << 24);
}

class Dumper
{
public:
    explicit Dumper(const char *codePage)
        : m_codePage(codePage)
    {
        const char *name = std::strcmp(codePage, "cp1252") == 0 ? "windows-1252" : "windows-1251";
        m_decoder = QStringDecoder(name);
    }

    std::string dump(const Packet &packet)
    {
        JsonWriter json;
        json.beginObject();
        json.key("header");
        json.beginObject();
        json.key("major");
        json.integer(packet.header.major);
        json.key("minor");
        json.integer(packet.header.minor);
        json.key("columns");
        json.integer(packet.header.columns);
        json.key("rows");
        json.integer(packet.header.rows);
        json.key("data_offset");
        json.integer(packet.header.dataOffset);
        json.endObject();
        json.key("text_code_page");
        json.string(m_codePage);
        json.key("fields");
        json.beginArray();
        for (const Field &field : packet.fields) {
            json.beginObject();
            json.key("name");
            json.text(decode(field.name));
            json.key("type");
            if (const char *name = typeName(field.code())) {
                json.string(name);
            } else {
                json.integer(field.code());
            }
            json.key("type_word");
            json.integer(field.type);
            json.key("size");
            json.integer(field.size);
            json.key("attrs");
            json.integer(field.attrs);
            if (hasProperty(field, "SUBTYPE")) {
                json.key("SUBTYPE");
                json.text(decode(field.subtype()));
            }
            if (hasProperty(field, "WIDTH")) {
                json.key("WIDTH");
                json.integer(field.width());
            }
            json.endObject();
        }
        json.endArray();
        json.key("packet_properties");
        json.beginArray();
        for (const Property &p : packet.properties) {
            json.text(decode(p.name));
        }
        json.endArray();
        json.key("stored_rows");
        json.integer(packet.header.rows);
        json.key("visible_rows");
        json.beginArray();
        for (std::size_t r = 0; r < packet.rowCount(); ++r) {
            const Cell *row = packet.row(r);
            json.beginArray();
            for (std::size_t c = 0; c < packet.fields.size(); ++c) {
                value(json, packet.fields[c], row[c]);
            }
            json.endArray();
        }
        json.endArray();
        json.endObject();
        return json.take();
    }

private:
    QString decode(std::string_view bytes)
    {
        return m_decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }
    static QString decodeUtf16(std::string_view bytes)
    {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        return utf16.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }
    static void binary(JsonWriter &json, std::string_view bytes)
    {
        json.beginObject();
        json.key("bytes");
        json.unsignedInteger(bytes.size());
        json.key("sha256");
        const QByteArray hash = QCryptographicHash::hash(
            QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
        json.string(hash.toHex().toStdString());
        json.endObject();
    }

    void value(JsonWriter &json, const Field &field, const Cell &cell)
    {
        if (cell.state != CellState::Value) {
            json.null();
            return;
        }
        const std::string_view b = cell.bytes;
        const bool fixed = !field.varying();
        switch (field.code()) {
        case Int:
        case UInt:
            if (fixed && (b.size() == 1 || b.size() == 2 || b.size() == 4 || b.size() == 8)) {
                const long long v = readInteger(field, b);
                if (field.code() == UInt && v < 0) {
                    json.unsignedInteger(static_cast<unsigned long long>(v));
                } else {
                    json.integer(v);
                }
                return;
            }
            break;
        case Bool:
            if (fixed) {
                json.boolean(b.find_first_not_of('\0') != std::string_view::npos);
                return;
            }
            break;
        case Float:
            if (fixed && b.size() == 8) {
                json.number(load<double>(b));
                return;
            }
            if (fixed && b.size() == 4) {
                json.number(load<float>(b));
                return;
            }
            break;
        case Date:
            if (fixed && b.size() == 4) {
                json.string(formatDate(int32(b)));
                return;
            }
            break;
        case Time:
            if (fixed && b.size() == 4 && int32(b) >= 0) {
                json.string(formatTime(int32(b), false));
                return;
            }
            break;
        case TimeStamp:
            if (fixed && b.size() == 8) {
                const double v = load<double>(b);
                if (std::isfinite(v) && std::fabs(v) < 1e17) {
                    const long long ms = std::llround(v);
                    long long days = ms / 86400000;
                    long long rest = ms % 86400000;
                    if (rest < 0) {
                        rest += 86400000;
                        --days;
                    }
                    json.string(formatDate(days) + "T" + formatTime(rest, true));
                } else {
                    json.number(v);
                }
                return;
            }
            break;
        case ZString:
            json.text(decode(b));
            return;
        case Unicode:
            json.text(decodeUtf16(b));
            return;
        case Bytes:
            if (!fixed) {
                const std::string subtype = field.subtype();
                if (subtype == "Text" || subtype == "Formatted" || subtype == "HMemo") {
                    json.text(decode(b));
                    return;
                }
                if (subtype == "WideText") {
                    json.text(decodeUtf16(b));
                    return;
                }
            }
            break;
        default:
            break;
        }
        binary(json, b);
    }

    std::string m_codePage;
    QStringDecoder m_decoder;
};

// A full disk or a closed pipe behind the output is an error, not a silent success.
void writeOut(const std::string &text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        throw ToolError(QStringLiteral("не удаётся вывести результат: %1")
                            .arg(error != 0 ? TextFile::reason(error)
                                            : QStringLiteral("ошибка вывода"))
                            .toStdString());
    }
}

int usage()
{
    std::fputs("Использование:\n"
               "  cdstool dump [--codepage cp1251|cp1252] ФАЙЛ\n"
               "  cdstool copy ИСХОДНЫЙ НОВЫЙ\n"
               "  cdstool convert ИСХОДНЫЙ НОВЫЙ(.xml — XML, иначе двоичный)\n"
               "  cdstool import text|gift|aiken|moodlexml ФАЙЛ ПАПКА [--topic ТЕМА]\n"
               "  cdstool export text|gift|aiken|moodlexml ПАПКА ФАЙЛ\n"
               "  cdstool check [--json] ПАПКА\n",
               stderr);
    return 1;
}

xmlpacket::Document readPacket(const char *path, const FileBytes &file)
{
    try {
        return xmlpacket::readAny(file.bytes());
    } catch (const FormatError &e) {
        fileError(path, AnsiText::decodeMessage(e.what()));
    }
}

int dump(int argc, char **argv)
{
    const char *codePage = "cp1251";
    int i = 2;
    if (i < argc && std::strcmp(argv[i], "--codepage") == 0) {
        if (i + 1 >= argc) {
            return usage();
        }
        codePage = argv[i + 1];
        if (std::strcmp(codePage, "cp1251") != 0 && std::strcmp(codePage, "cp1252") != 0) {
            std::fprintf(stderr, "cdstool: неизвестная кодовая страница «%s»\n", codePage);
            return usage();
        }
        i += 2;
    }
    if (i + 1 != argc) {
        return usage();
    }
    const char *path = argv[i];
    const FileBytes file(path);
    const xmlpacket::Document document = readPacket(path, file);
    writeOut(Dumper(codePage).dump(document.packet));
    return 0;
}

int copy(int argc, char **argv)
{
    if (argc != 4) {
        return usage();
    }
    const char *from = argv[2];
    const char *to = argv[3];
    std::string bytes;
    {
        const FileBytes file(from);
        const xmlpacket::Document document = readPacket(from, file);
        try {
            bytes = write(document.packet);
        } catch (const FormatError &e) {
            fileError(to, AnsiText::decodeMessage(e.what()));
        }
    }
    try {
        TextFile::writeAtomically(QFile::decodeName(to),
                                  QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())));
    } catch (const EInOutError &e) {
        throw ToolError(e.message().toStdString());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        return usage();
    }
    // A reader that went away is an output error to report, not a signal that ends us silently.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        if (std::strcmp(argv[1], "dump") == 0) {
            return dump(argc, argv);
        }
        if (std::strcmp(argv[1], "copy") == 0) {
            return copy(argc, argv);
        }
        if (std::strcmp(argv[1], "convert") == 0) {
            return convertCommand(argc, argv);
        }
        if (std::strcmp(argv[1], "import") == 0) {
            return importCommand(argc, argv);
        }
        if (std::strcmp(argv[1], "export") == 0) {
            return exportCommand(argc, argv);
        }
        if (std::strcmp(argv[1], "check") == 0) {
            return checkCommand(argc, argv);
        }
        std::fprintf(stderr, "cdstool: неизвестная команда «%s»\n", argv[1]);
        return usage();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cdstool: %s\n", e.what());
        return 1;
    }
}
