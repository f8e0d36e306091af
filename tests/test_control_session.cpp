// The controller session on its own, with no widget: polling, remote control, the activities
// that exclude one another, and the order in which a lost or returning controller reaches
// every part. The simulated controller hears each command on the in-memory line, in virtual time.
#include "report/record_file.h"
#include "support/session_fixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <QSignalSpy>

using namespace trellmar;
using namespace trellmar::test;
using Activity = ControllerSession::Activity;

namespace {

struct Fixture : SessionFixture {
    Fixture()
    {
        sim.setPhysicsRunning(false);
        sim.model().setSetPoint(400);
        sim.model().setPosition(400);
    }
    // Connected, remote control on and streaming.
    bool remoteOn()
    {
        if (!session && !start())
            return false;
        const RemoteControl::Outcome on = s().startRemoteControl();
        if (!on.sent || !on.ack.ok)
            return false;
        s().remote.startStream();
        return s().remote.streaming() && sim.model().remote();
    }
    QList<QByteArray> polls() const
    {
        QList<QByteArray> out;
        for (const QByteArray &c : commands())
            if (c == "?C" || c == "?A")
                out << c;
        return out;
    }
    // The commands heard from the first one starting with `from` on.
};

} // namespace

class TestControlSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scanAlternatesAndMonitorPollsLiveValuesOnly();
    void activitiesExcludeOneAnother();
    void switchOnIsBumplessAndStreams();
    void readValuesDecidesWhichPollsAreTaken();
    void switchOnUnconfirmed_data();
    void switchOnUnconfirmed();
    void onlyTheOwnerMovesALockedSetPoint();
    void lossIsSafeBeforeAnyoneIsTold();
    void handBackGoesBeforeAnyPoll();
    void nothingIsWrittenWhileAnExchangeWaits();
    void hangWithReadValuesOffIsALoss();
    void shutdownHandsBackAndKeepsTheRecording();
    void linkTellsTheStory();
};

void TestControlSession::scanAlternatesAndMonitorPollsLiveValuesOnly()
{
    Fixture f;
    QVERIFY(f.start());
    f.sim.clearReceived();
    QVERIFY(f.s().startScan());
    QCOMPARE(f.s().activity(), Activity::Scan);
    f.run(1050);
    f.s().stopPolling();
    QCOMPARE(f.s().activity(), Activity::Idle);
    const QList<QByteArray> seen = f.polls();
    QCOMPARE(seen.size(), 10);
    for (int i = 0; i < seen.size(); ++i)
        QCOMPARE(seen[i], i % 2 == 0 ? QByteArray("?C") : QByteArray("?A"));
    const auto &r = f.sim.received();
    for (int i = 1; i < r.size(); ++i)
        QCOMPARE(r[i].msSinceStart - r[i - 1].msSinceStart, qint64(100));
    QCOMPARE(f.s().poller.Live.SPText, QStringLiteral("40.0"));
    QVERIFY(f.s().poller.Live.LVText != QStringLiteral("---"));
    const int after = f.sim.received().size();
    f.run(300);
    QCOMPARE(f.sim.received().size(), after);

    // Stopped after a "?A" or after a "?C": a restart begins with "?C".
    for (int run = 0; run < 2; ++run) {
        f.sim.clearReceived();
        QVERIFY(f.s().startScan());
        f.run(run == 0 ? 150 : 250);
        f.s().stopPolling();
        QCOMPARE(f.polls().value(0), QByteArray("?C"));
    }

    // Monitor: live values only, every 100 ms.
    f.sim.clearReceived();
    QVERIFY(f.s().startMonitor());
    f.run(650);
    f.s().stopPolling();
    QCOMPARE(f.polls(), QList<QByteArray>(6, "?C"));
}

