/*
 * Carries one attempt from question to question as a small state machine over indexes into the
 * question list. The constructor works out which index each number stands for and which questions
 * a walk by numbers would ask; start() keeps that walk or builds a plan out of it. choose() only
 * remembers a choice, and next() and finish() turn it into the count and a kept answer. The
 * percentage, grade and message are reckoned on request from the count's text and the
 * denominator's text, so they describe the whole attempt only after finish().
 */
#include "studentwalk.h"

#include "quiz/grading.h"
#include "tables/numbers.h"

#include <QHash>

#include <algorithm>
#include <chrono>
#include <numeric>

namespace {

const QString One = QStringLiteral("1");
const QString Zero = QStringLiteral("0");

// The first question (table order) of each number, as the question view's filter finds it.
QHash<int, int> firstOfEachNumber(const QList<TestTables::Question> &questions)
{
    QHash<int, int> first;
    first.reserve(questions.size());
    // From the end, so the earliest of each number is the one kept.
    for (int i = int(questions.size()) - 1; i >= 0; --i) {
        if (const auto number = TestTables::questionNumber(questions[i].id)) {
            first.insert(*number, i);
        }
    }
    return first;
}

qint64 steadyMilliseconds()
{
    // A steady clock does not jump when the system time is changed, so the time limit can't be
    // stretched that way. Its zero point is arbitrary: only the difference of two readings means
    // anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString plainLines(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

QList<int> StudentWalk::numberOrder(const QList<Question> &questions)
{
    QList<int> order(questions.size());
    // Each number is parsed once here, not again in every comparison of the sort.
    std::vector<std::optional<int>> numbers;
    numbers.reserve(std::size_t(questions.size()));
    for (int i = 0; i < questions.size(); ++i) {
        order[i] = i;
        numbers.push_back(TestTables::questionNumber(questions[i].id));
    }
    // Two questions without numbers compare as equal in both directions, and the stable sort then
    // keeps their table order. Ids 3, none, 1, 3 give the indexes 2, 0, 3, 1.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto &na = numbers[std::size_t(a)];
        const auto &nb = numbers[std::size_t(b)];
        if (na && nb) {
            return *na < *nb;
        }
        return na.has_value() && !nb.has_value();
    });
    return order;
}

StudentWalk::Sequence StudentWalk::sequence(const QList<Question> &questions)
{
    const QHash<int, int> first = firstOfEachNumber(questions);
    Sequence sequence;
    // The number grows at each step and a missing one ends the loop, so it terminates whatever the
    // table holds. Numbers 1, 2, 4 with flags "0" give two questions asked and `finished` false.
    for (int number = 1; first.contains(number); ++number) {
        const int index = first.value(number);
        // Added before its flag is looked at: the student sees this question even if the walk
        // stops on it.
        sequence.asked.append(index);
        const QString &flag = questions[index].last;
        if (flag == One) {
            sequence.finished = true;
            break;
        }
        if (flag != Zero) {
            break;
        }
    }
    return sequence;
}

StudentWalk::StudentWalk()
    : StudentWalk({}, QString())
{}

// The later initializers read m_questions, not the moved-from parameter; this relies on
// m_questions being declared before m_first and m_sequence in the class.
StudentWalk::StudentWalk(QList<Question> questions,
                         const QString &declaredCount,
                         const TestOptions::Options &options)
    : m_questions(std::move(questions))
    , m_first(firstOfEachNumber(m_questions))
    , m_sequence(sequence(m_questions))
    , m_declared(declaredCount)
    , m_options(options)
    , m_random(QRandomGenerator::system()->generate())
    , m_clock(steadyMilliseconds)
{
    // m_number is "1" from its initializer. This has to wait for the body, because show() reads
    // the options and may draw from m_random.
    show(indexOf(m_number));
}

void StudentWalk::setSeed(quint32 seed)
{
    // The constructor may already have shuffled question 1's answers from the system's seed; the
    // given seed governs the orders made from here on.
    m_random.seed(seed);
}

void StudentWalk::setClock(std::function<qint64()> clock)
{
    // To be set before start(): the start time is a reading of this clock, and secondsLeft()
    // subtracts it from a later reading.
    m_clock = std::move(clock);
}

int StudentWalk::indexOf(const QString &number) const
{
    bool ok = false;
    const int wanted = number.toInt(&ok);
    if (!ok) {
        return -1;
    }
    // -1 stands both for text that is no number and for a number no question has; show() takes it
    // as no question on screen.
    return m_first.value(wanted, -1);
}

