#pragma once
// What the two test windows set up alike: the header and question tables with their data
// sources, written back when the window goes, and the window centred on its screen when first
// shown; the labels the test's options add to its top strip.

class QLabel;
class QObject;
class QWidget;
class TClientDataSet;
class TDataSource;

namespace FormSetup {

struct Tables
{
    TClientDataSet *header = nullptr;
    TClientDataSet *questions = nullptr; // the question fields declared
    TDataSource *headerSource = nullptr;
    TDataSource *questionSource = nullptr;
};

// The tables and their sources, owned by `owner`, not opened yet.
Tables createTables(QObject *owner);
// Closes both, each under the general error handler: a failed write-back of one is reported
// and does not keep the other from its own.
void closeTables(TClientDataSet *header, TClientDataSet *questions);
// Centres the window on its screen the first time it is shown; `centred` remembers that.
void centreOnce(QWidget *window, bool &centred);
// Hidden labels in the window's top strip (`panel`, empty on screen), in the strip's own bold
// white: "Вопрос N из M" at its left, the time left at its right.
QLabel *counterLabel(QWidget *panel);
QLabel *timeLabel(QWidget *panel);

} // namespace FormSetup
