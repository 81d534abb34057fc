// A test as the question editor holds it: read in the order the student is asked, written back
// numbered 1..N with the last flag and the count, fields the editor does not show kept exactly,
// and nothing rewritten that did not change.

#include "quizfixtures.h"
#include "testsupport.h"

#include "quiz/testdocument.h"
#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

using TestDocument::Document;

// One question as a case wants it stored in the table. The defaults describe an ordinary record,
// so {"1", "А"} is question 1 with its first answer correct, no last flag and an empty note.
struct Row
{
    QString id;
    QString text;
    // Zero-based position of the right answer among the four; a value outside 0..3 would leave all
    // four flags at "0".
    int correct = 0;
    // Kept as text rather than bool so that a case can store slips such as "да" or " 1" exactly as
    // given.
    QString last = QStringLiteral("0");
    QString note = {}; // an extra field the program does not declare
};

// A question table with a thirteenth field "note", as tables made by hand may have, and a
// header of `count`.
void writeTestWithNote(const QString &dir, const QString &count, const QList<Row> &rows)
{
    putFile(dir + QStringLiteral("/test.dat"), "1");
    TestTables::writeHeader(dir + QLatin1Char('/') + TestFolder::HeaderFile,
                            QStringLiteral("Тема"),
                            count);
    // All fields, the extra one included, have to be defined before CreateDataSet, because that
    // call builds the table from the definitions present at that moment.
    TClientDataSet table;
    TestTables::declareQuestionFields(table);
    table.addFieldDef(QStringLiteral("note"), TFieldKind::String, 40);
    table.CreateDataSet();
    for (const Row &row : rows) {
        // Answers carry the question's text, so a mix-up between questions would be visible. For
        // text "В" and correct 2 the answers run from "В: ответ 1" to "В: ответ 4" and the flags
        // are 0, 0, 1, 0.
        QStringList answers;
        QStringList flags;
        for (int a = 0; a < 4; ++a) {
            answers.append(QStringLiteral("%1: ответ %2").arg(row.text).arg(a + 1));
            flags.append(a == row.correct ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // The call takes no value for note, so the record is appended first and then reopened for
        // editing at the end of the table to fill that field in.
        TestTables::appendQuestion(table, {row.id, row.text, answers, flags, row.last, {}});
        table.Last();
        table.Edit();
        table.setFieldText(QStringLiteral("note"), row.note);
        table.Post();
    }
    table.SaveToFile(dir + QLatin1Char('/') + TestFolder::QuestionFile);
}

// Both tables of a test folder, opened together and kept alive for as long as a case reads, edits
// and writes them. Only the standard question fields are declared here; note is left out, so the
// cases exercise a field known from the file alone.
struct Opened
{
    explicit Opened(const QString &dir)
    {
        TestTables::declareQuestionFields(questions);
        TestFolder(dir).open(header, questions);
    }
    TClientDataSet header;
    TClientDataSet questions;
};

// Each record as "id|text|last|note", read through cdstool as another program would.
QStringList dumped(const QString &dir)
{
    const ToolRun run = runTool({QStringLiteral("dump"), dir + QStringLiteral("/test_all.cds")});
    const QJsonObject dump = QJsonDocument::fromJson(run.out).object();
    QStringList names;
    // Column positions are looked up by field name, so the order in which the tool lists the
    // fields does not matter.
    for (const QJsonValue &field : dump.value(QStringLiteral("fields")).toArray()) {
        names.append(field.toObject().value(QStringLiteral("name")).toString());
    }
    QStringList rows;
    for (const QJsonValue &value : dump.value(QStringLiteral("visible_rows")).toArray()) {
        const QJsonArray row = value.toArray();
        // A name that is absent gives index -1, for which the array returns an undefined value and
        // the cell becomes an empty string.
        const auto cell = [&](const QString &name) {
            const QJsonValue v = row.at(names.indexOf(name));
            // Numbers and strings are brought to the same text form: a numeric 3 and the string
            // "3" both give "3".
            return v.isDouble() ? QString::number(v.toInt()) : v.toString();
        };
        rows.append(QStringList{cell(QStringLiteral("id")),
                                cell(QStringLiteral("vopros")),
                                cell(QStringLiteral("stop_v")),
                                cell(QStringLiteral("note"))}
                        .join(QLatin1Char('|')));
    }
    return rows;
}

// The header's id field holds the number of questions. The folder is opened afresh, so the value
// comes from the file and not from tables a case still has in memory.
QString headerCount(const QString &dir)
{
    Opened opened(dir);
    return opened.header.fieldText(QStringLiteral("id"));
}

QStringList titles(const Document &document)
{
    QStringList list;
    for (const TestDocument::Question &q : document.questions) {
        list.append(q.title());
    }
    return list;
}

} // namespace

// Qt Test runs each private slot as a case, and a slot named with the suffix _data supplies the
// rows for the slot of the same name. Column names there must match the names given to QFETCH.
class TestTestDocument : public QObject
{
    Q_OBJECT

private slots:
    // The order the student program asks in, whatever the table's order; slips read as they are.
    void readsInTheStudentsOrder_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("in order") << QList<Row>{{"1", "А"}, {"2", "Б"}, {"3", "В", 0, "1"}}
                                  << QStringList{"А", "Б", "В"};
        QTest::newRow("shuffled") << QList<Row>{{"3", "В", 0, "1"}, {"1", "А"}, {"2", "Б"}}
                                  << QStringList{"А", "Б", "В"};
        // Two questions numbered 2 keep their table order, Б1 before Б2, and the gap between 2 and
        // 5 has no effect on the order.
        QTest::newRow("gap and duplicate")
            << QList<Row>{{"5", "Д"}, {"2", "Б1"}, {"2", "Б2"}, {"1", "А"}}
            << QStringList{"А", "Б1", "Б2", "Д"};
        // Questions without a number follow the numbered ones and keep their order among
        // themselves: "?" stays before "!".
        QTest::newRow("no number last") << QList<Row>{{"", "?"}, {"2", "Б"}, {"", "!"}, {"1", "А"}}
                                        << QStringList{"А", "Б", "?", "!"};
    }
    void readsInTheStudentsOrder()
    {
        QFETCH(QList<Row>, rows);
        QFETCH(QStringList, order);
        QTemporaryDir dir;
        writeTestWithNote(dir.path(), QString::number(rows.size()), rows);
        Opened opened(dir.path());
        QCOMPARE(titles(TestDocument::read(opened.header, opened.questions)), order);
    }

    // A sound test written back unchanged is not rewritten: the files keep every byte.
    void soundTestStaysAsItIs()
    {
        QTemporaryDir dir;
        QVERIFY(copyBundledSample(dir.path()));
        const QByteArray before = fileBytes(dir.filePath(QStringLiteral("test_all.cds")));
        Opened opened(dir.path());
        const Document document = TestDocument::read(opened.header, opened.questions);
        // Guards against a sample that was not read: an empty document could pass the checks below
        // without proving anything.
        QVERIFY(document.questions.size() > 5);
        QCOMPARE(TestDocument::renumbering(document, opened.header, opened.questions),
                 QStringList());
        TestDocument::write(document, opened.header, opened.questions);
        // Neither table may be marked as changed, which requires write to leave equal values
        // alone. The byte comparison below covers opening, reading and write itself, since
        // writeBack is not called here.
        QVERIFY(!opened.questions.needsWrite());
        QVERIFY(!opened.header.needsWrite());
        QCOMPARE(fileBytes(dir.filePath(QStringLiteral("test_all.cds"))), before);
    }

    // Tests with slips: what writing will change is said, and the written test is numbered
    // 1..N in the order shown, one last flag, the right count, the extra field of each question
    // still its own.
    void slipsAreRenumbered_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QStringList>("expected"); // id|text|last|note after writing
        // Number of entries renumbering returns, which is not the number of cells that change.
        QTest::addColumn<int>("changes");
        // Three things differ: number 4 becomes 3, the last flag moves from Б to Г, and the count
        // goes from 7 to 3. The flag counts once although two records change.
        QTest::newRow("gap, early last, wrong count")
            << QStringLiteral("7")
            << QList<Row>{{"1", "А", 0, "0", "a"}, {"2", "Б", 0, "1", "b"}, {"4", "Г", 0, "0", "d"}}
            << QStringList{"1|А|0|a", "2|Б|0|b", "3|Г|1|d"} << 3;
        // The count is right and В, which sorts last, already has the flag, so only numbers
        // change. Three records get a new one, yet that is a single entry.
        QTest::newRow("shuffled with duplicates")
            << QStringLiteral("4")
            << QList<Row>{{"3", "В", 0, "1", "c"},
                          {"1", "А", 0, "0", "a"},
                          {"1", "А2", 0, "0", "a2"},
                          {"2", "Б", 0, "0", "b"}}
            << QStringList{"1|А|0|a", "2|А2|0|a2", "3|Б|0|b", "4|В|1|c"} << 1;
        QTest::newRow("flags not 0/1, no numbers")
            << QStringLiteral("") << QList<Row>{{"", "А", 0, "да", "a"}, {"", "Б", 0, " 1", "b"}}
            << QStringList{"1|А|0|a", "2|Б|1|b"} << 3;
    }
    void slipsAreRenumbered()
    {
        QFETCH(QString, count);
        QFETCH(QList<Row>, rows);
        QFETCH(QStringList, expected);
        QFETCH(int, changes);
        QTemporaryDir dir;
        writeTestWithNote(dir.path(), count, rows);
        {
            Opened opened(dir.path());
            const Document document = TestDocument::read(opened.header, opened.questions);
            // Asked before write, because write brings the tables into line with the document and
            // nothing would be left to report.
            QCOMPARE(TestDocument::renumbering(document, opened.header, opened.questions).size(),
                     changes);
            TestDocument::write(document, opened.header, opened.questions);
            TestFolder::writeBack(opened.header, opened.questions);
            // Written once, it is sound.
            QCOMPARE(TestDocument::renumbering(TestDocument::read(opened.header, opened.questions),
                                               opened.header,
                                               opened.questions),
                     QStringList());
        }
        QCOMPARE(dumped(dir.path()), expected);
        QCOMPARE(headerCount(dir.path()), QString::number(expected.size()));
    }

    // The list's edits reach the tables: a question removed, one moved, one new, one duplicated.
    void editsReachTheTables()
    {
        QTemporaryDir dir;
        writeTestWithNote(dir.path(),
                          QStringLiteral("4"),
                          {{"1", "А", 0, "0", "a"},
                           {"2", "Б", 1, "0", "b"},
                           {"3", "В", 2, "0", "c"},
                           {"4", "Г", 3, "1", "d"}});
        {
            Opened opened(dir.path());
            Document document = TestDocument::read(opened.header, opened.questions);
            // The list goes from А, Б, В, Г to А, В, Г here, and to Г, А, В after the move.
            document.questions.removeAt(1); // Б
            document.questions.move(2, 0);  // Г first
            TestDocument::Question fresh;
            fresh.text = QStringLiteral("Новый");
            // Two answers are left empty on purpose; the check after reopening expects them back
            // as empty strings in their places.
            fresh.answers = {QStringLiteral("да"), QStringLiteral("нет"), QString(), QString()};
            fresh.setCorrect(1);
            document.questions.insert(1, fresh);                          // after Г
            // With the new question inserted, the list is Г, Новый, А, В, so index 2 is А.
            document.questions.append(document.questions[2].duplicate()); // А again
            document.questions.last().text = QStringLiteral("А копия");
            document.topic = QStringLiteral("Новая тема");
            TestDocument::write(document, opened.header, opened.questions);
            TestFolder::writeBack(opened.header, opened.questions);
        }
        // Notes follow their questions through the move, and Б's note disappears with it. The new
        // question and the duplicate both have an empty note, so a duplicate does not take over
        // the extra field. The last flag passes from Г to the copy.
        QCOMPARE(dumped(dir.path()),
                 (QStringList{"1|Г|0|d", "2|Новый|0|", "3|А|0|a", "4|В|0|c", "5|А копия|1|"}));
        Opened opened(dir.path());
        const Document back = TestDocument::read(opened.header, opened.questions);
        QCOMPARE(back.topic, QStringLiteral("Новая тема"));
        QCOMPARE(opened.header.fieldText(QStringLiteral("id")), QStringLiteral("5"));
        QCOMPARE(back.questions[1].answers,
                 (QStringList{QStringLiteral("да"), QStringLiteral("нет"), QString(), QString()}));
        QCOMPARE(back.questions[1].flags, (QStringList{"0", "1", "0", "0"}));
        QCOMPARE(back.questions[1].correct(), 1);
        // Г keeps its fourth answer as the right one after moving from last place to first.
        QCOMPARE(back.questions[0].correct(), 3);
    }

    void correctAnswer()
    {
        TestDocument::Question q;
        // A question with no answer marked reports -1.
        QCOMPARE(q.correct(), -1);
        q.setCorrect(2);
        QCOMPARE(q.flags, (QStringList{"0", "0", "1", "0"}));
        QCOMPARE(q.correct(), 2);
        // With flags 1, 0, 1, 0 there is no single right answer, so the result is -1 again and not
        // the first match.
        q.flags[0] = QStringLiteral("1");
        QCOMPARE(q.correct(), -1); // several
        // The title ends before the line break, and the carriage return is not part of it.
        q.text = QStringLiteral("Первая строка\r\nвторая");
        QCOMPARE(q.title(), QStringLiteral("Первая строка"));
    }
};

// Runs the cases under a QCoreApplication, without a GUI. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTestDocument)
#include "tst_testdocument.moc"
