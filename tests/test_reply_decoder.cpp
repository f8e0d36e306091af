// Replies fed through the same steps as characters from the port: framing, decoding, then the
// readings, the trend and the recording as the main window applies them. What the link
// session itself takes from a reply (identity, acknowledgements, the parameter block) is fed
// through a session on the in-memory line.
#include "core/clock.h"
#include "core/live_sample.h"
#include "link/link_session.h"
#include "link/memory_transport.h"
#include "link/reply_decoder.h"
#include "params/parameter_codec.h"

#include <QTest>

using namespace trellmar;

// Registers Reply::Kind with the meta-type system so acknowledgements_data can use it as a data
// column and QTEST can fetch and compare it.
Q_DECLARE_METATYPE(trellmar::Reply::Kind)

namespace {

// The outcome of one State::feed call. complete and replies cover every line that read finished,
// while reply keeps only the last one. fx is written only by a Live reply, so a read ending in
// Live then Level still reports the Live reply's trend effects.
struct Fed {
    bool complete = false;
    Reply reply; // the last reply the read completed
    int replies = 0;
    SampleEffects fx;
};

// The receive side without the link: what a window does with each completed reply.
struct State {
    // Characters after the last carriage return of a read wait here for the next read. For
    // example, "A005" after "C...\rA005" stays until "00,1\r" completes it.
    QByteArray rx;
    Recording rec;
    LiveValues live;
    TrendState trend;

    // Hands the held characters plus this read to takeReplies, then decodes and applies each
    // completed line in arrival order. A Live reply updates the readings before takeLiveSample, so
    // the trend and recording see the values just decoded. A Level reply touches only the level
    // readings and never steps the trend. Identity, acknowledgement and parameter replies are
    // counted here but otherwise left to SessionFeed.
    Fed feed(QByteArrayView chars)
    {
        Fed out;
        for (const QByteArray &line : takeReplies(rx, chars)) {
            out.complete = true;
            ++out.replies;
            out.reply = decodeReply(line);
            switch (out.reply.kind) {
            case Reply::Kind::Live:
                applyLive(live, out.reply.live);
                // trend.Recording and trend.TrendPaused decide whether rec gains a sample and
                // whether the chart is plotted; the returned effects report both.
                out.fx = takeLiveSample(trend, &rec, live.SPValue, live.PVValue);
                break;
            case Reply::Kind::Level:
                applyLevel(live, out.reply.level);
                break;
            default:
                break;
            }
        }
        return out;
    }
};

// A session whose port is open on a device that only ever sends what the test hands it.
struct SessionFeed final : MemoryPeer {
    VirtualClock clock;
    MemoryTransport line;
    ParameterSet parameters;
    // Declared after clock and line because members are built in declaration order and the session
    // is built from both. The port table lists the single device "peer", the name the constructor
    // plugs this object under.
    LinkSession session{clock, line, PortTable::fromDevices({QStringLiteral("peer")})};
    QList<Reply> replies;

    // Plugs this peer onto the line, makes parameter replies decode into parameters and collects
    // every replyReceived, and only then selects port 1 and opens it.
    SessionFeed()
    {
        line.plug(QStringLiteral("peer"), this);
        session.setParameterDecoder([this](QByteArrayView l) { return DecodeParameterReply(parameters, l); });
        QObject::connect(&session, &LinkSession::replyReceived, [this](const Reply &r) { replies << r; });
        session.cm.setPortNumber(1);
        session.cm.open();
    }
    // The device ignores whatever the session sends; the only characters that reach the session
    // are those that feed delivers.
    void received(QByteArrayView) override {}

