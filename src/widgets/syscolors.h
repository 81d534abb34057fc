#pragma once
// The window library's system colours, as the classic desktop theme gives them, so the windows
// look the same on every platform.

#include <QColor>

namespace SysColors {

inline const QColor BtnFace(240, 240, 240);
inline const QColor ActiveCaption(153, 180, 209);
inline const QColor MenuHighlight(51, 153, 255);
inline const QColor WindowText(0, 0, 0);
inline const QColor BtnHighlight(255, 255, 255);
inline const QColor BtnShadow(160, 160, 160);

} // namespace SysColors
