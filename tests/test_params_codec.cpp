// The parameter block on the wire: the "P" reply, the hex helpers and the write command.
#include "params/parameter_codec.h"

#include <QRandomGenerator>
#include <QTest>

using namespace trellmar;

namespace {

// A "P" line from 64 byte values.
QByteArray reply(const QByteArray &bytes)
{
    // With 64 bytes this gives "P", 128 upper-case hex characters and a carriage return, 130
    // characters in all, which is the length the decoder requires.
    return "P" + bytes.toHex().toUpper() + "\r";
}

// Base for the decode rows, which set only the bytes under test.
QByteArray zeros() { return QByteArray(64, '\0'); }

// Gives distinct values at several field positions. It is the encoding input for
// buildFieldPositions and, in decodeRefused, the contents a refused reply must leave unchanged.
ParameterSet sample()
{
    ParameterSet p;
    p.SPZero = 1000;
    p.SPSpan = 4000;
    p.CoarseControlUp = 35;
    p.FineControlUp = 5;
    p.pswd = {1, 2, 3, 4};
    p.PulseDelay = 40;
    p.SPFail = 2;
    p.PVFail = 0;
    p.LevelSwOpt = 1;
    // 32767 is the largest word, and it lands as FF7F in the last four characters of the command.
    p.PressurePumpOff = 32767;
    return p;
}

} // namespace

