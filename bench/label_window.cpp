// A second reference for bench_launch: the empty window with one line of text, so the cost of
// the font system's start, which any window with text pays, shows apart from the program's own.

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
