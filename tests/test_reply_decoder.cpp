// Replies fed through the same path as characters from the port: RxBuffer assembly included.
#include "link/reply_decoder.h"
#include "params/parameter_codec.h"

#include <QTest>

using namespace trellmar;

namespace {

struct State {
    ModMain m;
    LiveValues live;
    LinkState link;
    TrendState trend;
    ReceiveTargets targets() { return {m, live, link, trend, &DecodeParameterReply}; }
    ReplyEffects feed(const QByteArray &chars) { return receiveChars(targets(), chars); }
};

QByteArray blockHex(uint8_t fill = 0x11)
{
    QByteArray hex;
    for (int i = 0; i < 64; ++i)
        hex += QByteArray::number(fill, 16).rightJustified(2, '0').toUpper();
    return hex;
}

} // namespace

class TestReplyDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void liveReply_data();
    void liveReply();
    void levelReply_data();
    void levelReply();
    void identityReply();
    void acknowledgements_data();
    void acknowledgements();
    void assemblyAcrossReads();
    void twoRepliesInOneRead();
    void carriageReturnWithNextReplyStart();
    void strayCharacterBecomesKind();
    void trendShiftsAndRounds();
    void pausedChartStillShiftsButNeitherPlotsNorRecords();
    void recordingAppendsFullFloats();
    void recordingStopsAppendingWhenFull();
    void parameterReplyAcceptedAndRefused();
    void anyBytesAreSafe();
};

void TestReplyDecoder::liveReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("sp");
    QTest::addColumn<QString>("pv");
    QTest::addColumn<QString>("er");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("trendSP");
    QTest::addColumn<int>("trendPV");
    // Prior state: SP 10.0, PV 20.0, ER 3.0 (see liveReply()).
    QTest::newRow("all fields") << QByteArray("C01234,00567,00667,10\r") << "123.4" << "56.7" << "66.7" << true << false << 123 << 57;
    QTest::newRow("sentinel and negative error") << QByteArray("C-0300,00500,-0250,01\r") << "OPEN" << "50.0" << "-25.0" << false << true << 0 << 50;
    QTest::newRow("OVR and UNR") << QByteArray("C-0200,-0100,00000,11\r") << "OVR" << "UNR" << "0.0" << true << true << 0 << 0;
    QTest::newRow("other negative keeps text") << QByteArray("C-0050,00500,00000,00\r") << "10.0" << "50.0" << "0.0" << false << false << 0 << 50;
    QTest::newRow("missing comma after PV keeps PV") << QByteArray("C00100,00200X00100,10\r") << "10.0" << "20.0" << "10.0" << true << false << 10 << 20;
    QTest::newRow("missing comma after SP") << QByteArray("C00555X00200,00100,00\r") << "10.0" << "20.0" << "10.0" << false << false << 10 << 20;
    QTest::newRow("letter alone") << QByteArray("C\r") << "10.0" << "20.0" << "3.0" << false << false << 10 << 20;
    QTest::newRow("short: valves missing") << QByteArray("C00100,00200,00100,\r") << "10.0" << "20.0" << "10.0" << false << false << 10 << 20;
    QTest::newRow("field over 16 bits rejected") << QByteArray("C99999,00200,00000,10\r") << "10.0" << "20.0" << "0.0" << true << false << 10 << 20;
    QTest::newRow("blank field reads 0") << QByteArray("C     ,00200,00000,00\r") << "0.0" << "20.0" << "0.0" << false << false << 0 << 20;
    QTest::newRow("decimal point in field rounds") << QByteArray("C0012.5,\r") << "10.0" << "20.0" << "3.0" << false << false << 10 << 20;
    QTest::newRow("half tenths round to even") << QByteArray("C 12.5,00200,00000,00\r") << "1.2" << "20.0" << "0.0" << false << false << 1 << 20;
    QTest::newRow("valve char other than 1 is off") << QByteArray("C00100,00200,00000,A1\r") << "10.0" << "20.0" << "0.0" << false << true << 10 << 20;
    QTest::newRow("over 100 %") << QByteArray("C01050,01200,-0150,00\r") << "105.0" << "120.0" << "-15.0" << false << false << 105 << 120;
}

void TestReplyDecoder::liveReply()
{
    QFETCH(QByteArray, reply);
    State s;
    s.feed("C00100,00200,00030,00\r");
    const ReplyEffects fx = s.feed(reply);
    QVERIFY(fx.complete);
    QCOMPARE(fx.kind, 'C');
    QTEST(s.live.SPText, "sp");
    QTEST(s.live.PVText, "pv");
    QTEST(s.live.ERText, "er");
    QTEST(s.live.UpValveOn, "up");
    QTEST(s.live.DownValveOn, "down");
    QTEST(int(s.trend.TrendBuffer[100].SP), "trendSP");
    QTEST(int(s.trend.TrendBuffer[100].PV), "trendPV");
    QVERIFY(s.live.SPValue >= 0 && s.live.PVValue >= 0);
    if (s.live.SPRaw < 0)
        QCOMPARE(s.live.SPValue, 0.0f);
    QVERIFY(s.m.RxBuffer.isEmpty());
}

