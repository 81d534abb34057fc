#include "program.h"

#include "identity.h"
#include "tform1.h"
#include "tform2.h"
#include "widgets/application.h"
#include "widgets/fonts.h"

#include <QApplication>

namespace Program {

bool createStudentWindows()
{
    new TForm1; // sets Form1 before its creation handler runs
    if (Form1->testUnreadable()) {
        delete Form1;
        return false;
    }
    // Hidden until "Конструктор" opens it.
    new TForm2(Form1, *Form1->ClientDataSet1, *Form1->ClientDataSet2);
    return true;
}

int runStudent()
{
    if (!createStudentWindows()) {
        return 1;
    }
    Form1->show();
    QApplication::exec();
    delete Form2;
    delete Form1;
    return 0;
}

int studentMain(int, char *[])
{
    Fonts::readConfigurationAhead();
    // Not even a program name: Qt puts the application's name into an empty window caption, and
    // an empty topic must leave the caption empty.
    Identity::Arguments arguments = Identity::studentArguments();
    QApplication app(arguments.count, arguments.values);
    Identity::applyStudent();
    TApplication application;
    Fonts::mapTahoma();
    return runStudent();
}

} // namespace Program
