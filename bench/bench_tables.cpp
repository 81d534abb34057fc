// Question tables of 10 to 1 000 000 questions, written by the program's own table: what opening,
// saving, one filter step and the memory of an open table cost against the plain file operations
// of the same bytes, all measured in this run.
//
//   bench_tables [largest size, default 1000000]

#include "quiz/testtables.h"
#include "tables/clientdataset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of `runs` timings: one slow run (a page-cache hiccup, another build on the machine)
// must not decide the figure.
double medianOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double medianSeconds(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        times.push_back(secondsOf(work));
    }
    return medianOf(times);
}

const QStringList Words = {"какой",       "из",       "перечисленных", "устройств",  "является",
                           "устройством", "ввода",    "вывода",        "информации", "компьютера",
                           "программа",   "алгоритм", "память",        "процессор",  "клавиатура",
                           "монитор",     "файл",     "папка",         "система",    "счисления",
                           "двоичной",    "число",    "байт",          "бит",        "сколько",
                           "будет",       "равно",    "значение",      "переменной", "после",
                           "выполнения",  "цикла",    "условие",       "истинно",    "ложно",
                           "таблица",     "запись",   "поле",          "ответ",      "верный",
                           "вопрос",      "текст",    "сеть",          "адрес",      "сервер",
                           "браузер",     "документ", "ёмкость",       "объём",      "шрифт",
                           "символ",      "строка",   "команда",       "исполнитель"};

// A sentence of 100 to 300 characters, as questions and answers of a school test read.
QString sentence(QRandomGenerator &random)
{
    const int length = int(random.bounded(100, 301));
    QString text;
    while (text.size() < length) {
        if (!text.isEmpty()) {
            text += QLatin1Char(' ');
        }
        text += Words[int(random.bounded(int(Words.size())))];
    }
    text.truncate(length - 1);
    text[0] = text[0].toUpper();
    return text + QLatin1Char('?');
}

void generate(const QString &path, int count)
{
    QRandomGenerator random{quint32(count)};
    TClientDataSet table;
    TestTables::declareQuestionFields(table);
    table.CreateDataSet();
    for (int id = 1; id <= count; ++id) {
        TestTables::Question question{QString::number(id),
                                      sentence(random),
                                      {},
                                      {},
                                      id == count ? QStringLiteral("1") : QStringLiteral("0")};
        const int correct = int(random.bounded(4));
        for (int a = 0; a < 4; ++a) {
            question.answers.append(sentence(random));
            question.flags.append(a == correct ? QStringLiteral("1") : QStringLiteral("0"));
        }
        TestTables::appendQuestion(table, question);
    }
    table.SaveToFile(path);
}

// Runs `work` in a child process and returns the number it writes back: the parent keeps a small
// heap, so what one size allocated never hides or inflates the next one's figure.
long long inChild(const std::function<long long()> &work)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return -1;
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        long long result = -1;
        try {
            result = work();
        } catch (...) {
            result = -1;
        }
        (void) !write(fds[1], &result, sizeof result);
        _exit(0);
    }
    close(fds[1]);
    long long result = -1;
    if (read(fds[0], &result, sizeof result) != sizeof result) {
        result = -1;
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return result;
}

long long statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Peak resident memory added by opening the table, in bytes. In a fresh child, the peak mark
// (VmHWM) is reset to the current resident size by writing 5 to clear_refs; after the opening the
// peak minus the size before it is what the opening needed at its worst moment: the file's bytes,
// the packet's cells and the decoded records together. The converter's first use (its tables)
// is in it too, which is all there is to see at 10 questions.
long long openingPeakBytes(const QString &path)
{
    return inChild([&]() -> long long {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
            return -1;
        }
        clear.close();
        const long long before = statusKb("VmRSS");
        TClientDataSet table;
        TestTables::declareQuestionFields(table);
        table.setFileName(path);
        table.Open();
        const long long peak = statusKb("VmHWM");
        return (peak - before) * 1024;
    });
}

struct Figures
{
    int size = 0;
    qint64 fileBytes = 0;
    double open = 0, read = 0, save = 0, write = 0;
    double firstStep = 0, step = 0, stepRead = 0;
    long long peak = 0;
};