void TestControlSession::activitiesExcludeOneAnother()
{
    Fixture f;
    QVERIFY(f.start());
    f.sim.clearReceived();
    QVERIFY(f.s().startMonitor());
    QVERIFY(!f.s().startScan());
    QVERIFY(!f.s().enterCalibration());
    QVERIFY(!f.s().enterSetup());
    const RemoteControl::Outcome refused = f.s().startRemoteControl();
    QCOMPARE(refused.refused, QStringLiteral("another activity is on."));
    QVERIFY(!f.s().remote.isOn());
    QCOMPARE(f.s().activity(), Activity::Monitor);
    // Exchanges of other activities send nothing.
    QVERIFY(!f.s().calibrateInput(0).sent);
    QVERIFY(!f.s().writeSerialNumber(QStringLiteral("B001")).sent);
    QCOMPARE(f.s().readParameters().request.outcome, ParameterRequest::Outcome::NoReply);
    f.s().stopPolling();
    QCOMPARE(f.polls().size(), f.commands().size()); // only the polls went out

    // Calibrate mode holds the line for its own exchanges until it is left.
    QVERIFY(f.s().enterCalibration());
    QVERIFY(!f.s().startScan());
    QVERIFY(f.s().calibrateInput(2).sent);
    QVERIFY(!f.s().writeSerialNumber(QStringLiteral("B001")).sent);
    f.s().leaveService();
    QCOMPARE(f.s().activity(), Activity::Idle);
    QVERIFY(!f.s().calibrateInput(2).sent);
    QCOMPARE(countOf(f.commands(), "#C"), 1);
}

void TestControlSession::switchOnIsBumplessAndStreams()
{
    Fixture f;
    QVERIFY(f.start());
    f.sim.model().setSetPoint(400);
    QVERIFY(!f.s().remote.setSetPoint(750)); // nothing takes the technician's set point while remote control is off
    f.sim.clearReceived();
    const double before = f.clock.nowMs();
    const RemoteControl::Outcome on = f.s().startRemoteControl();
    QVERIFY(on.sent && on.ack.ok && on.refused.isEmpty());
    // The present set point asked for, then two acknowledged exchanges, each its full 200 ms.
    QCOMPARE(f.clock.nowMs() - before, wait::Request + 2.0 * wait::Acknowledge);
    QCOMPARE(f.commands(), (QList<QByteArray>{"?C", "%C0", "%R1"}));
    QCOMPARE(f.s().activity(), Activity::RemoteControl);
    QCOMPARE(f.s().remote.setPoint(), int16_t(400));
    QVERIFY(!f.s().remote.streaming()); // the caller starts it, once it has told the technician

    f.s().remote.startStream();
    f.run(1050);
    const QList<QByteArray> stream = commandsFrom(f.commands(), "%RS");
    QCOMPARE(countOf(stream, "%RS"), 10);
    QVERIFY(std::all_of(stream.begin(), stream.end(), [](const QByteArray &c) { return c == "%RS0400" || c == "?C"; }));
    // Read values off: a poll with every fifth message only, to see that it still answers.
    QCOMPARE(countOf(stream, "?C"), 2);
    QVERIFY(f.s().remote.setSetPoint(455));
    f.run(100);
    QCOMPARE(f.commands().last(), QByteArray("%RS0455"));
    QCOMPARE(f.sim.model().remoteSetPoint(), 455);

    // Off: the stream stops first, then "%C1".
    f.sim.clearReceived();
    const RemoteControl::Outcome off = f.s().stopRemoteControl();
    QVERIFY(off.sent && off.ack.ok);
    QCOMPARE(f.commands(), QList<QByteArray>{"%C1"});
    QVERIFY(!f.s().remote.isOn() && !f.s().remote.streaming());
    QCOMPARE(f.s().activity(), Activity::Idle);
    QVERIFY(!f.sim.model().remote());
    f.run(500);
    QCOMPARE(f.commands(), QList<QByteArray>{"%C1"});
}

