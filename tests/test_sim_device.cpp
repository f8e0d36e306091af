// The simulated controller over a real pseudo-terminal: framing, reply timing, faults.

#include "sim/simulator_device.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <ctime>
#include <memory>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using sim::SimulatorDevice;

// Registers the fault set with Qt's meta-type system, so it can be a QTest data column and be
// fetched with QFETCH in faults().
Q_DECLARE_METATYPE(SimulatorDevice::Faults)

namespace {

// The program's end of the line, opened the plain POSIX way.
class Client
{
public:
    // One chunk as `read()` returned it, stamped with the time since the last `send()`. The
    // sequence of chunks shows how a reply crossed the line.
    struct Read
    {
        double ms; // since the last send
        QByteArray bytes;
    };

    // Opens non-blocking so that `readAll()` can drain until `EAGAIN`, and with `O_NOCTTY` so the
    // pseudo-terminal never becomes the test's controlling terminal. On failure `fd_` stays -1 and
    // `isOpen()` reports it.
    explicit Client(const QString &path)
    {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return;
        // Raw mode turns off echo and carriage-return translation, so every '\r' the device sends
        // arrives as a '\r' and the reply counts in `waitForReplies()` hold.
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd_, TCSANOW, &t);
        // Reads happen only from the event loop through this notifier. Every wait must therefore
        // run a loop for `data` to grow.
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readAll(); });
        clock_.start();
    }
    ~Client() { close(); }

    bool isOpen() const { return fd_ >= 0; }
    // The notifier goes before the descriptor, so it never watches a closed or reused fd. `fd_` is
    // reset so a second `close()` from the destructor does nothing.
    void close()
    {
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Clearing `reads` and `data` and restarting `sentMs_` makes every later timing and
    // `completeMs()` relative to this command alone. Bytes still arriving from an earlier reply
    // would be lost from `data`.
    void send(const QByteArray &bytes)
    {
        reads.clear();
        data.clear();
        sentMs_ = nowMs();
        QCOMPARE(::write(fd_, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

    // Runs the event loop until `count` replies (CRs) are in, the line drops or time is up.
    bool waitForReplies(int count, int timeoutMs)
    {
        // `done()` compares the count of CRs in `data` with `wanted_`; `readAll()` quits the loop
        // once it holds.
        wanted_ = count;
        QEventLoop loop;
        loop_ = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        // The replies may already be in from an earlier loop run. `readAll()` only quits a running
        // loop, so exec is skipped rather than left to wait for the timeout.
        if (!done())
            loop.exec();
        loop_ = nullptr;
        return data.count('\r') >= count;
    }

    // `wanted_` set to `INT_MAX` means no count of replies can satisfy `done()`, so only a hang-up
    // or the timeout ends this wait.
    bool waitForHangUp(int timeoutMs)
    {
        wanted_ = INT_MAX;
        QEventLoop loop;
        loop_ = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!hungUp)
            loop.exec();
        loop_ = nullptr;
        return hungUp;
    }

    // The last chunk's time is when the reply was complete at this end; -1 means nothing arrived
    // since the send.
    double completeMs() const { return reads.isEmpty() ? -1 : reads.constLast().ms; }

    QList<Read> reads;
    QByteArray data;
    bool hungUp = false;

private:
    double nowMs() const { return clock_.nsecsElapsed() / 1e6; }
    bool done() const { return hungUp || data.count('\r') >= wanted_; }

    // Loops until the non-blocking read would block, so one notifier activation takes everything
    // pending. Each chunk is logged with its own arrival time.
    void readAll()
    {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                reads.append({nowMs() - sentMs_, QByteArray(buffer, int(n))});
                data.append(buffer, int(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                break;
            // A zero-byte read or another error counts as the far end gone. The notifier is
            // disabled so it stops activating on a descriptor that stays readable at end of file.
            hungUp = true; // EIO or end of file: the master is gone
            notifier_->setEnabled(false);
            break;
        }
        // Quits only a wait that is in progress. Between waits, incoming data just accumulates.
        if (loop_ && done())
            loop_->quit();
    }

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QElapsedTimer clock_;
    double sentMs_ = 0;
    int wanted_ = 1;
    QEventLoop *loop_ = nullptr;
};

// CPU time this process has used, in milliseconds, for closedPortCostsNoCpu to compare against
// wall-clock waiting.
double cpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The device's time for one character on the line. Expected times below are character counts
// multiplied by it.
constexpr double CharMs = SimulatorDevice::MsPerChar;

} // namespace

class TestSimDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void replyTiming_data();
    void replyTiming();
    void longRepliesTrickleOut_data();
    void longRepliesTrickleOut();
    void repliesQueueOnTheLine();
    void commandsAreFramedAndRecorded();
    void faults_data();
    void faults();
    void silentTakesCommands();
    void physicsFollowsTheClock();
    void hangUpDropsTheLine();
    void hangUpAfterAnswering();
    void unplugKeepsTheControllerAndPlugsInAtTheSamePath();
    void hangHoldsCommandsThenReadsThem();
    void closedPortCostsNoCpu();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SimulatorDevice> device_;
};

// Each test gets a fresh device and temporary directory, so faults, hang-ups and model changes
// never carry over between tests.
void TestSimDevice::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    device_ = std::make_unique<SimulatorDevice>();
    device_->setPhysicsRunning(false); // every reply predictable
    QVERIFY2(device_->start(), qPrintable(device_->errorString()));
    // The device is reached through a path under /dev unless a link path is passed to `start()`.
    QVERIFY(device_->devicePath().startsWith("/dev/"));
}

