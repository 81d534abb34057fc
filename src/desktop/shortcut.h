#pragma once
// Shortcuts that start a program in a folder of its own: a freedesktop desktop entry on Linux and
// other Unix desktops, a shell link (.lnk) on Windows. The teacher's editor makes one per test, so
// a student starts the test window in the test's folder with a double click.

#include <QByteArray>
#include <QString>

namespace Shortcut {

struct Launcher
{
    QString name;       // shown under the icon
    QString program;    // absolute path, or a name looked up on PATH
    QString workingDir; // the folder the program starts in; the program gets no argument
    QString comment;
};

// The student program: `otsenka` beside the running program (the build tree, or the installed
// programs' folder) when it is there, else the one found on PATH, else its bare name.
QString studentProgram();

// A launcher of the student program over the test in `testDir`, named after the test's topic.
Launcher studentLauncher(const QString &testDir, const QString &topic);

// ".desktop", or ".lnk" on Windows.
QString fileSuffix();

// Where a shortcut named `name` goes unless the teacher chooses otherwise: the desktop folder, the
// name made safe as a file name on every system.
QString defaultPath(const QString &name);

// The freedesktop desktop entry that starts `launcher`.
QByteArray desktopEntry(const Launcher &launcher);

// Where the students' own accounts would be stopped on the way to the test in `testDir`: the
// first folder on its path others may not enter, or a table of the test they may not read;
// "" when nothing stops them (and always on Windows, whose access lists are not looked at).
QString closedToOthers(const QString &testDir);

// Writes the shortcut to `path` through the one safe write and makes it executable, as desktops
// require of a launcher they are to trust. EInOutError.
void write(const QString &path, const Launcher &launcher);

} // namespace Shortcut
