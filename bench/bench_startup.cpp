// Start-up cost: from nothing to the first shown test window over the bundled sample (both
// windows created, the tables opened, the marker read), against an empty Qt window created and
// shown the same way, in the same process and run. Prints medians and their ratio.

#include "forms/program.h"
#include "forms/tform1.h"
#include "forms/tform2.h"
#include "widgets/application.h"
#include "widgets/fonts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianMs(int runs, const std::function<void()> &once)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        once();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TApplication application;
    Fonts::mapTahoma();
    QTemporaryDir dir;
    for (const char *name : {"test_name.cds", "test_all.cds", "test.dat"}) {
        QFile::copy(QStringLiteral(OTSENKA_SOURCE_DIR "/sample/") + QLatin1String(name),
                    dir.filePath(QLatin1String(name)));
    }
    QDir::setCurrent(dir.path());

    const int runs = 30;
    const double empty = medianMs(runs, [] {
        auto *window = new QWidget;
        window->resize(655, 553);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            qFatal("the empty window was never shown");
        }
        delete window;
    });
    const double test = medianMs(runs, [] {
        if (!Program::createStudentWindows()) {
            qFatal("the sample test could not be read");
        }
        Form1->show();
        if (!QTest::qWaitForWindowExposed(Form1)) {
            qFatal("the test window was never shown");
        }
        delete Form2;
        delete Form1;
    });
    std::printf("start to first shown window, median of %d (platform %s):\n",
                runs,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  empty Qt window  %8.2f ms\n", empty);
    std::printf("  test window      %8.2f ms\n", test);
    std::printf("  ratio            %8.2f\n", test / empty);
    return 0;
}