void TestControlSession::readValuesDecidesWhichPollsAreTaken()
{
    Fixture f;
    QVERIFY(f.remoteOn());
    f.sim.model().setPosition(420);
    f.sim.clearReceived();
    f.run(1100);
    // Off: the polls are heard but their readings are not taken, and a second on they are stale.
    QCOMPARE(f.s().poller.Live.PVText, QStringLiteral("40.0"));
    QVERIFY(f.s().poller.isStale(Poller::PV));
    f.s().remote.setReadValues(true);
    f.sim.clearReceived();
    f.run(1000);
    const auto everyMessagePolled = [&] {
        // Each set-point message is followed by a poll before the next one.
        const QList<QByteArray> c = commandsFrom(f.commands(), "%RS");
        for (qsizetype i = 0; i + 1 < c.size(); i += 2)
            if (!c[i].startsWith("%RS") || c[i + 1] != "?C")
                return false;
        return countOf(c, "%RS") >= 9;
    };
    QVERIFY(everyMessagePolled());
    QCOMPARE(f.s().poller.Live.PVText, QStringLiteral("42.0"));
    QVERIFY(!f.s().poller.isStale(Poller::PV));
    // A need (a recording, a procedure) reads values whatever the technician chose.
    f.s().remote.setReadValues(false);
    f.s().remote.setReadingsNeeded(RemoteControl::Need::Recording, true);
    QVERIFY(f.s().remote.readingValues());
    f.sim.clearReceived();
    f.run(1000);
    QVERIFY(everyMessagePolled());
}

void TestControlSession::switchOnUnconfirmed_data()
{
    QTest::addColumn<bool>("fail");
    QTest::newRow("FAIL") << true;
    QTest::newRow("silent") << false;
}

void TestControlSession::switchOnUnconfirmed()
{
    QFETCH(bool, fail);
    Fixture f;
    QVERIFY(f.start());
    QVERIFY(f.s().link.requestLiveValues()); // a fresh set point: nothing asked for
    fail ? f.sim.setFail(true) : f.sim.setSilent(true);
    f.sim.clearReceived();
    const RemoteControl::Outcome on = f.s().startRemoteControl();
    QVERIFY(on.sent);
    QCOMPARE(on.ack.fail, fail);
    QVERIFY(!on.ack.ok);
    QCOMPARE(f.s().remote.state(), RemoteControl::State::Unconfirmed);
    // Remote control may have been taken: it counts as on until handed back.
    QCOMPARE(f.s().activity(), Activity::RemoteControl);
    f.s().remote.startStream(); // nothing streams unconfirmed
    f.run(500);
    QCOMPARE(f.commands(), (QList<QByteArray>{"%C0", "%R1"}));
    f.sim.setFail(false);
    f.sim.setSilent(false);
    QVERIFY(f.s().stopRemoteControl().sent);
    QCOMPARE(f.commands().last(), QByteArray("%C1"));
    QCOMPARE(f.s().activity(), Activity::Idle);
}

void TestControlSession::onlyTheOwnerMovesALockedSetPoint()
{
    Fixture f;
    QVERIFY(f.remoteOn());
    RemoteControl &r = f.s().remote;
    QSignalSpy locked(&r, &RemoteControl::lockedChanged);
    int first = 0, second = 0;
    QVERIFY(r.lock(&first));
    QVERIFY(r.lock(&first)); // taken again by its owner: no change
    QCOMPARE(locked.count(), 1);
    QVERIFY(!r.lock(&second));
    QVERIFY(!r.setSetPoint(600)); // the technician waits
    QVERIFY(!r.driveSetPoint(&second, 600));
    QVERIFY(r.driveSetPoint(&first, 600));
    QCOMPARE(r.setPoint(), int16_t(600));
    r.unlock(&second); // not its lock
    QVERIFY(r.locked());
    r.unlock(&first);
    QVERIFY(!r.locked());
    QCOMPARE(locked.count(), 2);
    QVERIFY(r.setSetPoint(1200));
    QCOMPARE(r.setPoint(), int16_t(1000)); // held to 100 %
}

