// A reference for bench_launch: the empty window with one line of text. A label lays its text out
// only when it is painted, after the window is mapped, so this window maps without starting the
// font system; compare the floors in filled_window.cpp and menu_window.cpp.

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Тесты"));
    window.resize(655, 553);
    window.show();
    return QApplication::exec();
}
