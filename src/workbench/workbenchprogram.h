#pragma once
// otsenka-editor: the teacher's workbench as a program. `otsenka-editor [FOLDER]`, the current
// folder by default.

#include <QStringList>

namespace WorkbenchProgram {

// Runs the message loop until the window closes; returns the exit code: 0, 1 when the program
// ends with work not saved, 2 for wrong arguments. `arguments` as QCoreApplication::arguments()
// gives them, the program's name first.
int run(const QStringList &arguments);

} // namespace WorkbenchProgram
