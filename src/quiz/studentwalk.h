#pragma once
// The student's walk through a test, without widgets: which question is on screen and in which
// order its answers stand, the choice made on it, the count of correct answers, where "Далее"
// goes, and the grade. The test window shows it; the checker, the editor's list, the preview and
// the journal ask it rather than working the order out again.
//
// Without options the walk is the numbers' own: question 1, then the next number while the
// question's last flag is "0"; "Далее" on any other flag moves nowhere. Shuffling or drawing
// plans the questions that walk would ask (up to the one flagged last) anew for each attempt.

#include "quiz/attempt.h"
#include "quiz/testoptions.h"
#include "quiz/testtables.h"

#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class StudentWalk
{
public:
    using Question = TestTables::Question;
    static constexpr int Places = 4;

    // Question indexes (0-based, table order) in the order of the numbers: by number, equal
    // numbers in table order, questions without a number after them in table order.
    static QList<int> numberOrder(const QList<Question> &questions);

    // The questions the walk without options asks, as indexes in the order asked, and whether it
    // reaches one flagged last (it stops on a missing number or a flag neither "0" nor "1").
    struct Sequence
    {
        QList<int> asked;
        bool finished = false;
    };
    static Sequence sequence(const QList<Question> &questions);

    StudentWalk();
    // `questions` in table order; `declaredCount` the header's count as text.
    StudentWalk(QList<Question> questions,
                const QString &declaredCount,
                const TestOptions::Options &options = {});

    // The one random source of the walk's orders: fixed by a test, else from the system.
    void setSeed(quint32 seed);
    // Milliseconds of a steady clock, for the time limit; a test gives its own.
    void setClock(std::function<qint64()> clock);

    const TestOptions::Options &options() const { return m_options; }
    const QList<Question> &questions() const { return m_questions; }

    // "Начать тестирование": a new attempt, its order planned where the options ask.
    void start();
    // The answer shown at `place` (0..3) chosen; its flag decides the choice.
    void choose(int place);
    // "Далее".
    void next();
    // "Результат": the choice on the question on screen counted. With `timedOut` the questions
    // not reached are noted unanswered; they count as wrong.
    void finish(bool timedOut = false);
    // The result: count × 100 / the questions asked (the drawn number, else the declared one).
    // EConvertError or EZeroDivide, as the percentage can't be had.
    double percent() const;
    int grade() const;
    QString message() const;
    // "Пройти тест повторно": question 1 again, nothing chosen, nothing counted.
    void reset();

    // The state the window keeps in its hidden edits: number, choice flag, count.
    QString numberText() const { return m_number; }
    QString choiceText() const { return m_choice; }
    QString countText() const { return m_count; }

    // The question on screen, none where its number has no question.
    const Question *current() const;
    // "Результат" stands for "Далее".
    bool onLast() const { return m_onLast; }
    // The answer (0-based in the test) shown at each place.
    std::array<int, Places> answerOrder() const { return m_answerOrder; }
    // The place chosen on the question on screen; none before a choice.
    std::optional<int> chosenPlace() const { return m_chosenPlace; }
    // The order is planned (shuffled or drawn), not the numbers'.
    bool planned() const { return m_planned; }
    // "Вопрос N из M": the place of the question on screen among those asked, and how many.
    int position() const { return m_position + 1; }
    int askedCount() const;
    // The count the grade is reckoned against, as text (the declared count, or the drawn one).
    QString denominatorText() const;

    // The time limit: seconds left (never below 0); none without a limit or before the start.
    std::optional<int> secondsLeft() const;
    bool timedOut() const { return m_timedOut; }

    // Every question left so far, in the order asked: its number in the test, the answer chosen
    // by its number in the test, whether it was right.
    const QList<Attempts::Answer> &answers() const { return m_answers; }

private:
    QString flagOf(const Question *question, int answer) const;
    void show(int index); // the question at `index` on screen, its answers placed
    void note();          // the question on screen left: its answer kept
    int indexOf(const QString &number) const;

    QList<Question> m_questions;
    QHash<int, int> m_first; // number -> its first question, as the view's filter finds it
    Sequence m_sequence;     // what the walk by numbers asks
    QString m_declared;
    TestOptions::Options m_options;
    QRandomGenerator m_random;
    std::function<qint64()> m_clock;

    bool m_planned = false;
    QList<int> m_plan; // indexes in the order asked, when planned
    int m_position = 0;
    int m_index = -1; // the question on screen; -1 for none
    QString m_number = QStringLiteral("1");
    QString m_choice = QStringLiteral("0");
    QString m_count = QStringLiteral("0");
    std::optional<int> m_chosenPlace;
    bool m_onLast = false;
    std::array<int, Places> m_answerOrder{0, 1, 2, 3};
    std::optional<qint64> m_startedAt;
    bool m_timedOut = false;
    QList<Attempts::Answer> m_answers;
};
