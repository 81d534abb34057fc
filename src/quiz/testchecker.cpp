/*
 * Finds what in a test would mislead or stop a student, and works out how many right answers earn
 * each grade. The data is first gathered into a Test: from a folder, from open tables, or from a
 * document as a save would write it. check() then runs one Checker over that snapshot, whose steps
 * leave the header's count, the index of numbers and the drawn count for later steps to use. The
 * result carries the findings, errors first, and the grade ranges. The last two functions put such
 * ranges into words for people.
 */
#include "testchecker.h"

#include "quiz/charactersupport.h"
#include "quiz/pictures.h"
#include "quiz/studentwalk.h"
#include "quiz/testdocument.h"
#include "quiz/testfolder.h"
#include "quiz/testoptions.h"

#include "grading.h"
#include "tables/clientdataset.h"
#include "tables/exception.h"
#include "tables/numbers.h"
#include "tables/textfile.h"
#include "wording.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <algorithm>

namespace TestChecker {

namespace {

const QString One = QStringLiteral("1");
const QString Zero = QStringLiteral("0");

// Serves one check: the findings pile up in m_result, so run() is meant to be called once. It
// keeps a reference to the Test, which has to outlive it.
class Checker
{
public:
    explicit Checker(const Test &test)
        : m_test(test)
    {}

    Result run()
    {
        // The order matters. checkHeader() sets the count that walk() compares and gradeTable()
        // grades against; indexNumbers() fills m_records and m_highest for checkNumbering() and
        // checkLastFlags(); walk() sets m_asked, which gradeTable() reads.
        checkHeader();
        checkMarker();
        checkOptions();
        indexNumbers();
        checkNumbering();
        checkLastFlags();
        walk();
        checkAnswers();
        checkCharacters();
        checkPictures();
        gradeTable();
        // Stable, so within errors and within warnings the order of the checks remains. Findings
        // W1, E1, W2, E2 come out as E1, E2, W1, W2.
        std::stable_sort(m_result.findings.begin(),
                         m_result.findings.end(),
                         [](const Finding &a, const Finding &b) {
                             return a.severity == Severity::Error && b.severity != Severity::Error;
                         });
        return m_result;
    }

private:
    void add(Severity severity,
             const char *code,
             std::optional<int> question,
             int record,
             const QString &message)
    {
        // `record` is the question's place in the table counted from 1, and 0 when the finding
        // belongs to no single record. `question` is its number, empty when it has none.
        m_result.findings.append(
            Finding{severity, QString::fromLatin1(code), question, message, record});
    }
    void error(const char *code, std::optional<int> question, int record, const QString &message)
    {
        add(Severity::Error, code, question, record, message);
    }
    void warning(const char *code, std::optional<int> question, int record, const QString &message)
    {
        add(Severity::Warning, code, question, record, message);
    }

    // How a question is named in a message: by its number, or by its place when it has none.
    QString named(int index) const
    {
        if (const auto number = TestTables::questionNumber(m_test.questions[index].id)) {
            return QStringLiteral("Вопрос %1").arg(*number);
        }
        // The place is shown counting from 1, as in the findings' `record`.
        return QStringLiteral("Вопрос без номера (запись %1)").arg(index + 1);
    }

    void checkHeader()
    {
        const QStringList &counts = m_test.headerCounts;
        if (counts.isEmpty()) {
            error("header-records",
                  {},
                  0,
                  QStringLiteral("В таблице заголовка нет записи: у теста нет темы и количества "
                                 "вопросов"));
            return;
        }
        // Reported, but the check goes on with the first record, since that is the one the
        // student's side uses.
        if (counts.size() > 1) {
            error("header-records",
                  {},
                  0,
                  QStringLiteral("В таблице заголовка %1, а нужна одна: ученик увидит тему и "
                                 "количество вопросов только из первой")
                      .arg(Wording::counted(counts.size(),
                                            QStringLiteral("запись"),
                                            QStringLiteral("записи"),
                                            QStringLiteral("записей"))));
        }
        const QString &text = counts.first();
        std::optional<int> count;
        // A failed conversion just leaves `count` empty; the branches below word the finding.
        try {
            count = Numbers::StrToInt(text);
        } catch (const EConvertError &) {
        }
        // Comes before the general case so that a missing count gets its own message instead of an
        // empty pair of quotes.
        if (text.isEmpty()) {
            error("header-count",
                  {},
                  0,
                  QStringLiteral("Количество вопросов в заголовке не указано: оценку не "
                                 "посчитать"));
        } else if (!count || *count <= 0) {
            error("header-count",
                  {},
                  0,
                  QStringLiteral("Количество вопросов в заголовке «%1» должно быть целым числом "
                                 "больше нуля: иначе оценку не посчитать")
                      .arg(text));
        } else {
            // Set only for a whole number above zero. Otherwise it stays empty, and both the
            // comparison in walk() and the grade table are left out.
            m_result.count = count;
        }
    }

