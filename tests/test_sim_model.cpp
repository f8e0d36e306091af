// The simulated controller's answers and physics, without any I/O.

#include "sim/controller_model.h"

#include <QtTest>

#include <cmath>
#include <map>

using namespace sim;

namespace {

// Every reply from the model ends in a carriage return, so these constants carry one too. An empty
// QByteArray in the tables below means the model gives no answer at all.
const QByteArray Ok = "OK\r";
const QByteArray Fail = "FAIL\r";

// Gives the default block cut to its writable part, which the tables show as 58 bytes (116 hex
// digits). Any "*P" write must carry exactly this many bytes.
QByteArray writable()
{
    return ControllerModel().parameterBlock().left(block::Writable);
}

// Takes the array by value, so each table row edits its own copy. Stores the value low byte first:
// 800 = 0x0320 becomes 0x20, 0x03. Anything wider than 16 bits is cut, so -1 is stored as 0xFFFF
// and 32768 as 0x00, 0x80.
QByteArray withWord(QByteArray bytes, int offset, int value)
{
    bytes[offset] = char(value & 0xff);
    bytes[offset + 1] = char((value >> 8) & 0xff);
    return bytes;
}

// char(value) keeps only the low 8 bits.
QByteArray withByte(QByteArray bytes, int offset, int value)
{
    bytes[offset] = char(value);
    return bytes;
}

// Upper-case hex after the command prefix, with two digits for each byte.
QByteArray write(const QByteArray &bytes, const QByteArray &prefix = "*P1")
{
    return prefix + bytes.toHex().toUpper();
}

// A model that stays where a test puts it.
ControllerModel still()
{
    // The model sweeps its set point while idle (see idleSweepMoves). Without this, a value a test
    // puts in place would drift before it is read.
    ControllerModel m;
    m.setSweeping(false);
    return m;
}

} // namespace

// Each slot builds its own ControllerModel, so no state carries from one test into the next.
class TestSimModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replies_data();
    void replies();
    void parameterReplyLayout();
    void parameterWrite_data();
    void parameterWrite();
    void serialNumber();
    void inputCalibration_data();
    void inputCalibration();
    void inputCalibrationRefused();
    void outputCalibration();
    void remoteControl();
    void refusingControllerChangesNothing();
    void sentinels_data();
    void sentinels();
    void liveReplyFormat_data();
    void liveReplyFormat();

    void stepIsFollowed_data();
    void stepIsFollowed();
    void valveBands_data();
    void valveBands();
    void failActions_data();
    void failActions();
    void pumpRelayFollowsPressure();
    void levelFollowsOilInCylinder();
    void idleSweepMoves();
    void actuatorDeadBandAndHysteresis_data();
    void actuatorDeadBandAndHysteresis();
};