// The device is destroyed before the temporary directory that a test may have put its link in.
void TestSimDevice::cleanup()
{
    device_.reset();
    dir_.reset();
}

void TestSimDevice::replyTiming_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("live values") << QByteArray("?C");
    QTest::newRow("identity") << QByteArray("?");
    QTest::newRow("parameters") << QByteArray("?P");
    QTest::newRow("acknowledge") << QByteArray("%C0");
}

// A reply is complete only once all its characters have crossed a 9600-baud line.
void TestSimDevice::replyTiming()
{
    QFETCH(QByteArray, command);
    // A separate ControllerModel built from the device's model answers the same command. Physics
    // is stopped, so it gives the exact reply to expect.
    const QByteArray expected = sim::ControllerModel(device_->model()).handle(command);
    QSignalSpy writes(device_.get(), &SimulatorDevice::wrote);
    Client client(device_->devicePath());
    QVERIFY(client.isOpen());

    client.send(command + '\r');
    QVERIFY(client.waitForReplies(1, 1000));
    QCOMPARE(client.data, expected);

    // For example, the 22-character live reply needs 22 × CharMs on the wire, plus TurnaroundMs,
    // before its last character can be in. The 0.5 ms is slack for clock rounding.
    const double wire = expected.size() * CharMs;
    const double complete = client.completeMs();
    QVERIFY2(complete >= SimulatorDevice::TurnaroundMs + wire - 0.5,
             qPrintable(QStringLiteral("complete after %1 ms, %2 ms on the wire").arg(complete).arg(wire)));
    // No read holds a character before the line could have carried it. (How many writes it
    // takes depends on how punctual the device is; longRepliesTrickleOut checks that.)
    qsizetype arrived = 0;
    // Cumulative check: after each chunk, the characters counted so far must have had time to
    // cross the line.
    for (const Client::Read &r : client.reads) {
        arrived += r.bytes.size();
        QVERIFY2(r.ms >= SimulatorDevice::TurnaroundMs + arrived * CharMs - 0.5,
                 qPrintable(QStringLiteral("%1 characters in after %2 ms").arg(arrived).arg(r.ms)));
    }
    QVERIFY(writes.count() >= 1);
}

void TestSimDevice::longRepliesTrickleOut_data()
{
    replyTiming_data();
}

// The device's line on a punctual writer, in its own time: a long reply goes out in batches
// of about ChunkMs, never ahead of its characters.
void TestSimDevice::longRepliesTrickleOut()
{
    QFETCH(QByteArray, command);
    // The line object is driven in virtual time by explicit millisecond arguments, with no
    // terminal or threads. Batching can therefore be checked exactly, as a punctual writer would
    // see it.
    sim::ControllerLine line(SimulatorDevice::ChunkMs);
    line.setPhysicsRunning(false, 0);
    line.restart(0);
    const QByteArray expected = sim::ControllerModel(line.model()).handle(command);
    // Input returns the complete commands framed by CR, without the CR.
    QCOMPARE(line.input(command + '\r', 0), QList<QByteArray>{command});

    QByteArray out;
    int batches = 0;
    // `nextDueMs()` yields the time the next batch is due and nothing once the reply is out. Each
    // batch must be non-empty and never ahead of its characters, with 1e-6 only for floating-point
    // rounding.
    for (std::optional<double> at = line.nextDueMs(0); at; at = line.nextDueMs(*at)) {
        const QByteArray batch = line.takeDue(*at);
        QVERIFY(!batch.isEmpty());
        out += batch;
        ++batches;
        QVERIFY(*at >= SimulatorDevice::TurnaroundMs + out.size() * CharMs - 1e-6);
    }
    QCOMPARE(out, expected);
    QVERIFY(line.drained());
    const double wire = expected.size() * CharMs;
    // Shorter replies may leave in a single batch, so the batch count is checked only for replies
    // of 18 characters or more.
    if (expected.size() >= 18)
        QVERIFY(batches >= int(wire / SimulatorDevice::ChunkMs));
}

