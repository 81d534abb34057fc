#pragma once
// Saving a test from the teacher's editor so that no work is lost: both tables written as one
// unit, a file another program changed since it was read is not overwritten unasked, and a write
// that fails leaves the tables open with their edits while the teacher chooses what to do. The
// questions are asked through Prompts, so a window, a menu action or a test can answer them.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TClientDataSet;

namespace WriteBack {

enum class Failure { Retry, OtherFolder, Quit, Cancel };
enum class Conflict { KeepMine, KeepTheirs, Cancel };

struct Prompts
{
    std::function<Failure(const QString &reason)> failure;
    std::function<Conflict(const QStringList &files)> conflict;
    std::function<QString()> otherFolder; // "" when the teacher cancels
};

// Message boxes (plain text) and a folder dialog over `parent`.
Prompts dialogs(QWidget *parent);

enum class Outcome {
    Saved,     // nothing left unsaved (also when there was nothing to save)
    Discarded, // the teacher chose to quit without saving: the tables still hold the edits
    Editing,   // go on editing: the tables are open, with the edits, or reopened from disk
};

// Saves the test's tables that need it. A file changed on disk since it was read is asked about
// first: keep mine writes both tables over it, keep theirs reopens both from disk. A failed write
// is asked about: retry, save both tables into another folder (which becomes the test's), quit
// without saving, or go on editing.
Outcome save(TClientDataSet &header, TClientDataSet &questions, const Prompts &prompts);

} // namespace WriteBack