// Maps each command to the exact bytes the model must answer with. Commands that are malformed but
// still recognised get FAIL, while unknown ones get no reply.
void TestSimModel::replies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray block = writable();

    QTest::newRow("identity") << QByteArray("?") << QByteArray("@V213EH401200A107\r");
    // The default set point and position are both 500, so the error is 0 and both valve flags are
    // 0.
    QTest::newRow("live values") << QByteArray("?C") << QByteArray("C00500,00500,00000,00\r");
    QTest::newRow("level") << QByteArray("?A") << QByteArray("A00750,0\r");

    // Writing the defaults back must succeed, since the block as shipped lies inside every range.
    QTest::newRow("*P1 defaults") << write(block) << Ok;
    QTest::newRow("*P2 defaults") << write(block, "*P2") << Ok;
    QTest::newRow("*P1 lower-case digits") << "*P1" + block.toHex() << Ok;
    // chopped(1) drops the last hex digit, leaving 115 digits.
    QTest::newRow("*P1 115 digits") << write(block).chopped(1) << Fail;
    QTest::newRow("*P1 117 digits") << write(block) + '0' << Fail;
    QTest::newRow("*P1 no payload") << QByteArray("*P1") << Fail;
    // Index 30 lies inside the payload, past the three-character prefix.
    QTest::newRow("*P1 non-hex digit") << write(block).replace(30, 1, "G") << Fail;
    QTest::newRow("*P1 blank") << write(block).replace(30, 1, " ") << Fail;
    // An unknown block number gets silence, not FAIL.
    QTest::newRow("*P3") << write(block, "*P3") << QByteArray();

    QTest::newRow("#A") << QByteArray("#A") << Ok;
    QTest::newRow("#B") << QByteArray("#B") << Ok;
    QTest::newRow("#C") << QByteArray("#C") << Ok;
    QTest::newRow("#D") << QByteArray("#D") << Ok;
    QTest::newRow("#E") << QByteArray("#E") << Ok;
    QTest::newRow("#F") << QByteArray("#F") << Ok;
    QTest::newRow("#G") << QByteArray("#G") << Ok;
    QTest::newRow("#H") << QByteArray("#H") << Ok;
    // Only the single upper-case letters A to H are calibration commands. Anything else gets no
    // reply.
    QTest::newRow("#I") << QByteArray("#I") << QByteArray();
    QTest::newRow("#a") << QByteArray("#a") << QByteArray();
    QTest::newRow("#AB") << QByteArray("#AB") << QByteArray();

    // These commands act (see outputCalibration) but never answer.
    QTest::newRow("%Q-") << QByteArray("%Q-") << QByteArray();
    QTest::newRow("%Q+") << QByteArray("%Q+") << QByteArray();
    QTest::newRow("%QS") << QByteArray("%QSE40C") << QByteArray();
    QTest::newRow("%US") << QByteArray("%US204E") << QByteArray();
    QTest::newRow("%QS bad payload") << QByteArray("%QSXYZW") << QByteArray();
    // Point digits run 0 to 4 and the payload is four hex digits, low byte first: "E40C" is 0x0CE4
    // = 3300.
    QTest::newRow("%Q0") << QByteArray("%Q0E40C") << Ok;
    QTest::newRow("%Q4") << QByteArray("%Q4204E") << Ok;
    QTest::newRow("%U2") << QByteArray("%U2E803") << Ok;
    QTest::newRow("%U4") << QByteArray("%U4FF7F") << Ok;
    QTest::newRow("%Q1 three digits") << QByteArray("%Q1E40") << Fail;
    QTest::newRow("%Q1 five digits") << QByteArray("%Q1E40C0") << Fail;
    QTest::newRow("%Q1 no payload") << QByteArray("%Q1") << Fail;
    QTest::newRow("%U3 non-hex") << QByteArray("%U3E4ZC") << Fail;
    // "0080" is 0x8000 = 32768, one past the largest value a point accepts.
    QTest::newRow("%U3 beyond 32767") << QByteArray("%U30080") << Fail;
    QTest::newRow("%Q5") << QByteArray("%Q5E40C") << QByteArray();

    QTest::newRow("%C0") << QByteArray("%C0") << Ok;
    QTest::newRow("%R1") << QByteArray("%R1") << Ok;
    QTest::newRow("%C1") << QByteArray("%C1") << Ok;
    // Only 0 and 1 are valid control digits.
    QTest::newRow("%C2") << QByteArray("%C2") << QByteArray();
    QTest::newRow("%RS") << QByteArray("%RS0450") << QByteArray();

    QTest::newRow("*SN") << QByteArray("*SNB001") << Ok;
    // The serial number is exactly four printable characters, and a blank counts as printable.
    QTest::newRow("*SN with blank") << QByteArray("*SNAB C") << Ok;
    QTest::newRow("*SN three") << QByteArray("*SNB01") << Fail;
    QTest::newRow("*SN five") << QByteArray("*SNB0012") << Fail;
    QTest::newRow("*SN control char") << QByteArray("*SNB0\x01" "1") << Fail;

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("?X") << QByteArray("?X") << QByteArray();
    QTest::newRow("?c lower case") << QByteArray("?c") << QByteArray();
    // Matching is exact: a trailing blank makes the query unknown.
    QTest::newRow("?C with blank") << QByteArray("?C ") << QByteArray();
    QTest::newRow("reply letter") << QByteArray("C") << QByteArray();
    QTest::newRow("text") << QByteArray("hello") << QByteArray();
}

// A fresh model for each row, so a row that changes state (such as "*SN") cannot affect the next
// one.
void TestSimModel::replies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    ControllerModel m;
    QCOMPARE(m.handle(command), reply);
}

// The "?P" reply is 'P', 128 upper-case hex digits (64 bytes) and CR. After the 58 writable bytes
// comes a trailer that reports live values.
void TestSimModel::parameterReplyLayout()
{
    ControllerModel m;
    // 123 = 0x007B, which the trailer word at byte 59 must show as "7B00".
    m.setPressure(123);
    const QByteArray reply = m.handle("?P");

    QCOMPARE(reply.size(), 130);
    QVERIFY(reply.startsWith('P'));
    QVERIFY(reply.endsWith('\r'));
    const QByteArray digits = reply.mid(1, 128);
    QCOMPARE(digits, digits.toUpper());
    QCOMPARE(QByteArray::fromHex(digits).size(), 64);

    // Byte b (1-based) sits at characters 2b and 2b+1; words low byte first.
    auto wordAt = [&reply](int byte) { return reply.mid(2 * byte - 1, 4); };
    QCOMPARE(wordAt(1), QByteArray("2003")); // SP zero 800
    QCOMPARE(wordAt(3), QByteArray("A00F")); // SP span 4000
    QCOMPARE(wordAt(13), QByteArray("1E00")); // coarse up 3.0
    QCOMPARE(wordAt(29), QByteArray("2800")); // pulse delay 40
    QCOMPARE(wordAt(57), QByteArray("5A00")); // pump off 90
    QCOMPARE(wordAt(59), QByteArray("7B00")); // trailer: pressure now
    // The password occupies bytes 21 to 24, that is, characters 41 to 48.
    QCOMPARE(reply.mid(41, 8), QByteArray("02050800")); // password 2580, one byte a digit

    // The block as shipped lies within the accepted ranges, so it can be written back.
    QCOMPARE(m.handle("*P1" + digits.left(116)), Ok);
}

