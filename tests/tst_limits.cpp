// Bounded work on any input: crafted files that once took minutes or gigabytes are refused with
// a reason, or read, each within a generous bound of time and memory measured in a process of
// its own (bench/bench_limits measures them precisely).

#include "testsupport.h"

#include "data/exchange.h"
#include "data/testtables.h"
#include "packet/datapacket.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A case: what it does with its input; the error's text, "" when it read it.
using Case = std::function<QString()>;

QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

QByteArray moodle(const QByteArray &inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz><question type=\"multichoice\">"
           "<questiontext format=\"html\"><text>"
           + inside + "</text></questiontext></question></quiz>\n";
}

// An XML table of `fields` integer fields and the given rows and parameters.
QByteArray xmlTable(int fields, const QByteArray &params, const QByteArray &rows)
{
    QByteArray out = "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">"
                     "<METADATA><FIELDS>";
    for (int f = 0; f < fields; ++f) {
        out += "<FIELD attrname=\"f" + QByteArray::number(f) + "\" fieldtype=\"i4\"/>";
    }
    return out + "</FIELDS><PARAMS" + params + "/></METADATA><ROWDATA>" + rows
           + "</ROWDATA></DATAPACKET>";
}

// A binary table of one integer field whose change log chains every row to the one before:
// written with a look-alike property name, then renamed, since the writer never writes a log.
QByteArray binaryChain(int rows)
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

QString openTable(const QString &path)
{
    return errorOf([&] {
        TClientDataSet table;
        table.setFileName(path);
        table.Open();
    });
}

QString importText(const QString &path)
{
    return errorOf([&] { Exchange::importFile(Exchange::Format::Text, path); });
}

struct Measured
{
    QString error;
    double seconds = 0;
    double megabytes = 0;
    bool exited = false;
};

// The case in a child process: its time and its peak memory are its own.
Measured measure(const Case &run)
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
        QByteArray error;
        try {
            error = run().toUtf8();
        } catch (const std::bad_alloc &) {
            error = "bad_alloc";
        }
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

} // namespace

class TestLimits : public QObject
{
    Q_OBJECT

private slots:
    void crafted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");    // how the file is opened
        QTest::addColumn<QString>("refusal"); // a piece of the reason; "" when it is read

        QTest::newRow("Moodle XML nested 100 000 deep")
            << moodle(repeated("<b>", 100000) + repeated("</b>", 100000)) << "moodlexml"
            << "вложены глубже";
        QTest::newRow("Moodle XML entity used 200 000 times")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE quiz [<!ENTITY a \""
                          + repeated("a", 1000) + "\">]>")
                   + moodle(repeated("&a;", 200000))
            << "moodlexml"
            << "сущности";
        QTest::newRow("Moodle XML element with 500 000 attributes")
            << ("<quiz><question" +
                [] {
                    QByteArray attributes;
                    for (int i = 0; i < 500000; ++i) {
                        attributes += " a" + QByteArray::number(i) + "=\"1\"";
                    }
                    return attributes;
                }()
                + "/></quiz>")
            << "moodlexml"
            << "атрибутов";
        QTest::newRow("table row with 80 000 attributes") << xmlTable(
            2,
            "",
            "<ROW " +
                [] {
                    QByteArray attributes;
                    for (int i = 0; i < 80000; ++i) {
                        attributes += " x" + QByteArray::number(i) + "=\"1\"";
                    }
                    return attributes;
                }()
                + "/>") << "table"
                                                          << "атрибутов";
        QTest::newRow("table 60 000 fields x 2 000 empty rows")
            << xmlTable(60000, "", repeated("<ROW/>", 2000)) << "table"
            << "слишком много";
        {
            // Every version visible, each modifying the one before: a chain through all rows.
            constexpr int Rows = 200000;
            QByteArray log = " CHANGE_LOG=\"";
            for (int r = 2; r <= Rows; ++r) {
                log += QByteArray::number(r) + ' ' + QByteArray::number(r - 1) + " 8 ";
            }
            log.chop(1);
            log += '"';
            QTest::newRow("table change-log chain of 200 000 rows")
                << xmlTable(1, log, repeated("<ROW RowState=\"8\" f0=\"1\"/>", Rows)) << "table"
                << "";
        }
        QTest::newRow("binary change-log chain of 200 000 rows") << binaryChain(200000) << "table"
                                                                 << "";
        QTest::newRow("question bank of 17 MB")
            << repeated("Вопрос?\n* да\n- нет\n\n", (17 << 20) / 31 + 1) << "text"
            << "слишком велик";
        QTest::newRow("question bank of 10 001 questions")
            << "Тема\n\n" + repeated("Вопрос?\n* да\n- нет\n\n", 10001) << "text"
            << "больше 10000 вопросов";
        QTest::newRow("question bank of 10 000 questions")
            << "Тема\n\n" + repeated("Вопрос?\n* да\n- нет\n\n", 10000) << "text"
            << "";
    }

    void crafted()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("crafted"));
        putFile(path, bytes);
        bytes.clear();
        const Measured m = measure([&] {
            if (kind == u"table") {
                return openTable(path);
            }
            return errorOf([&] {
                const Exchange::Format format = kind == u"text" ? Exchange::Format::Text
                                                                : Exchange::Format::MoodleXml;
                const Exchange::Bank bank = Exchange::importFile(format, path);
                if (bank.warnings.size() > 20 || bank.skipped.size() > 20) {
                    throw Exception(QStringLiteral("notes not collapsed"));
                }
            });
        });
        qInfo("%.2f s, %.0f MB: %s", m.seconds, m.megabytes, qPrintable(m.error));
        QVERIFY(m.exited);
        if (refusal.isEmpty()) {
            QCOMPARE(m.error, QString());
        } else {
            QVERIFY2(m.error.contains(refusal), qPrintable(m.error));
        }
        // Generous: the bound is 2 s and 500 MB on a quiet machine.
        QVERIFY2(m.seconds < 20, qPrintable(QString::number(m.seconds)));
        QVERIFY2(m.megabytes < 1500, qPrintable(QString::number(m.megabytes)));
    }

    // The student program refuses a question table beyond its limit before reading it whole.
    void questionTableLimit()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(QStringLiteral(OTSENKA_SOURCE_DIR "/sample/test_name.cds"),
                            dir.filePath(TestTables::HeaderFile)));
        const QString questions = dir.filePath(TestTables::QuestionFile);
        QVERIFY(QFile::copy(QStringLiteral(OTSENKA_SOURCE_DIR "/sample/test_all.cds"), questions));
        QFile file(questions);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(TestTables::QuestionTableLimit + 1)); // a hole: no room taken
        file.close();
        const Measured m = measure([&] {
            return errorOf([&] {
                TClientDataSet header;
                TClientDataSet table;
                TestTables::declareQuestionFields(table);
                TestTables::openIn(dir.path(), header, table);
            });
        });
        QVERIFY2(m.error.contains(QStringLiteral("слишком велик")), qPrintable(m.error));
        QVERIFY2(m.megabytes < 200, qPrintable(QString::number(m.megabytes)));
    }
};

QTEST_GUILESS_MAIN(TestLimits)
#include "tst_limits.moc"
