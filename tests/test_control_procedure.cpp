// Procedures and recordings on the controller session, with no widget: the step test as a
// programme of the procedure engine, ramps, every way a run ends, the recorder's gaps and
// sensor samples, and the run a command makes under remote control.
#include "report/record_file.h"
#include "support/session_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace trellmar;
using namespace trellmar::test;
using End = ProcedureEngine::End;

// Registering the enum as a metatype lets QTest::addColumn use RemoteRun::Result as a data column
// in runUnderRemoteControl_data.
Q_DECLARE_METATYPE(ControllerSession::RemoteRun::Result)

namespace {

struct Fixture : SessionFixture {
    QTemporaryDir dir;
    // Members are built in declaration order, so `dir` exists before its filePath is taken here;
    // swapping the two lines would read a path from an unconstructed directory.
    QString file = dir.filePath(QStringLiteral("run.txt"));

    // Connected, remote control on and streaming from `present` tenths, the actuator moving.
    bool remoteOn(int present)
    {
        // The simulated controller settles at `present` before connecting, so the first set point
        // a test reads matches it.
        sim.restAt(present);
        if (!start())
            return false;
        // An outcome without an acknowledgement returns false at once, and no stream is started on
        // an unconfirmed switch-on.
        const RemoteControl::Outcome on = s().startRemoteControl();
        if (!on.ack.ok)
            return false;
        s().remote.startStream();
        // True only if the stream actually runs after startStream.
        return s().remote.streaming();
    }
    // Each new remote set point the controller was sent, with when.
    std::vector<RecSample> saved(RecordInfo *info = nullptr) const
    {
        // Reads back whatever the run wrote to `file`, filling `info` with the file's header when
        // a pointer is given; a missing file leaves `samples` empty.
        std::vector<RecSample> samples;
        readRecordFile(file, samples, info);
        return samples;
    }
};

} // namespace

class TestControlProcedure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plans_data();
    void plans();
    void phasesAndProgramme_data();
    void phasesAndProgramme();
    void stepTestHoldsEachSetPointFromItsFirstReading();
    void approachIsNotRecorded();
    void rampMovesInTenthsAtItsRate();
    void endings_data();
    void endings();
    void aSecondProcedureCannotStart();
    void everyRecordingMarksSensorSamples();
    void outageIsAGapOfItsLength();
    void stallIsAGapOfItsLength_data();
    void stallIsAGapOfItsLength();
    void repliesInOneReadAreAllTaken();
    void runUnderRemoteControl_data();
    void runUnderRemoteControl();
};

void TestControlProcedure::plans_data()
{
    QTest::addColumn<QString>("setPoints");
    QTest::addColumn<QString>("hold");
    QTest::addColumn<QList<int>>("tenths"); // empty: refused
    QTest::addColumn<QString>("why");
    // Set points are percentages parsed into tenths, so the default string gives 250 for 25 % and
    // 510 for 51 %.
    QTest::newRow("the default") << QString::fromLatin1(steptest::DefaultSetPoints) << "10"
                                 << QList<int>{250, 750, 250, 500, 510, 500, 490, 500} << "";
    // Spaces, commas and semicolons may separate values, and decimals are kept to a tenth: 12.5
    // becomes 125 and 100 becomes 1000.
    QTest::newRow("blanks and decimals") << " 12.5  87.5;0 100 " << "2" << QList<int>{125, 875, 0, 1000} << "";
    QTest::newRow("one set point") << "50" << "10" << QList<int>{}
                                   << "A step test needs at least two set points.";
    QTest::newRow("over 100") << "50, 101" << "10" << QList<int>{}
                              << "The set point \"101\" is not a percentage from 0 to 100.";
    // "6o" ends in a letter, so it is refused with the same message as an out-of-range value.
    QTest::newRow("not a number") << "50, 6o" << "10" << QList<int>{}
                                  << "The set point \"6o\" is not a percentage from 0 to 100.";
    const QString badHold = QStringLiteral("The hold time has to be a whole number of seconds from 2 to 600.");
    // The hold must be a whole number from 2 to 600: 1, 601 and 2.5 are refused, while 600 at the
    // top is accepted.
    QTest::newRow("hold 1 s") << "25, 75" << "1" << QList<int>{} << badHold;
    QTest::newRow("hold 601 s") << "25, 75" << "601" << QList<int>{} << badHold;
    QTest::newRow("hold 2.5 s") << "25, 75" << "2.5" << QList<int>{} << badHold;
    QTest::newRow("hold 600 s") << "25, 75" << "600" << QList<int>{250, 750} << "";
}

