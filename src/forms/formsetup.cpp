/*
 * Creates, wires and closes the tables of a test window, centres the window and makes the labels
 * of its top strip. createTables() gives its four objects to the owner, which deletes them with
 * itself; closeTables() takes the header first, then the questions. The labels start hidden and
 * without text, which is left to the caller.
 */
#include "formsetup.h"

#include "quiz/testtables.h"
#include "tables/clientdataset.h"
#include "tables/datasource.h"
#include "widgets/application.h"

#include <QLabel>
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
    // Without a screen the flag stays false, so a later call can still centre the window.
    if (centred || !window->screen()) {
        return;
    }
    centred = true;
    // The frame includes the title bar and borders, and move() places that same outer corner. An
    // 800 by 600 frame on a free area of 1920 by 1040 at the origin goes to 560, 220.
    QRect frame = window->frameGeometry();
    frame.moveCenter(window->screen()->availableGeometry().center());
    window->move(frame.topLeft());
}

namespace {

QLabel *stripLabel(QWidget *panel, const char *name, const QRect &place, Qt::Alignment align)
{
    auto *label = new QLabel(panel);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setAlignment(align | Qt::AlignVCenter);
    QFont font = label->font();
    font.setPixelSize(16);
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    // Set for all colour groups at once, so the text keeps its colour when the window is inactive.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::HighlightedText));
    label->setPalette(palette);
    // Hidden explicitly, so showing the panel does not bring it up; the label needs its own
    // show().
    label->hide();
    return label;
}

} // namespace

QLabel *counterLabel(QWidget *panel)
{
    return stripLabel(panel, "questionCounter", QRect(12, 5, 240, 23), Qt::AlignLeft);
}

QLabel *timeLabel(QWidget *panel)
{
    // Spans x 403 to 642 while the counter ends at 251, so the two never overlap.
    return stripLabel(panel, "timeLeft", QRect(403, 5, 240, 23), Qt::AlignRight);
}

} // namespace FormSetup
