#pragma once
// Starting a file the way the desktop would, without waiting for it.

#include <QString>

namespace Shell {

// Starts `file` (relative names resolve against the working directory) as a process of its own.
// Its result is not looked at: the caller does not wait and can't tell whether it ran.
void execute(const QString &file);

} // namespace Shell