// Each ranged word gets four rows: both limits are accepted and one step past either limit is
// refused.
void TestSimModel::parameterWrite_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");

    using namespace block;
    const QByteArray b = writable();
    struct Limit {
        const char *name;
        int offset;
        int low;
        int high;
    };
    const Limit words[] = {
        {"coarse up", CoarseControlUp, 1, 200},   {"coarse down", CoarseControlDn, 1, 200},
        {"fine up", FineControlUp, 1, 100},       {"fine down", FineControlDn, 1, 100},
        {"oil alarm", OilLevelAlarm, 1, 1000},    {"hysteresis", AlarmHysteresis, 1, 900},
        {"pulse delay", PulseDelay, 5, 175},      {"pressure @4mA", PressureValueLow, 0, 50},
        {"pressure @20mA", PressureValueHigh, 10, 200}, {"pressure low", PressureLow, 1, 50},
        {"pump on", PressurePumpOn, 1, 100},      {"pump off", PressurePumpOff, 1, 200},
        {"level option", LevelSwOpt, 0, 1},
    };
    for (const Limit &l : words) {
        QTest::addRow("%s at %d", l.name, l.low) << withWord(b, l.offset, l.low) << true;
        QTest::addRow("%s at %d", l.name, l.high) << withWord(b, l.offset, l.high) << true;
        // For a lower limit of 0 this writes -1, which withWord stores as 0xFFFF.
        QTest::addRow("%s at %d", l.name, l.low - 1) << withWord(b, l.offset, l.low - 1) << false;
        QTest::addRow("%s at %d", l.name, l.high + 1) << withWord(b, l.offset, l.high + 1) << false;
    }
    // The low byte 1 is valid on its own, but the high byte is checked as part of the word, so
    // 0xFF01 is refused.
    QTest::newRow("level option high byte") << withWord(b, LevelSwOpt, 0xff01) << false;
    // Fail action bytes accept 0 to 2, the three actions exercised in failActions.
    QTest::newRow("SP fail 2") << withByte(b, SPFail, 2) << true;
    QTest::newRow("SP fail 3") << withByte(b, SPFail, 3) << false;
    QTest::newRow("PV fail 3") << withByte(b, PVFail, 3) << false;
    // Each password byte holds a digit value from 0 to 9. The character '1' is 49, so it is
    // refused.
    QTest::newRow("password 9") << withByte(b, Password + 3, 9) << true;
    QTest::newRow("password 10") << withByte(b, Password + 3, 10) << false;
    QTest::newRow("password '1'") << withByte(b, Password, '1') << false;
    // Calibration words accept 0 to 32767. 32768 reaches the model as bytes 0x00, 0x80.
    QTest::newRow("calibration 32767") << withWord(b, SPZero, 32767) << true;
    QTest::newRow("calibration 0") << withWord(b, Cout75, 0) << true;
    QTest::newRow("calibration 32768") << withWord(b, PRSpan, 32768) << false;
}

// A refused write must leave the whole writable part exactly as it was: no partial update.
void TestSimModel::parameterWrite()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    ControllerModel m;
    const QByteArray before = m.parameterBlock();

    QCOMPARE(m.handle(write(bytes)), accepted ? Ok : Fail);
    // An accepted write must store the sent bytes unchanged.
    QCOMPARE(m.parameterBlock().left(block::Writable), accepted ? bytes : before.left(block::Writable));
}

void TestSimModel::serialNumber()
{
    ControllerModel m;
    // Five characters are refused, and the identity reply still shows the default serial.
    QCOMPARE(m.handle("*SNB0012"), Fail);
    QCOMPARE(m.handle("?"), QByteArray("@V213EH401200A107\r"));
    // Blanks and punctuation are accepted. The identity reply ends with the four characters as
    // given.
    QCOMPARE(m.handle("*SNX-9 "), Ok);
    QCOMPARE(m.handle("?"), QByteArray("@V213EH401200X-9 \r"));
    QCOMPARE(m.serialNumber(), QByteArray("X-9 "));

    // The model number takes nine characters and not ten. The firmware takes "9.99" but not
    // "10.00".
    QVERIFY(m.setModelNumber("AB12-CD34"));
    QVERIFY(m.setFirmware("9.99"));
    QVERIFY(!m.setModelNumber("AB12-CD345"));
    QVERIFY(!m.setFirmware("10.00"));
    // The identity reply shows the firmware, then the model number without its hyphen, then the
    // serial. modelNumber() still returns the hyphen.
    QCOMPARE(m.handle("?"), QByteArray("@9.99AB12CD34X-9 \r"));
    QCOMPARE(m.modelNumber(), QByteArray("AB12-CD34"));
}

// Each row ties an input to its zero and span commands and to the block words they fill. Enums
// travel as int through the QTest columns.
void TestSimModel::inputCalibration_data()
{
    QTest::addColumn<QByteArray>("zeroCommand");
    QTest::addColumn<QByteArray>("spanCommand");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("zeroWord");
    QTest::addColumn<int>("spanWord");

    using namespace block;
    QTest::newRow("SP") << QByteArray("#A") << QByteArray("#B") << int(Input::SetPoint) << int(SPZero)
                        << int(SPSpan);
    QTest::newRow("PV") << QByteArray("#C") << QByteArray("#D") << int(Input::Position) << int(PVZero)
                        << int(PVSpan);
    QTest::newRow("level") << QByteArray("#E") << QByteArray("#F") << int(Input::Level) << int(LVZero)
                           << int(LVSpan);
    QTest::newRow("pressure") << QByteArray("#G") << QByteArray("#H") << int(Input::Pressure)
                              << int(PRZero) << int(PRSpan);
}