    void checkOptions()
    {
        for (const QString &problem : m_test.optionsProblems) {
            warning("options",
                    {},
                    0,
                    QStringLiteral("Параметры теста не прочитаны, действуют обычные (без журнала "
                                   "результатов): %1")
                        .arg(problem));
        }
    }

    void checkMarker()
    {
        const QString name = TestFolder::MarkerFile;
        // Has to come first: for a file that can't be read, readMarker() returns an empty text
        // along with the problem, and the last branch would report that as wrong contents.
        if (!m_test.markerProblem.isEmpty()) {
            error("marker", {}, 0, m_test.markerProblem);
        } else if (!m_test.marker) {
            error("marker",
                  {},
                  0,
                  QStringLiteral("Нет файла «%1»: программа ученика не откроет тест (в нём "
                                 "должно быть «1»)")
                      .arg(name));
        } else if (*m_test.marker != One && *m_test.marker != Zero) {
            // The text must match exactly, so "1" with a space after it is reported too. At most
            // 40 characters are quoted, to keep the message short whatever the file holds.
            error("marker",
                  {},
                  0,
                  QStringLiteral("В файле «%1» записано «%2», а должно быть «1» (или «0»)")
                      .arg(name, m_test.marker->left(40)));
        }
    }

    void indexNumbers()
    {
        for (int i = 0; i < m_test.questions.size(); ++i) {
            const auto number = TestTables::questionNumber(m_test.questions[i].id);
            if (!number) {
                error("unnumbered",
                      {},
                      i + 1,
                      QStringLiteral("%1: у вопроса нет номера, ученик его не увидит").arg(named(i)));
                // Questions without a number or with one below 1 stay out of m_records, so the
                // keys there start at 1 and the search for gaps can begin from 0.
                continue;
            }
            if (*number < 1) {
                error("number-below-one",
                      *number,
                      i + 1,
                      QStringLiteral("Вопрос с номером %1: номера начинаются с 1, ученик его "
                                     "не увидит")
                          .arg(*number));
                continue;
            }
            // Appended in table order, so the first index of each list is the question the student
            // sees and the others are hidden behind it.
            m_records[*number].append(i);
            m_highest = std::max(m_highest, *number);
        }
    }

    int recordOf(int number) const
    {
        const auto it = m_records.constFind(number);
        // 0 when no question has the number, which is also what a gap before the first question
        // needs. A list found here is never empty, because entries are made only by appending.
        return it == m_records.cend() ? 0 : it->first() + 1;
    }

    void checkNumbering()
    {
        // Gaps: each missing number once, however long the run of missing numbers.
        int previous = 0;
        // The map runs in rising order of numbers, so comparing each key with the previous one is
        // enough to find the gaps.
        for (auto it = m_records.cbegin(); it != m_records.cend(); ++it) {
            // Numbers 1, 2, 5 give findings for 3 and 4, both attached to the record of question
            // 2, after which the student gets stuck.
            for (int missing = previous + 1; missing < it.key(); ++missing) {
                error("numbering-gap",
                      missing,
                      recordOf(previous),
                      previous == 0
                          ? QStringLiteral("Нет вопроса с номером %1: ученик сразу увидит "
                                           "пустой вопрос и дальше не пройдёт")
                                .arg(missing)
                          : QStringLiteral("Нет вопроса с номером %1: после вопроса %2 ученик "
                                           "увидит пустой вопрос и дальше не пройдёт")
                                .arg(missing)
                                .arg(previous));
            }
            previous = it.key();
            if (it->size() > 1) {
                QStringList places;
                for (int index : *it) {
                    places.append(QString::number(index + 1));
                }
                // Attached to the second record with the number: the first one that the student
                // will not see.
                error("numbering-duplicate",
                      it.key(),
                      it->at(1) + 1,
                      QStringLiteral("Номер %1 стоит у %2 (записи %3): ученик увидит только "
                                     "первый")
                          .arg(QString::number(it.key()),
                               Wording::counted(it->size(),
                                                QStringLiteral("вопроса"),
                                                QStringLiteral("вопросов"),
                                                QStringLiteral("вопросов")),
                               places.join(QStringLiteral(", "))));
            }
        }
    }