const StudentWalk::Question *StudentWalk::current() const
{
    return m_index >= 0 ? &m_questions[m_index] : nullptr;
}

QString StudentWalk::flagOf(const Question *question, int answer) const
{
    // value() gives an empty string past the end of the list, so a missing flag is neither "1" nor
    // "0" and its answer counts as wrong.
    return question ? question->flags.value(answer) : QString();
}

void StudentWalk::show(int index)
{
    m_index = index;
    // The plain order is restored first, so nothing of the previous question's shuffle remains
    // when this one is not shuffled.
    m_answerOrder = {0, 1, 2, 3};
    if (index < 0 || !m_options.shuffleAnswers) {
        return;
    }
    // Answers left empty at the end make a question with fewer answers: they stay at the end.
    int filled = 0;
    // Finds the place after the last filled answer. Answers "a", "", "c", "" give 3: the first
    // three are shuffled, the empty second among them, and the fourth stays.
    for (int a = 0; a < Places; ++a) {
        if (!m_questions[index].answers.value(a).trimmed().isEmpty()) {
            filled = a + 1;
        }
    }
    std::shuffle(m_answerOrder.begin(), m_answerOrder.begin() + filled, m_random);
}

void StudentWalk::start()
{
    // The previous attempt's answers live until here; reset() leaves them readable. The count is
    // the other way round: reset() clears it and start() does not, so a repeated attempt needs
    // reset() first.
    m_answers.clear();
    m_timedOut = false;
    m_startedAt = m_clock();
    m_position = 0;
    m_choice = Zero;
    m_chosenPlace.reset();
    m_planned = false;
    m_plan.clear();
    const Sequence &asked = m_sequence;
    // A walk that never reaches its last question is left as it is: the checker reports it.
    if (m_options.ordersQuestions() && asked.finished) {
        QList<int> plan = asked.asked;
        if (m_options.draw > 0 && m_options.draw < plan.size()) {
            // A partial shuffle of the places picks the drawn ones; without shuffling they keep
            // the numbers' order.
            QList<int> places(plan.size());
            std::iota(places.begin(), places.end(), 0);
            for (int i = 0; i < m_options.draw; ++i) {
                // Each step picks among the places not yet taken, so none is drawn twice. Drawing
                // 2 of 5, the first pick is from places 0 to 4 and the second from 1 to 4.
                const int j = i + int(m_random.bounded(quint32(places.size() - i)));
                std::swap(places[i], places[j]);
            }
            places.resize(m_options.draw);
            if (!m_options.shuffleQuestions) {
                std::sort(places.begin(), places.end());
            }
            for (int i = 0; i < places.size(); ++i) {
                // The list of places becomes the list of question indexes in place; each place is
                // read once, before it is overwritten.
                places[i] = asked.asked[places[i]];
            }
            plan = places;
        } else if (m_options.shuffleQuestions) {
            std::shuffle(plan.begin(), plan.end(), m_random);
        }
        m_planned = true;
        m_plan = plan;
        // The plan can't be empty: a finished sequence holds at least the question flagged last,
        // and a draw takes at least one.
        show(plan.first());
        m_number = m_questions[plan.first()].id;
        m_onLast = plan.size() == 1;
        return;
    }
    // The walk by numbers starts where the window stands: question 1.
    show(indexOf(m_number));
}

void StudentWalk::choose(int place)
{
    if (place < 0 || place >= Places) {
        return;
    }
    // Choosing again replaces the earlier choice; nothing is counted until next() or finish().
    m_chosenPlace = place;
    // The place on screen is translated to the answer's own index before its flag is read. With
    // the order {2, 0, 3, 1}, place 0 takes the flag of answer 2.
    m_choice = flagOf(current(), m_answerOrder[std::size_t(place)]) == One ? One : Zero;
}

void StudentWalk::note()
{
    // Must run before show() moves on: it reads the question on screen, its answer order and the
    // choice.
    Attempts::Answer answer;
    const Question *question = current();
    answer.number = question ? TestTables::questionNumber(question->id).value_or(0)
                             : m_number.toInt();
    if (question) {
        answer.question = plainLines(question->text);
    }
    if (m_chosenPlace) {
        const int chosen = m_answerOrder[std::size_t(*m_chosenPlace)];
        // Kept counting from 1 in the test's own order, so a shuffle doesn't change what is
        // recorded.
        answer.chosen = chosen + 1;
        answer.chosenText = question ? plainLines(question->answers.value(chosen)) : QString();
    }
    answer.correct = m_choice == One;
    m_answers.append(answer);
}

