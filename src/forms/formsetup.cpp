#include "formsetup.h"

#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/datasource.h"
#include "widgets/application.h"

#include <QScreen>
#include <QWidget>

namespace FormSetup {

Tables createTables(QObject *owner)
{
    Tables tables;
    tables.header = new TClientDataSet(owner);
    tables.questions = new TClientDataSet(owner);
    TestTables::declareQuestionFields(*tables.questions);
    tables.headerSource = new TDataSource(owner);
    tables.headerSource->setDataSet(tables.header);
    tables.questionSource = new TDataSource(owner);
    tables.questionSource->setDataSet(tables.questions);
    return tables;
}

void closeTables(TClientDataSet *header, TClientDataSet *questions)
{
    Application->run([header] { header->Close(); });
    Application->run([questions] { questions->Close(); });
}

void centreOnce(QWidget *window, bool &centred)
{
    if (centred || !window->screen()) {
        return;
    }
    centred = true;
    QRect frame = window->frameGeometry();
    frame.moveCenter(window->screen()->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace FormSetup
