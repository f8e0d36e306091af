// The link over a real pseudo-terminal, for what only a real device shows: reads that split a
// reply, a device that vanishes, the cost of waiting, the pace of the characters. The program
// side is the real thing (LinkSession on a SerialTransport, on the system clock); the far end
// is the simulated controller, or the test itself where it has to place every byte.
// Time is only ever asserted from below; CPU from above.
#include "control/controller_session.h"
#include "core/clock.h"
#include "link/commands.h"
#include "link/device_lock.h"
#include "link/link_session.h"
#include "link/reply_decoder.h"
#include "link/transport.h"
#include "sim/simulator_device.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace trellmar;
using sim::SimulatorDevice;

namespace {

// A bare pseudo-terminal whose master side the test writes itself.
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
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    bool send(const QByteArray &b) const { return ::write(master, b.constData(), b.size()) == b.size(); }
};

// The program's end: a session on one device, port number 1.
struct Program {
    SerialTransport port;
    LinkSession session;
    QList<Reply> replies;

    explicit Program(const QString &device)
        : session(Clock::system(), port, PortTable::fromDevices({device}))
    {
        QObject::connect(&session, &LinkSession::replyReceived, &session, [this](const Reply &r) { replies << r; });
        session.cm.setPortNumber(1);
    }
    bool open() { return session.cm.open(); }
};

double cpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

QList<QByteArray> commandsOf(const SimulatorDevice &dev)
{
    QList<QByteArray> out;
    for (const auto &r : dev.received())
        out << r.command;
    return out;
}

// An empty plain file of the test's own in `dir`: a path that reaches something that is not a
// terminal.
QString plainFile(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) ? path : QString();
}

} // namespace

class TestSerialLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openFailsWithoutDevice_data();
    void openFailsWithoutDevice();
    void busyPortFailsToOpen();
    void replySplitAcrossReadsDecodedOnce();
    void charactersFromBeforeTheOpenAreDropped();
    void waitOnSilentPeerRunsItsLengthIdle_data();
    void waitOnSilentPeerRunsItsLengthIdle();
    void earlyOkReportedAfterTheWait();
    void secondExchangeWhileWaitingIsRefused();
    void vanishedPeerClosesPortWithoutSpinning();
    void unplugAndReplugUnderRemoteControl();
    void lockFollowsTheDevice();
    void lockFolderMissing();
    void lockIsLeftBehindByNoEnding();
    void twoProgramsByTwoPaths();
    void replyCharactersArePaced_data();
    void replyCharactersArePaced();
};

void TestSerialLink::openFailsWithoutDevice_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<int>("number");
    QTest::newRow("number without device") << QStringList{} << 1;
    QTest::newRow("missing device") << QStringList{"/dev/trellmar-no-such-device"} << 1;
    QTest::newRow("not a tty") << QStringList{QStringLiteral("REGULAR")} << 1;
    QTest::newRow("port 0") << QStringList{QStringLiteral("REGULAR")} << 0;
}

void TestSerialLink::openFailsWithoutDevice()
{
    QFETCH(QStringList, devices);
    QFETCH(int, number);
    // A plain file of the test's own stands for a device that is not a terminal.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString regular = plainFile(dir, QStringLiteral("regular"));
    QVERIFY(!regular.isEmpty());
    devices.replaceInStrings(QStringLiteral("REGULAR"), regular);
    SerialTransport port;
    LinkSession l(Clock::system(), port, PortTable::fromDevices(devices));
    l.cm.setPortNumber(number);
    QVERIFY(!l.cm.open());
    QVERIFY(!l.cm.isOpen());
    l.cm.write("?\r"); // a write to a closed port does nothing
    l.cm.close();
    QVERIFY(l.cm.readAll().isEmpty());
}

void TestSerialLink::busyPortFailsToOpen()
{
    SimulatorDevice dev;
    QVERIFY2(dev.start(), qPrintable(dev.errorString()));
    Program first(dev.devicePath());
    Program second(dev.devicePath());
    QVERIFY(first.open());
    QVERIFY(!second.open());
    QVERIFY(!second.session.cm.isOpen());
    QVERIFY(second.session.cm.lastError() != QSerialPort::NoError);

    // The refused open leaves the holder's line working.
    first.session.send(cmd::identity());
    QTRY_COMPARE(first.replies.size(), 1);
    QCOMPARE(first.replies[0].line, dev.model().identityReply());

    first.session.cm.close();
    QVERIFY(second.open());
}

