#include "editorprogram.h"

#include "tform2.h"
#include "writeback.h"

#include "tables/clientdataset.h"
#include "testdata/testtables.h"
#include "widgets/application.h"
#include "widgets/fonts.h"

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
    auto unsaved = std::make_shared<bool>(false);
    WriteBack::saveOnClose(*Form2, WriteBack::dialogs(Form2), unsaved);
    // The window is the program: closing it ends the loop, whatever else is open.
    QObject::connect(Form2, &QDialog::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    Form2->show();
    QApplication::exec();
    // Ended some other way than by closing the window: one more try, and no second attempt
    // when the window is destroyed.
    TClientDataSet &header = *Form2->ClientDataSet1;
    TClientDataSet &questions = *Form2->ClientDataSet2;
    if (header.needsWrite() || questions.needsWrite()) {
        Application->run([&] { TestTables::writeBack(header, questions); });
        if (header.needsWrite() || questions.needsWrite()) {
            *unsaved = true;
            header.closeWithoutWriting();
            questions.closeWithoutWriting();
        }
    }
    delete Form2;
    return *unsaved ? 1 : 0;
}

} // namespace EditorProgram