// Zero taken at 20 % and span at 70 % of the signal: the reading then runs 0..1000
// between those two points.
void TestSimModel::inputCalibration()
{
    QFETCH(QByteArray, zeroCommand);
    QFETCH(QByteArray, spanCommand);
    QFETCH(int, input);
    QFETCH(int, zeroWord);
    QFETCH(int, spanWord);

    ControllerModel m = still();
    // Pressure uses its own scale of 0 to 160 over the signal: 200 tenths becomes 32.
    auto put = [&m, input](int tenths) {
        switch (Input(input)) {
        case Input::SetPoint: m.setSetPoint(tenths); break;
        case Input::Position: m.setPosition(tenths); break;
        case Input::Level: m.setLevel(tenths); break;
        case Input::Pressure: m.setPressure(tenths * 160 / 1000.0); break;
        }
    };
    // Converts each reading back to tenths of the signal, so every input is checked on the same 0
    // to 1000 scale.
    auto read = [&m, input] {
        switch (Input(input)) {
        case Input::SetPoint: return m.setPointReading();
        case Input::Position: return m.positionReading();
        case Input::Level: return m.levelReading();
        case Input::Pressure: return m.pressureReading() * 1000 / 160;
        }
        // Keeps a return on every path after the switch.
        return 0;
    };

    // The raw count is 800 at 0 % and rises 3.2 counts per tenth, so 200 tenths gives 800 + 640 =
    // 1440.
    put(200);
    const int rawZero = m.rawInput(Input(input));
    QCOMPARE(rawZero, 800 + 640);
    QCOMPARE(m.handle(zeroCommand), Ok);
    // A zero command stores the present raw count in the zero word.
    QCOMPARE(m.word(zeroWord), rawZero);
    QCOMPARE(read(), 0);

    // 700 tenths gives a raw count of 800 + 2240 = 3040, which becomes the span word.
    put(700);
    const int rawSpan = m.rawInput(Input(input));
    QCOMPARE(m.handle(spanCommand), Ok);
    QCOMPARE(m.word(spanWord), rawSpan);
    QCOMPARE(read(), 1000);

    // 450 lies halfway between the calibration points at 200 and 700, so the reading is 500.
    put(450);
    QCOMPARE(read(), 500);
}

void TestSimModel::inputCalibrationRefused()
{
    ControllerModel m = still();
    const QByteArray before = m.parameterBlock();

    // A zero or span command is refused while its input is open.
    m.setInputState(Input::Position, InputState::Open);
    QCOMPARE(m.handle("#C"), Fail);
    m.setInputState(Input::Position, InputState::Normal);

    // Span where zero already is.
    m.setSetPoint(0);
    // With the set point at 0, the span would equal the default zero point, so it is refused.
    QCOMPARE(m.handle("#B"), Fail);
    // Neither refused command changed any word.
    QCOMPARE(m.parameterBlock(), before);
}

void TestSimModel::outputCalibration()
{
    using namespace block;
    ControllerModel m;
    // Output calibration mode is entered with "%Q-" and left with "%Q+". Neither command answers.
    QVERIFY(!m.outputCalibrating());
    QCOMPARE(m.handle("%Q-"), QByteArray());
    QVERIFY(m.outputCalibrating());

    // "480D" is 0x0D48 = 3400. "E803" below is 0x03E8 = 1000.
    QCOMPARE(m.handle("%QS480D"), QByteArray());
    QCOMPARE(m.outputTrim(), 3400);
    QCOMPARE(m.handle("%USE803"), QByteArray());
    QCOMPARE(m.feedbackTrim(), 1000);
    // A bad trim payload is ignored silently and the last trim stays.
    QCOMPARE(m.handle("%QSZZZZ"), QByteArray());
    QCOMPARE(m.outputTrim(), 3400);

    // Points 0..4 are 0, 25, 50, 75 and 100 %.
    const int words[] = {CoutZero, Cout25, Cout50, Cout75, CoutSpan};
    // Low byte first: FF0F = 4095, 0010 = 4096, 204E = 20000.
    const QByteArray payloads[] = {"E803", "FF0F", "0010", "E40C", "204E"};
    const int values[] = {1000, 4095, 4096, 3300, 20000};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(m.handle("%Q" + QByteArray::number(i) + payloads[i]), Ok);
        QCOMPARE(m.word(words[i]), values[i]);
        QCOMPARE(m.outputPoint(i), values[i]);
        // Feedback points take the payloads in reverse order. This shows they are stored apart
        // from the output points.
        QCOMPARE(m.handle("%U" + QByteArray::number(i) + payloads[4 - i]), Ok);
        QCOMPARE(m.feedbackPoint(i), values[4 - i]);
    }
    // A point command with a bad payload answers FAIL and keeps the point's value.
    QCOMPARE(m.handle("%Q2XX0C"), Fail);
    QCOMPARE(m.outputPoint(2), 4096);

    QCOMPARE(m.handle("%Q+"), QByteArray());
    QVERIFY(!m.outputCalibrating());
}

