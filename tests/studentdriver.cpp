// Loaded into the student program with LD_PRELOAD: sits the test as a student would, through the
// window's own buttons, so that many programs can finish a test at one moment.
//
// Gives the name "Ученик PID" and the class from STUDENT_CLASS, answers every question with the
// first answer, prints "ready" before "Результат" and waits for a line on standard input, then
// presses it, prints "done: GRADE MESSAGE" and closes the window; the program ends as it always
// does. Anything that can't be found ends the program with 3 and says what.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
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

template<typename T>
T *find(QWidget *window, const char *name)
{
    T *child = window->findChild<T *>(QLatin1String(name));
    if (!child) {
        say(QStringLiteral("missing: ") + QLatin1String(name));
        std::_Exit(3);
    }
    return child;
}

void sit(QWidget *window)
{
    find<QPushButton>(window, "Button4")->click();
    find<QLineEdit>(window, "studentName")
        ->setText(QStringLiteral("Ученик %1").arg(QCoreApplication::applicationPid()));
    find<QLineEdit>(window, "studentClass")->setText(QString::fromUtf8(qgetenv("STUDENT_CLASS")));
    find<QPushButton>(window, "startTest")->click();
    auto *first = find<QRadioButton>(window, "RadioButton1");
    auto *next = find<QPushButton>(window, "Button1");
    auto *result = find<QPushButton>(window, "Button2");
    for (int guard = 0; next->isVisible() && guard < 1000; ++guard) {
        first->click();
        next->click();
    }
    first->click();
    say(QStringLiteral("ready"));
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) {
        std::_Exit(4);
    }
    result->click();
    say(QStringLiteral("done: ") + find<QWidget>(window, "Panel4")->property("caption").toString());
    window->close();
}

class Driver : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_started && event->type() == QEvent::Show) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->isWindow()
                && QLatin1String(widget->metaObject()->className()) == QLatin1String("TForm1")) {
                m_started = true;
                QTimer::singleShot(0, widget, [widget] { sit(widget); });
            }
        }
        return false;
    }

private:
    bool m_started = false;
};

void install()
{
    QCoreApplication::instance()->installEventFilter(new Driver(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