    void checkLastFlags()
    {
        bool anyLast = false;
        for (int i = 0; i < m_test.questions.size(); ++i) {
            const QString &flag = m_test.questions[i].last;
            const auto number = TestTables::questionNumber(m_test.questions[i].id);
            if (flag == One) {
                anyLast = true;
                // A flag on the highest number is in its right place. With numbers 1 to 5, a flag
                // on 3 is an error, as 4 and 5 are then out of reach. Unnumbered questions and
                // those below 1 already have their own error.
                if (number && *number >= 1 && *number < m_highest) {
                    error("last-early",
                          number,
                          i + 1,
                          QStringLiteral("Вопрос %1 отмечен последним, но есть вопросы до "
                                         "номера %2: их ученик не увидит")
                              .arg(*number)
                              .arg(m_highest));
                }
            } else if (flag != Zero) {
                // An empty flag lands here as well: StudentWalk goes on only from "0" and ends
                // only on "1".
                error("last-flag-text",
                      number,
                      i + 1,
                      QStringLiteral("%1: в поле последнего вопроса «%2», а нужно «0» или «1»: "
                                     "на этом вопросе тест остановится")
                          .arg(named(i), flag));
            }
        }
        // An empty test also has no last question, but gets the message that names the real cause.
        if (m_test.questions.isEmpty()) {
            error("no-last",
                  {},
                  0,
                  QStringLiteral("В тесте нет ни одного вопроса: ученик увидит пустой вопрос и "
                                 "не дойдёт до результата"));
        } else if (!anyLast) {
            // Points at the last record of the table, whatever its number is.
            error("no-last",
                  {},
                  m_test.questions.size(),
                  QStringLiteral("Ни один вопрос не отмечен последним («1» в поле последнего "
                                 "вопроса): ученик не дойдёт до результата"));
        }
    }

    // The questions the student is asked; a walk that never ends is reported by the numbering
    // and flag errors already.
    void walk()
    {
        const StudentWalk::Sequence asked = StudentWalk::sequence(m_test.questions);
        // Without an end there is no true number of questions asked, so neither the header's count
        // nor the draw can be judged.
        if (!asked.finished) {
            return;
        }
        const int count = int(asked.asked.size());
        // When the header gave no usable count, that is already reported and there is nothing to
        // compare. A header of 10 with six questions asked is an error, since the grade would be
        // reckoned against 10.
        if (m_result.count && *m_result.count != count) {
            error("count-mismatch",
                  {},
                  0,
                  QStringLiteral("В заголовке указано вопросов: %1, а ученику будет задано %2: "
                                 "оценка будет неверной")
                      .arg(*m_result.count)
                      .arg(count));
        }
        const int draw = m_test.options.draw;
        // Drawing exactly as many as there are is no problem: all of them are asked.
        if (draw > count) {
            warning("options-draw",
                    {},
                    0,
                    QStringLiteral("В параметрах теста задано выбирать %1 вопросов(-а), а в тесте "
                                   "их %2: ученику будут заданы все %2")
                        .arg(draw)
                        .arg(count));
        }
        // Capped as StudentWalk caps its plan: a draw of 10 from 6 questions gives 6. 0 tells
        // gradeTable() to use the header's count.
        m_asked = m_test.options.draw > 0 ? std::min(draw, count) : 0;
    }

