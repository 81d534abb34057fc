/*
 * Prints one test's attempts, its question statistics, or a class book over several test folders,
 * as text, CSV or JSON. resultsCommand parses the options, then either hands the folders to
 * classCommand or handles the single folder itself. Both paths build the whole output in memory,
 * send it through one checked write, and after that put skipped files and other remarks on stderr,
 * which keeps stdout to the data. A failed write ends with 2, and gaps in what was read end with
 * 1.
 */
#include "resultscommand.h"

#include "quiz/classbook.h"
#include "quiz/results.h"
#include "quiz/testoptions.h"
#include "tables/exception.h"
#include "tables/filesystemqt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int AllRead = 0;
constexpr int SomeSkipped = 1;
constexpr int Unreadable = 2;

enum class Form { Lines, Csv, Json };

// A full disk or a closed pipe behind the output is an error, not a silent success.
bool put(FILE *stream, const QByteArray &bytes)
{
    // Cleared first, so that output() doesn't report a value left by an earlier, unrelated call.
    errno = 0;
    // The flush belongs to the check: buffered bytes may fail only when they leave the buffer,
    // which could otherwise happen at exit, after the code was chosen.
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size())
           && std::fflush(stream) == 0 && !std::ferror(stream);
}

QByteArray lines(const QList<Attempts::Attempt> &attempts)
{
    QString text;
    for (const Attempts::Attempt &a : attempts) {
        // One arg() call: a name holding "%4" stays as typed.
        text += QStringLiteral("%1  %2  %3  %4 из %5  оценка %6  %7 мин\n")
                    .arg(Results::shownDate(a.finished),
                         a.name,
                         a.className,
                         QString::number(a.correct),
                         QString::number(a.total),
                         QString::number(a.grade),
                         Results::shownMinutes(a.minutes()));
    }
    return text.toUtf8();
}