void TestControlProcedure::plans()
{
    QFETCH(QString, setPoints);
    QFETCH(QString, hold);
    QFETCH(QList<int>, tenths);
    QFETCH(QString, why);
    QString reason;
    const std::optional<StepTestPlan> plan = readStepTestPlan(setPoints, hold, &reason);
    // An empty `tenths` list marks a refused plan, so a plan must exist exactly when tenths are
    // expected.
    QCOMPARE(plan.has_value(), !tenths.isEmpty());
    // On success the reason stays empty; on refusal it carries the exact message.
    QCOMPARE(reason, why);
    if (!plan)
        return;
    QCOMPARE(QList<int>(plan->setPoints.begin(), plan->setPoints.end()), tenths);
    // Only accepted rows get here, and their holds are whole, so toInt gives the same seconds the
    // parser kept.
    QCOMPARE(plan->holdSeconds, hold.toInt());
}

void TestControlProcedure::phasesAndProgramme_data()
{
    QTest::addColumn<int>("present");
    QTest::addColumn<bool>("approach");
    // The first set point is 250: being 10 tenths below it adds no approach, while 11 tenths above
    // adds one.
    QTest::newRow("at the first set point") << 250 << false;
    QTest::newRow("1 % below it") << 240 << false;
    QTest::newRow("1.1 % above it") << 261 << true;
    QTest::newRow("far away") << 600 << true;
}

void TestControlProcedure::phasesAndProgramme()
{
    QFETCH(int, present);
    QFETCH(bool, approach);
    const StepTestPlan plan{{250, 750, 500}, 10};
    const std::vector<StepTestPhase> p = stepTestPhases(plan, int16_t(present));
    std::vector<StepTestPhase> expected{{250, false}, {750, false}, {500, false}};
    if (approach)
        expected.insert(expected.begin(), StepTestPhase{250, true});
    QCOMPARE(p, expected);
    // One hold a phase; getting there is not recorded.
    const Programme programme = stepTestProgramme(p, plan.holdSeconds);
    QCOMPARE(programme.size(), p.size());
    for (size_t i = 0; i < p.size(); ++i) {
        QCOMPARE(programme[i].kind, Segment::Kind::Hold);
        QCOMPARE(programme[i].setPoint, p[i].setPoint);
        // Every phase holds for the plan's 10 s, approach included, so 10 × 1000 ms.
        QCOMPARE(programme[i].holdMs, 10000);
        // Only non-approach phases are recorded, so the way to the first set point is left out of
        // the file.
        QCOMPARE(programme[i].recorded, !p[i].approach);
    }
}

void TestControlProcedure::stepTestHoldsEachSetPointFromItsFirstReading()
{
    Fixture f;
    // Resting at 300, the first set point, means there is no approach phase, so exactly four set
    // points are sent.
    QVERIFY(f.remoteOn(300));
    // Clearing the heard commands first makes setPointChanges count only what the step test sends.
    f.sim.clearReceived();
    QSignalSpy ended(&f.s().procedure, &ProcedureEngine::ended);
    const QDateTime startedAt = f.clock.wallTime();
    // While the test runs, the set point is locked to the procedure and readings are taken,
    // whatever the technician chose.
    QVERIFY(f.s().stepTest.start(StepTestPlan{{300, 600, 400, 700}, 3}, f.file));
    QVERIFY(f.s().remote.locked());
    QVERIFY(f.s().remote.readingValues());
    // Four holds of 3 s need about 12 s of virtual time; 20 s leaves room without hiding a run
    // that never ends.
    QVERIFY(f.runUntil([&] { return ended.count() == 1; }, 20000));
    QCOMPARE(ended.first().first().value<End>(), End::Completed);
    QVERIFY(ended.first().at(1).toBool());
    QVERIFY(!f.s().remote.locked());
    QVERIFY(f.s().remote.isOn()); // remote control goes on at the last set point
    QCOMPARE(f.s().remote.setPoint(), int16_t(700));

    const auto changes = f.sim.setPointChanges();
    // One change per set point, in the plan's order, with no repeats.
    QCOMPARE(changes.size(), 4);
    const int order[] = {300, 600, 400, 700};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(changes[i].second.toInt(), order[i]);
    RecordInfo info;
    const std::vector<RecSample> saved = f.saved(&info);
    // The saved file holds exactly as many samples as the in-memory recording.
    QCOMPARE(int(saved.size()), f.s().procedure.recording().count());
    // Every set point read for the whole 3 s hold at least, the last one for exactly that long.
    for (float sp : {30.0f, 60.0f, 40.0f, 70.0f}) {
        // Samples carry SP in percent, so 300 tenths is matched as 30.0.
        const auto n = std::count_if(saved.begin(), saved.end(), [sp](const RecSample &x) { return x.SP == sp; });
        // At one sample per 100 ms, a 3 s hold is 30 samples; an earlier set point may take up to
        // three more before the next change lands, and the last stops at exactly 30.
        QVERIFY2(sp == 70.0f ? n == 30 : n >= 30 && n <= 33, qPrintable(QStringLiteral("%1: %2").arg(sp).arg(n)));
    }
    QCOMPARE(info.origin, QStringLiteral("step test"));
    QCOMPARE(info.serial, QStringLiteral("A107"));
    // The header keeps the set points as percentages with one decimal and the hold in whole
    // seconds, in that order.
    QCOMPARE(info.settings.value(0), (std::pair<QString, QString>{"set_points", "30.0,60.0,40.0,70.0"}));
    QCOMPARE(info.settings.value(1), (std::pair<QString, QString>{"hold_s", "3"}));
    QCOMPARE(info.start, startedAt); // the session's clock stamps it
    // Four set points give three figures.
    QCOMPARE(int(f.s().stepTest.figures().size()), 3);
}

