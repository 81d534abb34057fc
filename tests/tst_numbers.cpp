// The integer rules of the counters the windows keep as text.

#include "tables/exception.h"
#include "tables/numbers.h"

#include <QTest>

// Checks that counter text turns into exactly one int or raises EConvertError, with nothing
// guessed in between. The data function feeds strToInt one row at a time, and the last test covers
// adding one to text that is already valid.
class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    void strToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("digits") << "42" << true << 42;
        QTest::newRow("negative") << "-7" << true << -7;
        QTest::newRow("plus") << "+3" << true << 3;
        QTest::newRow("max") << "2147483647" << true << 2147483647;
        // In the rejected rows the 0 is filler: strToInt fetches it but checks only the exception
        // type.
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("space") << " 1" << false << 0;
        QTest::newRow("word") << "десять" << false << 0;
        QTest::newRow("fraction") << "1.5" << false << 0;
        QTest::newRow("sign only") << "-" << false << 0;
        // One above the largest 32-bit int; a parser that wrapped would return -2147483648.
        QTest::newRow("too big") << "2147483648" << false << 0;
    }
    void strToInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        if (valid) {
            QCOMPARE(Numbers::StrToInt(text), value);
        } else {
            QVERIFY_THROWS_EXCEPTION(EConvertError, Numbers::StrToInt(text));
        }
    }

    void incrementOverflowIsAnError()
    {
        QCOMPARE(Numbers::incremented(QStringLiteral("9")), QStringLiteral("10"));
        // The text itself parses; it is the sum that no longer fits.
        QVERIFY_THROWS_EXCEPTION(EConvertError, Numbers::incremented(QStringLiteral("2147483647")));
    }
};

QTEST_APPLESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
