#include "program.h"

#include "add_test/tform2.h"
#include "test_window/tform1.h"

#include <QApplication>

namespace Program {

int runStudent()
{
    new TForm1;        // sets Form1 before its creation handler runs
    new TForm2(Form1); // hidden until "Конструктор" opens it
    Form1->show();
    QApplication::exec();
    delete Form2;
    delete Form1;
    return 0;
}

} // namespace Program
