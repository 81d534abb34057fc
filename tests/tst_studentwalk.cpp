// The student's walk without a window: the walk by numbers with its stops, the orders the
// options plan (over many seeded attempts every question and every answer place comes up), the
// grade against the questions asked, the time limit on a clock the test moves, and what the
// journal gets of each question.

#include "quiz/studentwalk.h"
#include "tables/exception.h"

#include <QTest>

#include <set>

namespace {

using Question = TestTables::Question;

// "id:last" per question, in table order; answer 1 right, four answers each.
QList<Question> questions(const QStringList &idsAndFlags)
{
    QList<Question> list;
    for (const QString &idAndFlag : idsAndFlags) {
        Question q;
        q.id = idAndFlag.section(QLatin1Char(':'), 0, 0);
        q.last = idAndFlag.section(QLatin1Char(':'), 1, 1);
        q.text = QStringLiteral("Вопрос %1").arg(q.id);
        for (int a = 0; a < 4; ++a) {
            q.answers.append(QStringLiteral("%1.%2").arg(q.id).arg(a + 1));
            q.flags.append(a == 0 ? QStringLiteral("1") : QStringLiteral("0"));
        }
        list.append(q);
    }
    return list;
}

QList<Question> numbered(int count)
{
    QStringList idsAndFlags;
    for (int i = 1; i <= count; ++i) {
        idsAndFlags.append(QStringLiteral("%1:%2").arg(i).arg(i == count ? 1 : 0));
    }
    return questions(idsAndFlags);
}

// The place at which the right answer (answer 1) stands on screen.
int rightPlace(const StudentWalk &walk)
{
    const auto order = walk.answerOrder();
    return int(std::find(order.begin(), order.end(), 0) - order.begin());
}

} // namespace

class TestStudentWalk : public QObject
{
    Q_OBJECT

private slots:
    // Without options: "Далее" pressed again and again, nothing chosen. What numbers come up,
    // where "Результат" appears and where the walk gets stuck.
    void byNumbers_data()
    {
        QTest::addColumn<QStringList>("table");
        QTest::addColumn<QStringList>("seen"); // the number shown after start and each "Далее"
        QTest::addColumn<int>("lastFrom"); // the press from which "Результат" shows; -1 never
        QTest::addColumn<bool>("finished"); // the walk reaches a question flagged last

        QTest::newRow("three") << QStringList{"1:0", "2:0", "3:1"}
                               << QStringList{"1", "2", "3", "3"} << 2 << true;
        QTest::newRow("table order is not the walk's")
            << QStringList{"3:1", "1:0", "2:0"} << QStringList{"1", "2", "3", "3"} << 2 << true;
        // Only the first of two questions numbered 2 is asked.
        QTest::newRow("repeated number") << QStringList{"1:0", "2:0", "2:1", "3:1"}
                                         << QStringList{"1", "2", "3", "3"} << 2 << true;
        QTest::newRow("gap") << QStringList{"1:0", "2:0", "4:1"} << QStringList{"1", "2", "3", "3"}
                             << -1 << false;
        QTest::newRow("flag neither 0 nor 1")
            << QStringList{"1:0", "2:", "3:1"} << QStringList{"1", "2", "2", "2"} << -1 << false;
        // "Далее" first even on a last question; the press moves nowhere and swaps the buttons.
        QTest::newRow("one question") << QStringList{"1:1"} << QStringList{"1", "1"} << 1 << true;
        QTest::newRow("no table") << QStringList{} << QStringList{"1", "1"} << -1 << false;
    }
    void byNumbers()
    {
        QFETCH(QStringList, table);
        QFETCH(QStringList, seen);
        QFETCH(int, lastFrom);
        QFETCH(bool, finished);
        const QList<Question> test = questions(table);
        QCOMPARE(StudentWalk::sequence(test).finished, finished);
        StudentWalk walk(test, QString::number(table.size()));
        walk.start();
        QVERIFY(!walk.planned());
        QVERIFY(!walk.onLast());
        for (int press = 0; press < seen.size(); ++press) {
            if (press > 0) {
                walk.next();
            }
            QCOMPARE(walk.numberText(), seen[press]);
            QCOMPARE(walk.onLast(), lastFrom >= 0 && press >= lastFrom);
            QCOMPARE(walk.choiceText(), QStringLiteral("0"));
        }
    }

