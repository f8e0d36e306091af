// The signature's procedures on the controller session, with no widget, against the simulated
// controller in virtual time: their plans, their programmes, the set point they move, the
// record file's trailer, the figures they give of an actuator with a known dead band and
// hysteresis, and every way a run ends.
#include "report/record_file.h"
#include "support/session_fixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace trellmar;
using namespace trellmar::test;
using End = ProcedureEngine::End;
using F = SignatureFigures;

namespace {

struct Fixture : SessionFixture {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("signature.txt"));

    // Connected, remote control on and streaming from `present` tenths, the actuator moving,
    // with a dead band and hysteresis of its own.
    bool remoteOn(int present, double stiction = 0, double hysteresis = 0)
    {
        sim.restAt(present, stiction, hysteresis);
        if (!start())
            return false;
        const RemoteControl::Outcome on = s().startRemoteControl();
        if (!on.ack.ok)
            return false;
        s().remote.startStream();
        return s().remote.streaming();
    }
    // The controller's own dead band: its fine bands, up and down, in percent.
    double fineBands() { return (sim.model().word(sim::block::FineControlUp) + sim.model().word(sim::block::FineControlDn)) / 10.0; }
};

// Within its uncertainty of the truth, and a tenth more: the simulated controller stops PV at
// the first reading inside its fine band, up to a tenth short of where its drive goes on each leg.
bool near(const F &f, int k, double truth, QString *why)
{
    const std::optional<double> &v = f.value[size_t(k)];
    if (!v) {
        *why = QStringLiteral("%1 empty: %2").arg(signatureKey(F::Figure(k)), noSignatureText(f.why[size_t(k)]));
        return false;
    }
    const double u = f.uncertainty[size_t(k)].value_or(0);
    *why = QStringLiteral("%1 = %2 +/- %3, truth %4").arg(signatureKey(F::Figure(k))).arg(*v).arg(u).arg(truth);
    return std::fabs(*v - truth) <= u + 0.1 + 1e-9;
}

} // namespace

class TestSignature : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rampPlans_data();
    void rampPlans();
    void stepsPlans_data();
    void stepsPlans();
    void programmes();
    void rampAgainstTheSimulator_data();
    void rampAgainstTheSimulator();
    void stepsAgainstTheSimulator_data();
    void stepsAgainstTheSimulator();
    void endings_data();
    void endings();
};

void TestSignature::rampPlans_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("why"); // empty: taken
    QTest::newRow("defaults") << signaturetest::DefaultFrom << signaturetest::DefaultTo << signaturetest::DefaultRate << "";
    QTest::newRow("down, fastest") << "90" << "10.5" << "5" << "";
    QTest::newRow("slowest") << "0" << "100" << "0.05" << "";
    QTest::newRow("too slow") << "20" << "80" << "0.04" << "The rate \"0.04\" is not from 0.05 to 5 % a second.";
    QTest::newRow("too fast") << "20" << "80" << "5.5" << "The rate \"5.5\" is not from 0.05 to 5 % a second.";
    QTest::newRow("hundredths") << "20.05" << "80" << "1"
                                << "The low set point \"20.05\" is not a percentage from 0 to 100 in tenths.";
    QTest::newRow("over 100") << "20" << "101" << "1"
                              << "The high set point \"101\" is not a percentage from 0 to 100 in tenths.";
    QTest::newRow("too short") << "45" << "54.9" << "1" << "The ramp has to span 10 % at least.";
}

void TestSignature::rampPlans()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, rate);
    QFETCH(QString, why);
    QString reason;
    const std::optional<SignatureRampPlan> p = readSignatureRampPlan(from, to, rate, &reason);
    QCOMPARE(reason, why);
    QCOMPARE(p.has_value(), why.isEmpty());
    if (p) {
        QCOMPARE(p->from, int16_t(std::lround(from.toDouble() * 10)));
        QCOMPARE(p->to, int16_t(std::lround(to.toDouble() * 10)));
        QCOMPARE(p->rate, rate.toDouble());
    }
}