class TestParamsCodec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void byteToHex_data()
    {
        QTest::addColumn<int>("b");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("0") << 0 << QByteArray("00");
        QTest::newRow("9") << 9 << QByteArray("09");
        QTest::newRow("15") << 15 << QByteArray("0F");
        QTest::newRow("16") << 16 << QByteArray("10");
        QTest::newRow("171") << 171 << QByteArray("AB");
        QTest::newRow("255") << 255 << QByteArray("FF");
        // Negative values produce a longer text than two digits, so a command built from them
        // loses its fixed length.
        QTest::newRow("-1 has no two-digit form") << -1 << QByteArray("0FFFF");
        QTest::newRow("-128") << -128 << QByteArray("0FF80");
    }
    void byteToHex()
    {
        QFETCH(int, b);
        QFETCH(QByteArray, hex);
        QCOMPARE(ByteToHex(b), hex);
    }

    void wordToHex_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("0") << 0 << QByteArray("0000");
        QTest::newRow("5") << 5 << QByteArray("0500");
        // The low byte comes first: 1000 is 03E8 hex and is written "E803".
        QTest::newRow("1000 low byte first") << 1000 << QByteArray("E803");
        QTest::newRow("256") << 256 << QByteArray("0001");
        QTest::newRow("4095") << 4095 << QByteArray("FF0F");
        QTest::newRow("32767") << 32767 << QByteArray("FF7F");
        // As with bytes, negative words come out longer than four characters.
        QTest::newRow("-5") << -5 << QByteArray("0FFFB00");
        QTest::newRow("-1000") << -1000 << QByteArray("0FF180FFFD");
    }
    void wordToHex()
    {
        QFETCH(int, w);
        QFETCH(QByteArray, hex);
        QCOMPARE(WordToHex(int16_t(w)), hex);
    }

    void buildAllZero()
    {
        const QByteArray c = BuildParameterCommand(ParameterSet{}, ModifyKind);
        // Three prefix characters plus 116 digits means ParameterCommandLength is 119.
        QCOMPARE(c, "*P1" + QByteArray(116, '0'));
        QCOMPARE(c.size(), ParameterCommandLength);
    }

    // Only kind 0 selects "*P1". Kind 1 and every other value, including negatives, select "*P2".
    void buildKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("0 modifies") << 0 << QByteArray("*P1");
        QTest::newRow("1 uploads") << 1 << QByteArray("*P2");
        QTest::newRow("any other value uploads") << -7 << QByteArray("*P2");
    }
    void buildKinds()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, prefix);
        QVERIFY(BuildParameterCommand(sample(), int16_t(kind)).startsWith(prefix));
    }

    // Characters are counted from 1 as the command layout counts them.
    void buildFieldPositions_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<QByteArray>("digits");
        // Words take four characters low byte first. SPFail and PVFail take two characters.
        // LevelSwOpt takes four ("0100") even though the round-trip test fills it from a byte.
        QTest::newRow("SPZero 4-7") << 4 << QByteArray("E803");
        QTest::newRow("SPSpan 8-11") << 8 << QByteArray("A00F");
        QTest::newRow("CoarseControlUp 28-31") << 28 << QByteArray("2300");
        QTest::newRow("FineControlUp 32-35") << 32 << QByteArray("0500");
        QTest::newRow("pswd 44-51, each digit 0d") << 44 << QByteArray("01020304");
        QTest::newRow("PulseDelay 60-63") << 60 << QByteArray("2800");
        QTest::newRow("SPFail 2 as 02") << 64 << QByteArray("02");
        QTest::newRow("PVFail 0 as 00") << 66 << QByteArray("00");
        QTest::newRow("LevelSwOpt 1 as 0100") << 96 << QByteArray("0100");
        QTest::newRow("PressurePumpOff last four") << 116 << QByteArray("FF7F");
    }
    void buildFieldPositions()
    {
        QFETCH(int, first);
        QFETCH(QByteArray, digits);
        const QByteArray c = BuildParameterCommand(sample(), ModifyKind);
        QCOMPARE(c.size(), ParameterCommandLength);
        // The 1-based position becomes a 0-based index for mid.
        QCOMPARE(c.mid(first - 1, digits.size()), digits);
    }

    void negativeWordMakesCommandUnsendable()
    {
        ParameterSet p = sample();
        p.PulseDelay = -5;
        // The length check alone tells this command apart from a sendable one.
        QVERIFY(BuildParameterCommand(p, UploadKind).size() != ParameterCommandLength);
    }

    void decodeEdgeCases_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");

        // Reply bytes are counted from 0 here. Words are two bytes low first, so bytes 0-1 hold
        // SPZero.
        QByteArray b = zeros();
        b[0] = char(0xE8);
        b[1] = 0x03;
        QTest::newRow("E803 is 1000") << reply(b) << "SPZero" << 1000;
        // Lower-case hex digits are accepted, but the frame letter must stay an upper-case P,
        // which replace restores.
        QTest::newRow("lower case digits") << reply(b).toLower().replace("p", "P") << "SPZero" << 1000;
        b = zeros();
        b[46] = 0x01;
        b[47] = char(0xFF);
        // Only byte 46 feeds LevelSwOpt; byte 47 is set to FF to show it is not read.
        QTest::newRow("byte 48 of LevelSwOpt ignored") << reply(b) << "LevelSwOpt" << 1;
        b = zeros();
        b[56] = char(0xFF);
        b[57] = 0x7F;
        QTest::newRow("7FFF is 32767") << reply(b) << "PressurePumpOff" << 32767;
        b = zeros();
        b[28] = 40;
        for (int i = 58; i < 64; ++i)
            b[i] = char(0xFF);
        // Bytes 58-63 are a trailer that feeds no field, so FF there leaves PulseDelay at 40.
        QTest::newRow("bytes 59-64 change nothing") << reply(b) << "PulseDelay" << 40;
        b = zeros();
        b[30] = char(200);
        b[31] = 2;
        // SPFail and PVFail are single bytes at indexes 30 and 31; the row names count from 1.
        QTest::newRow("SPFail is byte 31") << reply(b) << "SPFail" << 200;
        QTest::newRow("PVFail is byte 32") << reply(b) << "PVFail" << 2;
    }
    void decodeEdgeCases()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, field);
        QFETCH(int, value);
        ParameterSet p;
        QVERIFY(DecodeParameterReply(p, line));
        // Mapping names to decoded values lets one slot check whichever field the row names.
        const QHash<QString, int> fields = {{"SPZero", p.SPZero},
                                            {"LevelSwOpt", p.LevelSwOpt},
                                            {"PressurePumpOff", p.PressurePumpOff},
                                            {"PulseDelay", p.PulseDelay},
                                            {"SPFail", p.SPFail},
                                            {"PVFail", p.PVFail}};
        QCOMPARE(fields.value(field), value);
    }

    void decodePasswordOrder()
    {
        QByteArray b = zeros();
        b[20] = 9;
        b[21] = 8;
        b[22] = 7;
        b[23] = 6;
        ParameterSet p;
        QVERIFY(DecodeParameterReply(p, reply(b)));
        // The password occupies bytes 20-23 and keeps their order.
        QCOMPARE(p.pswd, (std::array<uint8_t, 4>{9, 8, 7, 6}));
    }

    // Refused replies leave what the set held and say why.
    void decodeRefused_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("why");
        const QByteArray good = reply(zeros());
        // The checks run in a fixed order: length, then the frame, then hex digits, then
        // erased-memory words. 128 characters plus CR gives 129.
        QTest::newRow("129 characters") << good.left(128) + "\r" << "the reply is 129 characters long instead of 130";
        QTest::newRow("131 characters") << good.left(129) + "0\r" << "the reply is 131 characters long instead of 130";
        QTest::newRow("empty") << QByteArray() << "the reply is 0 characters long instead of 130";
        const QString frame = "the reply does not begin with \"P\" and end with a carriage return";
        // The reply is the right length, but its last character is "0" instead of CR.
        QTest::newRow("no CR") << good.left(129) + "0" << frame;
        QTest::newRow("not a P") << "Q" + good.mid(1) << frame;
        // The pair replaces indexes 3-4, so "Z" sits at index 4, reported as character 5.
        QTest::newRow("non-hex pair 1Z") << QByteArray(good).replace(3, 2, "1Z")
                                         << "character 5 of the reply, \"Z\", is not a hex digit";
        // Index 128 lies in the trailer, which is still checked for hex digits even though it
        // feeds no field.
        QTest::newRow("non-hex in the ignored trailer") << QByteArray(good).replace(127, 2, "0G")
                                                        << "character 129 of the reply, \"G\", is not a hex digit";
        // A non-printable character is reported by its hex code instead of the character itself.
        QTest::newRow("control character") << QByteArray(good).replace(1, 1, "\x01")
                                           << "character 2 of the reply, code 01 hex, is not a hex digit";
        QTest::newRow("blank") << QByteArray(good).replace(1, 1, " ")
                               << "character 2 of the reply, code 20 hex, is not a hex digit";
        QByteArray b = zeros();
        b[3] = char(0x80);
        // Index 3 is SPSpan's high byte, so the word reads 8000 hex.
        QTest::newRow("high byte 80") << reply(b) << "SPSpan reads 8000 hex, at or above 8000, as erased memory does";
        b = zeros();
        b[57] = char(0xFF);
        QTest::newRow("high byte FF last word") << reply(b)
                                                << "PressurePumpOff reads FF00 hex, at or above 8000, as erased memory does";
        // The first bad word in the reply is named: FineControlUp (bytes 15-16) before CoarseControlDn.
        b = zeros();
        b[25] = char(0xFF);
        b[15] = char(0x90);
        // Index 15 is FineControlUp's high byte and index 25 is CoarseControlDn's high byte.
        QTest::newRow("first bad word named") << reply(b)
                                              << "FineControlUp reads 9000 hex, at or above 8000, as erased memory does";
        QTest::newRow("erased memory") << reply(QByteArray(64, char(0xFF)))
                                       << "SPZero reads FFFF hex, at or above 8000, as erased memory does";
    }
    void decodeRefused()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, why);
        ParameterSet p = sample();
        QString said;
        QVERIFY(!DecodeParameterReply(p, line, &said));
        // The whole set must equal the sample, so no field may be written before the refusal.
        QCOMPARE(p, sample());
        QCOMPARE(said, why);
    }

    // A set built into a command and carried back in a reply (with six trailer bytes) is the same set.
    void roundTripRandomSets()
    {
        // The fixed seed makes every run test the same 500 sets.
        QRandomGenerator rng(20240517);
        for (int n = 0; n < 500; ++n) {
            ParameterSet p;
            // Words are drawn from 0 to 32767 only, since negative words make the command
            // unsendable.
            auto w = [&] { return int16_t(rng.bounded(32768)); };
            auto by = [&] { return uint8_t(rng.bounded(256)); };
            p.SPZero = w(); p.SPSpan = w(); p.PVZero = w(); p.PVSpan = w(); p.LVZero = w(); p.LVSpan = w();
            p.CoarseControlUp = w(); p.FineControlUp = w(); p.OilLevelAlarm = w(); p.AlarmHysteresis = w();
            p.pswd = {by(), by(), by(), by()};
            p.CoarseControlDn = w(); p.FineControlDn = w(); p.PulseDelay = w();
            p.SPFail = by(); p.PVFail = by();
            p.CoutZero = w(); p.CoutSpan = w(); p.Cout25 = w(); p.Cout50 = w(); p.Cout75 = w();
            p.PRZero = w(); p.PRSpan = w(); p.LevelSwOpt = by();
            p.PressureValueLow = w(); p.PressureValueHigh = w(); p.PressureLow = w(); p.PressurePumpOn = w();
            p.PressurePumpOff = w();

            const QByteArray c = BuildParameterCommand(p, ModifyKind);
            QCOMPARE(c.size(), ParameterCommandLength);
            QByteArray trailer;
            for (int i = 0; i < 6; ++i)
                trailer += ByteToHex(by());
            ParameterSet back;
            // Dropping "*P1" leaves 116 hex characters for the first 58 reply bytes. Six trailer
            // bytes add 12, and "P" and CR make 130.
            QVERIFY(DecodeParameterReply(back, "P" + c.mid(3) + trailer + "\r"));
            QCOMPARE(back, p);
        }
    }
};

// No GUI is needed, so the test runs on a core application only.
QTEST_GUILESS_MAIN(TestParamsCodec)
#include "test_params_codec.moc"