void TestSimDevice::repliesQueueOnTheLine()
{
    Client client(device_->devicePath());
    // Both commands go in one write. The device must frame them separately and answer them in
    // order.
    client.send("?C\r?A\r");
    QVERIFY(client.waitForReplies(2, 1000));
    const sim::ControllerModel &m = device_->model();
    QCOMPARE(client.data, m.liveReply() + m.levelReply());
    // The second reply waits for the first to leave the line.
    QVERIFY(client.completeMs() >= (22 + 9) * CharMs);
}

void TestSimDevice::commandsAreFramedAndRecorded()
{
    QSignalSpy spy(device_.get(), &SimulatorDevice::commandReceived);
    Client client(device_->devicePath());

    client.send("?"); // a command in two writes is still one command
    QTest::qWait(30); // apart enough to reach the device in two reads
    client.send("C\r");
    QVERIFY(client.waitForReplies(1, 1000));
    // The reply to the two-part command is the live reply, which begins with 'C'.
    QVERIFY(client.data.startsWith('C'));

    client.send("%RS0450\r\n?\r"); // a stray line feed is not part of a command
    QVERIFY(client.waitForReplies(1, 1000));
    // The data equals the identity reply alone, so the set-point command drew no reply ahead of
    // it, and the line feed formed no command.
    QCOMPARE(client.data, device_->model().identityReply());

    const QList<QByteArray> expected{"?C", "%RS0450", "?"};
    QCOMPARE(spy.count(), 3);
    const auto &received = device_->received();
    QCOMPARE(received.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(received[i].command, expected[i]);
        QCOMPARE(spy[i].at(0).toByteArray(), expected[i]);
    }
    // The first command was completed only by the second write, at least 30 ms after the client
    // sent its first part.
    QVERIFY(received[0].msSinceStart >= 30);
    QVERIFY(received[1].msSinceStart >= received[0].msSinceStart);
    device_->clearReceived();
    QVERIFY(device_->received().isEmpty());
}

void TestSimDevice::faults_data()
{
    QTest::addColumn<SimulatorDevice::Faults>("faults");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("minWrites");
    QTest::addColumn<double>("minMs");
    QTest::addColumn<bool>("oneWrite");
    QTest::addColumn<int>("heldMs"); // the thread is held this long once the device has the command

    // A default model supplies the fault-free replies each row alters.
    const sim::ControllerModel m;
    const QByteArray live = m.liveReply();
    QByteArray noComma = live;
    noComma[12] = ' '; // the comma after PV, position 13
    QByteArray levelNoComma = m.levelReply();
    levelNoComma[6] = ' ';
    QByteArray badHex = m.parameterReply();
    badHex[25] = 'G';

    SimulatorDevice::Faults f;
    f.split = true;
    // A split reply leaves in at least three writes with two SplitGapMs pauses between them. It
    // cannot be complete before its wire time plus both gaps plus 3 ms.
    const double splitMs = 3 + 22 * CharMs + 2 * SimulatorDevice::SplitGapMs;
    QTest::newRow("split") << f << QByteArray("?C") << live << 3 << splitMs << false << 0;
    // As on a loaded machine: every part is due by the time the device gets to write.
    QTest::newRow("split, device late") << f << QByteArray("?C") << live << 3 << splitMs << false << 60;
    f = {};
    f.stray = true;
    // A stray fault puts "~x" ahead of an otherwise intact live reply.
    QTest::newRow("stray") << f << QByteArray("?C") << "~x" + live << 1 << 0.0 << false << 0;
    f = {};
    f.doubleReply = true;
    // A double reply delivers both replies in one write, which is why `oneWrite` is set.
    QTest::newRow("double") << f << QByteArray("?C") << live + m.levelReply() << 1 << 0.0 << true << 0;
    f = {};
    f.corrupt = true;
    QTest::newRow("corrupt live") << f << QByteArray("?C") << noComma << 1 << 0.0 << false << 0;
    QTest::newRow("corrupt level") << f << QByteArray("?A") << levelNoComma << 1 << 0.0 << false << 0;
    QTest::newRow("corrupt parameters") << f << QByteArray("?P") << badHex << 1 << 0.0 << false << 0;
    f = {};
    f.fail = true;
    QTest::newRow("fail") << f << QByteArray("%R1") << QByteArray("FAIL\r") << 1 << 0.0 << false << 0;
    QTest::newRow("fail leaves queries") << f << QByteArray("?C") << live << 1 << 0.0 << false << 0;
    f = {};
    f.lateMs = 150;
    // A late reply starts 150 ms after the command, so it is complete no sooner than 150 ms plus
    // 22 characters' wire time.
    QTest::newRow("late") << f << QByteArray("?C") << live << 1 << 150 + 22 * CharMs << false << 0;
}

