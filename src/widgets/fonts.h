#pragma once
// The windows are drawn in Tahoma; where it is not installed a metric-close font stands in.

class QLabel;
class QWidget;

namespace Fonts {

void mapTahoma();

// A form gives font sizes in points, as the window library stores them, and its layout in pixels
// at 96 dpi; its fonts take the pixel heights those points have there, on every screen.
void usePixelHeights(QWidget *form);

// Sizes the label to its caption, narrowing its font (down to three quarters) where the caption
// is wider than `width`: the stand-in for Tahoma runs wider than Tahoma itself.
void fitLabel(QLabel *label, int width);

} // namespace Fonts
