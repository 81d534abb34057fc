// Bounded work on any input: crafted files that once took minutes or gigabytes are refused with
// a reason, or read, each within a generous bound of time and memory measured in a process of
// its own (bench_limits measures them precisely).

#include "craftedinputs.h"
#include "testsupport.h"

#include "quiz/testfolder.h"
#include "quiz/testtables.h"

#include <QTest>

Q_DECLARE_METATYPE(Crafted::Kind)

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OTSENKA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OTSENKA_SANITIZED 1
#endif

namespace {

#ifdef OTSENKA_SANITIZED
// The sanitizer's shadow memory, quarantine and checks add to every run; the bounds are for the
// programs as shipped.
constexpr double Slack = 4;
#else
constexpr double Slack = 1;
#endif

} // namespace

class TestLimits : public QObject
{
    Q_OBJECT

private slots:
    void crafted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Crafted::Kind>("kind");
        QTest::addColumn<QString>("refusal");
        for (const Crafted::Input &input : Crafted::inputs()) {
            QTest::newRow(input.name)
                << input.bytes() << input.kind << QString::fromUtf8(input.refusal);
        }
    }

    void crafted()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Crafted::Kind, kind);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString path = Crafted::prepare(kind, dir.filePath(QStringLiteral("crafted")), bytes);
        bytes.clear();
        const Crafted::Measured m = Crafted::measure([&] { return Crafted::open(kind, path); });
        qInfo("%.2f s, %.0f MB: %s", m.seconds, m.megabytes, qPrintable(m.error));
        QVERIFY(m.exited);
        if (refusal.isEmpty()) {
            QCOMPARE(m.error, QString());
        } else {
            QVERIFY2(m.error.contains(refusal), qPrintable(m.error));
        }
        // Generous: the bound is 2 s and 500 MB on a quiet machine (bench_limits).
        QVERIFY2(m.seconds < 20 * Slack, qPrintable(QString::number(m.seconds)));
        QVERIFY2(m.megabytes < 1500 * Slack, qPrintable(QString::number(m.megabytes)));
    }

    // The student program refuses a question table beyond its limit before reading it whole.
    void questionTableLimit()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(QStringLiteral(OTSENKA_SOURCE_DIR "/sample/test_name.cds"),
                            dir.filePath(TestFolder::HeaderFile)));
        const QString questions = dir.filePath(TestFolder::QuestionFile);
        QVERIFY(QFile::copy(QStringLiteral(OTSENKA_SOURCE_DIR "/sample/test_all.cds"), questions));
        QFile file(questions);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(TestTables::QuestionTableLimit + 1)); // a hole: no room taken
        file.close();
        const Crafted::Measured m = Crafted::measure([&] {
            return errorOf([&] {
                TClientDataSet header;
                TClientDataSet table;
                TestTables::declareQuestionFields(table);
                TestFolder(dir.path()).open(header, table);
            });
        });
        QVERIFY2(m.error.contains(QStringLiteral("слишком велик")), qPrintable(m.error));
        QVERIFY2(m.megabytes < 200 * Slack, qPrintable(QString::number(m.megabytes)));
    }
};

QTEST_GUILESS_MAIN(TestLimits)
#include "tst_limits.moc"
