#pragma once
// The windows are drawn in Tahoma; where it is not installed a metric-close font stands in.

class QWidget;

namespace Fonts {

void mapTahoma();

// A form gives font sizes in points, as the window library stores them, and its layout in pixels
// at 96 dpi; its fonts take the pixel heights those points have there, on every screen.
void usePixelHeights(QWidget *form);

} // namespace Fonts
