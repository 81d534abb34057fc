#pragma once
// The names a desktop knows the programs by: the X11 window class (instance and class name of
// WM_CLASS), the desktop file name (Wayland's app id) and the application's name. Taskbars,
// docks and window rules match a window to its desktop entry and icon by them.

namespace Identity {

// The student program: WM_CLASS "otsenka", "Otsenka" and the desktop file "otsenka", while the
// application's name stays empty (the platform would put it into an empty window caption, and
// an empty topic must leave the caption empty). Its QApplication gets the arguments of
// studentArguments(). Call before the first window is created.
void applyStudent();
// The student program's command line for QApplication: no name of its own, only the instance
// name of the window class.
struct Arguments
{
    int count;
    char **values;
};
Arguments studentArguments();

// The workbench: WM_CLASS "otsenka-editor", "Otsenka-editor", the desktop file "otsenka-editor".
void applyWorkbench();

} // namespace Identity