void TestControlProcedure::approachIsNotRecorded()
{
    Fixture f;
    // Resting at 600, far from 250, means the step test gets an approach phase ahead of its two
    // holds.
    QVERIFY(f.remoteOn(600));
    QVERIFY(f.s().stepTest.start(StepTestPlan{{250, 350}, 5}, f.file));
    QCOMPARE(f.s().stepTest.phases().size(), size_t(3));
    // Three holds of 5 s, the approach included, leave at least 15 s; the one millisecond allows
    // for time already passed.
    QVERIFY(f.s().procedure.leftMs() >= 15000 - 1);
    // Four seconds is still inside the 5 s approach hold, which is never recorded.
    f.run(4000);
    QVERIFY(f.s().procedure.recording().empty()); // nothing on the way there
    QVERIFY(f.runUntil([&] { return !f.s().procedure.running(); }, 15000));
    const std::vector<RecSample> &samples = f.s().procedure.recording().samples;
    // The 5 s hold at 35 % gives 50 samples at 100 ms each.
    QCOMPARE(std::count_if(samples.begin(), samples.end(), [](const RecSample &x) { return x.SP == 35.0f; }), 50);
    // The first recorded sample is already within 1 % of 25, because recording starts only after
    // the approach.
    QVERIFY(std::abs(samples.front().PV - 25.0f) < 1.0f); // it started from there
}

void TestControlProcedure::rampMovesInTenthsAtItsRate()
{
    Fixture f;
    QVERIFY(f.remoteOn(300));
    // Fields are kind, set point in tenths, hold in ms, rate in % per second, and whether
    // recorded; a ramp has no hold time.
    Segment up{Segment::Kind::Ramp, 320, 0, 0.5, true};
    Segment hold{Segment::Kind::Hold, 320, 2000, 0, true};
    f.sim.clearReceived();
    QVERIFY(f.s().procedure.start({up, hold}, f.file, QStringLiteral("ramp")));
    QVERIFY(f.runUntil([&] { return !f.s().procedure.running(); }, 15000));
    const auto changes = f.sim.setPointChanges();
    // 30.0 to 32.0 % at 0.5 %/s: one tenth every 200 ms, 20 of them.
    QCOMPARE(changes.size(), 21);
    for (int i = 1; i < changes.size(); ++i) {
        QCOMPARE(changes[i].second.toInt() - changes[i - 1].second.toInt(), 1);
        QCOMPARE(changes[i].first - changes[i - 1].first, qint64(200));
    }
    const std::vector<RecSample> &samples = f.s().procedure.recording().samples;
    // The 4 s ramp gives 40 samples and the 2 s hold 20, so at least 60.
    QVERIFY(samples.size() >= 40 + 20);
    QCOMPARE(f.s().procedure.recording().info.origin, QStringLiteral("ramp"));
}