void TestReplyDecoder::levelReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("relay");
    QTest::newRow("plain") << QByteArray("A00755,1\r") << "75.5" << 75.5f << true;
    QTest::newRow("OVR") << QByteArray("A-0200,1\r") << "OVR" << 0.0f << true;
    QTest::newRow("OPEN relay off") << QByteArray("A-0300,0\r") << "OPEN" << 0.0f << false;
    QTest::newRow("-50 keeps text") << QByteArray("A-0050,0\r") << "40.0" << 0.0f << false;
    QTest::newRow("missing comma keeps level, relay still read") << QByteArray("A00999X1\r") << "40.0" << 40.0f << true;
    QTest::newRow("relay missing") << QByteArray("A00123,\r") << "12.3" << 12.3f << false;
}

void TestReplyDecoder::levelReply()
{
    QFETCH(QByteArray, reply);
    State s;
    s.feed("A00400,0\r");
    const auto trendBefore = s.trend.TrendBuffer;
    s.feed(reply);
    QTEST(s.live.LVText, "text");
    QTEST(s.live.LVValue, "value");
    QTEST(s.live.RelayOn, "relay");
    QVERIFY(s.trend.TrendBuffer == trendBefore); // no trend step for a level
}

void TestReplyDecoder::identityReply()
{
    State s;
    QVERIFY(s.m.ModelNo.isEmpty() && s.m.SerialNo.isEmpty() && s.m.VersionNo.isEmpty());
    const ReplyEffects fx = s.feed("@V213EH401200A107\r");
    QVERIFY(fx.identity);
    QCOMPARE(s.m.VersionNo, QStringLiteral("V213"));
    QCOMPARE(s.m.ModelNo, QStringLiteral("EH40-1200"));
    QCOMPARE(s.m.SerialNo, QStringLiteral("A107"));
    QVERIFY(s.link.Connected);

    State shortOne;
    shortOne.feed("@V2\r");
    QVERIFY(shortOne.link.Connected);
    QCOMPARE(shortOne.m.VersionNo, QStringLiteral("V2\r"));
    QCOMPARE(shortOne.m.ModelNo, QStringLiteral("-"));
}

void TestReplyDecoder::acknowledgements_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("fail");
    QTest::newRow("OK") << QByteArray("OK\r") << true << false;
    QTest::newRow("OK with more") << QByteArray("OKAY then\r") << true << false;
    QTest::newRow("FAIL") << QByteArray("FAIL\r") << false << true;
    QTest::newRow("FAILED") << QByteArray("FAILED\r") << false << true;
    QTest::newRow("O alone") << QByteArray("O\r") << false << false;
    QTest::newRow("Ok lower case") << QByteArray("Ok\r") << false << false;
    QTest::newRow("FAI") << QByteArray("FAI\r") << false << false;
    QTest::newRow("lower case ok") << QByteArray("ok\r") << false << false;
}

void TestReplyDecoder::acknowledgements()
{
    QFETCH(QByteArray, reply);
    State s;
    s.feed(reply);
    QTEST(s.m.AckOK, "ok");
    QTEST(s.m.AckFail, "fail");

    // Neither clears the other.
    State both;
    both.feed("OK\r");
    both.feed("FAIL\r");
    QVERIFY(both.m.AckOK && both.m.AckFail);
}

void TestReplyDecoder::assemblyAcrossReads()
{
    State s;
    QVERIFY(!s.feed("C012").complete);
    QVERIFY(!s.feed("34,00567,006").complete);
    QCOMPARE(s.live.SPText, QStringLiteral("---"));
    const ReplyEffects fx = s.feed("6710\r");
    QVERIFY(fx.complete);
    QCOMPARE(s.live.SPText, QStringLiteral("123.4"));
    QCOMPARE(s.trend.TrendBuffer[99].SP, int16_t(0));
    QCOMPARE(s.trend.TrendBuffer[100].SP, int16_t(123));
}

void TestReplyDecoder::twoRepliesInOneRead()
{
    State s;
    s.feed("C00100,00200,00000,00\rA00500,1\r");
    QCOMPARE(s.live.SPText, QStringLiteral("10.0"));
    QCOMPARE(s.live.LVText, QStringLiteral("---")); // the level reply is lost
    QVERIFY(!s.live.RelayOn);
}

void TestReplyDecoder::carriageReturnWithNextReplyStart()
{
    State s;
    QVERIFY(!s.feed("C00100,00200,00000,00\rA005").complete);
    QCOMPARE(s.live.SPText, QStringLiteral("---"));
    QVERIFY(s.feed("00,1\r").complete);
    QCOMPARE(s.live.SPText, QStringLiteral("10.0")); // decoded as one "C" reply
    QCOMPARE(s.live.LVText, QStringLiteral("---"));
}

void TestReplyDecoder::strayCharacterBecomesKind()
{
    State s;
    const ReplyEffects fx = s.feed("~xC00100,00200,0000000\r");
    QVERIFY(fx.complete);
    QCOMPARE(fx.kind, '~');
    QCOMPARE(s.live.SPText, QStringLiteral("---"));
    QVERIFY(s.m.RxBuffer.isEmpty());
}