void TestSerialLink::replySplitAcrossReadsDecodedOnce()
{
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    Program p(pty.slave);
    QVERIFY(p.open());

    // Each piece goes out only once the program has read the one before.
    QVERIFY(pty.send("C012"));
    QTRY_COMPARE(p.session.pending(), QByteArray("C012"));
    QVERIFY(pty.send("34,00567,00"));
    QTRY_COMPARE(p.session.pending(), QByteArray("C01234,00567,00"));
    QVERIFY(p.replies.isEmpty());
    QVERIFY(pty.send("667,10\r"));
    QTRY_COMPARE(p.replies.size(), 1);
    QVERIFY(p.session.pending().isEmpty());

    const Reply &r = p.replies[0];
    QCOMPARE(r.kind, Reply::Kind::Live);
    QCOMPARE(r.line, QByteArray("C01234,00567,00667,10\r"));
    LiveValues live;
    applyLive(live, r.live);
    QCOMPARE(live.SPText, QStringLiteral("123.4"));
    QCOMPARE(live.ERText, QStringLiteral("66.7"));

    // Decoded once: the next reply is the next thing the session reports.
    QVERIFY(pty.send("A00500,1\r"));
    QTRY_COMPARE(p.replies.size(), 2);
    QCOMPARE(p.replies[1].kind, Reply::Kind::Level);
}

void TestSerialLink::charactersFromBeforeTheOpenAreDropped()
{
    // A reply that completes after discovery gave up on a port must not greet the next open.
    SimulatorDevice dev;
    dev.setPhysicsRunning(false);
    QVERIFY2(dev.start(), qPrintable(dev.errorString()));
    Program p(dev.devicePath());
    QVERIFY(p.open());

    QByteArray written;
    connect(&dev, &SimulatorDevice::wrote, &dev, [&](const QByteArray &b) { written += b; });
    // Closed the moment the controller has the command, so its answer lands on a closed port.
    const QMetaObject::Connection closer =
        connect(&dev, &SimulatorDevice::commandReceived, &dev, [&] { p.session.cm.close(); });
    p.session.send(cmd::identity());
    QTRY_COMPARE(written, dev.model().identityReply());
    QVERIFY(!p.session.cm.isOpen());
    disconnect(closer);

    QVERIFY(p.open());
    p.session.send(cmd::level());
    QTRY_COMPARE(p.replies.size(), 1);
    QCOMPARE(p.replies[0].kind, Reply::Kind::Level);
    QCOMPARE(p.replies[0].line, dev.model().levelReply());
    QVERIFY(!p.session.LinkFlags.Connected);
    QVERIFY(p.session.identity().VersionNo.isEmpty());
}

void TestSerialLink::waitOnSilentPeerRunsItsLengthIdle_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("ms");
    QTest::newRow("acknowledge") << cmd::inputCalibration(0) << wait::Acknowledge;
    QTest::newRow("parameter write")
        << cmd::parameterWrite(cmd::parameterCommandText(false, QByteArray(116, '0'))) << wait::ParameterWrite;
}

void TestSerialLink::waitOnSilentPeerRunsItsLengthIdle()
{
    QFETCH(QByteArray, command);
    QFETCH(int, ms);
    SimulatorDevice dev;
    dev.setSilent(true);
    QVERIFY2(dev.start(), qPrintable(dev.errorString()));
    Program p(dev.devicePath());
    QVERIFY(p.open());

    AckResult result{true, true};
    QElapsedTimer t;
    t.start();
    const double cpuBefore = cpuMs();
    QVERIFY(p.session.acknowledgedExchange(command, ms, result));
    const double elapsed = msSince(t);
    const double cpu = cpuMs() - cpuBefore;

    QVERIFY2(elapsed >= ms, qPrintable(QStringLiteral("the wait ended after %1 ms").arg(elapsed)));
    QVERIFY(!result.ok && !result.fail);
    QCOMPARE(p.session.tmrWait.interval(), 50);
    QVERIFY(!p.session.busy());
    // It blocks in the event loop: a spinning wait would cost about its whole length.
    QVERIFY2(cpu < 0.1 * ms, qPrintable(QStringLiteral("%1 ms of CPU in a %2 ms wait").arg(cpu).arg(ms)));

    QTRY_COMPARE(dev.received().size(), 1);
    QCOMPARE(dev.received()[0].command, command.chopped(1));
    QVERIFY(p.replies.isEmpty());
}