QByteArray json(const QList<Attempts::Attempt> &attempts)
{
    QJsonArray array;
    for (const Attempts::Attempt &a : attempts) {
        // Attempts::toJson gives JSON text, which is parsed back so that each attempt enters the
        // array as an object and not as a quoted string.
        array.append(QJsonDocument::fromJson(Attempts::toJson(a)).object());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray classLines(const ClassBook::Book &book)
{
    QString text;
    for (const ClassBook::Student &student : book.students) {
        QStringList cells;
        for (qsizetype column = 0; column < book.tests.size(); ++column) {
            // Cells match tests by position, so student.cells must have an entry for each column
            // of book.tests. A test the student has no cell for is an empty optional and prints as
            // a dash.
            const std::optional<ClassBook::Cell> &cell = student.cells[column];
            cells.append(QStringLiteral("%1: %2").arg(book.tests[column]->topic,
                                                      cell ? ClassBook::shownCell(*cell)
                                                           : QStringLiteral("—")));
        }
        text += QStringLiteral("%1  %2  %3  средняя %4\n")
                    .arg(student.name,
                         student.className,
                         cells.join(QStringLiteral("  ")),
                         ClassBook::shownAverage(student.average()));
    }
    return text.toUtf8();
}

QByteArray classJson(const ClassBook::Book &book)
{
    QJsonArray tests;
    for (qsizetype column = 0; column < book.tests.size(); ++column) {
        QJsonObject test;
        test.insert(QStringLiteral("topic"), book.tests[column]->topic);
        test.insert(QStringLiteral("folder"), book.tests[column]->folder);
        test.insert(QStringLiteral("average"), book.average(column));
        tests.append(test);
    }
    QJsonArray students;
    for (const ClassBook::Student &student : book.students) {
        QJsonArray grades;
        for (const std::optional<ClassBook::Cell> &cell : student.cells) {
            // The null keeps the grades in step with the "tests" array. A student with cells for
            // the first and third of three tests gets an object, null, an object; dropping the gap
            // would move the third grade under the second test.
            if (!cell) {
                grades.append(QJsonValue::Null);
                continue;
            }
            QJsonObject grade;
            grade.insert(QStringLiteral("last"), cell->lastGrade);
            grade.insert(QStringLiteral("last_finished"), Attempts::isoTime(cell->lastFinished));
            grade.insert(QStringLiteral("best"), cell->bestGrade);
            grade.insert(QStringLiteral("attempts"), cell->count);
            grades.append(grade);
        }
        QJsonObject row;
        row.insert(QStringLiteral("name"), student.name);
        row.insert(QStringLiteral("class"), student.className);
        row.insert(QStringLiteral("grades"), grades);
        row.insert(QStringLiteral("average"), student.average());
        students.append(row);
    }
    QJsonObject object;
    object.insert(QStringLiteral("tests"), tests);
    object.insert(QStringLiteral("students"), students);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool output(const QByteArray &out)
{
    if (put(stdout, out)) {
        return true;
    }
    // Saved before the next put(), which sets errno to 0 again. A failure that left errno at 0
    // gets a general wording instead of a system reason.
    const int error = errno;
    put(stderr,
        QStringLiteral("cdstool: не удаётся вывести результат: %1\n")
            .arg(error ? FileSystem::reason(error) : QStringLiteral("ошибка вывода"))
            .toUtf8());
    return false;
}

void sayOnStderr(const QString &line)
{
    put(stderr, QStringLiteral("cdstool: %1\n").arg(line).toUtf8());
}

// The class book passes "FOLDER/" as the prefix, so files of the same name from two tests can be
// told apart. For a single test the prefix is empty.
void listSkipped(const Results::Folder &folder, const QString &prefix = {})
{
    for (const Results::Skipped &skipped : folder.skipped) {
        sayOnStderr(
            QStringLiteral("пропущен файл «%1%2»: %3").arg(prefix, skipped.file, skipped.reason));
    }
}

// Each argument is checked to be a folder before any journal is read, so one bad path ends with 2
// and nothing on stdout. An argument may yield several test folders, and they are all joined into
// one list for a single book.
int classCommand(Form form, const QStringList &arguments)
{
    QStringList folders;
    for (const QString &argument : arguments) {
        if (!QFileInfo(argument).isDir()) {
            sayOnStderr(QStringLiteral("папка \"%1\" не найдена").arg(argument));
            return Unreadable;
        }
        folders += ClassBook::testFolders(argument);
    }
    if (folders.isEmpty()) {
        sayOnStderr(QStringLiteral("в указанных папках нет тестов"));
        return SomeSkipped;
    }
    const QList<ClassBook::Source> sources = ClassBook::read(folders);
    const ClassBook::Book book = ClassBook::build(sources);
    const QByteArray out = form == Form::Csv    ? ClassBook::csv(book)
                           : form == Form::Json ? classJson(book)
                                                : classLines(book);
    if (!output(out)) {
        return Unreadable;
    }
    // Starts false for a book without students. Below, a source's problem or a skipped file clears
    // it, and the && keeps an earlier false from being overwritten by a later good source.
    bool complete = !book.students.isEmpty();
    for (const ClassBook::Source &source : sources) {
        if (!source.problem.isEmpty()) {
            sayOnStderr(source.problem);
            complete = false;
        }
        listSkipped(source.results, QDir(source.folder).dirName() + QLatin1Char('/'));
        complete = complete && source.results.skipped.isEmpty();
    }
    if (book.students.isEmpty()) {
        sayOnStderr(QStringLiteral("в журналах этих тестов нет ни одной попытки"));
    }
    return complete ? AllRead : SomeSkipped;
}

} // namespace

int resultsCommand(int argc, char **argv)
{
    Form form = Form::Lines;
    bool stats = false;
    bool byClass = false;
    int i = 2;
    // Options come before folders, and the loop stops at the first argument without "--". Lines
    // also stands for "no format chosen yet", so a second format option, as in "--csv --json",
    // falls through to the else branch. --stats and --class shut each other out in either order.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--csv") == 0 && form == Form::Lines) {
            form = Form::Csv;
        } else if (std::strcmp(argv[i], "--json") == 0 && form == Form::Lines) {
            form = Form::Json;
        } else if (std::strcmp(argv[i], "--stats") == 0 && !byClass) {
            stats = true;
        } else if (std::strcmp(argv[i], "--class") == 0 && !stats) {
            byClass = true;
        } else {
            // Puts i past the end, which both stops the loop and makes the check below print the
            // usage text.
            i = argc + 1;
        }
    }
    // With --class one or more folders may follow, otherwise exactly one. For "cdstool results
    // --stats A B" argc is 5 and i is 3, so i + 1 is 4 and the call is refused.
    if (i >= argc || (!byClass && i + 1 != argc)) {
        put(stderr,
            QStringLiteral("Использование: cdstool results [--csv|--json] [--stats] ПАПКА\n"
                           "               cdstool results --class [--csv|--json] ПАПКА…\n")
                .toUtf8());
        return Unreadable;
    }
    if (byClass) {
        QStringList folders;
        for (; i < argc; ++i) {
            folders.append(QFile::decodeName(argv[i]));
        }
        return classCommand(form, folders);
    }
    const QString testFolder = QFile::decodeName(argv[i]);
    Results::Folder folder;
    try {
        folder = Results::read(testFolder);
    } catch (const Exception &e) {
        put(stderr, QStringLiteral("cdstool: %1\n").arg(e.message()).toUtf8());
        return Unreadable;
    }
    QList<Attempts::Attempt> attempts;
    for (const Results::Entry &entry : folder.entries) {
        attempts.append(entry.attempt);
    }
    QByteArray out;
    if (stats) {
        const QList<Results::QuestionStats> rows = Results::statistics(attempts);
        // Statistics have no plain-text form: without --json they come out as CSV, whether or not
        // --csv was given.
        out = form == Form::Json ? Results::statisticsJson(rows) : Results::statisticsCsv(rows);
    } else {
        out = form == Form::Csv    ? Results::csv(attempts)
              : form == Form::Json ? json(attempts)
                                   : lines(attempts);
    }
    if (!output(out)) {
        return Unreadable;
    }
    // Comes after the output, so the data is already out when the skips are named.
    listSkipped(folder);
    // A teacher who finds nothing should learn why: the journal is off, or nobody has finished.
    bool quiet = true;
    // A switched-off journal gives code 1 even when earlier attempts were found and printed.
    if (!TestOptions::load(testFolder).options.journal) {
        sayOnStderr(QStringLiteral(
            "журнал результатов этого теста выключен: ученики сдают тест без имени, и попытки "
            "не сохраняются (включите его в otsenka-editor: Тест → Параметры теста…)"));
        quiet = false;
    }
    if (attempts.isEmpty()) {
        sayOnStderr(QStringLiteral("в журнале результатов нет ни одной попытки"));
        quiet = false;
    }
    // Code 0 needs no skipped file, a journal that is on and at least one attempt.
    return folder.skipped.isEmpty() && quiet ? AllRead : SomeSkipped;
}
