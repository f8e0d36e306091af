// The serial port component and the wire protocol over a real pseudo-terminal: the test
// holds the master side, `cm` opens the slave through QSerialPort.
#include "link/protocol.h"
#include "link/reply_decoder.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

using namespace trellmar;

namespace {

struct Pty {
    int master = -1;
    QString slave;
    Pty()
    {
        int s = -1;
        char name[256] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &s, name, &raw, nullptr) == 0) {
            slave = QString::fromLocal8Bit(name);
            ::close(s); // the program opens its own end
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pty() { closeMaster(); }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void send(const QByteArray &b) const { QVERIFY(::write(master, b.constData(), b.size()) == b.size()); }
    QByteArray readAll() const
    {
        QByteArray out;
        char buf[256];
        ssize_t n;
        while ((n = ::read(master, buf, sizeof buf)) > 0)
            out.append(buf, n);
        return out;
    }
};

// The receive side of the program without its window.
struct Receiver {
    ModMain m;
    LiveValues live;
    LinkState link;
    TrendState trend;
    Link wire;
    int completed = 0;
    explicit Receiver(const QStringList &devices) : wire(m, PortTable::fromDevices(devices))
    {
        QObject::connect(&wire.cm, &SerialPort::comm, &wire, [this](SerialPort::Event e) {
            if (e != SerialPort::Event::Receive)
                return;
            if (receiveChars({m, live, link, trend, nullptr}, wire.cm.readAll()).complete)
                ++completed;
        });
    }
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

class TestSerialLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void portTableOrder();
    void portTableNumbers();
    void openFailsWithoutDevice_data();
    void openFailsWithoutDevice();
    void busyPortFailsToOpen();
    void writesReachThePeer();
    void replyInThreePiecesDecodedOnce();
    void silentPeerWaitsFullLength();
    void earlyOkReportedAfterTheWait();
    void secondExchangeWhileWaitingIsRefused();
    void vanishedPeerClosesPortWithoutSpinning();
    void charactersFromBeforeTheOpenAreDropped();
};

void TestSerialLink::portTableOrder()
{
    const QStringList ordered = PortTable::orderSystemPorts(
        {"/dev/ttyS0", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyS1", "/dev/ttyUSB0"});
    QCOMPARE(ordered, QStringList({"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                   "/dev/ttyS0", "/dev/ttyS1"}));
}

void TestSerialLink::portTableNumbers()
{
    const PortTable t = PortTable::fromDevices({"/dev/a", "/dev/b"});
    QCOMPARE(t.device(1), QStringLiteral("/dev/a"));
    QCOMPARE(t.device(2), QStringLiteral("/dev/b"));
    QVERIFY(t.device(0).isEmpty());
    QVERIFY(t.device(3).isEmpty());
    QVERIFY(t.device(256).isEmpty());
}

void TestSerialLink::openFailsWithoutDevice_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<int>("number");
    QTest::newRow("number without device") << QStringList{} << 1;
    QTest::newRow("missing device") << QStringList{"/dev/trellmar-no-such-device"} << 1;
    QTest::newRow("not a tty") << QStringList{"/etc/hostname"} << 1;
    QTest::newRow("port 0") << QStringList{"/dev/null"} << 0;
}

void TestSerialLink::openFailsWithoutDevice()
{
    QFETCH(QStringList, devices);
    QFETCH(int, number);
    ModMain m;
    Link l(m, PortTable::fromDevices(devices));
    l.cm.setPortNumber(number);
    QVERIFY(!l.cm.open());
    QVERIFY(!l.cm.isOpen());
    l.cm.write("?\r"); // a write to a closed port does nothing
    l.cm.close();
    QVERIFY(l.cm.readAll().isEmpty());
}

void TestSerialLink::busyPortFailsToOpen()
{
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    ModMain m;
    Link first(m, PortTable::fromDevices({pty.slave}));
    Link second(m, PortTable::fromDevices({pty.slave}));
    first.cm.setPortNumber(1);
    second.cm.setPortNumber(1);
    QVERIFY(first.cm.open());
    QVERIFY(!second.cm.open());
    first.cm.close();
    QVERIFY(second.cm.open());
}

void TestSerialLink::writesReachThePeer()
{
    Pty pty;
    Receiver r({pty.slave});
    r.wire.cm.setPortNumber(1);
    QVERIFY(r.wire.cm.open());
    r.wire.cm.write(cmd::line(cmd::Live));
    QByteArray got;
    QTRY_COMPARE((got += pty.readAll()), QByteArray("?C\r"));
}

void TestSerialLink::replyInThreePiecesDecodedOnce()
{
    Pty pty;
    Receiver r({pty.slave});
    r.wire.cm.setPortNumber(1);
    QVERIFY(r.wire.cm.open());
    pty.send("C012");
    QTest::qWait(30);
    pty.send("34,00567,00");
    QTest::qWait(30);
    QCOMPARE(r.completed, 0);
    pty.send("667,10\r");
    QTRY_COMPARE(r.completed, 1);
    QTest::qWait(30);
    QCOMPARE(r.completed, 1);
    QCOMPARE(r.live.SPText, QStringLiteral("123.4"));
    QCOMPARE(r.live.ERText, QStringLiteral("66.7"));
}

void TestSerialLink::silentPeerWaitsFullLength()
{
    Pty pty;
    Receiver r({pty.slave});
    r.wire.cm.setPortNumber(1);
    QVERIFY(r.wire.cm.open());
    AckResult result{true, true};
    QElapsedTimer t;
    t.start();
    const double cpuBefore = cpuSeconds();
    QVERIFY(r.wire.acknowledgedExchange(cmd::line("#A"), wait::Acknowledge, result));
    const qint64 elapsed = t.elapsed();
    QVERIFY2(elapsed >= 195 && elapsed < 600, qPrintable(QString::number(elapsed)));
    QVERIFY(!result.ok && !result.fail);
    QCOMPARE(pty.readAll(), QByteArray("#A\r"));
    QCOMPARE(r.wire.tmrWait.interval(), 50);
    // The wait blocks in the event loop instead of spinning.
    QVERIFY2(cpuSeconds() - cpuBefore < 0.1, "the wait burned CPU");
}

void TestSerialLink::earlyOkReportedAfterTheWait()
{
    Pty pty;
    Receiver r({pty.slave});
    r.wire.cm.setPortNumber(1);
    QVERIFY(r.wire.cm.open());
    // Answer 20 ms after the command, long before the wait ends.
    QTimer::singleShot(20, [&] { pty.send("OK\r"); });
    AckResult result;
    QElapsedTimer t;
    t.start();
    QVERIFY(r.wire.acknowledgedExchange(cmd::line("%R1"), wait::Acknowledge, result));
    QVERIFY(t.elapsed() >= 195);
    QVERIFY(result.ok);
    QVERIFY(!result.fail);
}

void TestSerialLink::secondExchangeWhileWaitingIsRefused()
{
    Pty pty;
    Receiver r({pty.slave});
    r.wire.cm.setPortNumber(1);
    QVERIFY(r.wire.cm.open());
    bool innerSent = true;
    QTimer::singleShot(50, [&] {
        AckResult inner;
        innerSent = r.wire.acknowledgedExchange(cmd::line("#B"), wait::Acknowledge, inner);
    });
    AckResult outer;
    QVERIFY(r.wire.acknowledgedExchange(cmd::line("#A"), wait::Acknowledge, outer));
    QVERIFY(!innerSent);
    QCOMPARE(pty.readAll(), QByteArray("#A\r"));
    QVERIFY(!r.wire.busy());
}

void TestSerialLink::vanishedPeerClosesPortWithoutSpinning()
{
    Pty pty;
    Receiver r({pty.slave});
    r.wire.cm.setPortNumber(1);
    QVERIFY(r.wire.cm.open());
    QSignalSpy lost(&r.wire.cm, &SerialPort::lost);
    pty.closeMaster();
    QTRY_VERIFY(!r.wire.cm.isOpen());
    QVERIFY(r.wire.cm.linkLost());
    QCOMPARE(lost.count(), 1);
    const double cpuBefore = cpuSeconds();
    QTest::qWait(500);
    QVERIFY2(cpuSeconds() - cpuBefore < 0.1, "the closed port keeps the process busy");
    r.wire.cm.write("?C\r"); // does nothing, raises nothing
    QCOMPARE(lost.count(), 1);
}

void TestSerialLink::charactersFromBeforeTheOpenAreDropped()
{
    // A reply that completes after discovery gave up on a port must not greet the next open.
    Pty pty;
    Receiver r({pty.slave});
    r.wire.cm.setPortNumber(1);
    QVERIFY(r.wire.cm.open());
    r.wire.cm.close();
    pty.send("@LATEEH401200A107\r");
    QTest::qWait(30);
    QVERIFY(r.wire.cm.open());
    QTest::qWait(100);
    QCOMPARE(r.completed, 0);
    QVERIFY(!r.link.Connected);
    pty.send("A00500,1\r");
    QTRY_COMPARE(r.completed, 1);
    QCOMPARE(r.live.LVText, QStringLiteral("50.0"));
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "test_serial_link.moc"