void TestSimModel::remoteControl()
{
    ControllerModel m; // sweeping: the local set point keeps moving
    // Five seconds of sweeping move the local set point away from 500.
    m.advance(5);
    // "%RS" is ignored unless remote control is on.
    QCOMPARE(m.handle("%RS0450"), QByteArray());
    QCOMPARE(m.setPointSource(), SetPointSource::Local);

    // "%C0" freezes the set point reading at its present value.
    QCOMPARE(m.handle("%C0"), Ok);
    const int held = m.setPointReading();
    m.advance(5);
    QCOMPARE(m.setPointReading(), held);
    // 800 + held * 3.2 is the raw count for the held value. The live signal has moved away from
    // it, yet the reading stays put.
    QVERIFY(std::abs(m.rawInput(Input::SetPoint) - (800 + held * 3.2)) > 50); // the signal moved on

    QCOMPARE(m.handle("%R1"), Ok);
    QVERIFY(m.remote());
    // Switching to remote starts from the held value.
    QCOMPARE(m.setPointReading(), held); // no bump on switching
    QCOMPARE(m.handle("%RS0450"), QByteArray());
    QCOMPARE(m.setPointReading(), 450);
    QVERIFY(m.handle("?C").startsWith("C00450,"));
    // A payload that is too short, or that contains a non-digit, is ignored.
    m.handle("%RS45");
    m.handle("%RS04x0");
    QCOMPARE(m.remoteSetPoint(), 450);
    // Values above 1000 are clamped to 1000.
    m.handle("%RS1234");
    QCOMPARE(m.remoteSetPoint(), 1000);

    // Leaving remote control through %C0 holds the last remote set point.
    m.handle("%RS0300");
    // "%C0" from remote gives the Hold source at the last remote value, and later "%RS" commands
    // no longer move it.
    QCOMPARE(m.handle("%C0"), Ok);
    QCOMPARE(m.setPointSource(), SetPointSource::Hold);
    m.handle("%RS0600");
    QCOMPARE(m.setPointReading(), 300);

    // "%C1" returns to the local source. The reading then follows the local set point to within
    // one tenth.
    QCOMPARE(m.handle("%C1"), Ok);
    QVERIFY(!m.remote());
    QVERIFY(std::abs(m.setPointReading() - m.localSetPoint()) <= 1);
}

// With changes refused, each command that would change state answers FAIL.
void TestSimModel::refusingControllerChangesNothing()
{
    ControllerModel m;
    m.setRefuseChanges(true);
    const QByteArray block = m.parameterBlock();
    for (const QByteArray &command : {QByteArray("%C0"), QByteArray("%R1"), QByteArray("*SNB001"),
                                     QByteArray("#A"), QByteArray("%Q0E803"),
                                     write(withWord(writable(), block::PulseDelay, 100))}) {
        // Each command in the list is rejected, including a valid block write.
        QCOMPARE(m.handle(command), Fail);
    }
    // The block, the serial and the set point source are all untouched.
    QCOMPARE(m.parameterBlock(), block);
    QCOMPARE(m.serialNumber(), QByteArray("A107"));
    QCOMPARE(m.setPointSource(), SetPointSource::Local);
    // Queries still answer.
    QCOMPARE(m.handle("?A"), QByteArray("A00750,0\r"));
}

// Each row puts one input into a fault state. The reply then shows a negative code in that input's
// five-character field.
void TestSimModel::sentinels_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    // As the rows show: an open input reads -0300, over range -0200 and under range -0100.
    QTest::newRow("SP open") << int(Input::SetPoint) << int(InputState::Open) << QByteArray("?C")
                             << QByteArray("C-0300,00500,00000,00\r");
    QTest::newRow("SP over") << int(Input::SetPoint) << int(InputState::Over) << QByteArray("?C")
                             << QByteArray("C-0200,00500,00000,00\r");
    QTest::newRow("PV under") << int(Input::Position) << int(InputState::Under) << QByteArray("?C")
                              << QByteArray("C00500,-0100,00000,00\r");
    QTest::newRow("PV open") << int(Input::Position) << int(InputState::Open) << QByteArray("?C")
                             << QByteArray("C00500,-0300,00000,00\r");
    QTest::newRow("level open") << int(Input::Level) << int(InputState::Open) << QByteArray("?A")
                                << QByteArray("A-0300,0\r");
    QTest::newRow("level over") << int(Input::Level) << int(InputState::Over) << QByteArray("?A")
                                << QByteArray("A-0200,0\r");
    QTest::newRow("level under") << int(Input::Level) << int(InputState::Under) << QByteArray("?A")
                                 << QByteArray("A-0100,0\r");
}

// The model is held still so the other fields keep their defaults.
void TestSimModel::sentinels()
{
    QFETCH(int, input);
    QFETCH(int, state);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    ControllerModel m = still();
    m.setInputState(Input(input), InputState(state));
    QCOMPARE(m.handle(command), reply);
    m.setInputState(Input(input), InputState::Normal);
    // Back in the normal state, the defaults are all positive, so no minus sign may remain.
    QVERIFY(!m.handle(command).contains('-'));
}

