#pragma once
// Starting a file the way the desktop would, without waiting for it.

#include <QString>

#include <functional>

namespace Shell {

// Starts `file` (relative names resolve against the working directory) as a process of its own.
// Its result is not looked at: the caller does not wait and can't tell whether it ran. A file
// that anyone but its owner could have changed (it or its folder writable by the group or by
// all, as on a share or a USB stick), whose owner is neither this user nor the administrator, or
// that lives on a network or FUSE file system (whose owners and modes the client makes up) is
// not started.
void execute(const QString &file);

// Why `file` is not started by execute(); "" when it may be.
QString untrusted(const QString &file);

// What execute() does, replaceable so a test sees at once what is started (or that nothing
// is) instead of waiting for a process. An empty function puts back the desktop's start.
// Returns the one replaced.
using Starter = std::function<void(const QString &file)>;
Starter setStarter(Starter starter);

} // namespace Shell