void TestSignature::stepsPlans_data()
{
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("hold");
    QTest::addColumn<QString>("cycles");
    QTest::addColumn<QString>("why");
    QTest::newRow("defaults") << signaturetest::DefaultAt << signaturetest::DefaultStep << signaturetest::DefaultCount
                              << signaturetest::DefaultHold << signaturetest::DefaultCycles << "";
    QTest::newRow("down first") << "50" << "-0.5" << "20" << "60" << "5" << "";
    QTest::newRow("step 0.05") << "50" << "0.05" << "10" << "3" << "1"
                               << "The step \"0.05\" is not 0.1 % to 2.0 % in tenths (below 0 to go down first).";
    QTest::newRow("step 0") << "50" << "0" << "10" << "3" << "1"
                            << "The step \"0\" is not 0.1 % to 2.0 % in tenths (below 0 to go down first).";
    QTest::newRow("no steps") << "50" << "0.2" << "0" << "3" << "1" << "The number of steps has to be a whole number from 1 to 50.";
    QTest::newRow("hold 1 s") << "50" << "0.2" << "10" << "1" << "1"
                              << "The hold time has to be a whole number of seconds from 2 to 60.";
    QTest::newRow("six cycles") << "50" << "0.2" << "10" << "3" << "6" << "The cycles have to be a whole number from 1 to 5.";
    QTest::newRow("beyond 100 %") << "95" << "1" << "10" << "3" << "1"
                                  << "10 steps of 1.0 % from 95.0 % end at 105.0 %, outside 0 to 100 %.";
}

void TestSignature::stepsPlans()
{
    QFETCH(QString, at);
    QFETCH(QString, step);
    QFETCH(QString, count);
    QFETCH(QString, hold);
    QFETCH(QString, cycles);
    QFETCH(QString, why);
    QString reason;
    const std::optional<SignatureStepsPlan> p = readSignatureStepsPlan(at, step, count, hold, cycles, &reason);
    QCOMPARE(reason, why);
    QCOMPARE(p.has_value(), why.isEmpty());
    if (p) {
        QCOMPARE(p->at, int16_t(std::lround(at.toDouble() * 10)));
        QCOMPARE(p->step, int16_t(std::lround(step.toDouble() * 10)));
        QCOMPARE(p->count, count.toInt());
        QCOMPARE(p->holdSeconds, hold.toInt());
        QCOMPARE(p->cycles, cycles.toInt());
    }
}

void TestSignature::programmes()
{
    using K = Segment::Kind;
    const SignatureRampPlan ramp{200, 800, 0.5};
    // From where it stands within 1 %: no approach; a rest, up, down, a rest, the step.
    const Programme near = signatureRampProgramme(ramp, 205);
    const Programme wanted{{K::Hold, 200, 5000, 0, true},   {K::Ramp, 800, 0, 0.5, true}, {K::Ramp, 200, 0, 0.5, true},
                           {K::Hold, 200, 5000, 0, true},   {K::Hold, 300, 15000, 0, true}};
    QCOMPARE(near, wanted);
    const Programme far = signatureRampProgramme(ramp, 600);
    QCOMPARE(far.front(), (Segment{K::Hold, 200, 10000, 0, false}));
    QCOMPARE(Programme(far.begin() + 1, far.end()), wanted);
    QCOMPARE(programmeSeconds(near, 205), 5 + 120 + 120 + 5 + 15.0);
    // Down from 80 %: the step after goes down too, into the span.
    QCOMPARE(signatureRampProgramme({800, 200, 1}, 800).back().setPoint, int16_t(700));

    const Programme steps = signatureStepsProgramme({500, -2, 3, 4, 2}, 500);
    QList<int> sps;
    for (const Segment &s : steps) {
        QCOMPARE(s.kind, K::Hold);
        QCOMPARE(s.holdMs, 4000);
        QVERIFY(s.recorded);
        sps << s.setPoint;
    }
    QCOMPARE(sps, (QList<int>{500, 498, 496, 494, 496, 498, 500, 498, 496, 494, 496, 498, 500}));
    const Programme approached = signatureStepsProgramme({500, 2, 3, 4, 1}, 300);
    QCOMPARE(approached.front(), (Segment{K::Hold, 500, 10000, 0, false}));
}

