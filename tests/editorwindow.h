#pragma once
// The editor form as a window of its own over the write-back, as the tests drive it: closing the
// window saves its test through WriteBack::save, and a write that fails keeps the window open with
// its edits.

#include "forms/writeback.h"

#include <memory>

class TForm2;

namespace EditorWindow {

// Makes closing the editor window save its test first: the window closes only when the test is
// saved or the teacher quits without saving; *unsaved then tells which.
void saveOnClose(TForm2 &form, WriteBack::Prompts prompts, std::shared_ptr<bool> unsaved);

// The editor window as the main window over the two table files of the working directory, until
// it closes; returns 0, or 1 when it ends with work not saved.
int run();

} // namespace EditorWindow
