#pragma once
// The teacher's editor as a program of its own: the editor window as the main window over the two
// table files of the working directory; its changes are written back, both tables as one unit,
// when it closes, and a write that fails keeps the window open with its edits.

namespace EditorProgram {

// Runs the message loop until the window closes; returns the exit code: 0, or 1 when the program
// ends with work not saved.
int run();

} // namespace EditorProgram