    void checkCharacters()
    {
        for (int i = 0; i < m_test.questions.size(); ++i) {
            const TestTables::Question &q = m_test.questions[i];
            // The answers come first and the question's text last, so a hidden character in an
            // answer is the one reported when both have one.
            const QStringList texts = QStringList(q.answers) << q.text;
            const auto number = TestTables::questionNumber(q.id);
            for (const QString &text : texts) {
                const qsizetype at = CharacterSupport::firstUnstorable(text);
                if (at >= 0) {
                    warning("hidden-character",
                            number,
                            i + 1,
                            QStringLiteral("%1: в тексте невидимый управляющий знак (код %2) — "
                                           "ученик его не увидит; уберите его")
                                .arg(named(i))
                                .arg(text.at(at).unicode()));
                    // One such warning for each question is enough; the loop stops at the first
                    // text with a hidden character. The code page check below still runs.
                    break;
                }
            }
            // All five texts are looked at together, so the question gets a single warning that
            // lists the characters.
            const QStringList beyond = CharacterSupport::beyondCodePage(texts);
            if (!beyond.isEmpty()) {
                warning("older-program-characters",
                        number,
                        i + 1,
                        QStringLiteral("%1: знаки %2 сохранятся точно, но старая программа "
                                       "для Windows может показать их неверно")
                            .arg(named(i), CharacterSupport::listed(beyond)));
            }
        }
    }

    void checkPictures()
    {
        for (int i = 0; i < m_test.questions.size(); ++i) {
            const QString name = Pictures::nameIn(m_test.questions[i].extra);
            // Looked up by name in what notePictures() found. A name not noted there gives an
            // empty text and so no finding; a faulty picture used by several questions is reported
            // for each of them.
            const QString problem = m_test.pictureProblems.value(name);
            if (name.isEmpty() || problem.isEmpty()) {
                continue;
            }
            error("picture",
                  TestTables::questionNumber(m_test.questions[i].id),
                  i + 1,
                  QStringLiteral("%1: рисунок не будет показан ученику: %2").arg(named(i), problem));
        }
    }

    void checkAnswers()
    {
        for (int i = 0; i < m_test.questions.size(); ++i) {
            const TestTables::Question &q = m_test.questions[i];
            const auto number = TestTables::questionNumber(q.id);
            const int record = i + 1;
            if (q.text.trimmed().isEmpty()) {
                warning("empty-text",
                        number,
                        record,
                        QStringLiteral("%1: пустой текст вопроса").arg(named(i)));
            }
            // Answers left empty at the end are a question with fewer answers; an empty one
            // before a filled one, or an empty one marked right, is a slip.
            int filled = 0;
            // `filled` is the place after the last answer with text, not the number of such
            // answers. "a", "", "c", "" give 3, so the empty second answer is reported, and the
            // fourth only if it is flagged "1".
            for (int a = 0; a < 4; ++a) {
                if (!q.answers.value(a).trimmed().isEmpty()) {
                    filled = a + 1;
                }
            }
            QStringList correct;
            for (int a = 0; a < 4; ++a) {
                // A flag missing from the list reads as empty text and is reported as neither "0"
                // nor "1".
                const QString flag = q.flags.value(a);
                if (q.answers.value(a).trimmed().isEmpty() && (a < filled || flag == One)) {
                    warning("empty-text",
                            number,
                            record,
                            QStringLiteral("%1: пустой текст ответа %2").arg(named(i)).arg(a + 1));
                }
                // The same exact comparison as in StudentWalk::choose(), so what is called right
                // here is what the student gets counted.
                if (flag == One) {
                    correct.append(QString::number(a + 1));
                } else if (flag != Zero) {
                    warning("flag-text",
                            number,
                            record,
                            QStringLiteral("%1, ответ %2: отметка «%3» — не «0» и не «1», "
                                           "ответ считается неверным")
                                .arg(named(i))
                                .arg(a + 1)
                                .arg(flag));
                }
            }
            // Measured by place: a lone answer in the first place gives 1 and is reported, while
            // one in the second gives 2 and is reported only for the empty answer before it.
            if (filled < 2) {
                warning("few-answers",
                        number,
                        record,
                        QStringLiteral("%1: меньше двух ответов").arg(named(i)));
            }
            if (correct.isEmpty()) {
                warning("no-correct",
                        number,
                        record,
                        QStringLiteral("%1: ни один ответ не отмечен правильным («1»)")
                            .arg(named(i)));
            } else if (correct.size() > 1) {
                // A warning, since the walk still works: choosing any one of the flagged answers
                // counts as right.
                warning("several-correct",
                        number,
                        record,
                        QStringLiteral("%1: правильными отмечены несколько ответов (%2)")
                            .arg(named(i), correct.join(QStringLiteral(", "))));
            }
        }
    }

