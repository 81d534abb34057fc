// The table tool's JSON writer: the layout of the expected dump files, string escapes and
// numbers in the form Python's repr() gives them.

#include "cdsdump/jsonwriter.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using Build = std::function<void(JsonWriter &)>;
// Lets a test table hold functions: QtTest needs the column's type known to Qt's meta-type system,
// and a row of layout_data() carries the calls to make.
Q_DECLARE_METATYPE(Build)

class TestJsonWriter : public QObject
{
    Q_OBJECT

private slots:
    void number_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.0";
        // The sign of zero has to survive. The check compares text because -0.0 and 0.0 are equal
        // as numbers.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("whole") << 1.0 << "1.0";
        QTest::newRow("shortest tenth") << 0.1 << "0.1";
        QTest::newRow("negative fraction") << -2.5 << "-2.5";
        QTest::newRow("trailing zeros of a whole") << 1500.0 << "1500.0";
        QTest::newRow("mixed") << 123456789.125 << "123456789.125";
        // Whole numbers stay positional up to 1e15 and keep their ".0"; at 1e16 the scientific
        // form begins. On the small side the switch lies between 0.0001 and 0.00001, and the
        // exponent has at least two digits, as in 1e-05.
        QTest::newRow("largest positional") << 1e15 << "1000000000000000.0";
        QTest::newRow("first scientific") << 1e16 << "1e+16";
        QTest::newRow("smallest positional") << 0.0001 << "0.0001";
        QTest::newRow("small scientific") << 0.00001 << "1e-05";
        QTest::newRow("scientific digits") << -1.25e-7 << "-1.25e-07";
        // JSON has no notation for NaN or infinity, so both become null.
        QTest::newRow("not a number") << std::nan("") << "null";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "null";
    }
    void number()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        JsonWriter json;
        json.number(value);
        // take() ends the text with a line break, even after a single value.
        QCOMPARE(QString::fromStdString(json.take()), text + QLatin1Char('\n'));
    }

    void layout_data()
    {
        QTest::addColumn<Build>("build");
        QTest::addColumn<QString>("text");
        // An empty container closes on the line where it opens, with no break or indent inside.
        QTest::newRow("empty containers") << Build([](JsonWriter &j) {
            j.beginArray();
            j.beginObject();
            j.endObject();
            j.beginArray();
            j.endArray();
            j.endArray();
        }) << "[\n {},\n []\n]\n";
        QTest::newRow("nested, one space a level")
            << Build([](JsonWriter &j) {
                   j.beginObject();
                   j.key("a");
                   j.integer(-1);
                   j.key("b");
                   j.beginArray();
                   j.null();
                   j.boolean(true);
                   j.boolean(false);
                   j.endArray();
                   j.key("c");
                   j.beginObject();
                   j.key("d");
                   // The largest 64-bit value fits neither a signed integer nor a double exactly,
                   // so it shows that the digits don't pass through either.
                   j.unsignedInteger(std::numeric_limits<unsigned long long>::max());
                   j.endObject();
                   j.endObject();
               })
            << "{\n \"a\": -1,\n \"b\": [\n  null,\n  true,\n  false\n ],\n \"c\": {\n  \"d\": "
               "18446744073709551615\n }\n}\n";
        QTest::newRow("escapes") << Build([](JsonWriter &j) {
            j.string("q\" b\\ n\n r\r t\t b\b f\f u\x01 \x1f");
        }) << "\"q\\\" b\\\\ n\\n r\\r t\\t b\\b f\\f u\\u0001 \\u001f\"\n";
        // Neither letters beyond ASCII nor the slash are escaped, whether they come as a QString
        // through text() or as UTF-8 bytes through key().
        QTest::newRow("UTF-8 as it is") << Build([](JsonWriter &j) {
            j.beginArray();
            j.text(QStringLiteral("Ёжик / €"));
            j.key("ключ");
            j.string("");
            j.endArray();
        }) << "[\n \"Ёжик / €\",\n \"ключ\": \"\"\n]\n";
    }
    void layout()
    {
        QFETCH(Build, build);
        QFETCH(QString, text);
        JsonWriter json;
        build(json);
        QCOMPARE(QString::fromStdString(json.take()), text);
    }
};

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_jsonwriter.moc"
