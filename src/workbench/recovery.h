#pragma once
// The workbench's crash recovery: the open test's unsaved state, kept a few seconds old in the
// user's data folder, one copy per test folder, so that a workbench that dies (killed, power
// lost) offers the edits back when it opens the test again. Saving or discarding removes it.

#include <QByteArray>
#include <QString>

namespace Recovery {

// Where the copies of the tests' unsaved states are kept (the user's data folder).
QString folder();

// The editor's state for the test in `testFolder` (named `topic`), written as one unit.
// EInOutError with the reason.
void keep(const QString &testFolder, const QString &topic, const QByteArray &state);

// True when a copy is kept for `testFolder`; `topic` then names the test as the copy has it.
bool exists(const QString &testFolder, QString *topic = nullptr);

// The state kept for `testFolder`. EInOutError.
QByteArray restore(const QString &testFolder);

// The copy for `testFolder` goes (saved or discarded).
void discard(const QString &testFolder);

} // namespace Recovery
