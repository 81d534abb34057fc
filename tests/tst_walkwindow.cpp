// The test's options in the student's window, sat with real clicks and keys: the teacher's own
// grade scale, a draw from the test, shuffled questions and answers, the counter, a time limit
// that ends the attempt by itself, the review after the grade; each attempt's journal file
// checked against the test. The specified controls keep their places with every option on.

#include "quizfixtures.h"
#include "testwindowdriver.h"
#include "windowtest.h"

#include "formcontrols.h"
#include "forms/studentdialog.h"
#include "forms/tform1.h"
#include "quiz/attempt.h"
#include "quiz/testoptions.h"

#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>

namespace {

const QString Topic = QStringLiteral("Дроби");

void writeTestIn(const QString &folder, int questions, const QByteArray &options)
{
    SampleTest{.topic = Topic, .questions = questions}.writeTo(folder);
    putFile(folder + QLatin1Char('/') + TestOptions::FileName, options);
}

QByteArray withJournal(TestOptions::Options options)
{
    options.journal = true;
    return TestOptions::serialize(options);
}

QList<QJsonObject> attemptsIn(const QString &folder)
{
    QList<QJsonObject> attempts;
    const QDir dir(folder + QStringLiteral("/results"));
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
        attempts.append(QJsonDocument::fromJson(fileBytes(dir.filePath(name))).object());
    }
    return attempts;
}