void TestControlProcedure::endings_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<End>("end");
    QTest::addColumn<bool>("remoteOn");
    // Only Stop leaves remote control on; the other three endings finish with it off.
    QTest::newRow("Stop") << "stop" << End::Stopped << true;
    QTest::newRow("Exit Control") << "exit" << End::RemoteEnded << false;
    QTest::newRow("a quit") << "quit" << End::Closing << false;
    QTest::newRow("a loss") << "loss" << End::LinkLost << false;
}

// Every end stops where the set point stands, unlocks it and saves what was recorded at once;
// Exit Control and a quit hand back, and Exit Control tells the end only after the hand-back.
void TestControlProcedure::endings()
{
    QFETCH(QString, how);
    QFETCH(End, end);
    QFETCH(bool, remoteOn);
    Fixture f;
    QVERIFY(f.remoteOn(300));
    QVERIFY(f.s().stepTest.start(StepTestPlan{{300, 600}, 10}, f.file));
    // 1.5 s into the 10 s hold at 300, so each ending interrupts a running step test that has
    // samples.
    f.run(1500);
    QList<QByteArray> heardWhenTold;
    QObject::connect(&f.s().procedure, &ProcedureEngine::ended, &f.s().procedure,
                     [&](End, bool) { heardWhenTold = f.commands(); });
    QSignalSpy ended(&f.s().procedure, &ProcedureEngine::ended);
    if (how == u"stop")
        f.s().procedure.stop();
    else if (how == u"exit")
        f.s().stopRemoteControl();
    else if (how == u"quit")
        f.s().shutdown();
    else
        f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return ended.count() == 1; }, 3000));
    QCOMPARE(ended.first().first().value<End>(), end);
    QVERIFY(ended.first().at(1).toBool());
    QVERIFY(!f.s().procedure.running());
    QVERIFY(!f.s().remote.locked());
    QCOMPARE(f.s().remote.isOn(), remoteOn);
    // The file already matches the recording, and nothing is left unsaved, right after the ending.
    QCOMPARE(int(f.saved().size()), f.s().procedure.recording().count());
    QVERIFY(!f.s().procedure.unsaved());
    if (how == u"exit")
        QCOMPARE(heardWhenTold.last(), QByteArray("%C1"));
    if (how == u"quit")
        QCOMPARE(f.commands().last(), QByteArray("%C1"));
}

void TestControlProcedure::aSecondProcedureCannotStart()
{
    Fixture f;
    QVERIFY(f.remoteOn(300));
    QVERIFY(f.s().stepTest.start(StepTestPlan{{300, 400}, 5}, f.file));
    const Programme other{{Segment::Kind::Hold, 800, 2000, 0, true}};
    // A second start is refused while the step test runs, and the step test keeps its set point of
    // 300.
    QVERIFY(!f.s().procedure.start(other, f.dir.filePath(QStringLiteral("other.txt")), QStringLiteral("other")));
    f.run(500);
    QCOMPARE(f.s().remote.setPoint(), int16_t(300));
    // Without remote control nothing starts.
    Fixture g;
    // `g` is only connected, never under remote control, so the step test is refused and takes no
    // lock.
    QVERIFY(g.start());
    QVERIFY(!g.s().stepTest.start(StepTestPlan{{300, 400}, 5}, g.file));
    QVERIFY(!g.s().remote.locked());
}

// A sensor reading is a marked sample in whatever recording takes it: REC or a procedure.
void TestControlProcedure::everyRecordingMarksSensorSamples()
{
    Fixture f;
    QVERIFY(f.remoteOn(300));
    f.s().recorder.start(QStringLiteral("REC"));
    // The REC recorder needs readings too, so it registers its own need next to the procedure's.
    f.s().remote.setReadingsNeeded(RemoteControl::Need::Recording, true);
    QVERIFY(f.s().stepTest.start(StepTestPlan{{300, 400}, 3}, f.file));
    f.run(1000);
    // For 500 ms the position input reads as open, which the recordings take as sensor samples.
    f.sim.model().setInputState(sim::Input::Position, sim::InputState::Open);
    f.run(500);
    f.sim.model().setInputState(sim::Input::Position, sim::InputState::Normal);
    QVERIFY(f.runUntil([&] { return !f.s().procedure.running(); }, 10000));
    f.s().recorder.stop();
    for (const Recording *r : {&f.s().procedure.recording(), &f.s().recorder.recording()}) {
        QVERIFY(r->sensorCount() >= 4);
        for (int32_t i : r->info.sensorSamples)
            QCOMPARE(r->samples[size_t(i)].PV, 0.0f);
        const auto zeros = std::count_if(r->samples.begin(), r->samples.end(), [](const RecSample &s) { return s.PV == 0; });
        QCOMPARE(int(zeros), r->sensorCount());
    }
    RecordInfo info;
    f.saved(&info);
    // The file keeps the same sensor-sample indices as the procedure's recording.
    QCOMPARE(info.sensorSamples, f.s().procedure.recording().info.sensorSamples);
}

