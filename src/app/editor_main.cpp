// otsenka-editor: the teacher's workbench, `otsenka-editor [FOLDER]`.

#include "workbench/workbenchprogram.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return WorkbenchProgram::run(QApplication::arguments());
}
