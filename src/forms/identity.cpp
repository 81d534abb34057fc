#include "identity.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

namespace Identity {

namespace {

char g_program[] = "";
char g_nameOption[] = "-name";
char g_instance[] = "otsenka";
char *g_arguments[4];

} // namespace

Arguments studentArguments()
{
    // Afresh each time: the platform plugin takes its options out of the array.
    g_arguments[0] = g_program;
    g_arguments[1] = g_nameOption;
    g_arguments[2] = g_instance;
    g_arguments[3] = nullptr;
    return {3, g_arguments};
}

void applyStudent()
{
    QGuiApplication::setDesktopFileName(QStringLiteral("otsenka"));
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    // X11's plugin takes the class name from the application's name once, for its first native
    // window, and keeps it for all later ones. A window made and dropped unseen fixes it; the
    // name then goes back to empty for the captions.
    QCoreApplication::setApplicationName(QStringLiteral("Otsenka"));
    {
        QWindow first;
        first.create();
    }
    QCoreApplication::setApplicationName(QString());
}

void applyWorkbench()
{
    QCoreApplication::setApplicationName(QStringLiteral("Otsenka-editor"));
    QGuiApplication::setDesktopFileName(QStringLiteral("otsenka-editor"));
}

} // namespace Identity
