#include "workbenchprogram.h"

#include "russian.h"
#include "workbench.h"

#include "forms/identity.h"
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
    if (!Russian::loadQtTranslations(QCoreApplication::instance())) {
        std::fputs("otsenka-editor: переводы Qt не найдены (пакет qt6-translations-l10n), "
                   "стандартные окна будут на английском\n",
                   stderr);
    }
    // Without a folder, the start page: never the current folder unasked.
    const QString folder = arguments.size() == 2 ? arguments[1] : QString();
    Workbench workbench;
    workbench.show();
    // The window first, so a question about a folder without a test has a window to stand on.
    QTimer::singleShot(0, &workbench, [&] { workbench.start(folder); });
    QApplication::exec();
    return workbench.finish() ? 1 : 0;
}

} // namespace WorkbenchProgram
