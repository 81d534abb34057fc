#include "shell.h"

#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>
#else
#include <QDir>
#include <QProcess>
#endif

namespace Shell {

namespace {

void desktopStart(const QString &file)
{
#ifdef Q_OS_WIN
    ShellExecuteW(nullptr,
                  nullptr,
                  reinterpret_cast<LPCWSTR>(file.utf16()),
                  nullptr,
                  nullptr,
                  SW_SHOWNORMAL);
#else
    QProcess::startDetached(QDir::current().absoluteFilePath(file), {});
#endif
}

Starter &starter()
{
    static Starter current = desktopStart;
    return current;
}

} // namespace

void execute(const QString &file)
{
    starter()(file);
}

Starter setStarter(Starter replacement)
{
    return std::exchange(starter(), replacement ? std::move(replacement) : Starter(desktopStart));
}

} // namespace Shell