// The fields are SP, PV and error, five characters each, with a leading minus for negative values.
// Then come the up and down valve flags.
void TestSimModel::liveReplyFormat_data()
{
    QTest::addColumn<int>("sp");
    QTest::addColumn<int>("pv");
    QTest::addColumn<QByteArray>("reply");

    // The error is SP - PV: positive when the piston has to rise.
    QTest::newRow("rise") << 1000 << 333 << QByteArray("C01000,00333,00667,10\r");
    // An error of -300 sets the down flag. An error of 5 is inside the fine band, so neither flag
    // is set.
    QTest::newRow("fall") << 200 << 500 << QByteArray("C00200,00500,-0300,01\r");
    QTest::newRow("small") << 5 << 0 << QByteArray("C00005,00000,00005,00\r");
    QTest::newRow("bottom") << 0 << 0 << QByteArray("C00000,00000,00000,00\r");
}

void TestSimModel::liveReplyFormat()
{
    QFETCH(int, sp);
    QFETCH(int, pv);
    QFETCH(QByteArray, reply);
    ControllerModel m = still();
    m.setSetPoint(sp);
    m.setPosition(pv);
    // The second setPosition cancels the tiny motion, so PV matches the table exactly.
    m.advance(0.0005); // lets the valves see the new state; the piston barely moves
    m.setPosition(pv);
    QCOMPARE(m.handle("?C"), reply);
    QCOMPARE(m.errorReading(), sp - pv);
}

// Steps in tenths. The speeds used below are in tenths a second.
void TestSimModel::stepIsFollowed_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("up 30 %") << 500 << 800;
    QTest::newRow("down 30 %") << 500 << 200;
    QTest::newRow("full stroke up") << 0 << 1000;
    // A 20-tenth step is below the 30-tenth coarse band, so the valve pulses from the start.
    QTest::newRow("small step down") << 500 << 480; // starts inside the pulse band
}

void TestSimModel::stepIsFollowed()
{
    QFETCH(int, from);
    QFETCH(int, to);
    ControllerModel m = still();
    m.setSetPoint(from);
    m.setPosition(from);
    m.setSetPoint(to);

    // The default fine band, in tenths.
    const int fine = 5;
    const double speed = to > from ? ControllerModel::UpSpeed : ControllerModel::DownSpeed;
    // The bound is the travel time at full speed plus 3 s of slack.
    const double bound = std::abs(to - from) / speed + 3.0; // full speed plus slack for the pulses
    double settled = -1;
    double worstOvershoot = 0;
    // Twenty seconds in 10 ms steps. The time recorded is the first moment the error is within the
    // fine band and both valves are shut.
    for (double t = 0; t < 20.0; t += 0.01) {
        m.advance(0.01);
        const int pv = m.positionReading();
        // Overshoot is measured past the target in the direction of travel.
        worstOvershoot = std::max(worstOvershoot, to > from ? double(pv - to) : double(to - pv));
        if (settled < 0 && std::abs(m.errorReading()) <= fine && !m.upValve() && !m.downValve())
            settled = t;
    }
    // A settled time of -1 means the step never settled.
    QVERIFY2(settled >= 0 && settled < bound,
             qPrintable(QStringLiteral("settled after %1 s, bound %2 s").arg(settled).arg(bound)));
    QVERIFY(worstOvershoot <= fine);
    // Settled means settled: no hunting afterwards.
    QVERIFY(std::abs(m.errorReading()) <= fine);
    QVERIFY(!m.upValve() && !m.downValve());
}

// Errors are in tenths. The rows fall beyond 30 (coarse), between 5 and 30, and at or inside 5
// (fine, inclusive).
void TestSimModel::valveBands_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("up");
    QTest::addColumn<QString>("down");
    // Coarse band 3.0 %, fine band 0.5 % (defaults); "on", "off" or "pulse" over 100 ms.
    QTest::newRow("far below") << 100 << "on" << "off";
    QTest::newRow("beyond coarse, up") << 40 << "on" << "off";
    QTest::newRow("between bands, up") << 20 << "pulse" << "off";
    QTest::newRow("inside fine, up") << 5 << "off" << "off";
    QTest::newRow("zero") << 0 << "off" << "off";
    QTest::newRow("inside fine, down") << -5 << "off" << "off";
    QTest::newRow("between bands, down") << -20 << "off" << "pulse";
    QTest::newRow("far above") << -100 << "off" << "on";
}

// Each row fixes the error, then watches both valves for 100 ms.
void TestSimModel::valveBands()
{
    QFETCH(int, error);
    QFETCH(QString, up);
    QFETCH(QString, down);

    ControllerModel m = still();
    m.setPosition(500);
    m.setSetPoint(500 + error);

    // Sample each millisecond; the piston moves a little meanwhile, which the bands
    // chosen above leave room for.
    int upOn = 0, downOn = 0, upRuns = 0;
    bool was = false;
    // 100 samples of 1 ms each.
    const int samples = 100;
    for (int i = 0; i < samples; ++i) {
        m.advance(0.001);
        upOn += m.upValve();
        downOn += m.downValve();
        // Counts opening edges, to tell a pulse train apart from a single long opening.
        if (m.upValve() && !was)
            ++upRuns;
        was = m.upValve();
        // The valves must never be open together.
        QVERIFY(!(m.upValve() && m.downValve()));
    }
    auto classify = [samples](int on) {
        return on == samples ? QStringLiteral("on") : on == 0 ? QStringLiteral("off") : QStringLiteral("pulse");
    };
    QCOMPARE(classify(upOn), up);
    QCOMPARE(classify(downOn), down);
    if (up == "pulse") {
        // Pulse delay 40 ms: open 40 ms, closed 40 ms.
        QVERIFY2(upOn >= 55 && upOn <= 65, qPrintable(QString::number(upOn)));
        QCOMPARE(upRuns, 2);
    }
    if (down == "pulse")
        QVERIFY2(downOn >= 55 && downOn <= 65, qPrintable(QString::number(downOn)));
}

