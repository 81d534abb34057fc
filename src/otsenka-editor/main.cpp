// otsenka-editor: the teacher's workbench, `otsenka-editor [FOLDER]`.

#include "widgets/fonts.h"
#include "workbench/workbenchprogram.h"

#include <QApplication>
#include <QFile>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    // A folder whose name is not valid in the system's encoding can't be named through text:
    // the workbench starts inside it instead.
    static char here[] = ".";
    if (argc == 2 && QFile::encodeName(QFile::decodeName(argv[1])) != QByteArray(argv[1])
        && ::chdir(argv[1]) == 0) {
        argv[1] = here;
    }
#endif
    Fonts::readConfigurationAhead();
    QApplication app(argc, argv);
    return WorkbenchProgram::run(QApplication::arguments());
}
