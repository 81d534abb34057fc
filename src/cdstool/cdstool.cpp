// cdstool: looks into a table file (binary or the engine's XML form) from the command line.
//   dump [--codepage cp1251|cp1252] FILE   the table as JSON: header, fields, visible records
//   copy IN OUT                            read a table and write it back merged, atomically
//   convert IN OUT                         the same table as XML (OUT ends in .xml) or binary
//   import FORMAT FILE FOLDER [--topic T]  questions of a text, GIFT, Aiken or Moodle XML file
//   export FORMAT FOLDER FILE              as a new test, and a test out into such a file
//   check [--json] FOLDER                  the test checker on a test folder
//   results [--csv|--json] [--stats] FOLDER  the attempts of the test's results journal, or
//                                          its per-question table
//   results --class [--csv|--json] FOLDER…  a class across tests: students x tests
//   renumber FOLDER                        questions numbered 1..N, written as one unit

#include "cdsdump/dumper.h"
#include "check.h"
#include "convert.h"
#include "importexport.h"
#include "packet/datapacket.h"
#include "resultscommand.h"
#include "tables/ansitext.h"
#include "tables/exception.h"
#include "tables/filesystemqt.h"
#include "tables/safewrite.h"
#include "tables/tablefile.h"
#include "tables/xmlpacket.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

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
            m_data = TableFile::read(QFile::decodeName(path), MaxFileBytes);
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

// A full disk or a closed pipe behind the output is an error, not a silent success.
void writeOut(const std::string &text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0
        || std::ferror(stdout)) {
        const int error = errno;
        throw ToolError(
            QStringLiteral("не удаётся вывести результат: %1")
                .arg(error != 0 ? FileSystem::reason(error) : QStringLiteral("ошибка вывода"))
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
               "  cdstool check [--json] ПАПКА\n"
               "  cdstool results [--csv|--json] [--stats] ПАПКА\n"
               "  cdstool results --class [--csv|--json] ПАПКА…\n"
               "  cdstool renumber ПАПКА\n",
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
        SafeWrite::writeAtomically(QFile::decodeName(to),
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
        if (std::strcmp(argv[1], "results") == 0) {
            return resultsCommand(argc, argv);
        }
        if (std::strcmp(argv[1], "renumber") == 0) {
            return renumberCommand(argc, argv);
        }
        std::fprintf(stderr, "cdstool: неизвестная команда «%s»\n", argv[1]);
        return usage();
    } catch (const std::bad_alloc &) {
        std::fputs("cdstool: недостаточно памяти\n", stderr);
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cdstool: %s\n", e.what());
        return 1;
    }
}