    // The count and the grade: only the last choice on a question counts, the last question is
    // counted by "Результат", and the percentage is of the header's count.
    void countsAndGrades()
    {
        StudentWalk walk(numbered(3), QStringLiteral("4"));
        walk.start();
        walk.choose(0); // right
        walk.choose(1); // then wrong: wrong
        walk.next();
        walk.choose(0);
        walk.next();
        QCOMPARE(walk.countText(), QStringLiteral("1"));
        walk.choose(0);
        walk.finish();
        QCOMPARE(walk.countText(), QStringLiteral("2"));
        QCOMPARE(walk.percent(), 50.0); // of the header's 4, not the 3 asked
        QCOMPARE(walk.message(), QStringLiteral("Вы ответили на оценку - 2"));
        QCOMPARE(walk.answers().size(), 3);
        QCOMPARE(walk.answers()[0].chosen, std::optional<int>(2));
        QVERIFY(!walk.answers()[0].correct);
        QVERIFY(walk.answers()[2].correct);

        // A header without a usable count is the window's error, not a grade.
        StudentWalk broken(numbered(1), QString());
        broken.start();
        broken.finish();
        QVERIFY_THROWS_EXCEPTION(EConvertError, broken.percent());
        StudentWalk zero(numbered(1), QStringLiteral("0"));
        zero.start();
        zero.finish();
        QVERIFY_THROWS_EXCEPTION(EZeroDivide, zero.percent());

        walk.reset();
        QCOMPARE(walk.numberText(), QStringLiteral("1"));
        QCOMPARE(walk.countText(), QStringLiteral("0"));
    }

