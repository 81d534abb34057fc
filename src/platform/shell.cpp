/*
 * On Windows the shell opens the file with its associated program; elsewhere the file itself is
 * launched as a program without arguments.
 */
#include "shell.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#else
#include <QDir>
#include <QProcess>
#endif

namespace Shell {

void execute(const QString &file)
{
#ifdef Q_OS_WIN
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(file.utf16()), nullptr, nullptr,
                  SW_SHOWNORMAL);
#else
    QProcess::startDetached(QDir::current().absoluteFilePath(file), {});
#endif
}

} // namespace Shell
