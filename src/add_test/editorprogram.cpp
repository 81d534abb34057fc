#include "editorprogram.h"

#include "tform2.h"

#include "platform/application.h"
#include "platform/fonts.h"

#include <QApplication>

#include <memory>

namespace EditorProgram {

int run()
{
    std::unique_ptr<TApplication> application;
    if (!Application) {
        application = std::make_unique<TApplication>();
    }
    Fonts::mapTahoma();
    new TForm2; // sets Form2 before its creation handler runs
    // The window is the program: closing it ends the loop, whatever else is open.
    QObject::connect(Form2, &QDialog::finished, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    Form2->show();
    QApplication::exec();
    delete Form2; // writes the changed tables back
    return 0;
}

} // namespace EditorProgram
