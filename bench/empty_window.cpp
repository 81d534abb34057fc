// The baseline of bench_launch: the least a Qt Widgets program does to show a window of the test
// window's size.

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(655, 553);
    window.show();
    return QApplication::exec();
}
