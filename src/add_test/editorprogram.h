#pragma once
// The teacher's editor as a program of its own: the editor window as the main window over the two
// table files of the working directory; its changes are written back when it closes.

namespace EditorProgram {

// Runs the message loop until the window closes; returns the exit code (0).
int run();

} // namespace EditorProgram
