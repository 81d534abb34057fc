#pragma once
// The toolbar's icons: the desktop theme's where it has them, else drawn here, so each command
// has an icon of its own whatever the desktop (the style's standard icons have one arrow for
// two commands and no icon for duplicating).

#include <QIcon>

namespace ToolIcons {

enum class Kind { AddAfter, AddAtEnd, Duplicate, Remove, MoveUp, MoveDown, Preview, Save, Check };

// The theme's icon for `kind`, else the drawn one.
QIcon icon(Kind kind);
// Always the drawn one, whatever the theme has.
QIcon drawn(Kind kind);

} // namespace ToolIcons