void TestSerialLink::earlyOkReportedAfterTheWait()
{
    SimulatorDevice dev;
    dev.setPhysicsRunning(false);
    QVERIFY2(dev.start(), qPrintable(dev.errorString()));
    Program p(dev.devicePath());
    QVERIFY(p.open());

    // The controller answers within a few milliseconds, long before the wait ends.
    bool arrivedWhileWaiting = false;
    connect(&p.session, &LinkSession::replyReceived, &p.session, [&](const Reply &r) {
        if (r.kind == Reply::Kind::Ok)
            arrivedWhileWaiting = p.session.busy() && !p.session.waitDone();
    });
    AckResult result;
    QElapsedTimer t;
    t.start();
    QVERIFY(p.session.acknowledgedExchange(cmd::remoteOn(), wait::Acknowledge, result));
    const double elapsed = msSince(t);

    QVERIFY(result.ok);
    QVERIFY(!result.fail);
    QCOMPARE(p.replies.size(), 1);
    QVERIFY(arrivedWhileWaiting);
    QVERIFY2(elapsed >= wait::Acknowledge, qPrintable(QStringLiteral("reported after %1 ms").arg(elapsed)));
    QVERIFY(dev.model().remote());
}

void TestSerialLink::secondExchangeWhileWaitingIsRefused()
{
    SimulatorDevice dev;
    dev.setPhysicsRunning(false);
    QVERIFY2(dev.start(), qPrintable(dev.errorString()));
    Program p(dev.devicePath());
    QVERIFY(p.open());

    // A posted call is handled by the first pass of the wait's event loop, so it is sure to
    // run while the first exchange holds the line.
    bool attempted = false;
    bool busyThen = false;
    bool innerSent = true;
    QMetaObject::invokeMethod(&p.session, [&] {
        attempted = true;
        busyThen = p.session.busy();
        AckResult inner;
        innerSent = p.session.acknowledgedExchange(cmd::inputCalibration(1), wait::Acknowledge, inner);
    }, Qt::QueuedConnection);
    AckResult outer;
    QVERIFY(p.session.acknowledgedExchange(cmd::inputCalibration(0), wait::Acknowledge, outer));
    QVERIFY(attempted);
    QVERIFY(busyThen);
    QVERIFY(!innerSent);
    QVERIFY(!p.session.busy());

    // Whatever reached the line went before this marker.
    p.session.send(cmd::identity());
    QTRY_COMPARE(dev.received().size(), 2);
    QCOMPARE(commandsOf(dev), (QList<QByteArray>{"#A", "?"}));
}

void TestSerialLink::vanishedPeerClosesPortWithoutSpinning()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimulatorDevice dev;
    dev.setPhysicsRunning(false);
    QVERIFY2(dev.start(dir.filePath(QStringLiteral("controller"))), qPrintable(dev.errorString()));
    Program p(dev.devicePath());
    QVERIFY(p.open());
    p.session.send(cmd::identity());
    QTRY_VERIFY(p.session.LinkFlags.Connected);

    QSignalSpy portLost(&p.session.cm, &SerialPort::lost);
    QSignalSpy lost(&p.session, &LinkSession::lost);
    dev.hangUp();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!p.session.cm.isOpen());
    QVERIFY(p.session.cm.linkLost());
    QCOMPARE(portLost.count(), 1);
    QVERIFY(p.session.isDown());

    // Until the first search for the controller, the process has nothing to do.
    const double cpuBefore = cpuMs();
    QElapsedTimer t;
    t.start();
    p.session.cm.write(cmd::liveValues()); // does nothing, raises nothing
    QSignalSpy searched(&p.session.tmrReconnect, &Timer::timeout);
    QVERIFY(searched.wait(LinkSession::ReconnectMs + 5000));
    const double cpu = cpuMs() - cpuBefore;
    const double elapsed = msSince(t);
    QVERIFY2(cpu < 0.05 * elapsed,
             qPrintable(QStringLiteral("%1 ms of CPU in %2 ms with the port closed").arg(cpu).arg(elapsed)));
    QCOMPARE(portLost.count(), 1);
    QCOMPARE(lost.count(), 1);
    QVERIFY(p.session.isDown());
    QVERIFY(!p.session.cm.isOpen());
}

