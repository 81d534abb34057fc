#pragma once
// The editor form in a window larger than it was drawn for: the answers widen and share the
// height the answer group gains, the question text grows with its panel in the question list.
// At the drawn size nothing moves.

class TForm2;

namespace FormStretch {

// From now on, as the form is resized; its controls as drawn.
void install(TForm2 *form);

} // namespace FormStretch
