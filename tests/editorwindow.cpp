#include "editorwindow.h"

#include "forms/tform2.h"
#include "quiz/testfolder.h"
#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "widgets/application.h"
#include "widgets/fonts.h"

#include <QApplication>

namespace EditorWindow {

using WriteBack::Outcome;

void saveOnClose(TForm2 &form, WriteBack::Prompts prompts, std::shared_ptr<bool> unsaved)
{
    form.setCloseCheck([&form, prompts = std::move(prompts), unsaved = std::move(unsaved)] {
        const Outcome outcome = WriteBack::save(*form.ClientDataSet1, *form.ClientDataSet2, prompts);
        if (outcome == Outcome::Discarded) {
            // The window goes without writing: its destruction must not try again.
            form.ClientDataSet1->closeWithoutWriting();
            form.ClientDataSet2->closeWithoutWriting();
        }
        *unsaved = outcome == Outcome::Discarded;
        return outcome != Outcome::Editing;
    });
}

int run()
{
    std::unique_ptr<TApplication> application;
    if (!Application) {
        application = std::make_unique<TApplication>();
    }
    Fonts::mapTahoma();
    new TForm2; // sets Form2 before its creation handler runs
    auto unsaved = std::make_shared<bool>(false);
    saveOnClose(*Form2, WriteBack::dialogs(Form2), unsaved);
    // The window is the program: closing it ends the loop, whatever else is open.
    QObject::connect(Form2, &QDialog::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    Form2->show();
    QApplication::exec();
    // Ended some other way than by closing the window: one more try, and no second attempt
    // when the window is destroyed.
    TClientDataSet &header = *Form2->ClientDataSet1;
    TClientDataSet &questions = *Form2->ClientDataSet2;
    if (header.needsWrite() || questions.needsWrite()) {
        Application->run([&] { TestFolder::writeBack(header, questions); });
        if (header.needsWrite() || questions.needsWrite()) {
            *unsaved = true;
            header.closeWithoutWriting();
            questions.closeWithoutWriting();
        }
    }
    delete Form2;
    return *unsaved ? 1 : 0;
}

} // namespace EditorWindow
