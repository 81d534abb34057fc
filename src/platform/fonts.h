#pragma once
// The windows are drawn in Tahoma; where it is not installed a metric-close font stands in.

namespace Fonts {

void mapTahoma();

} // namespace Fonts