    // The grade only grows with the number of correct answers, so each grade is one range.
    void gradeTable()
    {
        if (!m_result.count) {
            return;
        }
        // The same number that StudentWalk::denominatorText() gives the student, so the table and
        // the real grade agree.
        const int count = m_asked > 0 ? m_asked : *m_result.count;
        m_result.gradedAgainst = count;
        // One past the best possible count, so that the top range ends at `count`. Kept in 64
        // bits, as adding 1 to the largest int would overflow.
        qint64 above = qint64(count) + 1;
        // Goes from the best grade down: each range ends just below the start of the better one.
        // If 10 questions need 9, 7 and 5 right answers for grades 5, 4 and 3, the ranges are
        // 9–10, 7–8, 5–6 and, for grade 2, 0–4.
        for (int grade = 5; grade >= 2; --grade) {
            const qint64 lowest = grade == 2
                                      ? 0
                                      : Grading::fewestFor(grade, count, m_test.options.grades);
            // Unreachable: lowest is above the range of the better grade.
            GradeRange range{grade, int(std::min(lowest, above)), int(above - 1)};
            // Unreachable grades are kept in the list too, so it has four entries from 5 down to
            // 2. With `above` at 5 and a lowest of 5 the range is 5 to 4, which is empty.
            m_result.grades.append(range);
            if (!range.reachable()) {
                warning("grade-unreachable",
                        {},
                        0,
                        QStringLiteral("При %1 оценку %2 получить нельзя")
                            .arg(Wording::counted(count,
                                                  QStringLiteral("вопросе"),
                                                  QStringLiteral("вопросах"),
                                                  QStringLiteral("вопросах")))
                            .arg(grade));
            } else {
                // Moved only by a grade that can be had, so the next one borders on the last
                // reachable range and no count of right answers is left out.
                above = lowest;
            }
        }
    }