StudentDialog *dialogOf(TForm1 &form)
{
    for (StudentDialog *dialog : form.findChildren<StudentDialog *>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

void start(TForm1 &form, const QString &name = QStringLiteral("Орлова Аня"))
{
    QTest::mouseClick(StudentControls(&form).Button4, Qt::LeftButton);
    if (StudentDialog *dialog = dialogOf(form)) {
        typeText(dialog->nameEdit(), name);
        QTest::keyClick(dialog->nameEdit(), Qt::Key_Tab);
        typeText(dialog->classEdit(), QStringLiteral("8А"));
        QTest::keyClick(dialog->classEdit(), Qt::Key_Return);
    }
}

// The place (0..3) where the answer "Ответ `answer` на вопрос N" stands on screen.
int placeOf(TForm1 &form, int answer)
{
    const StudentControls ui(&form);
    const TDBMemo *memos[] = {ui.DBMemo2, ui.DBMemo3, ui.DBMemo4, ui.DBMemo5};
    for (int place = 0; place < 4; ++place) {
        if (memos[place]->Text().startsWith(QStringLiteral("Ответ %1 ").arg(answer))) {
            return place;
        }
    }
    return -1;
}

// The number of the question on screen, from its text ("Вопрос номер N?").
int shownNumber(TForm1 &form)
{
    const QString text = StudentControls(&form).DBMemo1->Text();
    return text.mid(13).chopped(1).toInt();
}

QLabel *label(TForm1 &form, const char *name)
{
    return form.findChild<QLabel *>(QLatin1String(name));
}

} // namespace

class TestWalkWindow : public WindowTest
{
    Q_OBJECT

public:
    TestWalkWindow()
        : WindowTest({.answersRequired = false})
    {}

private slots:
    // 2 of 3 is 67 %: a 2 on the usual scale, a 5 on this teacher's.
    void ownScale()
    {
        WorkDir dir;
        TestOptions::Options options;
        options.grades = {60, 40, 20};
        writeTestIn(dir.path(), 3, withJournal(options));
        TForm1 form;
        form.show();
        start(form);
        answer(form, 0);
        answer(form, 1);
        answer(form, 0);
        QCOMPARE(StudentControls(&form).Panel4->caption(),
                 QStringLiteral("Вы ответили на оценку - 5"));
        QVERIFY(form.waitForAttempts(5000)); // written off the window's thread
        const QList<QJsonObject> attempts = attemptsIn(dir.path());
        QCOMPARE(attempts.size(), 1);
        QCOMPARE(attempts[0].value("grade").toInt(), 5);
        QCOMPARE(attempts[0].value("correct").toInt(), 2);
        QCOMPARE(attempts[0].value("total").toInt(), 3);
        const QJsonObject grades = attempts[0]["options"]["grades"].toObject();
        QCOMPARE(grades.value("five").toInt(), 60);
        QVERIFY(!attempts[0].contains("timed_out"));
    }

    // Four of ten drawn, in the numbers' order, graded against four; the counter says so.
    void drawFourOfTen()
    {
        WorkDir dir;
        TestOptions::Options options;
        options.draw = 4;
        options.counter = true;
        writeTestIn(dir.path(), 10, withJournal(options));
        TForm1 form;
        form.walk().setSeed(4);
        form.show();
        start(form);
        QList<int> asked;
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(label(form, "questionCounter")->text(),
                     QStringLiteral("Вопрос %1 из 4").arg(i + 1));
            QVERIFY(label(form, "questionCounter")->isVisible());
            asked.append(shownNumber(form));
            QCOMPARE(form.walk().numberText(), QString::number(asked.last()));
            // "Результат" on the fourth, whatever its number.
            QCOMPARE(visible(StudentControls(&form).Button2), i == 3);
            QCOMPARE(visible(StudentControls(&form).Button1), i != 3);
            answer(form, i == 0 ? 1 : 0);
        }
        QVERIFY(std::is_sorted(asked.begin(), asked.end()));
        QCOMPARE(QSet<int>(asked.begin(), asked.end()).size(), 4);
        // 3 of 4 is 75 %: a 3 (of the header's 10 it would be a 2).
        QCOMPARE(StudentControls(&form).Panel4->caption(),
                 QStringLiteral("Вы ответили на оценку - 3"));
        QVERIFY(!label(form, "questionCounter")->isVisible());
        QVERIFY(form.waitForAttempts(5000)); // written off the window's thread
        const QJsonObject attempt = attemptsIn(dir.path()).value(0);
        QCOMPARE(attempt.value("total").toInt(), 4);
        QCOMPARE(attempt.value("grade").toInt(), 3);
        const QJsonArray answers = attempt.value("answers").toArray();
        QCOMPARE(answers.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(answers[i]["number"].toInt(), asked[i]);
        }
    }

    // Shuffled questions and answers over two attempts: the student clicks where the answer
    // stands; the journal notes the test's numbers and texts, right where the answer is right.
    void shuffledOverTwoAttempts()
    {
        WorkDir dir;
        TestOptions::Options options;
        options.shuffleQuestions = true;
        options.shuffleAnswers = true;
        writeTestIn(dir.path(), 5, withJournal(options));
        TForm1 form;
        form.walk().setSeed(99);
        form.show();
        QList<QList<int>> orders;
        QList<QList<int>> places;
        for (int attempt = 0; attempt < 2; ++attempt) {
            start(form);
            QList<int> order;
            QList<int> place;
            for (int i = 0; i < 5; ++i) {
                order.append(shownNumber(form));
                // Right (answer 1) on even questions, answer 3 on odd ones.
                const int chosen = order.last() % 2 == 0 ? 1 : 3;
                place.append(placeOf(form, chosen));
                QVERIFY(place.last() >= 0);
                answer(form, place.last());
            }
            orders.append(order);
            places.append(place);
            QVERIFY(visible(StudentControls(&form).Panel4));
            QTest::mouseClick(StudentControls(&form).Button5, Qt::LeftButton);
        }
        QVERIFY(orders[0] != orders[1] || places[0] != places[1]);
        QVERIFY(form.waitForAttempts(5000)); // written off the window's thread
        QList<QJsonObject> attempts = attemptsIn(dir.path());
        QCOMPARE(attempts.size(), 2);
        // Files are named by time; put them back in the order sat.
        if (attempts[0]["answers"][0]["number"].toInt() != orders[0][0]) {
            std::swap(attempts[0], attempts[1]);
        }
        for (int a = 0; a < 2; ++a) {
            const QJsonArray answers = attempts[a].value("answers").toArray();
            QCOMPARE(answers.size(), 5);
            int right = 0;
            for (int i = 0; i < 5; ++i) {
                const int number = answers[i]["number"].toInt();
                const int chosen = answers[i]["chosen"].toInt();
                QCOMPARE(number, orders[a][i]);
                QCOMPARE(chosen, number % 2 == 0 ? 1 : 3);
                QCOMPARE(answers[i]["question"].toString(),
                         QStringLiteral("Вопрос номер %1?").arg(number));
                QCOMPARE(answers[i]["chosen_text"].toString(),
                         QStringLiteral("Ответ %1 на вопрос %2").arg(chosen).arg(number));
                QCOMPARE(answers[i]["correct"].toBool(), chosen == 1);
                right += chosen == 1;
            }
            QCOMPARE(attempts[a].value("correct").toInt(), right);
        }
    }

    // A one-minute limit on the window's clock: told once, readable at F2, and at zero the
    // attempt ends as "Результат" would, the questions not reached counted wrong.
    void oneMinuteLimit()
    {
        WorkDir dir;
        TestOptions::Options options;
        options.minutes = 1;
        writeTestIn(dir.path(), 4, withJournal(options));
        TForm1 form;
        qint64 now = 0;
        form.walk().setClock([&now] { return now; });
        form.show();
        QVERIFY(showActive(&form));
        QSignalSpy told(&form, &TForm1::lastMinute);
        start(form);
        auto *timer = form.findChild<QTimer *>(QStringLiteral("timeLimit"));
        QVERIFY(timer && timer->isActive());
        QLabel *time = label(form, "timeLeft");
        QVERIFY(time->isVisible());
        QCOMPARE(time->text(), QStringLiteral("Осталось 1:00"));
        answer(form, 0); // right
        now += 20'000;
        QMetaObject::invokeMethod(timer, "timeout");
        QCOMPARE(time->text(), QStringLiteral("Осталось 0:40"));
        QTest::keyClick(&form, Qt::Key_F2);
        QCOMPARE(QApplication::focusWidget(), time);
        QVERIFY(time->accessibleName().contains(QStringLiteral("0 мин 40 с")));
        QTest::mouseClick(StudentControls(&form).RadioButton1,
                          Qt::LeftButton); // chosen, not yet sent on
        now += 40'000;
        QMetaObject::invokeMethod(timer, "timeout");
        QCOMPARE(told.size(), 1);
        QCOMPARE(time->accessibleDescription(), QStringLiteral("Осталась одна минута"));
        QVERIFY(!timer->isActive());
        QVERIFY(visible(StudentControls(&form).Panel4));
        QVERIFY(!visible(StudentControls(&form).Panel3));
        QVERIFY(!visible(StudentControls(&form).Button1));
        QVERIFY(!time->isVisible());
        // 2 of 4: the chosen answer counts, the two not reached are wrong.
        QCOMPARE(StudentControls(&form).Panel4->caption(),
                 QStringLiteral("Вы ответили на оценку - 2"));
        QCOMPARE(form.walk().countText(), QStringLiteral("2"));
        QVERIFY(form.waitForAttempts(5000)); // written off the window's thread
        const QJsonObject attempt = attemptsIn(dir.path()).value(0);
        QCOMPARE(attempt.value("timed_out").toBool(), true);
        QCOMPARE(attempt.value("correct").toInt(), 2);
        const QJsonArray answers = attempt.value("answers").toArray();
        QCOMPARE(answers.size(), 4);
        QCOMPARE(answers[1]["chosen"].toInt(), 1);
        QVERIFY(answers[2]["chosen"].isNull());
        QVERIFY(answers[3]["chosen"].isNull());
        QCOMPARE(attempt["options"]["time"]["minutes"].toInt(), 1);
    }

    // After the grade, each question with the student's answer and the right one.
    void reviewAfterTheGrade()
    {
        WorkDir dir;
        TestOptions::Options options;
        options.review = true;
        writeTestIn(dir.path(), 2, withJournal(options));
        TForm1 form;
        form.show();
        auto *review = form.findChild<QPushButton *>(QStringLiteral("reviewButton"));
        QVERIFY(review && !review->isVisible());
        start(form);
        answer(form, 0);
        answer(form, 2);
        QVERIFY(review->isVisible());
        QTest::mouseClick(review, Qt::LeftButton);
        auto *dialog = form.findChild<QDialog *>(QStringLiteral("review"));
        QVERIFY(dialog && dialog->isVisible());
        const QString text = dialog->findChild<QTextBrowser *>()->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Вопрос номер 2?"))
                     && text.contains(QStringLiteral("Ваш ответ: Ответ 3 на вопрос 2 — неверно"))
                     && text.contains(QStringLiteral("Правильный ответ: Ответ 1 на вопрос 2"))
                     && text.contains(QStringLiteral("Ваш ответ: Ответ 1 на вопрос 1 — верно")),
                 qPrintable(text));
        dialog->reject();
        QVERIFY(form.waitForAttempts(5000)); // written off the window's thread
        QCOMPARE(attemptsIn(dir.path()).value(0).value("correct").toInt(), 1);
        // The retake leaves it behind.
        QTest::mouseClick(StudentControls(&form).Button5, Qt::LeftButton);
        QVERIFY(!review->isVisible());
    }

    // With every option on, the window's own controls keep their places and sizes; without a
    // counter or a limit nothing new shows.
    void specifiedControlsStay()
    {
        QHash<QString, QRect> places;
        {
            WorkDir dir;
            SampleTest{.questions = 3}.writeTo(dir.path());
            TForm1 plain;
            plain.show();
            QTest::mouseClick(StudentControls(&plain).Button4, Qt::LeftButton);
            for (QWidget *w : plain.findChildren<QWidget *>()) {
                // The form's own controls; Qt's inner parts follow their contents.
                if (!w->objectName().isEmpty()
                    && !w->objectName().startsWith(QLatin1String("qt_"))) {
                    places.insert(w->objectName(), w->geometry());
                }
            }
            QVERIFY(!label(plain, "questionCounter")->isVisible());
            QVERIFY(!label(plain, "timeLeft")->isVisible());
        }
        WorkDir dir;
        TestOptions::Options options;
        options.counter = true;
        options.minutes = 5;
        options.shuffleAnswers = true;
        options.review = true;
        writeTestIn(dir.path(), 3, TestOptions::serialize(options));
        TForm1 form;
        form.show();
        QTest::mouseClick(StudentControls(&form).Button4, Qt::LeftButton);
        int compared = 0;
        for (QWidget *w : form.findChildren<QWidget *>()) {
            if (places.contains(w->objectName())) {
                QCOMPARE(w->geometry(), places.value(w->objectName()));
                ++compared;
            }
        }
        QVERIFY(compared > 40);
        QVERIFY(label(form, "questionCounter")->isVisible());
        QVERIFY(label(form, "timeLeft")->isVisible());
        QCOMPARE(label(form, "questionCounter")->text(), QStringLiteral("Вопрос 1 из 3"));
    }
};

QTEST_MAIN(TestWalkWindow)
#include "tst_walkwindow.moc"