void TestSimDevice::faults()
{
    QFETCH(SimulatorDevice::Faults, faults);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);
    QFETCH(int, minWrites);
    QFETCH(double, minMs);
    QFETCH(bool, oneWrite);
    QFETCH(int, heldMs);

    device_->setFaults(faults);
    QSignalSpy writes(device_.get(), &SimulatorDevice::wrote);
    Client client(device_->devicePath());
    client.send(command + '\r');
    // Blocks the test's thread once the device holds the command. The split must still arrive in
    // parts and no earlier than `splitMs`.
    if (heldMs > 0) {
        QTRY_COMPARE(device_->received().size(), 1);
        QThread::msleep(heldMs);
    }
    // Waits for as many CRs as the expected reply holds, so a double reply is waited out in full.
    QVERIFY(client.waitForReplies(int(expected.count('\r')), 1500));
    const QByteArray got = client.data;
    const int writesForCommand = int(writes.count());
    const double completeMs = client.completeMs();
    // Anything the fault added behind the reply would reach the line ahead of a fault-free
    // marker's reply.
    device_->setFaults({});
    client.send("?\r");
    QVERIFY(client.waitForReplies(1, 1500));
    QCOMPARE(got, expected);
    QCOMPARE(client.data, device_->model().identityReply());
    QVERIFY(writesForCommand >= minWrites);
    QVERIFY2(completeMs >= minMs, qPrintable(QStringLiteral("complete after %1 ms").arg(completeMs)));
    if (oneWrite) {
        QCOMPARE(writesForCommand, 1);
        QCOMPARE(writes.at(0).at(0).toByteArray(), expected);
    }
    // Under the fail fault, a %R1 draws FAIL and leaves the model out of remote mode. The other
    // rows never send %R1.
    QVERIFY(!device_->model().remote()); // a refused %R1 changed nothing
}

void TestSimDevice::silentTakesCommands()
{
    // A silent device still takes and acts on commands; %R1 switching remote on proves it.
    device_->setSilent(true);
    Client client(device_->devicePath());
    client.send("%C0\r%R1\r?C\r");
    QTRY_COMPARE(device_->received().size(), 3);
    QVERIFY(device_->model().remote());

    // A reply to any of them would be on the line ahead of this one.
    device_->setSilent(false);
    const QByteArray before = client.data;
    client.send("?A\r");
    QVERIFY(client.waitForReplies(1, 1000));
    // `before` must be empty, or a reply to one of the silenced commands leaked onto the line.
    QCOMPARE(before + client.data, device_->model().levelReply());
}

void TestSimDevice::physicsFollowsTheClock()
{
    // Set point well above position, so the running physics moves the position upward while the
    // test waits.
    device_->model().setSetPoint(800);
    device_->model().setPosition(500);
    device_->setPhysicsRunning(true);
    QTest::qWait(500);
    Client client(device_->devicePath());
    client.send("?C\r");
    QVERIFY(client.waitForReplies(1, 1000));
    // About 0.5 s at 8 % a second; the wait may run long, never short.
    const int pv = client.data.mid(7, 5).toInt();
    // PV is read from characters 7 to 11 of the live reply. A longer wait moves it further, so
    // only the lower bound is tight.
    QVERIFY2(pv >= 535 && pv < 800, client.data.constData());
    QVERIFY(client.data.endsWith(",10\r"));

    device_->setPhysicsRunning(false);
    // With physics stopped the position must hold exactly over a 200 ms wait.
    const double frozen = device_->model().position();
    QTest::qWait(200);
    QCOMPARE(device_->model().position(), frozen);
}

