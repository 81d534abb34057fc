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

#include <algorithm>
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
    errno = 0;
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size())
           && std::fflush(stream) == 0 && !std::ferror(stream);
}

// One line per attempt whatever a student typed: no control character reaches the terminal.
QByteArray lines(const QList<Attempts::Attempt> &attempts)
{
    QString text;
    for (const Attempts::Attempt &a : attempts) {
        // One arg() call: a name holding "%4" stays as typed.
        text += QStringLiteral("%1  %2  %3  %4 из %5  оценка %6  %7 мин\n")
                    .arg(Results::shownDate(a.finished),
                         Results::printable(a.name, Attempts::MaxNameLength),
                         Results::printable(a.className, Attempts::MaxNameLength),
                         QString::number(a.correct),
                         QString::number(a.total),
                         QString::number(a.grade),
                         Results::shownMinutes(a.minutes()));
    }
    return text.toUtf8();
}

QByteArray classLines(const ClassBook::Book &book)
{
    QString text;
    for (const ClassBook::Student &student : book.students) {
        QStringList cells;
        for (qsizetype column = 0; column < book.tests.size(); ++column) {
            const std::optional<ClassBook::Cell> &cell = student.cells[column];
            cells.append(QStringLiteral("%1: %2").arg(book.tests[column]->topic,
                                                      cell ? ClassBook::shownCell(*cell)
                                                           : QStringLiteral("—")));
        }
        text += QStringLiteral("%1  %2  %3  средняя %4\n")
                    .arg(Results::printable(student.name, Attempts::MaxNameLength),
                         Results::printable(student.className, Attempts::MaxNameLength),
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

void listSkipped(const Results::Folder &folder, const QString &prefix = {})
{
    for (const Results::Skipped &skipped : folder.skipped) {
        sayOnStderr(QStringLiteral("пропущен файл «%1%2»: %3")
                        .arg(prefix,
                             Results::printable(skipped.file, 255),
                             Results::printable(skipped.reason, 1000)));
    }
}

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
            i = argc + 1;
        }
    }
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
    // Each attempt passed on as it is read: only what the chosen form needs is kept (the lines
    // and the CSV sort by finishing time; JSON goes out in the files' order, which is that too).
    const bool streamed = form == Form::Json && !stats;
    QList<Attempts::Attempt> attempts;
    qsizetype count = 0;
    bool written = true;
    int outError = 0;
    Results::Folder folder;
    Results::Visitor visitor;
    visitor.entry = [&](Results::Entry &&entry) {
        if (streamed) {
            if (written) {
                QByteArray piece = count == 0 ? QByteArray("[\n") : QByteArray(",\n");
                piece += Attempts::toJson(entry.attempt).trimmed();
                written = put(stdout, piece);
                outError = written ? 0 : errno;
            }
            ++count;
            return;
        }
        if (!stats) {
            entry.attempt.answers.clear();
        }
        ++count;
        attempts.append(std::move(entry.attempt));
    };
    visitor.skipped = [&](Results::Skipped &&s) { folder.skipped.append(std::move(s)); };
    visitor.settled = [&](const QString &line) { sayOnStderr(Results::printable(line, 1000)); };
    try {
        Results::visit(testFolder, visitor);
    } catch (const Exception &e) {
        put(stderr, QStringLiteral("cdstool: %1\n").arg(e.message()).toUtf8());
        return Unreadable;
    }
    if (streamed) {
        if (written) {
            written = put(stdout, count == 0 ? QByteArray("[]\n") : QByteArray("\n]\n"));
            outError = written ? 0 : errno;
        }
        if (!written) {
            sayOnStderr(QStringLiteral("не удаётся вывести результат: %1")
                            .arg(outError ? FileSystem::reason(outError)
                                          : QStringLiteral("ошибка вывода")));
            return Unreadable;
        }
    } else {
        std::stable_sort(attempts.begin(),
                         attempts.end(),
                         [](const Attempts::Attempt &a, const Attempts::Attempt &b) {
                             return a.finished < b.finished;
                         });
        QByteArray out;
        if (stats) {
            const QList<Results::QuestionStats> rows = Results::statistics(attempts);
            out = form == Form::Json ? Results::statisticsJson(rows) : Results::statisticsCsv(rows);
        } else {
            out = form == Form::Csv ? Results::csv(attempts) : lines(attempts);
        }
        if (!output(out)) {
            return Unreadable;
        }
    }
    listSkipped(folder);
    // A teacher who finds nothing should learn why: the journal is off, or nobody has finished.
    bool quiet = true;
    if (!TestOptions::load(testFolder).options.journal) {
        sayOnStderr(QStringLiteral(
            "журнал результатов этого теста выключен: ученики сдают тест без имени, и попытки "
            "не сохраняются (включите его в otsenka-editor: Тест → Параметры теста…)"));
        quiet = false;
    }
    if (count == 0) {
        sayOnStderr(QStringLiteral("в журнале результатов нет ни одной попытки"));
        quiet = false;
    }
    return folder.skipped.isEmpty() && quiet ? AllRead : SomeSkipped;
}