void StudentWalk::next()
{
    if (m_planned) {
        // On the last planned question nothing is noted or counted here; that is left to finish().
        if (m_position + 1 < m_plan.size()) {
            note();
            if (m_choice == One) {
                m_count = Numbers::incremented(m_count);
            }
            ++m_position;
            const int index = m_plan[m_position];
            show(index);
            m_number = m_questions[index].id;
            m_onLast = m_position + 1 == m_plan.size();
        }
    } else {
        const Question *question = current();
        if (question && question->last == Zero) {
            // Noted while m_number, m_index and the answer order still describe the question being
            // left.
            note();
            m_number = Numbers::incremented(m_number);
            // The next number may have no question; then current() is null, and further calls move
            // nowhere.
            show(indexOf(m_number));
            m_onLast = false;
            ++m_position;
            if (m_choice == One) {
                m_count = Numbers::incremented(m_count);
            }
        }
        // Read again: the question on screen may have changed above.
        if (current() && current()->last == One) {
            m_onLast = true;
        }
    }
    // Cleared even when the walk did not move, so a choice is never counted for another question.
    m_choice = Zero;
    m_chosenPlace.reset();
}

void StudentWalk::finish(bool timedOut)
{
    // The choice stays set afterwards, so a second call would count and note the same question
    // again.
    if (m_choice == One) {
        m_count = Numbers::incremented(m_count);
    }
    note();
    if (!timedOut) {
        return;
    }
    m_timedOut = true;
    // The questions the student did not reach, unanswered.
    QList<int> rest;
    if (m_planned) {
        rest = m_plan.mid(m_position + 1);
    } else {
        const Sequence &asked = m_sequence;
        // -1 when no question is on screen or it is not part of the walk; then no remaining
        // questions are noted.
        const qsizetype at = asked.asked.indexOf(m_index);
        if (at >= 0) {
            rest = asked.asked.mid(at + 1);
        }
    }
    for (const int index : rest) {
        Attempts::Answer answer;
        answer.number = TestTables::questionNumber(m_questions[index].id).value_or(0);
        answer.question = plainLines(m_questions[index].text);
        m_answers.append(answer);
    }
}

QString StudentWalk::denominatorText() const
{
    if (m_planned && m_options.draw > 0) {
        // The plan's size, not the option: a draw of 10 from a test of 6 plans 6. Shuffling
        // without a draw keeps the declared count.
        return QString::number(m_plan.size());
    }
    return m_declared;
}

double StudentWalk::percent() const
{
    const int count = Numbers::StrToInt(m_count);
    const int questions = Numbers::StrToInt(denominatorText());
    return Grading::percent(count, questions);
}

int StudentWalk::grade() const
{
    return Grading::grade(percent(), m_options.grades);
}

QString StudentWalk::message() const
{
    return Grading::message(percent(), m_options.grades);
}

void StudentWalk::reset()
{
    m_number = One;
    m_choice = Zero;
    m_count = Zero;
    m_chosenPlace.reset();
    m_onLast = false;
    m_planned = false;
    m_plan.clear();
    m_position = 0;
    // Without a start time secondsLeft() has no value, so the limit does not run between attempts.
    m_startedAt.reset();
    m_timedOut = false;
    show(indexOf(m_number));
}

int StudentWalk::askedCount() const
{
    if (m_planned) {
        return int(m_plan.size());
    }
    const Sequence &asked = m_sequence;
    // Only a walk that reaches its last question has a count of its own; otherwise the header's
    // count is shown, or the questions reachable when that is no number.
    if (asked.finished) {
        return int(asked.asked.size());
    }
    bool ok = false;
    const int declared = m_declared.toInt(&ok);
    return ok ? declared : int(asked.asked.size());
}

std::optional<int> StudentWalk::secondsLeft() const
{
    if (m_options.minutes <= 0 || !m_startedAt) {
        return std::nullopt;
    }
    // Widened before multiplying, so a large number of minutes does not overflow an int.
    const qint64 left = qint64(m_options.minutes) * 60000 - (m_clock() - *m_startedAt);
    // Rounded up, so 0 appears only when the time is fully used: with 1 ms left it gives 1, and
    // 500 ms into one minute it still gives 60.
    return int(std::max<qint64>(0, (left + 999) / 1000));
}