// Action byte values: 0 stays put, 1 opens the up valve, 2 opens the down valve.
void TestSimModel::failActions_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    QTest::newRow("SP lost, stay put") << int(Input::SetPoint) << 0 << false << false;
    QTest::newRow("SP lost, up valve") << int(Input::SetPoint) << 1 << true << false;
    QTest::newRow("SP lost, down valve") << int(Input::SetPoint) << 2 << false << true;
    QTest::newRow("PV lost, stay put") << int(Input::Position) << 0 << false << false;
    QTest::newRow("PV lost, up valve") << int(Input::Position) << 1 << true << false;
    QTest::newRow("PV lost, down valve") << int(Input::Position) << 2 << false << true;
}

void TestSimModel::failActions()
{
    QFETCH(int, input);
    QFETCH(int, action);
    QFETCH(bool, up);
    QFETCH(bool, down);

    ControllerModel m = still();
    m.setPosition(500);
    // The set point is below the position, so sound inputs would open the down valve.
    m.setSetPoint(300); // would drive down if the inputs were sound
    // Give the other fail action the opposite meaning, so the wrong one shows.
    m.setByte(block::SPFail, Input(input) == Input::SetPoint ? action : 3 - action % 3);
    m.setByte(block::PVFail, Input(input) == Input::Position ? action : 3 - action % 3);
    // Only the named input is lost, and setByte writes past the range checks that "*P" applies.
    m.setInputState(Input(input), InputState::Open);
    m.advance(0.5);
    QCOMPARE(m.upValve(), up);
    QCOMPARE(m.downValve(), down);
    // With a lost input, the error reading is 0.
    QCOMPARE(m.errorReading(), 0);
    // Full flow once the valve has opened: half its opening time is lost.
    const double running = 0.5 - ControllerModel::ValveOpeningTime / 2;
    // Expected position after 0.5 s at the valve's speed, to within 0.2 tenths.
    const double expected = 500 + (up ? running * ControllerModel::UpSpeed : 0)
        - (down ? running * ControllerModel::DownSpeed : 0);
    QVERIFY2(std::abs(m.position() - expected) < 0.2, qPrintable(QString::number(m.position())));
}

void TestSimModel::pumpRelayFollowsPressure()
{
    ControllerModel m = still();
    // The default pressure is 80.
    QVERIFY(!m.relay()); // 80 lies between pump-on 60 and pump-off 90
    m.setPressure(50);
    // The relay is updated only when the model advances.
    m.advance(0.001);
    QVERIFY(m.relay());
    // The "?A" reply ends with the relay state.
    QVERIFY(m.handle("?A").endsWith(",1\r"));

    // Runs until the pressure reaches the pump-off threshold, then stops.
    double t = 0;
    // Capped at 10 s, so a relay that never drops cannot hang the test.
    while (m.relay() && t < 10) {
        m.advance(0.01);
        t += 0.01;
    }
    QVERIFY(!m.relay());
    // Checked each 10 ms, the pressure stops between 90 and 91.
    QVERIFY(m.pressureReading() >= 90 && m.pressureReading() <= 91);
    // 40 units at 14.7 a second takes about 2.7 s.
    QVERIFY(t > 2 && t < 4); // 40 units at 15 - 0.3 a second

    // Leaks down to pump-on (30 units at 0.3 a second) and starts again.
    t = 0;
    while (!m.relay() && t < 200) {
        m.advance(0.1);
        t += 0.1;
    }
    // 30 units at 0.3 a second is 100 s.
    QVERIFY2(t > 95 && t < 105, qPrintable(QString::number(t)));

    // The thresholds come from the parameter block.
    m.setWord(block::PressurePumpOn, 20);
    m.setWord(block::PressurePumpOff, 30);
    // 40 is above the new pump-off level of 30, so the relay stays off. 10 is below pump-on at 20,
    // so it closes.
    m.setPressure(40);
    m.advance(0.001);
    QVERIFY(!m.relay());
    m.setPressure(10);
    m.advance(0.001);
    QVERIFY(m.relay());

    // An open pressure input drops the relay.
    m.setInputState(Input::Pressure, InputState::Open);
    m.advance(0.001);
    QVERIFY(!m.relay());
}