    // Drains pending events after delivering, so that anything the delivery queued has been
    // handled before the caller checks flags or replies.
    void feed(QByteArrayView chars)
    {
        line.deliver(this, chars);
        VirtualClock::drainEvents();
    }
};

// Builds a parameter block's text: 64 bytes, each written as two upper-case hex digits, 128 in
// all. rightJustified keeps a byte below 0x10 at two digits, so 0x05 gives "05" rather than "5".
// With the default 0x11, every 16-bit word reads 0x1111.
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
    void sessionTakesIdentity();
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

// Values are in tenths: "C01234,00567,00667,10" gives SP 123.4, PV 56.7 and ER 66.7, and the last
// two characters are the up and down valves. The trend columns hold the newest trend point rounded
// to whole units, so 56.7 plots as 57.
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
    // -0300 reads as OPEN, while -0200 and -0100 read as OVR and UNR. SP and PV then plot as 0,
    // while ER may go negative.
    QTest::newRow("sentinel and negative error") << QByteArray("C-0300,00500,-0250,01\r") << "OPEN" << "50.0" << "-25.0" << false << true << 0 << 50;
    QTest::newRow("OVR and UNR") << QByteArray("C-0200,-0100,00000,11\r") << "OVR" << "UNR" << "0.0" << true << true << 0 << 0;
    // A negative SP that is not a sentinel keeps the previous text, yet its value, and so its
    // trend point, becomes 0.
    QTest::newRow("other negative keeps text") << QByteArray("C-0050,00500,00000,00\r") << "10.0" << "50.0" << "0.0" << false << false << 0 << 50;
    QTest::newRow("missing comma after PV keeps PV") << QByteArray("C00100,00200X00100,10\r") << "10.0" << "20.0" << "10.0" << true << false << 10 << 20;
    QTest::newRow("missing comma after SP") << QByteArray("C00555X00200,00100,00\r") << "10.0" << "20.0" << "10.0" << false << false << 10 << 20;
    QTest::newRow("letter alone") << QByteArray("C\r") << "10.0" << "20.0" << "3.0" << false << false << 10 << 20;
    QTest::newRow("short: valves missing") << QByteArray("C00100,00200,00100,\r") << "10.0" << "20.0" << "10.0" << false << false << 10 << 20;
    // A rejected field keeps its old text while the fields after it are still read, so ER becomes
    // 0.0 and the up valve turns on.
    QTest::newRow("field over 16 bits rejected") << QByteArray("C99999,00200,00000,10\r") << "10.0" << "20.0" << "0.0" << true << false << 10 << 20;
    QTest::newRow("blank field reads 0") << QByteArray("C     ,00200,00000,00\r") << "0.0" << "20.0" << "0.0" << false << false << 0 << 20;
    QTest::newRow("decimal point in field rounds") << QByteArray("C0012.5,\r") << "10.0" << "20.0" << "3.0" << false << false << 10 << 20;
    // " 12.5" is 12.5 tenths, and halves round to even, giving 12 tenths. SP therefore shows 1.2
    // and plots as 1.
    QTest::newRow("half tenths round to even") << QByteArray("C 12.5,00200,00000,00\r") << "1.2" << "20.0" << "0.0" << false << false << 1 << 20;
    QTest::newRow("valve char other than 1 is off") << QByteArray("C00100,00200,00000,A1\r") << "10.0" << "20.0" << "0.0" << false << true << 10 << 20;
    // Readings above 100 are not clamped: 1050 tenths shows 105.0 and plots as 105, and an ER of
    // -0150 reads -15.0.
    QTest::newRow("over 100 %") << QByteArray("C01050,01200,-0150,00\r") << "105.0" << "120.0" << "-15.0" << false << false << 105 << 120;
}

// Feeding a valid reply first means a field that a row fails to decode shows an earlier value
// instead of the initial "---". Slot 100 of the trend buffer is where the newest point lands.
void TestReplyDecoder::liveReply()
{
    QFETCH(QByteArray, reply);
    State s;
    s.feed("C00100,00200,00030,00\r");
    const Fed got = s.feed(reply);
    QVERIFY(got.complete);
    QCOMPARE(got.reply.kind, Reply::Kind::Live);
    QCOMPARE(got.reply.line, reply);
    QTEST(s.live.SPText, "sp");
    QTEST(s.live.PVText, "pv");
    QTEST(s.live.ERText, "er");
    QTEST(s.live.UpValveOn, "up");
    QTEST(s.live.DownValveOn, "down");
    QTEST(int(s.trend.TrendBuffer[100].SP), "trendSP");
    QTEST(int(s.trend.TrendBuffer[100].PV), "trendPV");
    // Whatever the row, SP and PV values never go below zero, and any negative raw SP forces the
    // value to exactly 0.
    QVERIFY(s.live.SPValue >= 0 && s.live.PVValue >= 0);
    if (s.live.SPRaw < 0)
        QCOMPARE(s.live.SPValue, 0.0f);
    QVERIFY(s.rx.isEmpty());
}

// Same tenths and sentinels as the live reply, with the relay as the character after the comma; an
// absent relay character reads as off.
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
    // Sets the level to 40.0 with the relay off, which is the value the rows that keep the level
    // expect.
    s.feed("A00400,0\r");
    const auto trendBefore = s.trend.TrendBuffer;
    const Fed got = s.feed(reply);
    QCOMPARE(got.reply.kind, Reply::Kind::Level);
    QTEST(s.live.LVText, "text");
    QTEST(s.live.LVValue, "value");
    QTEST(s.live.RelayOn, "relay");
    QVERIFY(s.trend.TrendBuffer == trendBefore); // no trend step for a level
}