void TestControlProcedure::outageIsAGapOfItsLength()
{
    Fixture f;
    f.sim.setPhysicsRunning(false);
    QVERIFY(f.start());
    QVERIFY(f.s().startMonitor());
    f.s().recorder.start(QStringLiteral("REC"));
    f.run(1000);
    f.sim.hangUp();
    // The link has to be seen down within 500 ms of the hang-up.
    QVERIFY(f.runUntil([&] { return f.s().link.isDown(); }, 500));
    const int before = f.s().recorder.recording().count();
    f.run(3000);
    f.sim.plugIn();
    // Waiting for more than two new samples makes sure recording has resumed after the return.
    QVERIFY(f.runUntil([&] { return f.s().recorder.recording().count() > before + 2; }, 5000));
    const Recording &r = f.s().recorder.recording();
    QCOMPARE(r.info.gaps.size(), size_t(1));
    // The gap sits before the first sample taken after the outage, and it lasts at least the 3 s
    // the line was down.
    QCOMPARE(r.info.gaps[0].before, before);
    QVERIFY(r.info.gaps[0].seconds >= 3.0);
    QVERIFY(r.info.gaps[0].seconds < 5.5);
}

void TestControlProcedure::stallIsAGapOfItsLength_data()
{
    QTest::addColumn<bool>("scan");
    QTest::newRow("Monitor") << false;
    QTest::newRow("Scan") << true;
}

// A controller that stalls for less than the loss limit, then answers what queued: the
// recording's time stays true, the stall a gap of its length, no sample made up for it.
void TestControlProcedure::stallIsAGapOfItsLength()
{
    QFETCH(bool, scan);
    Fixture f;
    f.sim.setPhysicsRunning(false);
    QVERIFY(f.start());
    QVERIFY(scan ? f.s().startScan() : f.s().startMonitor());
    f.s().recorder.start(QStringLiteral("REC"));
    f.run(3000);
    // A 1700 ms stall is under the loss limit, so the link stays up and only a gap is recorded.
    f.sim.hang(1700);
    f.run(3000);
    f.sim.hang(1700);
    f.run(3000);
    f.s().recorder.stop();
    QVERIFY(!f.s().link.isDown()); // under the loss limit: not a loss
    const Recording &r = f.s().recorder.recording();
    QCOMPARE(r.info.gaps.size(), size_t(2));
    double gapped = 0;
    for (const RecordGap &g : r.info.gaps) {
        QVERIFY2(g.seconds >= 1.6 && g.seconds <= 1.9, qPrintable(QString::number(g.seconds)));
        // Gap lengths are kept in whole tenths, so 1.7 stays 1.7 after rounding.
        QCOMPARE(g.seconds, std::round(g.seconds * 10) / 10); // whole tenths
        gapped += g.seconds;
    }
    // 9 s of recording: samples and gaps together account for it, a tenth a sample.
    const double covered = r.count() * 0.1 + gapped;
    // Three runs of 3000 ms make 9 s; samples at 0.1 s each plus the gaps must come within 0.15 s
    // of that.
    QVERIFY2(std::abs(covered - 9.0) <= 0.15, qPrintable(QString::number(covered)));
    // The file says so in tenths.
    QVERIFY(f.s().recorder.save(f.file, nullptr));
    RecordInfo info;
    f.saved(&info);
    QCOMPARE(info.gaps, r.info.gaps);
    const QByteArray text = recordFileText(r.data(), r.count(), &r.info);
    // Takes the header line starting with "gaps=" up to its carriage return.
    const QByteArray gaps = text.mid(text.indexOf("gaps=")).split('\r').first();
    // Expects two entries of sample index and seconds with one decimal, in the form
    // "gaps=30:1.7,60:1.7".
    QVERIFY2(QRegularExpression(QStringLiteral("^gaps=\\d+:\\d\\.\\d,\\d+:\\d\\.\\d$")).match(QString::fromLatin1(gaps)).hasMatch(),
             gaps.constData());
}