Figures measure(const QDir &dir, int size)
{
    Figures f;
    f.size = size;
    const QString path = dir.filePath(QStringLiteral("test_all_%1.cds").arg(size));
    inChild([&]() -> long long {
        generate(path, size);
        return 0;
    });
    f.fileBytes = QFileInfo(path).size();
    f.peak = openingPeakBytes(path);

    const int runs = std::clamp(200000 / size, 3, 500);
    QByteArray bytes;
    f.read = medianSeconds(runs, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    });
    // Only Open is timed: making the object before and freeing the records after are not.
    std::vector<double> opens;
    for (int i = 0; i < runs; ++i) {
        auto table = std::make_unique<TClientDataSet>();
        TestTables::declareQuestionFields(*table);
        table->setFileName(path);
        opens.push_back(secondsOf([&] { table->Open(); }));
    }
    f.open = medianOf(opens);

    // What a safe save costs at least: the bytes written to a new file, flushed to disk, renamed
    // over the old one and the folder flushed, with nothing of the table's own work.
    const QByteArray plain = QFile::encodeName(dir.filePath(QStringLiteral("plain.bin")));
    const QByteArray plainTemp = plain + ".new";
    const QByteArray folder = QFile::encodeName(dir.path());
    f.write = medianSeconds(runs, [&] {
        const int fd = ::open(plainTemp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const char *data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, std::size_t(left));
            if (n <= 0) {
                break;
            }
            data += n;
            left -= n;
        }
        ::fsync(fd);
        ::close(fd);
        ::rename(plainTemp.constData(), plain.constData());
        const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
        ::fsync(dirFd);
        ::close(dirFd);
    });
    bytes = QByteArray();
    QFile::remove(QFile::decodeName(plain));

    {
        TClientDataSet table;
        TestTables::declareQuestionFields(table);
        table.setFileName(path);
        table.setFiltered(true);
        table.Open();
        const QString saved = dir.filePath(QStringLiteral("saved.cds"));
        f.save = medianSeconds(runs, [&] { table.SaveToFile(saved); });
        QFile::remove(saved);

        // The first step builds the index on id; every later one only looks it up.
        f.firstStep = secondsOf(
            [&] { table.setFilter(TestTables::questionFilter(QStringLiteral("1"))); });
        // Questions in a scattered order, so a large table's index is not walked in cache order.
        const int steps = 200000;
        std::vector<QString> filters;
        QRandomGenerator random{7};
        for (int i = 0; i < 1024; ++i) {
            filters.push_back(TestTables::questionFilter(QString::number(random.bounded(size) + 1)));
        }
        f.step = secondsOf([&] {
                     for (int i = 0; i < steps; ++i) {
                         table.setFilter(filters[std::size_t(i) & 1023]);
                     }
                 })
                 / steps;
        // The step as the test window makes it: the filter, then the question's text.
        qsizetype sink = 0;
        f.stepRead = secondsOf([&] {
                         for (int i = 0; i < steps; ++i) {
                             table.setFilter(filters[std::size_t(i) & 1023]);
                             sink += table.fieldText(QStringLiteral("vopros")).size();
                         }
                     })
                     / steps;
        if (sink == 0) {
            std::printf("filter found nothing\n");
        }
    }
    malloc_trim(0);
    QFile::remove(path);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir temp;
    const QDir dir(temp.path());

    std::printf("Question tables (5 memos of 100-300 characters, 5 flags, id 1..n)\n");
    std::printf("open/rd: TClientDataSet::Open against QFile::readAll of the same file\n");
    std::printf(
        "save/wr: SaveToFile against the same bytes written to a new file, synced and renamed\n");
    std::printf("step/10: one setFilter(id='k') against the same step at 10 questions\n");
    std::printf("+read/10: that step and reading vopros, as the test window does, against 10\n");
    std::printf("peak/file: peak resident memory added by Open, over the file size\n\n");
    std::printf("%9s %8s %8s %7s %8s %8s %7s %9s %7s %7s %8s %8s %8s %9s\n",
                "questions",
                "file MB",
                "open s",
                "open/rd",
                "save s",
                "write s",
                "save/wr",
                "1st step",
                "step us",
                "step/10",
                "+read us",
                "+read/10",
                "peak MB",
                "peak/file");

    double step10 = 0;
    double stepRead10 = 0;
    for (int size : {10, 1000, 100000, 1000000}) {
        if (size > largest) {
            break;
        }
        const Figures f = measure(dir, size);
        if (size == 10) {
            step10 = f.step;
            stepRead10 = f.stepRead;
        }
        const double mb = 1024.0 * 1024.0;
        std::printf("%9d %8.2f %8.4f %7.2f %8.4f %8.4f %7.2f %7.1fms %7.3f %7.2f %8.3f %8.2f "
                    "%8.1f %9.2f\n",
                    f.size,
                    double(f.fileBytes) / mb,
                    f.open,
                    f.open / f.read,
                    f.save,
                    f.write,
                    f.save / f.write,
                    f.firstStep * 1e3,
                    f.step * 1e6,
                    f.step / step10,
                    f.stepRead * 1e6,
                    f.stepRead / stepRead10,
                    double(f.peak) / mb,
                    double(f.peak) / double(f.fileBytes));
        std::fflush(stdout);
    }
    return 0;
}