// By the expected values, the identity is read by position: four characters of version, then eight
// of model shown as 4-4 with a hyphen, then the serial. A line too short for its fields keeps what
// there is, carriage return included, and the model degrades to the bare hyphen.
void TestReplyDecoder::identityReply()
{
    const Reply r = decodeReply("@V213EH401200A107\r");
    QCOMPARE(r.kind, Reply::Kind::Identity);
    QCOMPARE(r.identity.VersionNo, QStringLiteral("V213"));
    QCOMPARE(r.identity.ModelNo, QStringLiteral("EH40-1200"));
    QCOMPARE(r.identity.SerialNo, QStringLiteral("A107"));

    const Reply shortOne = decodeReply("@V2\r");
    QCOMPARE(shortOne.kind, Reply::Kind::Identity);
    QCOMPARE(shortOne.identity.VersionNo, QStringLiteral("V2\r"));
    QCOMPARE(shortOne.identity.ModelNo, QStringLiteral("-"));
    QVERIFY(shortOne.identity.SerialNo.isEmpty());
}

// The session starts with an empty identity and not connected. Any identity reply, even a
// truncated one, stores the decoded identity and marks the link connected.
void TestReplyDecoder::sessionTakesIdentity()
{
    SessionFeed s;
    QVERIFY(s.session.identity().ModelNo.isEmpty() && s.session.identity().SerialNo.isEmpty() && s.session.identity().VersionNo.isEmpty());
    QVERIFY(!s.session.LinkFlags.Connected);
    s.feed("@V213EH401200A107\r");
    QCOMPARE(s.replies.size(), 1);
    QCOMPARE(s.replies[0].kind, Reply::Kind::Identity);
    QCOMPARE(s.session.identity().VersionNo, QStringLiteral("V213"));
    QCOMPARE(s.session.identity().ModelNo, QStringLiteral("EH40-1200"));
    QCOMPARE(s.session.identity().SerialNo, QStringLiteral("A107"));
    QVERIFY(s.session.LinkFlags.Connected);
    QVERIFY(s.session.identity() == s.replies[0].identity);

    SessionFeed shortOne;
    shortOne.feed("@V2\r");
    QVERIFY(shortOne.session.LinkFlags.Connected);
    QCOMPARE(shortOne.session.identity().VersionNo, QStringLiteral("V2\r"));
    QCOMPARE(shortOne.session.identity().ModelNo, QStringLiteral("-"));
}

// Acknowledgements match by case-sensitive prefix: anything starting "OK" is Ok and anything
// starting "FAIL" is Fail. "O", "FAI" and the lower-case forms are Other.
void TestReplyDecoder::acknowledgements_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Reply::Kind>("kind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("fail");
    QTest::newRow("OK") << QByteArray("OK\r") << Reply::Kind::Ok << true << false;
    QTest::newRow("OK with more") << QByteArray("OKAY then\r") << Reply::Kind::Ok << true << false;
    QTest::newRow("FAIL") << QByteArray("FAIL\r") << Reply::Kind::Fail << false << true;
    QTest::newRow("FAILED") << QByteArray("FAILED\r") << Reply::Kind::Fail << false << true;
    QTest::newRow("O alone") << QByteArray("O\r") << Reply::Kind::Other << false << false;
    QTest::newRow("Ok lower case") << QByteArray("Ok\r") << Reply::Kind::Other << false << false;
    QTest::newRow("FAI") << QByteArray("FAI\r") << Reply::Kind::Other << false << false;
    QTest::newRow("lower case ok") << QByteArray("ok\r") << Reply::Kind::Other << false << false;
}

void TestReplyDecoder::acknowledgements()
{
    QFETCH(QByteArray, reply);
    QTEST(decodeReply(reply).kind, "kind");

    // Every row, including Other, reaches replyReceived exactly once; only Ok and Fail raise their
    // flags.
    SessionFeed s;
    s.feed(reply);
    QCOMPARE(s.replies.size(), 1);
    QTEST(s.session.LinkFlags.AckOK, "ok");
    QTEST(s.session.LinkFlags.AckFail, "fail");

    // Neither clears the other.
    SessionFeed both;
    both.feed("OK\r");
    both.feed("FAIL\r");
    QVERIFY(both.session.LinkFlags.AckOK && both.session.LinkFlags.AckFail);
}