void TestSimDevice::hangUpDropsTheLine()
{
    // Starting at a chosen path makes the device expose its terminal through a symlink there.
    const QString link = dir_->filePath("controller");
    QVERIFY(device_->start(link));
    QCOMPARE(device_->devicePath(), link);
    QVERIFY(QFileInfo(link).isSymLink());

    QSignalSpy spy(device_.get(), &SimulatorDevice::hungUp);
    Client client(link);
    QVERIFY(client.isOpen());
    // `hangUp()` emits `hungUp` at once and stops the device. The client then sees its end drop,
    // and the link is removed.
    device_->hangUp();
    QCOMPARE(spy.count(), 1);
    QVERIFY(!device_->isRunning());
    QVERIFY(client.waitForHangUp(1000));
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());

    // Plugged in again, at the same place.
    QVERIFY(device_->start(link));
    Client again(link);
    again.send("?\r");
    QVERIFY(again.waitForReplies(1, 1000));
    QCOMPARE(again.data, device_->model().identityReply());
}

void TestSimDevice::hangUpAfterAnswering()
{
    // The device hangs up after answering its second command. The test checks that the second
    // reply reaches the client in full first.
    device_->setHangUpAfter(2);
    Client client(device_->devicePath());
    client.send("?\r");
    QVERIFY(client.waitForReplies(1, 1000));
    QVERIFY(device_->isRunning());
    client.send("?C\r");
    QVERIFY(client.waitForHangUp(1000));
    QCOMPARE(client.data, device_->model().liveReply()); // answered in full before vanishing
    QVERIFY(!device_->isRunning());
}

void TestSimDevice::unplugKeepsTheControllerAndPlugsInAtTheSamePath()
{
    const QString link = dir_->filePath("controller");
    QVERIFY(device_->start(link));
    Client client(link);
    client.send("%C0\r");
    QVERIFY(client.waitForReplies(1, 1000));
    client.send("%R1\r");
    QVERIFY(client.waitForReplies(1, 1000));
    client.send("%RS0420\r");
    QTRY_COMPARE(device_->model().remoteSetPoint(), 420);

    QSignalSpy ended(device_.get(), &SimulatorDevice::hungUp);
    // Unlike `hangUp()`, `unplug()` emits no `hungUp` and keeps the model's state for `plugIn()`
    // to resume.
    device_->unplug();
    QVERIFY(client.waitForHangUp(1000));
    QVERIFY(!device_->isRunning());
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    QCOMPARE(ended.count(), 0); // unplugged, not gone for good

    // `plugIn()` restarts at the last path, recreating the symlink.
    QVERIFY(device_->plugIn());
    QCOMPARE(device_->devicePath(), link);
    QVERIFY(QFileInfo(link).isSymLink());
    // Still in remote mode at the last set point, as a controller whose adapter was pulled.
    QVERIFY(device_->model().remote());
    QCOMPARE(device_->model().remoteSetPoint(), 420);
    Client again(link);
    again.send("%C1\r");
    QVERIFY(again.waitForReplies(1, 1000));
    QCOMPARE(again.data, QByteArray("OK\r"));
    QVERIFY(!device_->model().remote());
}

void TestSimDevice::hangHoldsCommandsThenReadsThem()
{
    constexpr int HangMs = 300;
    Client client(device_->devicePath());
    device_->hang(HangMs);
    client.send("?\r?C\r");
    QVERIFY(client.waitForReplies(2, HangMs + 2000));
    // Nothing came before the hang was over; then both replies, in order.
    QVERIFY2(client.reads.first().ms >= HangMs - 5, qPrintable(QString::number(client.reads.first().ms)));
    QCOMPARE(client.data, device_->model().identityReply() + device_->model().liveReply());
    QCOMPARE(device_->received().size(), 2);
    QVERIFY(device_->received()[0].msSinceStart >= HangMs - 5);
}

// With the program's port closed the master side reports hang-up; that must not spin.
void TestSimDevice::closedPortCostsNoCpu()
{
    // Physics runs so the device has timed work going while the closed port is watched.
    device_->setPhysicsRunning(true);
    {
        Client client(device_->devicePath());
        client.send("?\r");
        QVERIFY(client.waitForReplies(1, 1000));
    }
    const double before = cpuMs();
    QTest::qWait(500);
    const double used = cpuMs() - before;
    // Under 250 ms of CPU in 500 ms of waiting means the closed line is not being polled in a busy
    // loop.
    QVERIFY2(used < 250, qPrintable(QStringLiteral("%1 ms of CPU in 500 ms").arg(used)));

    // After the idle period, a newly opened client must still get a reply.
    Client client(device_->devicePath());
    client.send("?A\r");
    QVERIFY(client.waitForReplies(1, 1000));
    QVERIFY(client.data.startsWith('A'));
}

// The tests use no widgets, so a non-GUI application object drives the event loop.
QTEST_GUILESS_MAIN(TestSimDevice)
#include "test_sim_device.moc"
