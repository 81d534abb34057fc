// A floor for bench_launch: the least the test window must do before it maps. Its creation fills
// hidden text controls (the marker file's text in a memo, the state in edits, a topic decoded from
// the table's code page) in the form's font, and a Qt text control lays its text out as soon as
// it is filled, shown or not: so the font database is read, a font loaded and text shaped before
// the window can map. No table is read and no other control is built.
//
// Built a second time as fonts_window, which also holds one hidden line of text in each of the
// test window's three other fonts (16 px bold, 13 px bold italic, 12 px bold): a Qt line edit,
// memo or group box loads its font when it is made or given one, shown or not, so a window in
// those fonts does at least this on its window's thread before it maps.

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringDecoder>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    const QString tahoma = QStringLiteral("Tahoma");
    if (!QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive)) {
        QFont::insertSubstitution(tahoma, QStringLiteral("Liberation Sans"));
    }
    QFont font(tahoma);
    font.setPixelSize(11);
    window.setFont(font);

    QStringDecoder decode("windows-1251");
    auto *edit = new QLineEdit(&window);
    edit->hide();
    edit->setText(decode(QByteArrayLiteral("\xd2\xe5\xf1\xf2"))); // "Тест"
    auto *memo = new QPlainTextEdit(&window);
    memo->hide();
    memo->setPlainText(QStringLiteral("1"));

#ifdef WINDOW_FONTS
    struct Look
    {
        int pixels;
        bool italic;
    };
    for (const Look look : {Look{16, false}, Look{13, true}, Look{12, false}}) {
        QFont other = font;
        other.setPixelSize(look.pixels);
        other.setBold(true);
        other.setItalic(look.italic);
        auto *line = new QLineEdit(&window);
        line->hide();
        line->setFont(other);
        line->setText(decode(QByteArrayLiteral("\xd2\xe5\xf1\xf2"))); // "Тест"
    }
#endif
    window.resize(655, 553);
    window.show();
    return QApplication::exec();
}
