// The commands and checks of calibration and serial-number setup, without windows.
#include "link/commands.h"
#include "service/calibration.h"
#include "service/serial_setup.h"

#include <QTest>

using namespace trellmar;

// Each test pairs a _data function, whose rows QTest feeds one at a time through QFETCH, with a
// function of the same name that checks the row.
class TestServiceCodes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void payload_data();
    void payload();
    void trimStep_data();
    void trimStep();
    void commands();
    void inputCalibration_data();
    void inputCalibration();
    void accessCode_data();
    void accessCode();
    void serialNumber_data();
    void serialNumber();
};

void TestServiceCodes::payload_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("payload");
    // The payload is the hex digits with the low byte first: 3300 is 0x0CE4, written "0CE4", and
    // sent as "E4" then "0C".
    QTest::newRow("lower limit") << 1000 << "03E8" << QByteArray("E803");
    QTest::newRow("start") << 3300 << "0CE4" << QByteArray("E40C");
    QTest::newRow("one coarse step up") << 3400 << "0D48" << QByteArray("480D");
    QTest::newRow("one minute step up") << 3301 << "0CE5" << QByteArray("E50C");
    QTest::newRow("below 4096") << 4095 << "0FFF" << QByteArray("FF0F");
    // The rows around 4096 check that a fourth hex digit appears without shifting the byte order.
    QTest::newRow("4096") << 4096 << "1000" << QByteArray("0010");
    QTest::newRow("upper limit") << 20000 << "4E20" << QByteArray("204E");
}

void TestServiceCodes::payload()
{
    QFETCH(int, value);
    QFETCH(QString, hex);
    QFETCH(QByteArray, payload);
    QCOMPARE(outHex(value), hex);
    QCOMPARE(cmd::valueDigits(value), payload);
}

void TestServiceCodes::trimStep_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<TrimStep>("step");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("to");
    QTest::newRow("coarse up") << 3300 << TrimStep::Coarse << true << 3400;
    QTest::newRow("fine up") << 3300 << TrimStep::Fine << true << 3310;
    QTest::newRow("minute down") << 3300 << TrimStep::Minute << false << 3299;
    // Coarse is 100, fine 10 and minute 1. Every step is held to 1000..20000, so 1050 minus 100
    // stops at 1000 instead of going to 950.
    QTest::newRow("coarse down stops at 1000") << 1050 << TrimStep::Coarse << false << 1000;
    QTest::newRow("down at 1000 stays") << 1000 << TrimStep::Minute << false << 1000;
    QTest::newRow("coarse down to exactly 1000") << 1100 << TrimStep::Coarse << false << 1000;
    QTest::newRow("coarse up stops at 20000") << 19950 << TrimStep::Coarse << true << 20000;
    QTest::newRow("up at 20000 stays") << 20000 << TrimStep::Fine << true << 20000;
    QTest::newRow("minute up to 20000") << 19999 << TrimStep::Minute << true << 20000;
}

void TestServiceCodes::trimStep()
{
    QFETCH(int, from);
    QFETCH(TrimStep, step);
    QFETCH(bool, up);
    QFETCH(int, to);
    // trimUp and trimDown return the new value and leave from as it was, so one row checks one
    // step.
    QCOMPARE(up ? trimUp(from, step) : trimDown(from, step), to);
}

