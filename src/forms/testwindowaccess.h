#pragma once
// What a screen reader gets from the test window, which looks exactly as it always has: a
// window of panes; the question as the answer group's name, renewed with every question; each
// answer button named by its answer, the four visited in reading order by the arrows, Enter on
// the chosen one going on; the grade, in clean words, as the result pane's name and the
// description of the retake button, one of the two taking the focus on the result screen; the
// hidden state controls concealed.

class TForm1;

namespace TestWindowAccess {

// Once, at the end of the window's creation.
void describe(TForm1 &form);

} // namespace TestWindowAccess
