// The grade bands, the percentage with its zero-division errors and the error handler's full-stop
// rule.

#include "quiz/grading.h"
#include "tables/exception.h"
#include "widgets/application.h"

#include <QTest>

// QtTest runs a slot that has a _data partner once per row, and QFETCH finds the value by column
// name, so the name and type must match those given to addColumn. No window is needed: the checks
// call static functions of Grading and TApplication.
class TestGrading : public QObject
{
    Q_OBJECT

private slots:
    void grade_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("grade");
        QTest::newRow("0") << 0.0 << 2;
        QTest::newRow("negative") << -50.0 << 2;
        QTest::newRow("70") << 70.0 << 2;
        // The usual scale has 71, 81 and 91 as the least percentages for 3, 4 and 5, so a fraction
        // between two whole bands falls to the lower one: 70.5 is under 71 and gives 2.
        QTest::newRow("70.5 gap") << 70.5 << 2;
        QTest::newRow("71") << 71.0 << 3;
        QTest::newRow("80") << 80.0 << 3;
        QTest::newRow("80.5 gap") << 80.5 << 3;
        QTest::newRow("81") << 81.0 << 4;
        QTest::newRow("90") << 90.0 << 4;
        // 1000.0 / 11 is about 90.91, still under 91, so 10 right answers of 11 earn a 4.
        QTest::newRow("90.9 gap (10 of 11)") << 1000.0 / 11 << 4;
        QTest::newRow("91") << 91.0 << 5;
        QTest::newRow("100") << 100.0 << 5;
        QTest::newRow("above 100") << 150.0 << 5;
    }
    void grade()
    {
        QFETCH(double, percent);
        QFETCH(int, grade);
        QCOMPARE(Grading::grade(percent), grade);
        QCOMPARE(Grading::message(percent), QStringLiteral("Вы ответили на оценку - %1").arg(grade));
    }

    // A teacher's own scale: each bound is the least percentage of its grade.
    void ownScale_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("grade");
        QTest::newRow("85") << 85.0 << 5;
        QTest::newRow("84.9") << 84.9 << 4;
        QTest::newRow("70") << 70.0 << 4;
        QTest::newRow("69.9") << 69.9 << 3;
        QTest::newRow("50") << 50.0 << 3;
        QTest::newRow("49") << 49.0 << 2;
    }
    void ownScale()
    {
        QFETCH(double, percent);
        QFETCH(int, grade);
        // The bounds go from the best grade down: 85 for a 5, 70 for a 4, 50 for a 3. Below 50 the
        // grade is 2.
        const Grading::Scale scale{85, 70, 50};
        QCOMPARE(Grading::grade(percent, scale), grade);
        QCOMPARE(Grading::message(percent, scale),
                 QStringLiteral("Вы ответили на оценку - %1").arg(grade));
    }

    // The fewest right answers for a grade, where the scale's bounds fall between two counts.
    void fewestFor_data()
    {
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("five");
        QTest::addColumn<int>("four");
        QTest::addColumn<int>("three");
        // One answer fewer just misses each bound: 9 of 10 is 90, under 91; 8 is 80, under 81; 7
        // is 70, under 71.
        QTest::newRow("usual, 10") << 10 << 10 << 9 << 8;
        // 4 of 5 is 80 percent, short of 81, so a 4 needs all five answers, the same as a 5.
        QTest::newRow("usual, 5: no 4") << 5 << 5 << 5 << 4;
        QTest::newRow("usual, 100") << 100 << 91 << 81 << 71;
        QTest::newRow("usual, 1") << 1 << 1 << 1 << 1;
    }
    void fewestFor()
    {
        QFETCH(int, questions);
        QFETCH(int, five);
        QFETCH(int, four);
        QFETCH(int, three);
        QCOMPARE(Grading::fewestFor(5, questions), five);
        QCOMPARE(Grading::fewestFor(4, questions), four);
        QCOMPARE(Grading::fewestFor(3, questions), three);
        // A bound of 0 is met with no right answer at all, while a bound of 100 takes every
        // question.
        QCOMPARE(Grading::fewestFor(5, questions, {0, 0, 0}), 0);
        QCOMPARE(Grading::fewestFor(5, questions, {100, 0, 0}), questions);
    }

    void percent_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("questions");
        QTest::addColumn<double>("percent");
        QTest::newRow("9 of 10") << 9 << 10 << 90.0;
        QTest::newRow("17 of 20") << 17 << 20 << 85.0;
        QTest::newRow("91 of 100") << 91 << 100 << 91.0;
        // The percentage isn't clamped: 12 of 10 gives 120, and the next row's 5 of -10 gives -50.
        QTest::newRow("more than declared") << 12 << 10 << 120.0;
        QTest::newRow("negative declared") << 5 << -10 << -50.0;
        QTest::newRow("10 of 11") << 10 << 11 << 1000.0 / 11;
    }
    void percent()
    {
        QFETCH(int, count);
        QFETCH(int, questions);
        QFETCH(double, percent);
        QCOMPARE(Grading::percent(count, questions), percent);
    }

    void zeroQuestionsIsAnError_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("0 / 0") << 0;
        QTest::newRow("5 / 0") << 5;
    }
    void zeroQuestionsIsAnError()
    {
        QFETCH(int, count);
        // The divisor is checked for both rows: plain floating-point division would give NaN for 0
        // / 0 and infinity for 5 / 0 instead of an exception.
        QVERIFY_THROWS_EXCEPTION(EZeroDivide, Grading::percent(count, 0));
    }

    void fullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Файл не найден"
                                << "Файл не найден.";
        QTest::newRow("full stop") << "Готово."
                                   << "Готово.";
        QTest::newRow("exclamation") << "Ошибка!"
                                     << "Ошибка!";
        QTest::newRow("closing quote") << "Файл \"a\""
                                       << "Файл \"a\"";
        // The rows fit a comparison of the last character's code with that of the full stop (46):
        // '!' is 33 and the quote 34, so nothing is added, but '/' is 47 and gets a stop.
        QTest::newRow("slash") << "путь/"
                               << "путь/.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStop()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(TApplication::withFullStop(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestGrading)
#include "tst_grading.moc"
