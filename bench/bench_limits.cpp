// The crafted inputs of the limits test, each opened in a process of its own: time and peak
// memory, against a baseline of the same run (an empty table opened the same way), and whether
// it was refused. Run by hand from a Release build: bench_limits [REPEATS]

#include "craftedinputs.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

QString put(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("crafted"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("can't write the input");
    }
    return path;
}

// The best of `repeats` runs.
Crafted::Measured best(Crafted::Kind kind, const QString &path, int repeats)
{
    Crafted::Measured result;
    for (int i = 0; i < repeats; ++i) {
        const Crafted::Measured m = Crafted::measure([&] { return Crafted::open(kind, path); });
        if (i == 0 || m.seconds < result.seconds) {
            result.seconds = m.seconds;
            result.error = m.error;
        }
        result.megabytes = i == 0 ? m.megabytes : std::min(result.megabytes, m.megabytes);
    }
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QTemporaryDir dir;
    const Crafted::Measured base = best(Crafted::Kind::Table,
                                        put(dir, Crafted::xmlTable(1, "", "<ROW f0=\"1\"/>")),
                                        repeats);
    std::printf("baseline (a one-row XML table): %.3f s, %.0f MB\n\n", base.seconds, base.megabytes);
    std::printf("%-44s %9s %7s %9s %7s  %s\n", "input", "s", "x base", "MB", "x base", "result");
    for (const Crafted::Input &input : Crafted::inputs()) {
        const QString path = Crafted::prepare(input.kind,
                                              dir.filePath(QStringLiteral("crafted")),
                                              input.bytes());
        const Crafted::Measured m = best(input.kind, path, repeats);
        std::printf("%-44s %9.3f %7.1f %9.0f %7.1f  %s\n",
                    input.name,
                    m.seconds,
                    m.seconds / base.seconds,
                    m.megabytes,
                    m.megabytes / base.megabytes,
                    m.error.isEmpty() ? "read" : qPrintable(QStringLiteral("refused: ") + m.error));
    }
    return 0;
}