void TestSerialLink::unplugAndReplugUnderRemoteControl()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimulatorDevice dev;
    dev.setPhysicsRunning(false);
    QVERIFY2(dev.start(dir.filePath(QStringLiteral("controller"))), qPrintable(dev.errorString()));
    SerialTransport port;
    ControllerSession session(Clock::system(), port, PortTable::fromDevices({dev.devicePath()}));
    RemoteControl &remote = session.remote;
    session.connectToController();
    QVERIFY(session.isConnected());
    const RemoteControl::Outcome on = session.startRemoteControl();
    QVERIFY(on.sent && on.ack.ok);
    remote.startStream();
    QTRY_VERIFY(std::count_if(dev.received().begin(), dev.received().end(),
                              [](const auto &r) { return r.command.startsWith("%RS"); }) >= 3);

    // The adapter is pulled: remote control ends with the link, the controller stays remote.
    QSignalSpy ended(&session, &ControllerSession::lost);
    dev.unplug();
    QVERIFY(ended.wait(5000));
    QVERIFY(ended.first().first().toBool());
    QVERIFY(!remote.isOn() && !remote.streaming());
    QVERIFY(remote.handBackOwed());
    QVERIFY(dev.model().remote());

    // Plugged in again at the same path: found, and handed back before anything else.
    QSignalSpy handedBack(&session, &ControllerSession::handedBack);
    QVERIFY2(dev.plugIn(), qPrintable(dev.errorString()));
    QVERIFY(handedBack.wait(LinkSession::ReconnectMs + 5000));
    QVERIFY(handedBack.first().first().value<AckResult>().ok);
    QVERIFY(!dev.model().remote());
    // A request of its own, waiting its 200 ms: whatever else went out would stand before it.
    QVERIFY(session.link.requestLiveValues());
    QCOMPARE(commandsOf(dev), (QList<QByteArray>{"?", "%C1", "?C"}));
}

// One device, two names: the lock is the device's, whoever asks by whichever path.
void TestSerialLink::lockFollowsTheDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimulatorDevice dev;
    QVERIFY2(dev.start(dir.filePath(QStringLiteral("by-path"))), qPrintable(dev.errorString()));
    QVERIFY(dev.devicePath() != dev.slavePath());
    QCOMPARE(DeviceLock::deviceKey(dev.devicePath()), DeviceLock::deviceKey(dev.slavePath()));
    QVERIFY(DeviceLock::deviceKey(dev.slavePath()).startsWith(u'c'));
    QVERIFY(DeviceLock::deviceKey(dir.filePath(QStringLiteral("nothing"))).isEmpty());

    auto first = DeviceLock::take(dev.devicePath());
    QVERIFY(first);
    DeviceLock::Refusal refusal;
    QVERIFY(!DeviceLock::take(dev.slavePath(), &refusal));
    QCOMPARE(refusal.holder, qint64(::getpid()));
    QVERIFY(refusal.why.isEmpty());
    first.reset();
    QVERIFY(DeviceLock::take(dev.slavePath()));
}

void TestSerialLink::lockFolderMissing()
{
    // A lock folder that is not there: the port is refused, and the refusal says where and why
    // after the device's name, as the window and the command line put it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = plainFile(dir, QStringLiteral("device"));
    QVERIFY(!device.isEmpty());
    const QString folder = dir.filePath(QStringLiteral("no-such-folder"));
    const QByteArray before = qgetenv("TRELLMAR_LOCK_DIR");
    qputenv("TRELLMAR_LOCK_DIR", QFile::encodeName(folder));
    SerialTransport port;
    QSerialPort::SerialPortError error = QSerialPort::NoError;
    const bool opened = port.open(device, error);
    qputenv("TRELLMAR_LOCK_DIR", before);
    QVERIFY(!opened);
    QCOMPARE(error, QSerialPort::ResourceError);
    QCOMPARE(port.openRefusal(),
             QStringLiteral("not lockable (lock file in %1: %2)").arg(folder, QString::fromLocal8Bit(std::strerror(ENOENT))));
}