void TestServiceCodes::commands()
{
    // A false first argument gives the "%Q" prefix and true gives "%U". "S" marks a live step, and
    // the four payload digits follow, as in the payload rows.
    QCOMPARE(cmd::trimStep(false, 3400), QByteArray("%QS480D\r"));
    QCOMPARE(cmd::trimStep(true, 1000), QByteArray("%USE803\r"));
    // A point command carries the point index as one digit where a step has "S". Only indexes 0..4
    // give a command. 5 and -1 give an empty array, which callers can test for before sending.
    QCOMPARE(cmd::trimPoint(false, 0, 20000), QByteArray("%Q0204E\r"));
    QCOMPARE(cmd::trimPoint(true, 2, 3300), QByteArray("%U2E40C\r"));
    QCOMPARE(cmd::trimPoint(true, 4, 4096), QByteArray("%U40010\r"));
    QVERIFY(cmd::trimPoint(false, 5, 3300).isEmpty());
    QVERIFY(cmd::trimPoint(false, -1, 3300).isEmpty());
    // The remote set point from its tenths, four digits, held to 0..100 %.
    QCOMPARE(cmd::remoteSetPoint(450), QByteArray("%RS0450\r"));
    QCOMPARE(cmd::remoteSetPoint(1000), QByteArray("%RS1000\r"));
    QCOMPARE(cmd::remoteSetPoint(7), QByteArray("%RS0007\r"));
    // Out-of-range tenths are clamped rather than refused: -3 sends 0000 and 1200 sends 1000.
    QCOMPARE(cmd::remoteSetPoint(-3), QByteArray("%RS0000\r"));
    QCOMPARE(cmd::remoteSetPoint(1200), QByteArray("%RS1000\r"));
}

void TestServiceCodes::inputCalibration_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("command"); // empty: no such button
    const char *names[] = {"SP zero", "SP span", "PV zero", "PV span", "level zero", "level span",
                           "pressure zero", "pressure span"};
    // The buttons map in order to one letter each, starting at 'A': index 5 gives "#F" and index 7
    // gives "#H".
    for (int i = 0; i < 8; ++i)
        QTest::newRow(names[i]) << i << QByteArray("#") + char('A' + i) + '\r';
    QTest::newRow("below range") << -1 << QByteArray();
    QTest::newRow("above range") << 8 << QByteArray();
}

void TestServiceCodes::inputCalibration()
{
    QFETCH(int, index);
    QFETCH(QByteArray, command);
    QCOMPARE(cmd::inputCalibration(index), command);
}

void TestServiceCodes::accessCode_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("accepted");
    // Only the exact code is accepted. Blanks around it are not trimmed, and a cancelled dialog's
    // empty text fails like any wrong answer.
    QTest::newRow("the code") << "1862" << true;
    QTest::newRow("blank before") << " 1862" << false;
    QTest::newRow("blank after") << "1862 " << false;
    QTest::newRow("pre-filled text") << "0" << false;
    QTest::newRow("cancelled") << "" << false;
    QTest::newRow("longer") << "18620" << false;
    QTest::newRow("shorter") << "186" << false;
}

void TestServiceCodes::accessCode()
{
    QFETCH(QString, answer);
    QFETCH(bool, accepted);
    QCOMPARE(accessCodeAccepted(answer), accepted);
}

void TestServiceCodes::serialNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("command"); // empty: refused
    // A valid number is exactly four characters that are printable ASCII, blanks and punctuation
    // included. The command is "*SN", the text unchanged, and a carriage return.
    QTest::newRow("default") << "B001" << QByteArray("*SNB001\r");
    QTest::newRow("blank inside") << "AB C" << QByteArray("*SNAB C\r");
    QTest::newRow("blanks and punctuation") << " -. " << QByteArray("*SN -. \r");
    QTest::newRow("three") << "B01" << QByteArray();
    QTest::newRow("five") << "B0012" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
    // A carriage return inside the number would end the command line early, so control characters
    // are refused as well as non-ASCII.
    QTest::newRow("carriage return") << "AB\rC" << QByteArray();
    QTest::newRow("tab") << "AB\tC" << QByteArray();
    QTest::newRow("outside ASCII") << QString::fromUtf8("AB\u00e9C") << QByteArray();
}

void TestServiceCodes::serialNumber()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, command);
    // The validity check and the command builder must agree: an empty command means invalid.
    QCOMPARE(serialNumberValid(text), !command.isEmpty());
    QCOMPARE(serialNumberCommand(text), command);
}

// The APPLESS variant creates no QApplication, because nothing here builds a widget.
QTEST_APPLESS_MAIN(TestServiceCodes)
#include "test_service_codes.moc"