void TestSignature::rampAgainstTheSimulator_data()
{
    QTest::addColumn<double>("stiction");
    QTest::addColumn<double>("hysteresis");
    QTest::addColumn<double>("rate");
    QTest::newRow("0.4 and 0.3 at 0.5 %/s") << 0.4 << 0.3 << 0.5;
    QTest::newRow("1.0 and 0.5 at 2 %/s") << 1.0 << 0.5 << 2.0;
    QTest::newRow("none at 1 %/s") << 0.0 << 0.0 << 1.0;
}

// The ramp in virtual time: the set point in tenths at its rate, the trailer naming it, and
// its dead band plus hysteresis that of the actuator and the controller's fine bands together.
void TestSignature::rampAgainstTheSimulator()
{
    QFETCH(double, stiction);
    QFETCH(double, hysteresis);
    QFETCH(double, rate);
    Fixture f;
    QVERIFY(f.remoteOn(600, stiction, hysteresis));
    f.sim.clearReceived();
    QSignalSpy ended(&f.s().procedure, &ProcedureEngine::ended);
    QVERIFY(f.s().signature.startRamp({300, 700, rate}, f.file));
    QCOMPARE(f.s().signature.kind(), SignatureTest::Kind::Ramp);
    QVERIFY(f.s().remote.locked());
    QVERIFY(f.runUntil([&] { return ended.count() == 1; }, 1000 * (10 + 5 + 800 / rate + 5 + 15 + 20)));
    QCOMPARE(ended.first().first().value<End>(), End::Completed);
    QVERIFY(ended.first().at(1).toBool());

    // Up in whole tenths at its rate, each sample or every few, after going to 30 % first.
    const auto changes = f.sim.setPointChanges();
    QCOMPARE(changes.first().second.toInt(), 300);
    const int tenths = std::max(1, int(std::lround(rate)));
    const qint64 every = std::lround(100 * tenths / rate);
    int up = 0;
    for (int i = 2; i < changes.size() && changes[i].second.toInt() > changes[i - 1].second.toInt(); ++i, ++up) {
        QCOMPARE(changes[i].second.toInt() - changes[i - 1].second.toInt(), tenths);
        QVERIFY2(std::abs(changes[i].first - changes[i - 1].first - every) <= 1,
                 qPrintable(QString::number(changes[i].first - changes[i - 1].first)));
    }
    QCOMPARE(up, 400 / tenths - 1);

    RecordInfo info;
    std::vector<RecSample> samples;
    QVERIFY(readRecordFile(f.file, samples, &info).ok());
    QCOMPARE(info.origin, QStringLiteral("signature ramp"));
    QCOMPARE(info.settings.value(0), (std::pair<QString, QString>{"procedure", "signature ramp"}));
    QCOMPARE(info.settings.value(1), (std::pair<QString, QString>{"from_percent", "30.0"}));
    QCOMPARE(info.settings.value(3), (std::pair<QString, QString>{"rate_percent_s", QString::number(rate)}));

    const F fig = analyseSignature(samples.data(), int32_t(samples.size()), &info);
    QCOMPARE(fig.kind, F::Kind::Ramp);
    QCOMPARE(fig.procedure, QStringLiteral("signature ramp"));
    QString why;
    QVERIFY2(near(fig, F::DeadBandHysteresis, stiction + hysteresis + f.fineBands(), &why), qPrintable(why));
    QVERIFY2(near(fig, F::Gain, 1, &why), qPrintable(why));
    QVERIFY2(near(fig, F::IndependentLinearity, 0, &why), qPrintable(why));
    // The simulated actuator answers the step after the ramp at its valves' speed, not as a
    // first-order lag: there is no lag to take out, and the correction says so.
    QVERIFY(!fig.value[F::DeadBandHysteresisCorrected]);
    QCOMPARE(fig.why[F::DeadBandHysteresisCorrected], NoSignature::NotFirstOrder);
    // What the session says is what the file says.
    QCOMPARE(f.s().signature.figures().value, fig.value);
}