void TestSimModel::levelFollowsOilInCylinder()
{
    ControllerModel m = still();
    // Level and stroke are both in tenths.
    m.setLevel(700);
    m.setPosition(100);
    m.setSetPoint(900);
    // Fifteen seconds is long enough for the 800-tenth rise to settle.
    m.advance(15);
    const int raised = m.positionReading();
    // Within the fine band of 900, give or take the stop at the first reading inside it.
    QVERIFY(raised > 890);
    // A rise of about 80 % of the stroke takes a fifth of the tank.
    QVERIFY(std::abs(m.levelReading() - (700 - 0.25 * (raised - 100))) <= 2);

    // Lowering the piston returns the oil, so the level comes back to about 700.
    m.setSetPoint(100);
    m.advance(15);
    QVERIFY(std::abs(m.levelReading() - 700) <= 3);
}

void TestSimModel::idleSweepMoves()
{
    // The default model sweeps, so its set point keeps moving.
    ControllerModel m;
    QSet<QByteArray> replies;
    // Thirty one-second steps.
    for (int i = 0; i < 30; ++i) {
        m.advance(1);
        replies.insert(m.handle("?C"));
        // The piston keeps up with the slow sweep.
        QVERIFY2(std::abs(m.errorReading()) <= 40, qPrintable(m.handle("?C")));
    }
    // More than 20 distinct replies shows the values kept changing.
    QVERIFY(replies.size() > 20);
    // The sweep starts at 500, the default set point.
    QCOMPARE(m.setPointReading(), 500); // half a period later, back in the middle
}

// Dead band (stiction) and hysteresis are in percent. Multiplied by 10, they become tenths.
void TestSimModel::actuatorDeadBandAndHysteresis_data()
{
    QTest::addColumn<double>("stiction");
    QTest::addColumn<double>("hysteresis");
    QTest::newRow("none") << 0.0 << 0.0;
    QTest::newRow("dead band 0.4 %") << 0.4 << 0.0;
    QTest::newRow("hysteresis 0.3 %") << 0.0 << 0.3;
    QTest::newRow("both") << 0.4 << 0.3;
    QTest::newRow("large") << 2.0 << 1.0;
}

// A slow ramp of the set point up and back, in tenths every 200 ms: the actuator stays put on
// the reversal until the set point has come back by its dead band and the controller's fine
// bands, and half way up and down the two legs lie apart by its dead band, its hysteresis and
// the fine bands; the controller stops PV at the first reading inside its band, up to a tenth
// short on each leg.
void TestSimModel::actuatorDeadBandAndHysteresis()
{
    QFETCH(double, stiction);
    QFETCH(double, hysteresis);
    // The model is held still, so only the ramp below moves the set point.
    ControllerModel m = still();
    m.setStiction(stiction);
    m.setHysteresis(hysteresis);
    // Both settings read back as set.
    QCOMPARE(m.stiction(), stiction);
    QCOMPARE(m.hysteresis(), hysteresis);
    m.setPosition(300);
    m.setSetPoint(300);
    // Two seconds at 300 to settle first.
    m.advance(2);
    // With the default fine bands of 5 each, this is 10 tenths.
    const int fine = m.word(sim::block::FineControlUp) + m.word(sim::block::FineControlDn);
    std::map<int, int> up, down;
    // 401 steps of one tenth every 0.2 s: about 80 s at 0.5 % a second. PV is recorded for each
    // set point on the way up.
    for (int sp = 300; sp <= 700; ++sp) {
        m.setSetPoint(sp);
        m.advance(0.2);
        up[sp] = m.positionReading();
    }
    // The PV at the top of the ramp. The way down is compared against it.
    const int top = m.positionReading();
    int movedAt = -1;
    for (int sp = 700; sp >= 300; --sp) {
        m.setSetPoint(sp);
        m.advance(0.2);
        down[sp] = m.positionReading();
        // The first set point on the way down at which PV has fallen below the top.
        if (movedAt < 0 && down[sp] < top)
            movedAt = sp;
    }
    // The reversal: tenths of set point before PV moved.
    const double before = 700 - movedAt;
    // For example, a dead band of 0.4 % gives 4 + 10 = 14 tenths.
    const double deadBand = stiction * 10 + fine;
    QVERIFY2(before > deadBand - 1 && before <= deadBand + hysteresis * 10 + 2,
             qPrintable(QStringLiteral("moved after %1 tenths back").arg(before)));
    // Half way: the legs apart by everything, less at most a tenth each.
    double apart = 0;
    // The gap between the legs is averaged over the 101 set points from 450 to 550.
    for (int sp = 450; sp <= 550; ++sp)
        apart += down[sp] - up[sp];
    apart /= 101;
    // For the "both" row: (0.4 + 0.3) * 10 + 10 = 17 tenths.
    const double truth = (stiction + hysteresis) * 10 + fine;
    // The gap can never exceed the truth, and can fall short of it by up to a tenth on each leg.
    QVERIFY2(apart <= truth + 1e-9 && apart >= truth - 2,
             qPrintable(QStringLiteral("legs %1 tenths apart, truth %2").arg(apart).arg(truth)));
    // An ideal actuator leaves the legs exactly the two fine bands apart.
    if (stiction == 0 && hysteresis == 0)
        QCOMPARE(apart, double(fine));
}

// The model needs no QApplication, so the test runs without one.
QTEST_APPLESS_MAIN(TestSimModel)
#include "test_sim_model.moc"