    const Test &m_test;
    Result m_result;
    QMap<int, QList<int>> m_records; // number -> indexes in table order
    // The highest number among the indexed questions, 0 when there are none.
    int m_highest = 0;
    int m_asked = 0; // the drawn count, where the options draw
};

// Three outcomes: no value when the file does not exist, its text when it was read, and an empty
// text with `problem` set when reading failed. checkMarker() words each differently.
std::optional<QString> readMarker(const QString &folder, QString &problem)
{
    const QString path = TestFolder(folder).filePath(TestFolder::MarkerFile);
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    try {
        return TextFile::load(path).text;
    } catch (const Exception &e) {
        problem = e.message();
        return QString();
    }
}

} // namespace

int Result::errorCount() const
{
    return int(std::count_if(findings.begin(), findings.end(), [](const Finding &f) {
        return f.severity == Severity::Error;
    }));
}

Test fromTables(const TClientDataSet &header, const TClientDataSet &questions, const QString &folder)
{
    Test test;
    // A table that is not open counts as one without records, so it shows up as findings instead
    // of stopping the check.
    if (header.Active()) {
        // Records are counted from 1. Every header record is collected, though only the first is
        // used, so that checkHeader() can report the extra ones.
        for (int r = 1; r <= header.RecordCount(); ++r) {
            test.headerCounts.append(header.fieldTextAt(r, TestTables::CountField));
        }
    }
    if (questions.Active()) {
        test.questions.reserve(questions.RecordCount());
        for (int r = 1; r <= questions.RecordCount(); ++r) {
            test.questions.append(TestTables::questionAt(questions, r));
        }
    }
    // The marker and the options come from the folder on disk even when the tables passed in were
    // changed in memory.
    test.marker = readMarker(folder, test.markerProblem);
    const TestOptions::Loaded options = TestOptions::load(folder);
    test.optionsProblem = options.problem;
    test.optionsProblems = options.problems;
    test.options = options.options;
    // Comes after the questions are filled in, since the picture names are taken from them.
    notePictures(test, folder);
    return test;
}

void notePictures(Test &test, const QString &folder, const QSet<QString> &pending)
{
    for (const TestTables::Question &q : std::as_const(test.questions)) {
        const QString name = Pictures::nameIn(q.extra);
        // Names in `pending` are not looked for in the folder. Names already in the map are
        // skipped, so a picture shared by several questions is loaded once and earlier results
        // stay as they are.
        if (name.isEmpty() || pending.contains(name) || test.pictureProblems.contains(name)) {
            continue;
        }
        const Pictures::Loaded loaded = Pictures::load(folder, name);
        QString problem = loaded.problem;
        // The contents are examined only when loading reported nothing; otherwise the reason for
        // the failed load is the one kept.
        if (problem.isEmpty()) {
            problem = Pictures::problem(loaded.bytes).value_or(QString());
        }
        // Stored even when the problem is empty: the entry marks the picture as looked at, and
        // checkPictures() takes an empty text as no fault.
        test.pictureProblems.insert(name, problem);
    }
}

Test readFolder(const QString &folder)
{
    // Both tables last only for this call; fromTables() takes what the check needs out of them
    // into the Test.
    TClientDataSet header;
    TClientDataSet questions;
    TestFolder(folder).open(header, questions);
    return fromTables(header, questions, folder);
}

Test asWritten(const TestDocument::Document &document, const Test &onDisk)
{
    // Starts from the state on disk, so the options, the marker and the picture results carry
    // over. A picture that is new in the document has no entry until notePictures() is run on the
    // result.
    Test test = onDisk;
    // The workbench's save writes a missing marker.
    if (!test.marker && test.markerProblem.isEmpty()) {
        // A marker that exists but could not be read is not replaced, so its problem is still
        // reported.
        test.marker = One;
    }
    const int count = int(document.questions.size());
    // Makes sure there is a first record to write the count into, also where the header table was
    // empty.
    if (test.headerCounts.isEmpty()) {
        test.headerCounts.append(QString());
    }
    // Only the first record's count is replaced. Extra header records stay in the list and are
    // still reported.
    test.headerCounts[0] = QString::number(count);
    test.questions = TestDocument::records(document);
    return test;
}

Result check(const Test &test)
{
    return Checker(test).run();
}

QString severityName(Severity severity)
{
    return severity == Severity::Error ? QStringLiteral("error") : QStringLiteral("warning");
}

QStringList gradeTableText(const Result &result)
{
    QStringList lines;
    for (const GradeRange &range : result.grades) {
        QString answers;
        // Tested first, because an empty range has its lowest above its highest and would
        // otherwise read as "от 5 до 4".
        if (!range.reachable()) {
            answers = QStringLiteral("не получить");
        } else if (range.lowest == range.highest) {
            // A single count needs its own wording, with the Russian word form chosen by the
            // number; a range from 7 to 8 for grade 4 becomes "4: от 7 до 8 верных".
            answers = Wording::counted(range.lowest,
                                       QStringLiteral("верный"),
                                       QStringLiteral("верных"),
                                       QStringLiteral("верных"));
        } else {
            answers = QStringLiteral("от %1 до %2 верных").arg(range.lowest).arg(range.highest);
        }
        lines.append(QStringLiteral("%1: %2").arg(range.grade).arg(answers));
    }
    return lines;
}

// Goes down the grades as gradeTable() does, but needs only a scale and a number of questions, so
// a scale can be described without a Test.
QStringList scaleMeaning(const Grading::Scale &scale, int questions)
{
    QStringList lines;
    int above = questions + 1;
    for (int grade = 5; grade >= 2; --grade) {
        const int lowest = grade == 2 ? 0 : Grading::fewestFor(grade, questions, scale);
        // Every count from this grade's lowest up already belongs to a better grade. `above` is
        // left alone, so the next grade is measured against the last one that can be had.
        if (lowest >= above) {
            lines.append(QStringLiteral("%1 — не получить").arg(grade));
            continue;
        }
        // When the top grade needs every answer right, "от 10 верных из 10" would be a clumsy way
        // to say so.
        if (grade == 5 && lowest == questions) {
            lines.append(QStringLiteral("%1 — только за все %2 верных").arg(grade).arg(questions));
        } else if (grade == 2) {
            // The lowest grade starts at 0, so its upper end is the useful number: with `above` at
            // 5 and 10 questions it reads "2 — до 4 верных из 10".
            lines.append(
                QStringLiteral("%1 — до %2 верных из %3").arg(grade).arg(above - 1).arg(questions));
        } else {
            lines.append(
                QStringLiteral("%1 — от %2 верных из %3").arg(grade).arg(lowest).arg(questions));
        }
        above = lowest;
    }
    return lines;
}

} // namespace TestChecker