// Until a carriage return arrives, nothing is decoded and SP stays "---". The completed line has
// no comma between ER and the valves, yet SP is still decoded. The trend steps only once, so slot
// 99 is still 0.
void TestReplyDecoder::assemblyAcrossReads()
{
    State s;
    QVERIFY(!s.feed("C012").complete);
    QVERIFY(!s.feed("34,00567,006").complete);
    QCOMPARE(s.rx, QByteArray("C01234,00567,006"));
    QCOMPARE(s.live.SPText, QStringLiteral("---"));
    const Fed got = s.feed("6710\r");
    QVERIFY(got.complete);
    QCOMPARE(got.reply.line, QByteArray("C01234,00567,0066710\r"));
    QCOMPARE(s.live.SPText, QStringLiteral("123.4"));
    QCOMPARE(s.trend.TrendBuffer[99].SP, int16_t(0));
    QCOMPARE(s.trend.TrendBuffer[100].SP, int16_t(123));
}

// Replies that arrive together are each decoded, in order; none is lost.
void TestReplyDecoder::twoRepliesInOneRead()
{
    // got.reply reports only the last reply, the Level, even though both replies were applied.
    State s;
    const Fed got = s.feed("C00100,00200,00000,00\rA00500,1\r");
    QCOMPARE(got.replies, 2);
    QCOMPARE(got.reply.kind, Reply::Kind::Level);
    QCOMPARE(s.live.SPText, QStringLiteral("10.0"));
    QCOMPARE(s.live.LVText, QStringLiteral("50.0"));
    QVERIFY(s.live.RelayOn);
    QVERIFY(s.rx.isEmpty());
    // Three at once, the last cut short: two now, the third with the next read.
    const Fed three = s.feed("C00110,00210,00000,00\rC00120,00220,00000,00\rC0013");
    QCOMPARE(three.replies, 2);
    QCOMPARE(s.rec.count(), 0); // not recording: the trend took both
    QCOMPARE(s.trend.TrendBuffer[s.trend.TrendLength].SP, int16_t(12));
    QCOMPARE(s.rx, QByteArray("C0013"));
}

void TestReplyDecoder::carriageReturnWithNextReplyStart()
{
    State s;
    const Fed first = s.feed("C00100,00200,00000,00\rA005");
    QVERIFY(first.complete);
    QCOMPARE(first.reply.kind, Reply::Kind::Live);
    QCOMPARE(s.live.SPText, QStringLiteral("10.0"));
    QCOMPARE(s.rx, QByteArray("A005"));
    const Fed got = s.feed("00,1\r");
    QVERIFY(got.complete);
    QCOMPARE(got.reply.kind, Reply::Kind::Level);
    QCOMPARE(s.live.LVText, QStringLiteral("50.0"));
}

// The first character alone picks the kind, so a stray "~" makes the whole line Other. The "C"
// further in is not used, and SP stays "---".
void TestReplyDecoder::strayCharacterBecomesKind()
{
    State s;
    const Fed got = s.feed("~xC00100,00200,0000000\r");
    QVERIFY(got.complete);
    QCOMPARE(got.reply.kind, Reply::Kind::Other);
    QVERIFY(got.reply.line.startsWith('~')); // read by the stray character
    QCOMPARE(s.live.SPText, QStringLiteral("---"));
    QVERIFY(s.rx.isEmpty());
}

// Trend points round half to even, so 37.5 plots as 38 and 36.5 as 36. Each live reply shifts the
// buffer one slot down, moving an earlier point from 100 to 99 and then 98, and slots above 100
// stay 0.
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

// A paused chart still stores the new point in the buffer but neither plots nor records it;
// unpausing restores both for the next reply.
void TestReplyDecoder::pausedChartStillShiftsButNeitherPlotsNorRecords()
{
    State s;
    s.trend.Recording = true;
    s.trend.TrendPaused = true;
    const Fed paused = s.feed("C00500,00200,00000,00\r");
    QVERIFY(!paused.fx.plot);
    QVERIFY(!paused.fx.recorded);
    QCOMPARE(s.rec.count(), 0);
    QCOMPARE(s.trend.TrendBuffer[100].SP, int16_t(50));
    s.trend.TrendPaused = false;
    const Fed after = s.feed("C00600,00200,00000,00\r");
    QVERIFY(after.fx.plot);
    QVERIFY(after.fx.recorded);
    QCOMPARE(s.rec.count(), 1);
}