// The moment a loss is told, the actuator is already safe: remote control is off, nothing
// streams or polls, the procedure has stopped, and the line is down so nothing else is written.
void TestControlSession::lossIsSafeBeforeAnyoneIsTold()
{
    Fixture f;
    f.sim.setPhysicsRunning(true);
    QVERIFY(f.remoteOn());
    QTemporaryDir dir;
    StepTestPlan plan{{400, 500, 400}, 3};
    QVERIFY(f.s().stepTest.start(plan, dir.filePath(QStringLiteral("step.txt"))));
    f.run(1500);
    QVERIFY(f.s().procedure.running());

    int told = 0;
    bool safe = false;
    const auto isSafe = [&] {
        return !f.s().remote.isOn() && !f.s().remote.streaming() && !f.s().remote.tmrRPoll.isActive()
            && !f.s().procedure.running() && !f.s().remote.locked() && f.s().link.isDown()
            && f.s().activity() == Activity::Idle && f.s().remote.handBackOwed();
    };
    QObject::connect(f.session.get(), &ControllerSession::lost, f.session.get(), [&](bool remoteEnded) {
        ++told;
        safe = remoteEnded && isSafe();
    });
    // Whoever hears the link itself, as a window might, hears it once it is safe as well.
    bool safeOnTheLink = false;
    QObject::connect(&f.s().link, &LinkSession::lost, f.session.get(), [&] { safeOnTheLink = isSafe(); });
    QSignalSpy ended(&f.s().procedure, &ProcedureEngine::ended);
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return told > 0; }, 1000));
    QVERIFY2(safe, "remote control, the stream, the polls and the procedure had all stopped when the loss was told");
    QVERIFY(safeOnTheLink);
    QCOMPARE(told, 1);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().value<ProcedureEngine::End>(), ProcedureEngine::End::LinkLost);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("step.txt"))));
}

// A controller lost under remote control is sent "%C1" before anything else when it returns,
// even when Scan was asked for during the outage.
void TestControlSession::handBackGoesBeforeAnyPoll()
{
    Fixture f;
    QVERIFY(f.remoteOn());
    f.run(300);
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return f.s().link.isDown(); }, 1000));
    QCOMPARE(f.s().activity(), Activity::Idle);
    QVERIFY(f.s().startScan()); // the technician presses Scan while the line is down
    f.run(1000);
    QSignalSpy handedBack(f.session.get(), &ControllerSession::handedBack);
    QSignalSpy back(f.session.get(), &ControllerSession::back);
    // Nobody hears of the return before the controller has its hand-back.
    bool owedWhenTold = true;
    QObject::connect(&f.s().link, &LinkSession::back, f.session.get(),
                     [&] { owedWhenTold = f.s().remote.handBackOwed() || f.sim.model().remote(); });
    f.sim.clearReceived();
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return back.count() == 1; }, LinkSession::ReconnectMs + 500));
    f.run(500);
    const QList<QByteArray> heard = f.commands();
    QCOMPARE(heard.value(0), QByteArray("?"));
    QCOMPARE(heard.value(1), QByteArray("%C1"));
    QVERIFY(heard.mid(2).contains("?C")); // Scan goes on after it
    QCOMPARE(countOf(heard, "%RS"), 0);
    QCOMPARE(handedBack.count(), 1);
    QVERIFY(handedBack.first().first().value<AckResult>().ok);
    QVERIFY(!owedWhenTold);
    QVERIFY(!f.sim.model().remote());
    QVERIFY(!f.s().remote.handBackOwed());
}

// A poll is never written into an exchange's wait: its reply would be taken for the exchange's.
void TestControlSession::nothingIsWrittenWhileAnExchangeWaits()
{
    Fixture f;
    QVERIFY(f.start());
    f.s().poller.start(Poller::Mode::Scan); // polling straight under an exchange, as no window allows
    f.run(250);
    f.sim.clearReceived();
    const ParameterExchange::Read read = f.s().parameters.read();
    QVERIFY(read.ok());
    QCOMPARE(f.commands(), QList<QByteArray>{"?P"});
    AckResult ack;
    f.sim.clearReceived();
    QVERIFY(f.s().link.acknowledgedExchange(cmd::inputCalibration(0), wait::Acknowledge, ack));
    QCOMPARE(f.commands(), QList<QByteArray>{"#A"});
    f.run(250);
    QVERIFY(f.commands().size() > 1); // polling goes on once the line is free
}

