// A floor for bench_launch: the least the workbench must do before it maps. A main window lays out
// its menu bar and status bar before it is shown, and the menu bar's height comes from its font:
// so the font database is read and a font loaded before the window can map.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    for (const char *title : {"Файл", "Правка", "Вопрос", "Справка"}) {
        window.menuBar()->addMenu(QString::fromUtf8(title));
    }
    window.setCentralWidget(new QLabel(QStringLiteral("Тест")));
    window.statusBar();
    window.resize(896, 640);
    window.show();
    return QApplication::exec();
}
