#pragma once
// The windows are drawn in Tahoma; where it is not installed a metric-close font stands in.

class QLabel;
class QWidget;

namespace Fonts {

// Starts reading the system's font configuration on a thread of its own, to be called before the
// application object is made: Qt reads it (every configuration file, parsed) on the window's
// thread when the first font is asked for, just when the window is built. mapTahoma() waits for
// it. Does nothing where fonts are not configured that way, or when no thread can be started.
void readConfigurationAhead();

// Waits for readConfigurationAhead(), then stands a metric-close font in for a missing Tahoma.
void mapTahoma();

// A form gives font sizes in points, as the window library stores them, and its layout in pixels
// at 96 dpi; its fonts take the pixel heights those points have there, on every screen.
void usePixelHeights(QWidget *form);

// Sizes the label to its caption, narrowing its font (down to three quarters) where the caption
// is wider than `width`: the stand-in for Tahoma runs wider than Tahoma itself.
void fitLabel(QLabel *label, int width);

} // namespace Fonts
