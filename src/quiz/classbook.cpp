/*
 * Gathers the attempts of several test folders into one table of students by tests and puts it
 * into words and CSV. testFolders() settles which folders are meant, read() loads each into a
 * Source, and build() makes a Book from the sources and a filter; averages are reckoned from the
 * cells when asked for. A student's cells line up by index with Book::tests: build() sets this up,
 * and both averages and csv() rely on it. The book points into the list of sources and copies none
 * of it.
 */
#include "classbook.h"

#include "quiz/testtables.h"
#include "tables/exception.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <map>
#include <set>

namespace ClassBook {

namespace {

// Either table is enough, so a folder with one of the two still counts as a test.
bool holdsTest(const QDir &dir)
{
    return dir.exists(TestTables::HeaderFile) || dir.exists(TestTables::QuestionFile);
}

// The day is that of finishing, and both bounds are inclusive: an attempt begun before midnight
// and finished after it belongs to the later day. `classKey` must come already folded.
bool letThrough(const Attempts::Attempt &attempt, const Filter &filter, const QString &classKey)
{
    const QDate day = attempt.finished.date();
    return (classKey.isEmpty() || Results::classKey(attempt.className) == classKey)
           && (!filter.from.isValid() || day >= filter.from)
           && (!filter.to.isValid() || day <= filter.to);
}

} // namespace

QStringList testFolders(const QString &folder)
{
    const QDir dir(folder);
    // A folder that is itself a test ends the search, whatever its sub-folders hold. Otherwise the
    // search goes one level down and no deeper.
    if (holdsTest(dir)) {
        return {dir.path()};
    }
    QStringList folders;
    for (const QFileInfo &sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (holdsTest(QDir(sub.filePath()))) {
            folders.append(sub.filePath());
        }
    }
    return folders;
}

QList<Source> read(const QStringList &folders)
{
    QList<Source> sources;
    for (const QString &folder : folders) {
        Source source;
        source.folder = folder;
        try {
            source.results = Results::read(folder);
        } catch (const Exception &error) {
            // The failed read leaves source.results empty, so the topic below falls back to the
            // folder's name.
            source.problem = error.message();
        }
        source.topic = source.results.entries.isEmpty()
                           ? QDir(folder).dirName()
                           : source.results.entries.back().attempt.topic;
        if (source.topic.trimmed().isEmpty()) {
            source.topic = QDir(folder).dirName();
        }
        sources.append(std::move(source));
    }
    return sources;
}

double Student::average() const
{
    int sum = 0;
    int sat = 0;
    for (const std::optional<Cell> &cell : cells) {
        // A test she did not sit counts neither in the sum nor in the divisor: 5, none and 4 give
        // 9 / 2 = 4.5, not 3.
        if (cell) {
            sum += cell->lastGrade;
            ++sat;
        }
    }
    return sat ? double(sum) / sat : 0;
}

// `column` is not checked and must be an index into `tests`. The mean covers the students in the
// book, so a filter changes it.
double Book::average(qsizetype column) const
{
    int sum = 0;
    int sat = 0;
    for (const Student &student : students) {
        if (const std::optional<Cell> &cell = student.cells[column]) {
            sum += cell->lastGrade;
            ++sat;
        }
    }
    return sat ? double(sum) / sat : 0;
}

Book build(const QList<Source> &sources, const Filter &filter)
{
    Book book;
    const QString chosenClass = Results::classKey(filter.className);
    // Keyed by class, then name, both folded: the map's order is the register's.
    std::map<std::pair<QString, QString>, qsizetype> rows;
    std::set<QString> classes;
    for (qsizetype column = 0; column < sources.size(); ++column) {
        book.tests.append(&sources[column]);
        // Oldest first, so the last one seen is the last attempt and its spelling the latest.
        for (const Results::Entry &entry : sources[column].results.entries) {
            const Attempts::Attempt &a = entry.attempt;
            // Noted before the filter is applied, so that choosing one class does not empty the
            // list of classes to choose from.
            classes.insert(Results::shownClass(a.className));
            if (!letThrough(a, filter, chosenClass)) {
                continue;
            }
            const auto key = std::make_pair(Results::classKey(a.className),
                                            Results::nameKey(a.name));
            // The map holds an index, not a reference, because `students` may move its elements as
            // it grows. The index offered is the one a new student will get; for a known key it is
            // ignored.
            auto [at, added] = rows.try_emplace(key, book.students.size());
            if (added) {
                Student student;
                student.className = Results::shownClass(a.className);
                // One empty cell for each test at once, so that any column can be indexed, whether
                // she sat that test or not.
                for (qsizetype i = 0; i < sources.size(); ++i) {
                    student.cells.append(std::nullopt);
                }
                book.students.append(std::move(student));
            }
            Student &student = book.students[at->second];
            student.name = a.name.simplified();
            std::optional<Cell> &cell = student.cells[column];
            if (!cell) {
                cell = Cell{};
            }
            ++cell->count;
            cell->lastGrade = a.grade;
            cell->lastFinished = a.finished;
            if (cell->count == 1 || a.grade > cell->bestGrade
                || (a.grade == cell->bestGrade && a.correct > cell->bestCorrect)) {
                // The first attempt is taken as the best even with grade 0. After that a higher
                // grade wins, then more correct answers, and a full tie keeps the earlier attempt:
                // 4 with 15 correct, 4 with 16 and 4 with 16 leave the second as best.
                cell->bestGrade = a.grade;
                cell->bestCorrect = a.correct;
                cell->bestFinished = a.finished;
            }
        }
    }
    QList<Student> ordered;
    ordered.reserve(book.students.size());
    for (const auto &[key, index] : rows) {
        // Each index stands under one key, so no student is moved out twice.
        ordered.append(std::move(book.students[index]));
    }
    book.students = std::move(ordered);
    classes.erase(QString());
    book.classes = QStringList(classes.begin(), classes.end());
    return book;
}

QString shownCell(const Cell &cell)
{
    if (cell.count == 1) {
        return QString::number(cell.lastGrade);
    }
    return QStringLiteral("%1 (лучшая %2, попыток: %3)")
        .arg(cell.lastGrade)
        .arg(cell.bestGrade)
        .arg(cell.count);
}

QString shownAverage(double average)
{
    // Both average() methods return 0 when there is nothing to average, which is shown as a blank
    // and not as a grade.
    if (average <= 0) {
        return {};
    }
    QLocale russian(QLocale::Russian);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(average, 'f', 2);
}

QByteArray csv(const Book &book)
{
    QStringList header{QStringLiteral("Ученик"), QStringLiteral("Класс")};
    for (const Source *test : book.tests) {
        // Four columns for each test; the student rows and the row of averages below must give
        // four as well, or later values slide under the wrong headings.
        header << QStringLiteral("%1: последняя").arg(test->topic)
               << QStringLiteral("%1: лучшая").arg(test->topic)
               << QStringLiteral("%1: попыток").arg(test->topic)
               << QStringLiteral("%1: дата").arg(test->topic);
    }
    header << QStringLiteral("Средняя");
    QString text = Results::csvRow(header);
    for (const Student &student : book.students) {
        QStringList row{student.name, student.className};
        for (const std::optional<Cell> &cell : student.cells) {
            if (cell) {
                row << QString::number(cell->lastGrade) << QString::number(cell->bestGrade)
                    << QString::number(cell->count) << Results::shownDate(cell->lastFinished);
            } else {
                row << QString() << QString() << QString() << QString();
            }
        }
        row << shownAverage(student.average());
        text += Results::csvRow(row);
    }
    QStringList averages{QStringLiteral("Средняя по тесту"), QString()};
    for (qsizetype column = 0; column < book.tests.size(); ++column) {
        // The mean is of last grades, so it stands in the first of the test's four columns. With
        // two tests the row has 2 + 8 + 1 = 11 fields, as the header does.
        averages << shownAverage(book.average(column)) << QString() << QString() << QString();
    }
    averages << QString();
    text += Results::csvRow(averages);
    return Results::csvBytes(text);
}

} // namespace ClassBook
