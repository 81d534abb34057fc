#pragma once
// The student program's run, kept out of main() so tests drive the same order of creation, message
// loop and destruction.

namespace Program {

// The student program: the test window first (the main window, its creation handler runs inside
// its creation), then the editor, created hidden; the message loop; at the end the editor is
// destroyed first, then the test window, each writing back its changed tables. Returns the exit
// code, 0. Needs a QApplication and a TApplication.
int runStudent();
// The two windows of the student program as it starts, the editor over the records the test
// window has read: Form1 and Form2. False, with neither made, when the test window found a test
// that can't be read whole (its reason shown).
bool createStudentWindows();

// The student program's entry, given the command line as main() gets it and reading none of
// it: Qt is not handed it either, as Qt would take its own options from it (-style, -reverse,
// -stylesheet...). Makes the QApplication and the TApplication, then runStudent().
int studentMain(int argc, char *argv[]);

} // namespace Program