    // Over 1 000 seeded attempts each planned question and each answer place comes up; a plan
    // never repeats a question, asks the drawn number, ends on "Результат" and, unshuffled,
    // keeps the numbers' order.
    void plannedOrders_data()
    {
        QTest::addColumn<bool>("shuffle");
        QTest::addColumn<int>("draw");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("asked");
        QTest::newRow("shuffled") << true << 0 << false << 10;
        QTest::newRow("drawn 4 of 10") << false << 4 << false << 4;
        QTest::newRow("drawn and shuffled") << true << 4 << true << 4;
        QTest::newRow("draw as large as the test") << false << 10 << true << 10;
        QTest::newRow("draw larger than the test") << true << 25 << false << 10;
    }
    void plannedOrders()
    {
        QFETCH(bool, shuffle);
        QFETCH(int, draw);
        QFETCH(bool, answers);
        QFETCH(int, asked);
        TestOptions::Options options;
        options.shuffleQuestions = shuffle;
        options.draw = draw;
        options.shuffleAnswers = answers;
        StudentWalk walk(numbered(10), QStringLiteral("10"), options);
        walk.setSeed(2027);
        int firstAt[10][10] = {}; // question x first place
        int answerAt[4][4] = {};  // answer x place
        bool reordered = false;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            walk.start();
            QVERIFY(walk.planned());
            QCOMPARE(walk.askedCount(), asked);
            std::set<int> numbers;
            int previous = 0;
            for (int place = 0; place < asked; ++place) {
                const int number = walk.numberText().toInt();
                QCOMPARE(walk.current()->id, walk.numberText());
                QVERIFY(numbers.insert(number).second);
                reordered = reordered || number < previous;
                if (!shuffle) {
                    QVERIFY(number > previous);
                }
                previous = number;
                ++firstAt[number - 1][place];
                for (int p = 0; p < 4; ++p) {
                    ++answerAt[walk.answerOrder()[std::size_t(p)]][p];
                }
                QCOMPARE(walk.position(), place + 1);
                QCOMPARE(walk.onLast(), place + 1 == asked);
                walk.next();
            }
            walk.finish();
            QCOMPARE(walk.answers().size(), asked);
            QCOMPARE(walk.denominatorText(),
                     draw > 0 ? QString::number(asked) : QStringLiteral("10"));
            walk.reset();
        }
        QCOMPARE(reordered, shuffle);
        for (int q = 0; q < 10; ++q) {
            int seen = 0;
            for (int place = 0; place < asked; ++place) {
                seen += firstAt[q][place];
                if (shuffle) {
                    QVERIFY2(firstAt[q][place] > 0,
                             qPrintable(
                                 QStringLiteral("question %1 place %2").arg(q + 1).arg(place + 1)));
                }
            }
            QVERIFY2(seen > 0, qPrintable(QStringLiteral("question %1 never asked").arg(q + 1)));
        }
        for (int a = 0; a < 4; ++a) {
            for (int p = 0; p < 4; ++p) {
                QCOMPARE(answerAt[a][p] > 0, answers || a == p);
            }
        }
    }

    // The random source is one, and a test can fix it.
    void seedFixesTheOrder()
    {
        TestOptions::Options options;
        options.shuffleQuestions = true;
        options.shuffleAnswers = true;
        const auto orderOf = [&](quint32 seed) {
            StudentWalk walk(numbered(8), QStringLiteral("8"), options);
            walk.setSeed(seed);
            walk.start();
            QStringList seen;
            for (int i = 0; i < 8; ++i) {
                seen.append(walk.numberText() + QLatin1Char('/')
                            + QString::number(rightPlace(walk)));
                walk.next();
            }
            return seen;
        };
        QCOMPARE(orderOf(5), orderOf(5));
        QVERIFY(orderOf(5) != orderOf(6));
    }

    // Answers left empty at the end stay at the end: a two-answer question shows its two on top.
    void shorterQuestionsKeepTheirEmptyPlaces()
    {
        QList<Question> test = numbered(1);
        test[0].answers[2].clear();
        test[0].answers[3].clear();
        TestOptions::Options options;
        options.shuffleAnswers = true;
        StudentWalk walk(test, QStringLiteral("1"), options);
        for (quint32 seed = 0; seed < 50; ++seed) {
            walk.setSeed(seed);
            walk.start();
            QCOMPARE(walk.answerOrder()[2], 2);
            QCOMPARE(walk.answerOrder()[3], 3);
        }
    }

    // Chosen by its place on screen, noted by its number in the test, judged by its own flag.
    void journalNumbersFollowTheTest()
    {
        TestOptions::Options options;
        options.shuffleQuestions = true;
        options.shuffleAnswers = true;
        StudentWalk walk(numbered(5), QStringLiteral("5"), options);
        walk.setSeed(11);
        walk.start();
        for (int i = 0; i < 5; ++i) {
            const int place = i % 2 == 0 ? rightPlace(walk) : (rightPlace(walk) + 1) % 4;
            walk.choose(place);
            i + 1 < 5 ? walk.next() : walk.finish();
        }
        QCOMPARE(walk.countText(), QStringLiteral("3"));
        for (int i = 0; i < 5; ++i) {
            const Attempts::Answer &a = walk.answers()[i];
            QVERIFY(a.chosen);
            QCOMPARE(a.correct, *a.chosen == 1);
            QCOMPARE(a.chosenText, QStringLiteral("%1.%2").arg(a.number).arg(*a.chosen));
            QCOMPARE(a.question, QStringLiteral("Вопрос %1").arg(a.number));
        }
    }

    // The limit counts down on the test's clock; ending on it notes the questions not reached.
    void timeLimit_data()
    {
        QTest::addColumn<bool>("planned");
        QTest::newRow("by numbers") << false;
        QTest::newRow("drawn") << true;
    }
    void timeLimit()
    {
        QFETCH(bool, planned);
        TestOptions::Options options;
        options.minutes = 10;
        options.draw = planned ? 4 : 0;
        qint64 now = 5000;
        StudentWalk walk(numbered(6), QStringLiteral("6"), options);
        walk.setClock([&now] { return now; });
        QCOMPARE(walk.secondsLeft(), std::nullopt); // not before the start
        walk.start();
        QCOMPARE(walk.secondsLeft(), std::optional<int>(600));
        now += 540'000;
        QCOMPARE(walk.secondsLeft(), std::optional<int>(60));
        walk.choose(rightPlace(walk));
        walk.next();
        walk.choose(rightPlace(walk)); // chosen, "Далее" not pressed: counted, as by "Результат"
        now += 61'000;
        QCOMPARE(walk.secondsLeft(), std::optional<int>(0));
        walk.finish(true);
        QVERIFY(walk.timedOut());
        QCOMPARE(walk.countText(), QStringLiteral("2"));
        const int asked = planned ? 4 : 6;
        QCOMPARE(walk.answers().size(), asked);
        for (int i = 2; i < asked; ++i) {
            QVERIFY(!walk.answers()[i].chosen);
            QVERIFY(!walk.answers()[i].correct);
        }
        QCOMPARE(walk.percent(), 200.0 / asked);
    }

    // The editor's list and the checker take the same order the walk asks in.
    void numberOrder()
    {
        const QList<Question> test = questions({"3:1", "", "1:0", "x:0", "2:0", "1:0"});
        QCOMPARE(StudentWalk::numberOrder(test), (QList<int>{2, 5, 4, 0, 1, 3}));
        QCOMPARE(StudentWalk::sequence(test).asked, (QList<int>{2, 4, 0}));
    }
};

QTEST_GUILESS_MAIN(TestStudentWalk)
#include "tst_studentwalk.moc"
