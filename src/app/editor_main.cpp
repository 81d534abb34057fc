// otsenka-editor: the test editor for teachers, started in the folder of a test.

#include "add_test/editorprogram.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return EditorProgram::run();
}