void TestSignature::stepsAgainstTheSimulator_data()
{
    QTest::addColumn<double>("stiction");
    QTest::addColumn<double>("hysteresis");
    QTest::newRow("dead band 0.4 %") << 0.4 << 0.0;
    QTest::newRow("0.4 and 0.3") << 0.4 << 0.3;
}

// Small steps in virtual time: each reversal's dead band that of the actuator and the fine
// bands, and the steps resolved one by one once PV follows.
void TestSignature::stepsAgainstTheSimulator()
{
    QFETCH(double, stiction);
    QFETCH(double, hysteresis);
    Fixture f;
    QVERIFY(f.remoteOn(500, stiction, hysteresis));
    QSignalSpy ended(&f.s().procedure, &ProcedureEngine::ended);
    const SignatureStepsPlan plan{500, 2, 10, 3, 2};
    QVERIFY(f.s().signature.startSteps(plan, f.file));
    QCOMPARE(f.s().signature.kind(), SignatureTest::Kind::Steps);
    QVERIFY(f.runUntil([&] { return ended.count() == 1; }, 1000 * (3 * 41 + 20)));
    QCOMPARE(ended.first().first().value<End>(), End::Completed);
    const F fig = f.s().signature.figures();
    QCOMPARE(fig.kind, F::Kind::Steps);
    QCOMPARE(int(fig.reversals.size()), 3);
    QCOMPARE(fig.procedure, QStringLiteral("signature steps"));
    QString why;
    // The hysteresis builds up over 2 % of travel: after the 2 % of steps one way, most of it
    // shows on the reversal too.
    const double truth = stiction + f.fineBands();
    QVERIFY2(near(fig, F::DeadBandMean, truth, &why) || near(fig, F::DeadBandMean, truth + hysteresis, &why)
                 || (fig.value[F::DeadBandMean] && *fig.value[F::DeadBandMean] > truth
                     && *fig.value[F::DeadBandMean] < truth + hysteresis),
             qPrintable(why));
    QVERIFY2(near(fig, F::Resolution, 0.2, &why), qPrintable(why));
    RecordInfo info;
    std::vector<RecSample> samples;
    QVERIFY(readRecordFile(f.file, samples, &info).ok());
    QCOMPARE(info.settings.value(2), (std::pair<QString, QString>{"step_percent", "0.2"}));
    QCOMPARE(info.settings.value(5), (std::pair<QString, QString>{"cycles", "2"}));
}

void TestSignature::endings_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<End>("end");
    QTest::addColumn<bool>("remoteOn");
    QTest::newRow("Stop") << "stop" << End::Stopped << true;
    QTest::newRow("Exit Control") << "exit" << End::RemoteEnded << false;
    QTest::newRow("a quit") << "quit" << End::Closing << false;
    QTest::newRow("a loss") << "loss" << End::LinkLost << false;
}

// A signature run mid-ramp stops where the set point stands, unlocks it and saves what it
// recorded at once, its trailer naming it; a quit hands back.
void TestSignature::endings()
{
    QFETCH(QString, how);
    QFETCH(End, end);
    QFETCH(bool, remoteOn);
    Fixture f;
    QVERIFY(f.remoteOn(300));
    QVERIFY(f.s().signature.startRamp({300, 700, 1}, f.file));
    f.run(10000); // 5 s at rest, then 5 s up the ramp
    const int16_t where = f.s().remote.setPoint();
    QVERIFY(where > 300 && where < 700);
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
    if (remoteOn) {
        // The set point stays where the ramp left it.
        f.run(2000);
        QVERIFY(std::abs(f.s().remote.setPoint() - where) <= 2);
    }
    RecordInfo info;
    std::vector<RecSample> samples;
    QVERIFY(readRecordFile(f.file, samples, &info).ok());
    QCOMPARE(int(samples.size()), f.s().procedure.recording().count());
    QCOMPARE(info.settings.value(0).second, QStringLiteral("signature ramp"));
    if (how == u"quit")
        QCOMPARE(f.commands().last(), QByteArray("%C1"));
}

QTEST_GUILESS_MAIN(TestSignature)
#include "test_signature.moc"