void TestControlSession::hangWithReadValuesOffIsALoss()
{
    Fixture f;
    QVERIFY(f.remoteOn());
    f.run(1000);
    QSignalSpy lost(f.session.get(), &ControllerSession::lost);
    const double hungAt = f.clock.nowMs();
    f.sim.hang(5000);
    QVERIFY(f.runUntil([&] { return lost.count() == 1; }, 3000));
    // Seen within the silence limit and one liveness period, though no reading is wanted.
    QVERIFY(f.clock.nowMs() - hungAt <= LinkSession::SilenceLimitMs + 500);
    QVERIFY(f.clock.nowMs() - hungAt >= LinkSession::SilenceLimitMs);
    QVERIFY(!f.s().remote.isOn());
}

void TestControlSession::shutdownHandsBackAndKeepsTheRecording()
{
    Fixture f;
    QDir(recovery::folder()).removeRecursively();
    QVERIFY(f.start());
    QVERIFY(f.s().startMonitor());
    f.s().recorder.start(QStringLiteral("REC"));
    f.run(500);
    QVERIFY(f.s().recorder.recording().count() >= 4);
    f.s().stopPolling();
    const RemoteControl::Outcome on = f.s().startRemoteControl();
    QVERIFY(on.ack.ok);
    f.sim.clearReceived();
    const ControllerSession::Ending ending = f.s().shutdown();
    QCOMPARE(f.commands(), QList<QByteArray>{"%C1"});
    QVERIFY(!f.sim.model().remote());
    QCOMPARE(ending.kept.size(), 1);
    QVERIFY(ending.notKept.isEmpty());
    std::vector<RecSample> kept;
    QVERIFY(readRecordFile(ending.kept.first(), kept).ok());
    QCOMPARE(int(kept.size()), f.s().recorder.recording().count());
    QVERIFY(!f.s().recorder.unsaved());
    QCOMPARE(recovery::takeAnnouncements(), ending.kept);
    QDir(recovery::folder()).removeRecursively();
}

void TestControlSession::linkTellsTheStory()
{
    // The session alone, without a window: what it tells, in order.
    VirtualClock clock;
    MemoryTransport line;
    SimController sim(clock, line);
    LinkSession session(clock, line, PortTable::fromDevices({QStringLiteral("locked"), sim.device()}));
    line.plug(QStringLiteral("locked"), nullptr, QSerialPort::PermissionError);
    QStringList story;
    QObject::connect(&session, &LinkSession::connected, [&](int port, const Identity &id) {
        story << QStringLiteral("connected %1 %2").arg(port).arg(id.SerialNo);
    });
    QObject::connect(&session, &LinkSession::lost, [&] { story << QStringLiteral("lost"); });
    QObject::connect(&session, &LinkSession::back, [&](int port, const Identity &id) {
        story << QStringLiteral("back %1 %2").arg(port).arg(id.SerialNo);
    });
    session.Connect();
    sim.hangUp();
    clock.advance(10);
    sim.model().setSerialNumber("B002");
    sim.plugIn();
    clock.advance(LinkSession::ReconnectMs + 100);
    QCOMPARE(story, (QStringList{"connected 2 A107", "lost", "back 2 B002"}));

    // Nothing answers: not found, naming the device that refused access.
    MemoryTransport empty;
    empty.plug(QStringLiteral("locked"), nullptr, QSerialPort::PermissionError);
    LinkSession none(clock, empty, PortTable::fromDevices({QStringLiteral("locked"), QStringLiteral("gone")}));
    QList<PortProblem> refused{{QStringLiteral("not called"), {}, PortProblem::InUse}};
    QObject::connect(&none, &LinkSession::notFound, [&](const QList<PortProblem> &r) { refused = r; });
    none.Connect();
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused[0].device, QStringLiteral("locked"));
    QCOMPARE(refused[0].kind, PortProblem::NoAccess);
}

QTEST_GUILESS_MAIN(TestControlSession)
#include "test_control_session.moc"