void TestReplyDecoder::trendShiftsAndRounds()
{
    State s;
    s.feed("C00375,00365,00000,00\r");
    QCOMPARE(s.trend.TrendBuffer[100].SP, int16_t(38));
    QCOMPARE(s.trend.TrendBuffer[100].PV, int16_t(36));
    s.feed("C00500,00200,00000,00\r");
    QCOMPARE(s.trend.TrendBuffer[99].SP, int16_t(38));
    QCOMPARE(s.trend.TrendBuffer[100].SP, int16_t(50));
    // A reply whose field is not decoded repeats the previous value.
    s.feed("C\r");
    QCOMPARE(s.trend.TrendBuffer[100].SP, int16_t(50));
    QCOMPARE(s.trend.TrendBuffer[98].SP, int16_t(38));
    for (int i = 101; i <= 200; ++i)
        QCOMPARE(s.trend.TrendBuffer[i].SP, int16_t(0));
}

void TestReplyDecoder::pausedChartStillShiftsButNeitherPlotsNorRecords()
{
    State s;
    s.trend.Recording = true;
    s.trend.TrendPaused = true;
    const ReplyEffects fx = s.feed("C00500,00200,00000,00\r");
    QVERIFY(!fx.plot);
    QVERIFY(!fx.recorded);
    QCOMPARE(s.m.RecCount, 0);
    QCOMPARE(s.trend.TrendBuffer[100].SP, int16_t(50));
    s.trend.TrendPaused = false;
    const ReplyEffects after = s.feed("C00600,00200,00000,00\r");
    QVERIFY(after.plot);
    QVERIFY(after.recorded);
    QCOMPARE(s.m.RecCount, 1);
}

void TestReplyDecoder::recordingAppendsFullFloats()
{
    State s;
    s.trend.Recording = true;
    s.feed("C00453,00449,00000,00\r");
    s.feed("C-0300,00450,00000,00\r");
    QCOMPARE(s.m.RecCount, 2);
    QCOMPARE(s.m.RecBuffer[0].SP, 45.3f);
    QCOMPARE(s.m.RecBuffer[0].PV, 44.9f);
    QCOMPARE(s.m.RecBuffer[1].SP, 0.0f);
    QCOMPARE(s.m.RecBuffer[1].PV, 45.0f);
}

void TestReplyDecoder::recordingStopsAppendingWhenFull()
{
    State s;
    s.trend.Recording = true;
    s.m.RecCount = ModMain::RecCapacity - 1;
    QVERIFY(s.feed("C00100,00200,00000,00\r").recorded);
    QCOMPARE(s.m.RecCount, ModMain::RecCapacity);
    const ReplyEffects fx = s.feed("C00300,00400,00000,00\r");
    QVERIFY(!fx.recorded);
    QVERIFY(fx.plot);
    QCOMPARE(s.m.RecCount, ModMain::RecCapacity);
    QVERIFY(s.trend.Recording);
    QCOMPARE(s.m.RecBuffer[ModMain::RecCapacity - 1].SP, 10.0f);
}

void TestReplyDecoder::parameterReplyAcceptedAndRefused()
{
    State s;
    s.feed("P" + blockHex(0x11) + "\r");
    QVERIFY(s.link.ParamsReceived);
    QCOMPARE(s.m.Parameters.SPZero, int16_t(0x1111));
    const ParameterSet held = s.m.Parameters;

    s.link.ParamsReceived = false;
    s.feed("P" + blockHex(0x22).left(127) + "\r"); // one digit short
    QVERIFY(!s.link.ParamsReceived);
    QVERIFY(s.m.Parameters == held);

    s.feed("P" + blockHex(0x90) + "\r"); // high bytes of 0x90 do not fit a word
    QVERIFY(!s.link.ParamsReceived);
    QVERIFY(s.m.Parameters == held);
}

void TestReplyDecoder::anyBytesAreSafe()
{
    // Random bytes in random pieces: no crash, the buffer never keeps a completed reply,
    // readings only ever hold what the reading rule allows.
    State s;
    quint32 seed = 12345;
    auto next = [&] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    const char alphabet[] = "@CAPOFK,-+. 0123456789\r~\xff\x00";
    for (int round = 0; round < 20000; ++round) {
        QByteArray chunk;
        const int len = int(next() % 40);
        for (int i = 0; i < len; ++i)
            chunk += alphabet[next() % (sizeof alphabet - 1)];
        s.feed(chunk);
        QVERIFY(s.m.RxBuffer.isEmpty() || !s.m.RxBuffer.endsWith('\r'));
        QVERIFY(s.live.SPValue >= 0 && s.live.PVValue >= 0 && s.live.LVValue >= 0);
    }
    // A peer that never ends a line cannot grow the buffer without bound.
    State flood;
    for (int i = 0; i < 2000; ++i)
        flood.feed(QByteArray(100, 'x'));
    QVERIFY(flood.m.RxBuffer.size() <= 64 * 1024 + 100);
}

QTEST_APPLESS_MAIN(TestReplyDecoder)
#include "test_reply_decoder.moc"
