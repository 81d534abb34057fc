#include "workbenchprogram.h"

#include "workbench.h"

#include "app/identity.h"
#include "widgets/application.h"
#include "widgets/fonts.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace WorkbenchProgram {

int run(const QStringList &arguments)
{
    if (arguments.size() > 2) {
        std::fputs("Использование: otsenka-editor [ПАПКА]\n", stderr);
        return 2;
    }
    std::unique_ptr<TApplication> application;
    if (!Application) {
        application = std::make_unique<TApplication>();
    }
    Fonts::mapTahoma();
    Identity::applyWorkbench();
    const QString folder = arguments.size() == 2 ? arguments[1] : QDir::currentPath();
    Workbench workbench;
    workbench.show();
    // The window first, so a question about a folder without a test has a window to stand on.
    QTimer::singleShot(0, &workbench, [&] { workbench.start(folder); });
    QApplication::exec();
    return workbench.finish() ? 1 : 0;
}

} // namespace WorkbenchProgram
