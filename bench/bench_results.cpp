// A results journal of many attempt files (10 000 by default, as a school's year of one test):
// reading the folder, opening the results window, choosing a class in it and `cdstool results`,
// against reading the same files' bytes in this run; and the class filter on a tenth of the files,
// so the ratio shows whether choosing a class grows linearly. Each figure is checked against its
// bound; the exit code is 1 when one is over.
//
//   bench_results [attempts, default 10000]

#include "quiz/attempt.h"
#include "quiz/results.h"
#include "workbench/resultsview.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double medianSeconds(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        times.push_back(secondsOf(work));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// `count` attempts of 20 questions by students of four classes over a school year.
void writeJournal(const QString &folder, int count)
{
    QDir(folder).mkpath(Attempts::ResultsFolder);
    const QStringList classes{QStringLiteral("7А"),
                              QStringLiteral("7Б"),
                              QStringLiteral("8А"),
                              QStringLiteral("8Б")};
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-09-01T09:00:00+03:00"),
                                                  Qt::ISODate);
    for (int i = 0; i < count; ++i) {
        Attempts::Attempt a;
        a.name = QStringLiteral("Ученик Номер %1").arg(i % 400);
        a.className = classes[i % 4];
        a.topic = QStringLiteral("Дроби и проценты");
        a.finished = start.addSecs(qint64(i) * 1800);
        a.started = a.finished.addSecs(-900);
        a.total = 20;
        a.computer = QStringLiteral("class-pc-%1").arg(i % 30);
        for (int q = 1; q <= 20; ++q) {
            Attempts::Answer answer;
            answer.number = q;
            answer.question
                = QStringLiteral("Сколько будет %1/%2 от числа сто двадцать?").arg(q).arg(q + 1);
            answer.chosen = 1 + (i + q) % 4;
            answer.chosenText = QStringLiteral("Ответ %1").arg(*answer.chosen);
            answer.correct = answer.chosen == 1;
            a.correct += answer.correct ? 1 : 0;
            a.answers.append(answer);
        }
        a.grade = 2 + a.correct * 4 / 21;
        QFile file(QDir(folder).filePath(
            QStringLiteral("results/%1.json").arg(i, 6, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(Attempts::toJson(a)) < 0) {
            std::fprintf(stderr, "cannot write the journal\n");
            std::exit(2);
        }
    }
}

qint64 readBytes(const QString &folder)
{
    qint64 total = 0;
    const QDir results(QDir(folder).filePath(Attempts::ResultsFolder));
    for (const QFileInfo &info : results.entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            total += file.readAll().size();
        }
    }
    return total;
}

// The time to choose a class and back to all, in a window already open.
double filterSeconds(ResultsView &view)
{
    return medianSeconds(5,
                         [&] {
                             view.classFilter()->setCurrentIndex(1);
                             view.classFilter()->setCurrentIndex(0);
                         })
           / 2;
}

// Bounds are ratios to the baseline: on a shared machine the seconds move with the load, the
// ratios much less.
bool report(const char *what, double seconds, double baseline, double bound)
{
    const bool within = seconds / baseline <= bound;
    std::printf("%-44s %8.3f s  %6.2fx baseline  bound %5.1fx  %s\n",
                what,
                seconds,
                seconds / baseline,
                bound,
                within ? "ok" : "OVER");
    return within;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big"));
    const QString small = dir.filePath(QStringLiteral("small"));
    writeJournal(big, count);
    writeJournal(small, count / 10);

    const double raw = medianSeconds(3, [&] { readBytes(big); });
    std::printf("%d attempt files, %.1f MB; baseline: reading their bytes %.3f s\n",
                count,
                double(readBytes(big)) / 1e6,
                raw);
    bool within = true;
    within &= report("Results::read (parse, sort)",
                     medianSeconds(3, [&] { Results::read(big); }),
                     raw,
                     6);
    double open = 0;
    {
        open = medianSeconds(3, [&] {
            ResultsView view(big);
            view.show();
            QApplication::processEvents();
        });
    }
    within &= report("results window opened and shown", open, raw, 8);
    ResultsView bigView(big);
    bigView.show();
    ResultsView smallView(small);
    smallView.show();
    QApplication::processEvents();
    const double filterBig = filterSeconds(bigView);
    const double filterSmall = filterSeconds(smallView);
    within &= report("class chosen in the window", filterBig, raw, 1);
    // Linear: ten times the attempts, at most about ten times the time (sorting adds a log).
    within &= report("  the same at a tenth of the attempts", filterSmall, raw, 1);
    std::printf("%-44s %8.1f    bound   15.0     %s\n",
                "  growth for 10x the attempts",
                filterBig / filterSmall,
                filterBig / filterSmall <= 15 ? "ok" : "OVER");
    within &= filterBig / filterSmall <= 15;

    const QString tool = QStringLiteral(CDSTOOL);
    const double listed = medianSeconds(3, [&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(tool, {QStringLiteral("results"), big});
        process.waitForFinished(-1);
    });
    within &= report("cdstool results (a process of its own)", listed, raw, 10);
    return within ? 0 : 1;
}
