#pragma once
// Crafted inputs that once took minutes or gigabytes, and a way to measure one read of them in a
// process of its own: shared by the limits test (generous bounds) and bench_limits (the numbers).

#include "packet/datapacket.h"
#include "quiz/exchange.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Crafted {

inline QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// ` prefix0="1" prefix1="1" ...`
inline QByteArray attributes(const QByteArray &prefix, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += ' ' + prefix + QByteArray::number(i) + "=\"1\"";
    }
    return out;
}

inline QByteArray moodle(const QByteArray &inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz><question type=\"multichoice\">"
           "<questiontext format=\"html\"><text>"
           + inside + "</text></questiontext></question></quiz>\n";
}

// An XML table of `fields` integer fields and the given rows and parameters.
inline QByteArray xmlTable(int fields, const QByteArray &params, const QByteArray &rows)
{
    QByteArray out = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">"
                     "<METADATA><FIELDS>";
    for (int f = 0; f < fields; ++f) {
        out += "<FIELD attrname=\"f" + QByteArray::number(f) + "\" fieldtype=\"i4\"/>";
    }
    return out + "</FIELDS><PARAMS" + params + "/></METADATA><ROWDATA>" + rows
           + "</ROWDATA></DATAPACKET>";
}

// Every version visible, each modifying the one before: a chain through all rows.
inline QByteArray xmlChain(int rows)
{
    QByteArray log = " CHANGE_LOG=\"";
    for (int r = 2; r <= rows; ++r) {
        log += QByteArray::number(r) + ' ' + QByteArray::number(r - 1) + " 8 ";
    }
    log.chop(1);
    log += '"';
    return xmlTable(1, log, repeated("<ROW RowState=\"8\" f0=\"1\"/>", rows));
}

// The same chain in a binary table: written with a look-alike property name, then renamed,
// since the writer never writes a log.
inline QByteArray binaryChain(int rows)
{
    std::string log;
    const auto le = [&log](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            log.push_back(char((v >> (8 * i)) & 0xFF));
        }
    };
    le(std::uint32_t(3 * (rows - 1)));
    for (int r = 2; r <= rows; ++r) {
        le(std::uint32_t(r));
        le(std::uint32_t(r - 1));
        le(8);
    }
    datapacket::Writer writer({{"f0", 4, 0x0001, 0, {}}}, {{"CHANGE_LOX", 4, 0x0082, log}});
    const std::string one("\1\0\0\0", 4);
    const datapacket::Cell cell{datapacket::CellState::Value, one};
    for (int r = 0; r < rows; ++r) {
        writer.addRow(&cell);
    }
    std::string packet = writer.finish();
    packet.replace(packet.find("CHANGE_LOX"), 10, "CHANGE_LOG");
    return QByteArray(packet.data(), qsizetype(packet.size()));
}

// A binary table of `fields` integer fields and `rows` rows of NULLs: two bits a cell.
inline QByteArray binaryEmptyRows(int fields, int rows)
{
    std::vector<datapacket::Field> declared;
    for (int f = 0; f < fields; ++f) {
        declared.push_back({"f" + std::to_string(f), 4, 0x0001, 0, {}});
    }
    datapacket::Writer writer(declared, {});
    const std::vector<datapacket::Cell> nulls(std::size_t(fields),
                                              datapacket::Cell{datapacket::CellState::Null, {}});
    for (int r = 0; r < rows; ++r) {
        writer.addRow(nulls.data());
    }
    const std::string packet = writer.finish();
    return QByteArray(packet.data(), qsizetype(packet.size()));
}

inline QByteArray textBank(int questions)
{
    return "Тема\n\n" + repeated("Вопрос?\n* да\n- нет\n\n", questions);
}

enum class Kind { Table, Text, MoodleXml };

struct Input
{
    const char *name;
    std::function<QByteArray()> bytes;
    Kind kind;
    const char *refusal; // a piece of the reason; "" when the file is read
};

inline QList<Input> inputs()
{
    return {
        {"Moodle XML nested 100 000 deep",
         [] { return moodle(repeated("<b>", 100000) + repeated("</b>", 100000)); },
         Kind::MoodleXml,
         "вложены глубже"},
        {"Moodle XML entity used 200 000 times",
         [] {
             return "<?xml version=\"1.0\"?><!DOCTYPE quiz [<!ENTITY a \"" + repeated("a", 1000)
                    + "\">]>" + moodle(repeated("&a;", 200000));
         },
         Kind::MoodleXml,
         "сущности"},
        {"Moodle XML element with 500 000 attributes",
         [] { return "<quiz><question" + attributes("a", 500000) + "/></quiz>"; },
         Kind::MoodleXml,
         "атрибутов"},
        {"table row with 80 000 attributes",
         [] { return xmlTable(2, "", "<ROW" + attributes("x", 80000) + "/>"); },
         Kind::Table,
         "атрибутов"},
        {"table 60 000 fields x 2 000 empty rows",
         [] { return xmlTable(60000, "", repeated("<ROW/>", 2000)); },
         Kind::Table,
         "слишком много"},
        {"binary table 60 000 fields x 2 000 empty rows",
         [] { return binaryEmptyRows(60000, 2000); },
         Kind::Table,
         "слишком много"},
        {"XML change-log chain of 200 000 rows", [] { return xmlChain(200000); }, Kind::Table, ""},
        {"binary change-log chain of 200 000 rows",
         [] { return binaryChain(200000); },
         Kind::Table,
         ""},
        {"question bank of 17 MB",
         [] { return repeated("Вопрос?\n* да\n- нет\n\n", (17 << 20) / 31 + 1); },
         Kind::Text,
         "слишком велик"},
        {"question bank of 10 001 questions",
         [] { return textBank(10001); },
         Kind::Text,
         "больше 10000 вопросов"},
        {"question bank of 10 000 questions", [] { return textBank(10000); }, Kind::Text, ""},
    };
}

// Opens the file as `kind` asks; the error's text, "" when it was read.
inline QString open(Kind kind, const QString &path)
{
    try {
        if (kind == Kind::Table) {
            TClientDataSet table;
            table.setFileName(path);
            table.Open();
        } else {
            const Exchange::Bank bank = Exchange::importFile(kind == Kind::Text
                                                                 ? Exchange::Format::Text
                                                                 : Exchange::Format::MoodleXml,
                                                             path);
            if (bank.warnings.size() > 20 || bank.skipped.size() > 20) {
                return QStringLiteral("notes not collapsed");
            }
        }
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("bad_alloc");
    }
    return QString();
}

struct Measured
{
    QString error;
    double seconds = 0;
    double megabytes = 0; // the child's peak resident memory
    bool exited = false;
};

// `run` in a child process, so that its time and its peak memory are its own.
inline Measured measure(const std::function<QString()> &run)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        qFatal("no pipe");
    }
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const QByteArray error = run().toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(channel[1], error.constData(), error.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray error;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        error.append(buffer, n);
    }
    ::close(channel[0]);
    int status = 0;
    struct rusage usage = {};
    ::wait4(pid, &status, 0, &usage);
    Measured m;
    m.seconds = double(timer.nsecsElapsed()) / 1e9;
    m.megabytes = double(usage.ru_maxrss) / 1024;
    m.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.error = QString::fromUtf8(error);
    return m;
}

} // namespace Crafted