// However the holder ends, the system lets go of its lock: a killed process leaves none.
void TestSerialLink::lockIsLeftBehindByNoEnding()
{
    SimulatorDevice dev;
    QVERIFY2(dev.start(), qPrintable(dev.errorString()));
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto lock = DeviceLock::take(dev.slavePath());
        const char c = lock ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    QVERIFY(child > 0);
    char c = 0;
    QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
    QCOMPARE(c, 'y');
    DeviceLock::Refusal refusal;
    QVERIFY(!DeviceLock::take(dev.slavePath(), &refusal));
    QCOMPARE(refusal.holder, qint64(child));
    QCOMPARE(::kill(child, SIGKILL), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ::close(ready[1]);
    QVERIFY(DeviceLock::take(dev.slavePath()));
}

// Two programs on one controller by two paths: the second is told who has it and waits; the
// first keeps the port through an outage, so the hand-back it owes is its own to give.
void TestSerialLink::twoProgramsByTwoPaths()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimulatorDevice dev;
    dev.setPhysicsRunning(false);
    QVERIFY2(dev.start(dir.filePath(QStringLiteral("controller"))), qPrintable(dev.errorString()));
    SerialTransport portA, portB;
    ControllerSession a(Clock::system(), portA, PortTable::fromDevices({dev.devicePath()}));
    ControllerSession b(Clock::system(), portB, PortTable::fromDevices({dev.slavePath()}));
    a.connectToController();
    QVERIFY(a.isConnected());
    QList<PortProblem> told;
    QObject::connect(&b, &ControllerSession::notFound, &b, [&](const QList<PortProblem> &p) { told = p; });
    b.connectToController();
    QVERIFY(!b.isConnected());
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].kind, PortProblem::InUse);
    QCOMPARE(told[0].device, dev.slavePath());
    QCOMPARE(told[0].why, QStringLiteral("in use by process %1").arg(::getpid()));

    // A hangs up under remote control: during A's outage B still cannot have it.
    QVERIFY(a.startRemoteControl().ack.ok);
    a.remote.startStream();
    QSignalSpy lost(&a, &ControllerSession::lost);
    dev.hang(4000);
    QVERIFY(lost.wait(5000));
    QVERIFY(a.remote.handBackOwed());
    QVERIFY(!a.link.cm.isOpen());
    SerialTransport third;
    QSerialPort::SerialPortError error = QSerialPort::NoError;
    QVERIFY(!third.open(dev.slavePath(), error));
    QCOMPARE(third.openRefusal(), QStringLiteral("in use by process %1").arg(::getpid()));
    QSignalSpy handedBack(&a, &ControllerSession::handedBack);
    QVERIFY(handedBack.wait(10000)); // B searched all the while, every 2 s
    QVERIFY(!b.isConnected());
    QVERIFY(!dev.model().remote());
    const QList<QByteArray> heard = commandsOf(dev);
    QCOMPARE(heard.mid(heard.lastIndexOf(QByteArray("?")) + 1).value(0), QByteArray("%C1"));

    // Once A lets go, B finds it by itself.
    a.link.cm.close();
    QTRY_VERIFY_WITH_TIMEOUT(b.isConnected(), LinkSession::ReconnectMs + 3000);
}

void TestSerialLink::replyCharactersArePaced_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("identity") << cmd::identity();
    QTest::newRow("live values") << cmd::liveValues();
    QTest::newRow("parameters") << cmd::parameterRequest();
}

// A pty passes bytes at once; the controller's 9600 baud is the simulator's to keep. Its
// write signal shows how many characters it has let out and when: never more than one per
// character time since the command left the program.
void TestSerialLink::replyCharactersArePaced()
{
    QFETCH(QByteArray, command);
    SimulatorDevice dev;
    dev.setPhysicsRunning(false);
    QVERIFY2(dev.start(), qPrintable(dev.errorString()));
    const QByteArray expected = sim::ControllerModel(dev.model()).handle(command.chopped(1));
    QVERIFY(!expected.isEmpty());
    Program p(dev.devicePath());
    QVERIFY(p.open());

    struct Write {
        double ms;
        qsizetype total; // characters out so far
    };
    QList<Write> writes;
    QByteArray written;
    QElapsedTimer t;
    connect(&dev, &SimulatorDevice::wrote, &dev, [&](const QByteArray &b) {
        written += b;
        writes.append({msSince(t), written.size()});
    });
    double receivedMs = -1;
    connect(&p.session, &LinkSession::replyReceived, &p.session, [&] { receivedMs = msSince(t); });

    t.start(); // before the command is even written
    p.session.send(command);
    QTRY_COMPARE(p.replies.size(), 1);
    QCOMPARE(p.replies[0].line, expected);
    QCOMPARE(written, expected);

    const double charMs = SimulatorDevice::MsPerChar;
    const double turnaround = SimulatorDevice::TurnaroundMs;
    for (const Write &w : writes) {
        const double earliest = turnaround + double(w.total) * charMs;
        QVERIFY2(w.ms >= earliest - 1e-3,
                 qPrintable(QStringLiteral("%1 characters out after %2 ms, %3 ms at the earliest")
                                .arg(w.total).arg(w.ms).arg(earliest)));
    }
    const double whole = turnaround + double(expected.size()) * charMs;
    QVERIFY2(receivedMs >= whole - 1e-3,
             qPrintable(QStringLiteral("the reply was in after %1 ms, %2 ms at the earliest").arg(receivedMs).arg(whole)));
}

QTEST_GUILESS_MAIN(TestSerialLink)
#include "test_serial_link.moc"
