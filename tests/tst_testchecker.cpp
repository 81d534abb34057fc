// The test checker over small test folders, one fault each, and `cdstool check` as a teacher runs
// it: its lines, its JSON, its exit codes; and a new test written from nothing.

#include "quizfixtures.h"
#include "testsupport.h"

#include "quiz/grading.h"
#include "quiz/testchecker.h"
#include "quiz/testfolder.h"
#include "tables/exception.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

using Fault = std::function<void(QList<Question> &)>;

// A folder holding a test: the header records' counts, the questions, the marker (none: missing).
struct Fixture
{
    // One entry makes one header record, so the list can also describe a table with none or with
    // two. The default agrees with the ten questions below, and an untouched fixture therefore
    // yields no finding at all.
    QStringList counts = {QStringLiteral("10")};
    QList<Question> questions = numberedQuestions(10);
    // Two states must stay apart here: no value means that no marker file is written, an empty
    // array means a file of zero bytes.
    std::optional<QByteArray> marker = QByteArrayLiteral("1");

    // Puts the test on disk in an order that matters: the header table is saved after writeTest,
    // so the records built from counts are the ones the checker reads. The function has to return
    // void, because QVERIFY leaves it with a plain return.
    void writeTo(const QString &dir) const
    {
        writeTest(dir, QStringLiteral("Тема"), QString(), questions);
        TClientDataSet header;
        header.addFieldDef(QStringLiteral("name_test"), TFieldKind::String, 100);
        header.addFieldDef(QStringLiteral("id"), TFieldKind::Integer);
        header.CreateDataSet();
        for (const QString &count : counts) {
            header.Append();
            header.setFieldText(QStringLiteral("name_test"), QStringLiteral("Тема"));
            // The count goes in as text so that a row can leave it empty with "", which an int
            // could not express.
            header.setFieldText(QStringLiteral("id"), count);
            header.Post();
        }
        header.SaveToFile(dir + QLatin1Char('/') + TestFolder::HeaderFile);
        // This asks whether there is a marker, not whether it has content: an empty array still
        // creates the file.
        if (marker) {
            QFile file(dir + QLatin1Char('/') + TestFolder::MarkerFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(*marker);
        }
    }
};

// "code" or "code@N": what a row expects, in the checker's order.
QStringList codes(const TestChecker::Result &result)
{
    // The order of the findings is kept and none is dropped, so a comparison with the expected
    // list also fails on a surplus finding or on two that changed places.
    QStringList list;
    for (const TestChecker::Finding &finding : result.findings) {
        // The test is on the optional, not on the number, so a finding on question 0 still gets
        // its suffix and reads "number-below-one@0".
        list.append(finding.question
                        ? finding.code + QLatin1Char('@') + QString::number(*finding.question)
                        : finding.code);
    }
    return list;
}

} // namespace

// QTest::addColumn and QFETCH carry these types in a QVariant, which needs the declaration. The
// macro specialises a Qt template and so has to stand at global scope, after the unnamed namespace
// is closed.
Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Grading::Scale)