// Two replies in one read, as a controller that answers a level with its live values sends
// them: both are taken.
void TestControlProcedure::repliesInOneReadAreAllTaken()
{
    Fixture f;
    f.sim.setPhysicsRunning(false);
    // A level of 630 tenths is shown as "63.0".
    f.sim.model().setLevel(630);
    QVERIFY(f.start());
    f.sim.setDoubleReply(true);
    QVERIFY(f.s().startMonitor()); // "?C" only: the level comes only behind each live reply
    f.run(500);
    // The level comes only in the second reply of each read, so this text proves the second reply
    // was taken.
    QCOMPARE(f.s().poller.Live.LVText, QStringLiteral("63.0"));
    QVERIFY(f.s().poller.Live.SPText != QStringLiteral("---"));
}

void TestControlProcedure::runUnderRemoteControl_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<ControllerSession::RemoteRun::Result>("result");
    QTest::addColumn<bool>("handedBack");
    QTest::newRow("finished") << "" << ControllerSession::RemoteRun::Result::Finished << false;
    QTest::newRow("refused: set point unreadable") << "open" << ControllerSession::RemoteRun::Result::Refused << false;
    QTest::newRow("not confirmed") << "fail" << ControllerSession::RemoteRun::Result::NotConfirmed << false;
    // Plugged back in 3 s after the loss, the controller returns within the 7 s limit and gets its
    // hand-back.
    QTest::newRow("lost and back") << "loss" << ControllerSession::RemoteRun::Result::LinkLost << true;
    QTest::newRow("lost for good") << "gone" << ControllerSession::RemoteRun::Result::LinkLost << false;
    QTest::newRow("interrupted") << "interrupt" << ControllerSession::RemoteRun::Result::Interrupted << false;
}

void TestControlProcedure::runUnderRemoteControl()
{
    QFETCH(QString, fault);
    QFETCH(ControllerSession::RemoteRun::Result, result);
    QFETCH(bool, handedBack);
    Fixture f;
    // The session starts at rest on 300, the first set point, so the 2 × 3 s test needs no
    // approach and fits inside 7000 ms.
    f.sim.restAt(300);
    QVERIFY(f.start());
    if (fault == u"open")
        f.sim.model().setInputState(sim::Input::SetPoint, sim::InputState::Open);
    if (fault == u"fail")
        f.sim.setFail(true);
    bool interrupted = false;
    if (fault == u"loss" || fault == u"gone" || fault == u"interrupt") {
        // After 2 s of virtual time, either the interrupt flag is raised or the line is hung up;
        // only "loss" plugs it back in 3 s later.
        f.clock.callAfter(2000, f.session.get(), [&] {
            if (fault == u"interrupt") {
                interrupted = true;
                return;
            }
            f.sim.hangUp();
            if (fault == u"loss")
                f.clock.callAfter(3000, f.session.get(), [&] { f.sim.plugIn(); });
        });
    }
    const ControllerSession::RemoteRun run = f.s().runUnderRemoteControl(
        [&] { return f.s().stepTest.start(StepTestPlan{{300, 400}, 3}, f.file); }, [&] { return interrupted; }, 7000);
    QCOMPARE(run.result, result);
    QCOMPARE(run.handedBack, handedBack);
    if (result == ControllerSession::RemoteRun::Result::Finished) {
        QVERIFY(run.started && run.off.ack.ok);
        QCOMPARE(f.commands().last(), QByteArray("%C1"));
        QCOMPARE(int(f.saved().size()), f.s().procedure.recording().count());
    }
    if (result == ControllerSession::RemoteRun::Result::NotConfirmed)
        QCOMPARE(f.commands().last(), QByteArray("%C1"));
    if (fault == u"loss") {
        // "%C1" the first thing the returning controller heard after its identity.
        const QList<QByteArray> c = f.commands();
        // "?" is the identity query sent on reconnection, so the command after its last occurrence
        // is the first one the returned controller heard.
        const qsizetype at = c.lastIndexOf(QByteArray("?"));
        QCOMPARE(c.value(at + 1), QByteArray("%C1"));
        QVERIFY(!f.sim.model().remote());
    }
    if (fault == u"gone")
        QVERIFY(f.s().remote.handBackOwed());
}

// Runs the tests without a widget application, which is all the session needs.
QTEST_GUILESS_MAIN(TestControlProcedure)
#include "test_control_procedure.moc"
