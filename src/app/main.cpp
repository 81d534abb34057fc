// The student program. No command line is read.

#include "app/program.h"
#include "platform/application.h"
#include "platform/fonts.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TApplication application;
    Fonts::mapTahoma();
    return Program::runStudent();
}