class TestTestChecker : public QObject
{
    Q_OBJECT

private slots:
    void findings_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QStringList>("expected");
        // Applies one fault to a fresh fixture and records it with the codes it must give. A fault
        // that changes how many questions are asked has to bring its own header count, or
        // count-mismatch joins the expected codes.
        const auto row = [](const char *tag,
                            const Fault &fault,
                            const QStringList &expected,
                            QStringList counts = {QStringLiteral("10")}) {
            Fixture f;
            f.counts = counts;
            fault(f.questions);
            QTest::newRow(tag) << f << expected;
        };
        const Fault none = [](QList<Question> &) {};
        row("clean", none, {});
        row("two header records", none, {"header-records"}, {"10", "10"});
        // The last {} is an explicit empty list and replaces the default of "10", so the header
        // table is saved without a record.
        row("no header record", none, {"header-records"}, {});
        row("count empty", none, {"header-count"}, {""});
        row("count 0", none, {"header-count"}, {"0"});
        row("count negative", none, {"header-count"}, {"-3"});
        // Eleven records stand against a header count of 10, yet count-mismatch is not expected: a
        // question without a number is reported as such and does not enter the count.
        row("unnumbered extra question",
            [](auto &q) {
                Question extra = q[0];
                extra.id.reset();
                extra.last = QStringLiteral("0");
                q.append(extra);
            },
            {"unnumbered"});
        // Indexes start at 0 and question numbers at 1, so removeAt(4) takes out question 5. Nine
        // questions are left, and the count of 9 keeps this row down to the gap alone.
        row("question 5 missing", [](auto &q) { q.removeAt(4); }, {"numbering-gap@5"}, {"9"});
        row("question 1 missing", [](auto &q) { q.removeAt(0); }, {"numbering-gap@1"}, {"9"});
        row("number 0",
            [](auto &q) {
                Question extra = q[0];
                extra.id = 0;
                q.append(extra);
            },
            {"number-below-one@0"});
        // The copy of question 4 makes an eleventh record, but the walk asks a repeated number
        // once, so the header's 10 still agrees and the duplicate is the one finding.
        row("number 4 twice", [](auto &q) { q.append(q[3]); }, {"numbering-duplicate@4"});
        // q[9] is question 10, the one that carries the last flag in an untouched fixture.
        row("no last flag", [](auto &q) { q[9].last = QStringLiteral("0"); }, {"no-last"});
        // Two findings from one slip: the flag comes before the end of the numbering, and the
        // header's 10 no longer agrees with a test that ends at question 4.
        row("last flag on 4",
            [](auto &q) { q[3].last = QStringLiteral("1"); },
            {"last-early@4", "count-mismatch"});
        row("last flag \"да\"",
            [](auto &q) { q[5].last = QStringLiteral("да"); },
            {"last-flag-text@6"});
        row("last flag empty", [](auto &q) { q[5].last.clear(); }, {"last-flag-text@6"});
        row("count 11 for 10", none, {"count-mismatch"}, {"11"});
        row("no correct answer",
            [](auto &q) { q[1].flags[0] = QStringLiteral("0"); },
            {"no-correct@2"});
        row("two correct answers",
            [](auto &q) { q[1].flags[2] = QStringLiteral("1"); },
            {"several-correct@2"});
        row("flag \"да\"", [](auto &q) { q[2].flags[1] = QStringLiteral("да"); }, {"flag-text@3"});
        // Flags are compared without trimming. " 1" is therefore reported as a bad text and also
        // does not count as a right answer, which leaves question 3 with none.
        row("flag \" 1\" only",
            [](auto &q) { q[2].flags[0] = QStringLiteral(" 1"); },
            {"flag-text@3", "no-correct@3"});
        row("empty question", [](auto &q) { q[6].text.clear(); }, {"empty-text@7"});
        // Answers left empty at the end make a question with fewer answers, not a slip.
        row("2 answers", [](auto &q) { q[6].answers[2].clear(), q[6].answers[3].clear(); }, {});
        // Answers 3 and 4 are still filled, so the empty second one is a hole and not the end of a
        // shorter list.
        row("empty answer between", [](auto &q) { q[6].answers[1].clear(); }, {"empty-text@7"});
        // The emptied answer keeps its flag "1", so the finding is about the missing text and
        // no-correct is not expected beside it.
        row("empty right answer", [](auto &q) { q[6].answers[0].clear(); }, {"empty-text@7"});
        // Empty answers at the end are accepted down to two filled ones; here a single answer is
        // left, which is no choice.
        row("one answer",
            [](auto &q) {
                q[6].answers[1].clear();
                q[6].answers[2].clear();
                q[6].answers[3].clear();
            },
            {"few-answers@7"});
        // With five questions four right ones make 80 %, below the 81 % a 4 needs, and five make
        // 100 %, a 5. No result falls on a 4.
        row("5 questions: no 4",
            [](auto &q) { q = numberedQuestions(5); },
            {"grade-unreachable"},
            {"5"});
        // The grades follow the header's count of 1: no right answer is a 2 and one is a 5.
        // Neither 4 nor 3 can be had, hence the same code twice.
        row("no questions",
            [](auto &q) { q.clear(); },
            {"no-last", "grade-unreachable", "grade-unreachable"},
            {"1"});
    }

    void findings()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        fixture.writeTo(dir.path());
        // The fixture goes through real files instead of a Test built in memory, so the row also
        // covers how empty fields and odd flag texts survive saving and reading.
        const TestChecker::Result result = TestChecker::check(TestChecker::readFolder(dir.path()));
        QCOMPARE(codes(result), expected);
        for (const TestChecker::Finding &finding : result.findings) {
            QVERIFY(!finding.message.isEmpty());
        }
    }

    void pictureFindings_data()
    {
        QTest::addColumn<QString>("dop");
        QTest::addColumn<QByteArray>("file");  // null: none in the folder
        QTest::addColumn<QString>("expected"); // a part of the finding; "": none
        // The other pictures of this table are made from these bytes by one change each, so a
        // finding can be traced to that change.
        QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAE"
                                                "ElEQVR4nGP4z8DAwMDAAAMRAQEn6nYtAAAAAElFTkSuQmCC");
        QByteArray wide = png;
        // A PNG file has 8 bytes of signature, then 4 of length and 4 of chunk type, so the width
        // fills bytes 16 to 19, highest byte first: 0x13 * 256 + 0x88 = 4864 + 136 = 5000.
        wide[16] = 0x00; // width 0x00001388 = 5000
        wide[17] = 0x00;
        wide[18] = 0x13;
        wide[19] = char(0x88);
        QByteArray heavy = png;
        // Offset 33 is the end of the first chunk: 8 bytes of signature, then 4 + 4 + 13 + 4 for
        // the header chunk. The 3 << 20 zero bytes add 3072 KB, while the picture's width and
        // height stay as they were.
        heavy.insert(33, QByteArray(3 << 20, '\0'));
        QTest::newRow("a whole picture") << "pictures/a.png" << png << "";
        QTest::newRow("missing") << "pictures/a.png" << QByteArray() << "нет в папке теста";
        QTest::newRow("cut short") << "pictures/a.png" << png.left(50) << "обрывается";
        QTest::newRow("not a picture") << "pictures/a.png" << QByteArray("text") << "не рисунок";
        QTest::newRow("too wide") << "pictures/a.png" << wide << "5000";
        QTest::newRow("too large") << "pictures/a.png" << heavy << "КБ";
        QTest::newRow("other text in dop") << "заметка" << QByteArray() << "";
        // A path that climbs out with ".." is not taken for a picture name, so the missing file is
        // not reported either.
        QTest::newRow("outside the folder") << "pictures/../x.png" << QByteArray() << "";
    }

    // A picture the student would not see is an error on its question; a question whose extra
    // text names no picture has none.
    void pictureFindings()
    {
        QFETCH(QString, dop);
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        Fixture fixture;
        // Index 1 is the second record, which is why the finding below has to name record 2.
        fixture.questions[1].extra = dop;
        fixture.writeTo(dir.path());
        // Null and not empty is the sign for "no file"; in those rows the pictures folder is not
        // created either.
        if (!file.isNull()) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pictures")));
            putFile(dir.filePath(QStringLiteral("pictures/a.png")), file);
        }
        const TestChecker::Result result = TestChecker::check(TestChecker::readFolder(dir.path()));
        QStringList found;
        for (const TestChecker::Finding &f : result.findings) {
            // Other codes are passed over, so these rows stay valid whatever else the checker says
            // about the fixture.
            if (f.code == u"picture") {
                found.append(f.message);
                QCOMPARE(f.severity, TestChecker::Severity::Error);
                QCOMPARE(f.record, 2);
            }
        }
        if (expected.isEmpty()) {
            QCOMPARE(found, QStringList());
        } else {
            QCOMPARE(found.size(), 1);
            QVERIFY2(found[0].contains(expected), qPrintable(found[0]));
        }
    }

    // Characters beyond Windows-1251 are kept, and the checker says what they mean for the older
    // program; a control character nobody sees is named too.
    void characterFindings()
    {
        QTemporaryDir dir;
        Fixture fixture;
        // Windows-1251 has № and the degree sign but not ², π and ≈, so the message must list
        // those three, in the order in which they occur, and leave № out.
        fixture.questions[0].text = QStringLiteral("Площадь 4 м² при π ≈ 3,14 (№ 5, 20 °C)");
        fixture.questions[2].answers[1] = QStringLiteral("ответ\u0007");
        fixture.writeTo(dir.path());
        const TestChecker::Result result = TestChecker::check(TestChecker::readFolder(dir.path()));
        QStringList found;
        for (const TestChecker::Finding &f : result.findings) {
            // The record number is put into the text so that the checks below can tell both the
            // code and the question from the start of the line.
            if (f.code == u"older-program-characters" || f.code == u"hidden-character") {
                found.append(QStringLiteral("%1@%2: %3").arg(f.code).arg(f.record).arg(f.message));
            }
        }
        QCOMPARE(found.size(), 2);
        QVERIFY2(found[0].startsWith(QStringLiteral("older-program-characters@1"))
                     && found[0].contains(QStringLiteral("«²», «π», «≈»"))
                     && !found[0].contains(QStringLiteral("№")),
                 qPrintable(found[0]));
        QVERIFY2(found[1].startsWith(QStringLiteral("hidden-character@3")), qPrintable(found[1]));
    }

    void marker_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("marker");
        QTest::addColumn<bool>("error");
        QTest::newRow("1") << std::optional<QByteArray>("1") << false;
        QTest::newRow("0") << std::optional<QByteArray>("0") << false;
        // The literal is in two parts because a hex escape takes in every hex digit that follows:
        // written as one, "\xBF1" would be a single escape too large for a char.
        QTest::newRow("UTF-8 mark, 1") << std::optional<QByteArray>("\xEF\xBB\xBF"
                                                                    "1")
                                       << false;
        QTest::newRow("missing") << std::optional<QByteArray>() << true;
        QTest::newRow("empty") << std::optional<QByteArray>("") << true;
        // The content is compared whole. The UTF-8 mark in front is tolerated, a line break behind
        // the digit is not.
        QTest::newRow("1 and a line break") << std::optional<QByteArray>("1\r\n") << true;
        QTest::newRow("2") << std::optional<QByteArray>("2") << true;
    }

    void marker()
    {
        QFETCH(std::optional<QByteArray>, marker);
        QFETCH(bool, error);
        QTemporaryDir dir;
        Fixture fixture;
        fixture.marker = marker;
        fixture.writeTo(dir.path());
        const auto result = TestChecker::check(TestChecker::readFolder(dir.path()));
        // Apart from the marker the fixture is the untouched one, so a bad marker must be the sole
        // finding.
        QCOMPARE(codes(result), error ? QStringList{"marker"} : QStringList{});
    }

    // Which numbers of correct answers give 5, 4, 3 and 2, as the student window grades them.
    void gradeTable_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("table");
        // The usual bounds are 91, 81 and 71 %, each belonging to the higher grade. Nine of ten is
        // 90 %, a 4; eight is 80 %, a 3; seven is 70 %, a 2.
        QTest::newRow("10") << 10
                            << QStringList{"5: 10 верных",
                                           "4: 9 верных",
                                           "3: 8 верных",
                                           "2: от 0 до 7 верных"};
        // Ten of eleven is 90.9 %, still short of 91, so it must not be rounded up to a 5. Nine is
        // 81.8 % and reaches the 4.
        QTest::newRow("11: 90.9 % is a 4") << 11
                                           << QStringList{"5: 11 верных",
                                                          "4: от 9 до 10 верных",
                                                          "3: 8 верных",
                                                          "2: от 0 до 7 верных"};
        QTest::newRow("5") << 5
                           << QStringList{"5: 5 верных",
                                          "4: не получить",
                                          "3: 4 верных",
                                          "2: от 0 до 3 верных"};
        QTest::newRow("1") << 1
                           << QStringList{"5: 1 верный",
                                          "4: не получить",
                                          "3: не получить",
                                          "2: 0 верных"};
        QTest::newRow("100") << 100
                             << QStringList{"5: от 91 до 100 верных",
                                            "4: от 81 до 90 верных",
                                            "3: от 71 до 80 верных",
                                            "2: от 0 до 70 верных"};
        // The largest int shows that the bounds are worked out without overflow; the count times
        // 100 would not fit into 32 bits. 91 % of 2147483647 is 1954210118.77, so the 5 starts at
        // the next whole number, 1954210119.
        QTest::newRow("largest count") << 2147483647
                                       << QStringList{"5: от 1954210119 до 2147483647 верных",
                                                      "4: от 1739461755 до 1954210118 верных",
                                                      "3: от 1524713390 до 1739461754 верных",
                                                      "2: от 0 до 1524713389 верных"};
    }

    void gradeTable()
    {
        QFETCH(int, count);
        QFETCH(QStringList, table);
        // No questions are filled in: the table rests on the header's count, and the findings this
        // test also gets are not looked at.
        TestChecker::Test test;
        test.headerCounts = {QString::number(count)};
        test.marker = QStringLiteral("1");
        QCOMPARE(TestChecker::gradeTableText(TestChecker::check(test)), table);
    }

    // The test's options: a draw larger than the test is reported, a draw grades against the
    // drawn number, and the teacher's own scale moves the bounds.
    void options_data()
    {
        QTest::addColumn<int>("draw");
        QTest::addColumn<Grading::Scale>("scale");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("table");
        // A draw beyond the test is reported but not used for grading: the table is the one for
        // ten questions.
        QTest::newRow("draw 12 of 10")
            << 12 << Grading::Scale{} << QStringList{"options-draw"}
            << QStringList{"5: 10 верных", "4: 9 верных", "3: 8 верных", "2: от 0 до 7 верных"};
        // Grading is against the four drawn questions, not the header's 10. Three right are 75 %,
        // a 3, and four are 100 %, a 5, so nothing lands on a 4.
        QTest::newRow("draw 4 of 10")
            << 4 << Grading::Scale{} << QStringList{"grade-unreachable"}
            << QStringList{"5: 4 верных", "4: не получить", "3: 3 верных", "2: от 0 до 2 верных"};
        // Reaching a bound is enough: with 90, 70 and 50 nine of ten is already a 5, seven a 4 and
        // five a 3.
        QTest::newRow("own scale") << 0 << Grading::Scale{90, 70, 50} << QStringList{}
                                   << QStringList{"5: от 9 до 10 верных",
                                                  "4: от 7 до 8 верных",
                                                  "3: от 5 до 6 верных",
                                                  "2: от 0 до 4 верных"};
    }
    void options()
    {
        QFETCH(int, draw);
        QFETCH(Grading::Scale, scale);
        QFETCH(QStringList, codes);
        QFETCH(QStringList, table);
        TestChecker::Test test;
        test.headerCounts = {QStringLiteral("10")};
        test.marker = QStringLiteral("1");
        // The fixture holds the number as an optional int, while the checker's question takes it
        // as text, as it would come from a table. The dereference relies on every question here
        // having a number.
        for (const Question &q : numberedQuestions(10)) {
            test.questions.append({QString::number(*q.id), q.text, q.answers, q.flags, q.last, {}});
        }
        test.options.draw = draw;
        test.options.grades = scale;
        const TestChecker::Result result = TestChecker::check(test);
        // The fetched column codes hides the function of that name, so the call needs the leading
        // colons.
        QCOMPARE(::codes(result), codes);
        QCOMPARE(TestChecker::gradeTableText(result), table);
    }

    // What the options dialog says a scale means for the test.
    void scaleMeaning_data()
    {
        QTest::addColumn<Grading::Scale>("scale");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("usual, 10") << Grading::Scale{} << 10
                                   << QStringList{"5 — только за все 10 верных",
                                                  "4 — от 9 верных из 10",
                                                  "3 — от 8 верных из 10",
                                                  "2 — до 7 верных из 10"};
        QTest::newRow("own, 10") << Grading::Scale{90, 70, 50} << 10
                                 << QStringList{"5 — от 9 верных из 10",
                                                "4 — от 7 верных из 10",
                                                "3 — от 5 верных из 10",
                                                "2 — до 4 верных из 10"};
        QTest::newRow("usual, 5") << Grading::Scale{} << 5
                                  << QStringList{"5 — только за все 5 верных",
                                                 "4 — не получить",
                                                 "3 — от 4 верных из 5",
                                                 "2 — до 3 верных из 5"};
        // A bound of 0 % for a 3 is met by no right answers at all, which leaves no result for a
        // 2. Three of four is 75 %, below 90, so the 5 takes all four.
        QTest::newRow("no 2") << Grading::Scale{90, 50, 0} << 4
                              << QStringList{"5 — только за все 4 верных",
                                             "4 — от 2 верных из 4",
                                             "3 — от 0 верных из 4",
                                             "2 — не получить"};
    }
    void scaleMeaning()
    {
        QFETCH(Grading::Scale, scale);
        QFETCH(int, questions);
        QFETCH(QStringList, lines);
        QCOMPARE(TestChecker::scaleMeaning(scale, questions), lines);
    }

    // cdstool check: 0 without errors (warnings allowed), 1 with errors, 2 when the tables can't
    // be read, the reason on stderr.
    void tool_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("exitCode");
        // A part of the message that must appear on stderr. Every text contains "", so those rows
        // ask nothing of it.
        QTest::addColumn<QString>("stdErr");
        QTest::newRow("clean") << "clean" << 0 << "";
        QTest::newRow("warning only") << "warning" << 0 << "";
        QTest::newRow("error") << "error" << 1 << "";
        QTest::newRow("no question table") << "no questions" << 2 << "test_all.cds";
        QTest::newRow("header table as question table")
            << "header as questions" << 2 << "test_all.cds";
        QTest::newRow("question table as header") << "questions as header" << 2 << "name_test";
        QTest::newRow("damaged question table") << "damaged" << 2 << "test_all.cds";
        QTest::newRow("no such folder") << "missing folder" << 2 << "не найдена";
    }

    void tool()
    {
        QFETCH(QString, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, stdErr);
        QTemporaryDir dir;
        Fixture fixture;
        // A second right answer is a mere warning and keeps exit code 0, while a question without
        // a number is an error. A setup named in none of the branches leaves the fixture
        // untouched.
        if (setup == QLatin1String("warning")) {
            fixture.questions[0].flags[1] = QStringLiteral("1");
        } else if (setup == QLatin1String("error")) {
            fixture.questions[4].id.reset();
        }
        // The folder is written whole first; the setups below then spoil the finished files.
        fixture.writeTo(dir.path());
        const QString header = dir.filePath(TestFolder::HeaderFile);
        const QString questions = dir.filePath(TestFolder::QuestionFile);
        if (setup == QLatin1String("no questions")) {
            QVERIFY(QFile::remove(questions));
        } else if (setup == QLatin1String("header as questions")) {
            // QFile::copy does not overwrite an existing file, so the target has to go first. The
            // same holds for the opposite swap below.
            QVERIFY(QFile::remove(questions));
            QVERIFY(QFile::copy(header, questions));
        } else if (setup == QLatin1String("questions as header")) {
            QVERIFY(QFile::remove(header));
            QVERIFY(QFile::copy(questions, header));
        } else if (setup == QLatin1String("damaged")) {
            QFile file(questions);
            QVERIFY(file.resize(file.size() / 2));
        }
        const QString folder = setup == QLatin1String("missing folder") ? dir.filePath("nowhere")
                                                                        : dir.path();
        const ToolRun plain = runTool({QStringLiteral("check"), folder});
        QCOMPARE(plain.exitCode, exitCode);
        QVERIFY2(plain.err.contains(stdErr), qPrintable(plain.err));
        // Where the tables can't be read there are no findings to compare, so the test ends once
        // the tool has given a reason.
        if (exitCode == 2) {
            QVERIFY2(!plain.err.trimmed().isEmpty(), "no reason given");
            return;
        }
        // The same check run in this process supplies the expected lines, so the tool is held to
        // the checker's order and wording without repeating any message here.
        const TestChecker::Result result = TestChecker::check(TestChecker::readFolder(folder));
        // For a person: each finding's severity in Russian and its message, no code.
        QStringList expected;
        for (const TestChecker::Finding &finding : result.findings) {
            expected.append((finding.severity == TestChecker::Severity::Error
                                 ? QStringLiteral("ошибка: ")
                                 : QStringLiteral("предупреждение: "))
                            + finding.message);
        }
        // Skipping empty parts drops the piece after the final line break and turns the empty
        // output of a clean test into an empty list.
        QCOMPARE(QString::fromUtf8(plain.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 expected);

        const ToolRun json = runTool({QStringLiteral("check"), QStringLiteral("--json"), folder});
        QCOMPARE(json.exitCode, exitCode);
        const QJsonArray array = QJsonDocument::fromJson(json.out).array();
        // This has to come before the loop: QCOMPARE leaves the test on a difference, so the index
        // below stays within the findings.
        QCOMPARE(array.size(), result.findings.size());
        for (int i = 0; i < array.size(); ++i) {
            const QJsonObject object = array[i].toObject();
            const TestChecker::Finding &finding = result.findings[i];
            // QJsonObject returns its keys sorted, hence the alphabetical list. The key "question"
            // must be there even for a finding about the whole test, with null as its value.
            QCOMPARE(object.keys(), (QStringList{"code", "message", "question", "severity"}));
            QCOMPARE(object[QStringLiteral("severity")].toString(),
                     TestChecker::severityName(finding.severity));
            QCOMPARE(object[QStringLiteral("code")].toString(), finding.code);
            QCOMPARE(object[QStringLiteral("message")].toString(), finding.message);
            QCOMPARE(object[QStringLiteral("question")].isNull(), !finding.question);
            if (finding.question) {
                QCOMPARE(object[QStringLiteral("question")].toInt(), *finding.question);
            }
        }
    }

    // A new test: a complete empty test the checker reads, with the tables' fields of sample/;
    // a folder holding either table is refused and keeps what it had; a marker is kept.
    void createTest()
    {
        QTemporaryDir dir;
        TestFolder(dir.path()).create(QStringLiteral("Дроби"));
        // The comparison is with the complete list of files, so a leftover or temporary file would
        // fail it too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{"test.dat", "test_all.cds", "test_name.cds"}));
        QFile marker(dir.filePath(TestFolder::MarkerFile));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QCOMPARE(marker.readAll(), QByteArray("1"));
        const TestChecker::Test test = TestChecker::readFolder(dir.path());
        // The header does have a record, with the count 0; a new test differs in this from a table
        // without records.
        QCOMPARE(test.headerCounts, QStringList{"0"});
        QVERIFY(test.questions.isEmpty());
        // The field descriptors are compared as JSON arrays, so the order of the fields counts as
        // well as their content.
        for (const QString &file : {TestFolder::HeaderFile, TestFolder::QuestionFile}) {
            QCOMPARE(fields(dir.filePath(file)),
                     fields(QStringLiteral(OTSENKA_SOURCE_DIR "/sample/") + file));
        }
    }

    // A folder holding only its marker becomes a test; the marker keeps its value (the set-up
    // script not run yet on this computer).
    void createKeepsMarker()
    {
        QTemporaryDir dir;
        // The value has to differ from the "1" that create writes by itself, otherwise an
        // overwritten marker would go unnoticed.
        putFile(dir.filePath(TestFolder::MarkerFile), "0");
        TestFolder(dir.path()).create(QStringLiteral("Дроби"));
        QVERIFY(TestFolder(dir.path()).holdsTest());
        QCOMPARE(fileBytes(dir.filePath(TestFolder::MarkerFile)), QByteArray("0"));
        QCOMPARE(TestChecker::readFolder(dir.path()).marker, QString("0"));
    }

    void createRefused_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::newRow("header table") << TestFolder::HeaderFile;
        QTest::newRow("question table") << TestFolder::QuestionFile;
    }

    void createRefused()
    {
        QFETCH(QString, existing);
        QTemporaryDir dir;
        QFile file(dir.filePath(existing));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These bytes are no table, so the refusal has to rest on the file being there and not on
        // reading it. The file is closed before create runs, so that its content is on disk.
        file.write("old");
        file.close();
        try {
            TestFolder(dir.path()).create(QStringLiteral("Дроби"));
            // Reached when create did not throw; QFAIL then ends the test.
            QFAIL("a folder holding a table was not refused");
        } catch (const Exception &e) {
            QVERIFY2(e.message().contains(existing), qPrintable(e.message()));
        }
        // The refusal must come before anything is written: neither the other table nor a marker
        // may appear beside the old file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{existing});
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
    }

private:
    // The field descriptors of a table file as `cdstool dump` prints them.
    static QJsonArray fields(const QString &path)
    {
        const ToolRun tool = runTool({QStringLiteral("dump"), path});
        return QJsonDocument::fromJson(tool.out).object().value(QStringLiteral("fields")).toArray();
    }
};

QTEST_MAIN(TestTestChecker)
#include "tst_testchecker.moc"
