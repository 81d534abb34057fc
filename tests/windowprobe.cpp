// Loaded into an unmodified Qt program with LD_PRELOAD: reports the program's first top-level
// window and closes it as a user would, so a script can check what an installed program shows
// without a display and without waiting a guessed time.
//
// Prints "window: CLASS: CAPTION" to standard output and closes that window; the program then
// ends the way it always does. A message box shown instead is printed as "message: TEXT" and the
// program ended with 3; a program that shows no window within a minute is ended with 4.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class Probe : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Show) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->isWindow()) {
                m_seen = true;
                // Once the show has finished, as the first event the user could send.
                QTimer::singleShot(0, this, [window = QPointer<QWidget>(widget)] {
                    if (window) {
                        report(window);
                    }
                });
            }
        }
        return false;
    }

private:
    static void report(QWidget *window)
    {
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            say(QStringLiteral("message: ") + box->text());
            std::_Exit(3);
        }
        say(QStringLiteral("window: %1: %2")
                .arg(QString::fromLatin1(window->metaObject()->className()), window->windowTitle()));
        window->close();
    }

    bool m_seen = false;
};

void install()
{
    auto *probe = new Probe(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
    QTimer::singleShot(60000, probe, [] {
        say(QStringLiteral("no window shown"));
        std::_Exit(4);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
