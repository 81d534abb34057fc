#pragma once
// What a screen reader gets from the editor form, which looks as it always has: every field
// named after the label beside it, each name once; the navigators' buttons named in words; the
// other records' copies in the question grid left out of the tree.

class TForm2;

namespace EditorAccess {

// Once its controls exist.
void describe(TForm2 &form);

} // namespace EditorAccess
