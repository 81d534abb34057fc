#pragma once
// The workbench's crash recovery: the open test's unsaved state, kept a few seconds old in the
// user's data folder, one copy per test folder, so that a workbench that dies (killed, power
// lost) offers the edits back when it opens the test again. Saving or discarding removes it.

#include <QString>

class TClientDataSet;

namespace Recovery {

// Where the copies of the tests' unsaved states are kept (the user's data folder).
QString folder();

// The two tables as they are now, for the test in `testFolder`, written as one unit. EInOutError.
void keep(const QString &testFolder, const TClientDataSet &header, const TClientDataSet &questions);

// True when a copy is kept for `testFolder`; `topic` then names the test as the copy has it.
bool exists(const QString &testFolder, QString *topic = nullptr);

// Opens both tables with the copy's data in place of their files' (they then count as changed).
// EDatabaseError.
void restore(const QString &testFolder, TClientDataSet &header, TClientDataSet &questions);

// The copy for `testFolder` goes (saved or discarded).
void discard(const QString &testFolder);

} // namespace Recovery