// The recording keeps the decoded floats, not the rounded trend points: 45.3 stays 45.3, and an
// OPEN SP is stored as 0.0.
void TestReplyDecoder::recordingAppendsFullFloats()
{
    State s;
    s.trend.Recording = true;
    s.feed("C00453,00449,00000,00\r");
    s.feed("C-0300,00450,00000,00\r");
    QCOMPARE(s.rec.count(), 2);
    QCOMPARE(s.rec.samples[0].SP, 45.3f);
    QCOMPARE(s.rec.samples[0].PV, 44.9f);
    QCOMPARE(s.rec.samples[1].SP, 0.0f);
    QCOMPARE(s.rec.samples[1].PV, 45.0f);
}

// With one slot left, the next sample fills it. After that, samples are dropped while the chart
// still plots and Recording stays set, and the last stored SP remains the 10.0 that filled it.
void TestReplyDecoder::recordingStopsAppendingWhenFull()
{
    State s;
    s.trend.Recording = true;
    s.rec.samples.resize(size_t(Recording::Capacity - 1));
    QVERIFY(s.feed("C00100,00200,00000,00\r").fx.recorded);
    QCOMPARE(s.rec.count(), Recording::Capacity);
    const Fed got = s.feed("C00300,00400,00000,00\r");
    QVERIFY(!got.fx.recorded);
    QVERIFY(got.fx.plot);
    QCOMPARE(s.rec.count(), Recording::Capacity);
    QVERIFY(s.trend.Recording);
    QCOMPARE(s.rec.samples[Recording::Capacity - 1].SP, 10.0f);
}

// A parameter reply is "P" followed by the 128 hex digits from blockHex. The session sets
// ParamsReceived only for an accepted block, so the test clears it by hand before the refused
// ones, which leave parameters as they were.
void TestReplyDecoder::parameterReplyAcceptedAndRefused()
{
    QCOMPARE(decodeReply("P" + blockHex(0x11) + "\r").kind, Reply::Kind::Parameters);

    SessionFeed s;
    s.feed("P" + blockHex(0x11) + "\r");
    QVERIFY(s.session.LinkFlags.ParamsReceived);
    QCOMPARE(s.parameters.SPZero, int16_t(0x1111));
    const ParameterSet held = s.parameters;

    s.session.LinkFlags.ParamsReceived = false;
    s.feed("P" + blockHex(0x22).left(127) + "\r"); // one digit short
    QVERIFY(!s.session.LinkFlags.ParamsReceived);
    QVERIFY(s.parameters == held);

    s.feed("P" + blockHex(0x90) + "\r"); // high bytes of 0x90 do not fit a word
    QVERIFY(!s.session.LinkFlags.ParamsReceived);
    QVERIFY(s.parameters == held);
    QCOMPARE(s.replies.size(), 3); // a refused block is still a reply
}

void TestReplyDecoder::anyBytesAreSafe()
{
    // Random bytes in random pieces: no crash, the buffer never keeps a completed reply,
    // readings only ever hold what the reading rule allows.
    State s;
    s.trend.Recording = true;
    // A fixed seed makes every run feed the same byte sequence.
    quint32 seed = 12345;
    // A linear congruential generator; the shift drops the low bits, which repeat with short
    // periods in such generators.
    auto next = [&] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    // sizeof counts the literal's terminating NUL, so subtracting one still leaves the explicit
    // "\x00" as a pickable byte.
    const char alphabet[] = "@CAPOFK,-+. 0123456789\r~\xff\x00";
    int completed = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray chunk;
        // Lengths run from 0 to 39, so empty reads are fed too.
        const int len = int(next() % 40);
        for (int i = 0; i < len; ++i)
            chunk += alphabet[next() % (sizeof alphabet - 1)];
        const Fed got = s.feed(chunk);
        if (got.complete) {
            completed += got.replies;
            QVERIFY(got.reply.line.endsWith('\r'));
        }
        QVERIFY(!s.rx.contains('\r')); // a completed reply never waits in the buffer
        QVERIFY(s.live.SPValue >= 0 && s.live.PVValue >= 0 && s.live.LVValue >= 0);
        QVERIFY(s.rec.count() >= 0 && s.rec.count() <= Recording::Capacity);
    }
    QVERIFY(completed > 0); // the alphabet holds a CR: some replies must have ended
    // A peer that never ends a line cannot grow the buffer without bound.
    State flood;
    for (int i = 0; i < 2000; ++i)
        flood.feed(QByteArray(100, 'x'));
    // Of the 200,000 characters sent without a carriage return, the held text may only reach 64
    // KiB plus one 100-byte read.
    QVERIFY(flood.rx.size() <= 64 * 1024 + 100);
}

QTEST_GUILESS_MAIN(TestReplyDecoder)
#include "test_reply_decoder.moc"
