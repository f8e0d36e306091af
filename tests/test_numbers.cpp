/*
 * Tests the numeric helpers of core/numbers.h as Qt Test data-driven pairs: each _data slot fills
 * a table of rows and its paired slot fetches one row at a time and compares the helper's result.
 * The helpers covered are half-to-even rounding, saturating conversion to int16 with a fits flag,
 * reading the number at the start of text, fixed-pattern formatting, and the shortest decimal text
 * of a float. A final loop proves that the shortest text of every recordable reading parses back
 * to the identical float.
 */
#include "core/numbers.h"

#include <QTest>
#include <limits>

using namespace trellmar;

class TestNumbers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundsHalfToEven_data();
    void roundsHalfToEven();
    void int16Range_data();
    void int16Range();
    void leadingNumber_data();
    void leadingNumber();
    void formats_data();
    void formats();
    void shortestFloat_data();
    void shortestFloat();
    void shortestFloatReadsBack();
};

// Ties go to the even neighbour on both sides of zero (37.5 → 38, 36.5 → 36, -2.5 → -2). Anything
// past the half, even by 1e-7, rounds away from zero.
void TestNumbers::roundsHalfToEven_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    QTest::newRow("37.5 up") << 37.5 << 38.0;
    QTest::newRow("36.5 down") << 36.5 << 36.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("3.5") << 3.5 << 4.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("-3.5") << -3.5 << -4.0;
    QTest::newRow("just above half") << 2.5000001 << 3.0;
    QTest::newRow("0.49999") << 0.49999 << 0.0;
    QTest::newRow("whole") << 7.0 << 7.0;
}

void TestNumbers::roundsHalfToEven()
{
    QFETCH(double, x);
    QFETCH(double, expected);
    QCOMPARE(roundHalfEven(x), expected);
}

// Out-of-range input saturates to the nearer limit and reports fits false. 32767.5 rounds half to
// even to 32768, which is out of range, so it clamps to 32767 with ok false. NaN gives 0 and
// infinity gives 32767.
void TestNumbers::int16Range_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("fits");
    QTest::newRow("max") << 32767.0 << 32767 << true;
    QTest::newRow("min") << -32768.0 << -32768 << true;
    QTest::newRow("rounds into range") << 32767.4 << 32767 << true;
    QTest::newRow("rounds out of range") << 32767.5 << 32767 << false;
    QTest::newRow("99999") << 99999.0 << 32767 << false;
    QTest::newRow("-99999") << -99999.0 << -32768 << false;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0 << false;
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 32767 << false;
}

void TestNumbers::int16Range()
{
    QFETCH(double, x);
    QFETCH(int, expected);
    QFETCH(bool, fits);
    // ok starts as the opposite of the expected flag, so the check proves toInt16 writes the flag
    // in both outcomes rather than leaving it untouched.
    bool ok = !fits;
    QCOMPARE(int(toInt16(x, &ok)), expected);
    QCOMPARE(ok, fits);
}

// The rows show an optional sign after leading blanks, then digits with at most one point,
// stopping at the first other character. No digit read gives 0. A comma, a second point or an
// exponent ends the number, so "1e3" reads as 1.
void TestNumbers::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("blanks only") << "   " << 0.0;
    QTest::newRow("plain") << "01234" << 1234.0;
    QTest::newRow("negative") << "-0300" << -300.0;
    QTest::newRow("plus") << "+12" << 12.0;
    QTest::newRow("leading blanks") << "  42" << 42.0;
    QTest::newRow("blank after sign stops") << "- 5" << 0.0;
    QTest::newRow("decimal") << "3.75" << 3.75;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("trailing point") << "7." << 7.0;
    QTest::newRow("text after") << "12abc" << 12.0;
    QTest::newRow("two points") << "1.2.3" << 1.2;
    QTest::newRow("comma is not a point") << "1,5" << 1.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("sign only") << "-" << 0.0;
    QTest::newRow("point only") << "." << 0.0;
    QTest::newRow("no exponent") << "1e3" << 1.0;
    QTest::newRow("carriage return") << "12\r" << 12.0;
}

void TestNumbers::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // The UTF-16 overload and the Latin-1 byte overload must give the same value for every row.
    QCOMPARE(trellmar::leadingNumber(QStringView(text)), expected);
    const QByteArray latin1 = text.toLatin1();
    QCOMPARE(trellmar::leadingNumber(QByteArrayView(latin1)), expected);
}

// The formatting runs while the table is built, so each row already holds the finished text.
// format0 rounds half to even (12.5 → "12", 13.5 → "14"). -0.04 prints "0.0" with no minus sign.
// The zero-padded forms widen rather than cut, so 123456 keeps six digits.
void TestNumbers::formats_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0.0 of 0.5") << format0_0(0.5) << "0.5";
    QTest::newRow("0.0 of -2.5") << format0_0(-2.5) << "-2.5";
    QTest::newRow("0.0 of 100") << format0_0(100) << "100.0";
    QTest::newRow("0.0 of float 123.4") << format0_0(123.4f) << "123.4";
    QTest::newRow("0.0 of 0") << format0_0(0) << "0.0";
    QTest::newRow("0.0 of -0.04") << format0_0(-0.04) << "0.0";
    QTest::newRow("0 of 12.5") << format0(12.5) << "12";
    QTest::newRow("0 of 13.5") << format0(13.5) << "14";
    QTest::newRow("0000 of 5") << format0000(5) << "0005";
    QTest::newRow("0000 of 1000") << format0000(1000) << "1000";
    QTest::newRow("00000 of 42") << format00000(42) << "00042";
    QTest::newRow("00000 of 75001") << format00000(75001) << "75001";
    QTest::newRow("00000 of 123456") << format00000(123456) << "123456";
}

void TestNumbers::formats()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// The expected text is the fewest digits that identify the float, never in exponent form (1e-7 →
// "0.0000001"), and negative zero prints as "0".
void TestNumbers::shortestFloat_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<QString>("expected");
    QTest::newRow("45.3") << 45.3f << "45.3";
    QTest::newRow("whole") << 100.0f << "100";
    QTest::newRow("zero") << 0.0f << "0";
    QTest::newRow("negative zero") << -0.0f << "0";
    QTest::newRow("half") << 0.5f << "0.5";
    QTest::newRow("37.5") << 37.5f << "37.5";
    // Built as raw tenths divided by ten, the way a reading is made; the float nearest 98.7 must
    // still print as "98.7".
    QTest::newRow("raw/10") << float(987 / 10.0) << "98.7";
    QTest::newRow("tiny, no exponent") << 1e-7f << "0.0000001";
}

void TestNumbers::shortestFloat()
{
    QFETCH(float, x);
    QFETCH(QString, expected);
    QCOMPARE(trellmar::shortestFloat(x), expected);
}

void TestNumbers::shortestFloatReadsBack()
{
    // Every reading a recording can hold (raw tenths / 10) survives the round trip.
    for (int raw = 0; raw <= 10000; ++raw) {
        // raw runs from 0 to 10000, so v covers 0.0 to 1000.0 in tenths. Each text must parse back
        // to exactly v and stay within six characters.
        const float v = float(raw / 10.0);
        const QString s = trellmar::shortestFloat(v);
        QCOMPARE(float(trellmar::leadingNumber(QStringView(s))), v);
        QVERIFY2(s.size() <= 6, qPrintable(s));
    }
}

// The test makes no application object, so no widget or event loop is available.
QTEST_APPLESS_MAIN(TestNumbers)
#include "test_numbers.moc"
