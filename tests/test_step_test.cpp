// The step test under remote control against the simulated controller: its plan, the set
// points it drives with their hold times, what it records and saves, and how it ends.
#include "ui/frm_history.h"
#include "ui/frm_step_response.h"
#include "report/record_file.h"
#include "report/step_analysis.h"
#include "support/files.h"
#include "core/settings_keys.h"
#include "report/step_report.h"
#include "support/main_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

using namespace trellmar;
using namespace trellmar::test;

// The simulated actuator's valve settings.
struct Hydraulics {
    int coarse = 30; // tenths of a percent
    int fine = 5;
    int pulseMs = 40;
};
Q_DECLARE_METATYPE(Hydraulics)

namespace {

struct Fixture : MainFixture {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("step.txt"));

    // Connected, remote control on from a set point of `present` tenths, the step test window open.
    bool begin(int present)
    {
        sim.setPhysicsRunning(true);
        sim.model().setSetPoint(present);
        sim.model().setPosition(present);
        if (!start())
            return false;
        dialogs.expect(QStringLiteral("Remote Control Mode ON"));
        w->cmdRemoteControl->click();
        w->cmdStepTest->click();
        return w->stepTest && w->stepTest->isVisible();
    }

    frmStepResponse &test() { return *w->stepTest; }

    void plan(const QString &setPoints, int holdSeconds)
    {
        test().txtSetPoints->setText(setPoints);
        test().txtHold->setText(QString::number(holdSeconds));
        test().txtFile->setText(file);
    }

    // When the controller was first sent each new remote set point, after `from` in its line time.
};

} // namespace

class TestStepTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runsThePlanAndSavesWhatItRecorded();
    void goesToTheFirstSetPointFirst();
    void stopKeepsTheSetPointAndTheRecording();
    void lostLinkStopsAndSavesTheRecording();
    void lostLinkWithAFailedSaveKeepsTheSamples();
    void everyRunKeepsItsOwnFile();
    void asksBeforeReplacingAFile();
    void neverWritesAnEmptyRecording();
    void exitControlStopsTheTestAndHandsBackFirst();
    void quittingStopsTheTestFirst();
    void refusesABadPlan();
    void simulatedActuatorShowsItsSettings_data();
    void simulatedActuatorShowsItsSettings();
};

void TestStepTest::runsThePlanAndSavesWhatItRecorded()
{
    Fixture f;
    QVERIFY(f.begin(300));
    QVERIFY(!f.w->chkReadValues->isChecked());
    f.plan(QStringLiteral("30, 60, 40, 70"), 3);
    f.sim.clearReceived();
    f.dialogs.questionAnswers.enqueue(false); // not into the report this time
    QList<double> setAt;
    QObject::connect(&f.w->remoteControl, &RemoteControl::setPointChanged, &f.test(), [&] { setAt << f.clock.nowMs(); });
    f.test().cmdStart->click();
    QVERIFY(f.test().running());
    QVERIFY(f.w->chkReadValues->isChecked()); // on for the run
    QCOMPARE(f.test().lblProgress->text(), QStringLiteral("Step 1 of 4, set point 30.0 %: 0:12 left."));
    f.run(3500);
    QCOMPARE(f.test().lblProgress->text(), QStringLiteral("Step 2 of 4, set point 60.0 %: 0:09 left."));
    QVERIFY(f.runUntil([&] { return !f.test().running(); }, 10000));

    // The set points in order, each held 3 s from the first reading that shows it: the first at
    // once, the others a reading later than they were sent. Each goes out with the next
    // set-point message.
    QCOMPARE(setAt.size(), 4);
    QCOMPARE(setAt[1] - setAt[0], 3000.0);
    for (int i = 2; i < 4; ++i) {
        const double held = setAt[i] - setAt[i - 1];
        QVERIFY2(held > 3000.0 && held <= 3000.0 + 3 * ProcedureEngine::SampleMs, qPrintable(QString::number(held)));
    }
    const auto changes = f.sim.setPointChanges();
    QCOMPARE(changes.size(), 4);
    const QByteArray order[] = {"0300", "0600", "0400", "0700"};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(changes[i].second, order[i]);
    // The simulator hears in whole milliseconds: the spacing agrees to within one.
    for (int i = 2; i < 4; ++i)
        QVERIFY2(std::abs(double(changes[i].first - changes[i - 1].first) - (setAt[i] - setAt[i - 1])) < 1.0,
                 qPrintable(QStringLiteral("%1 %2").arg(changes[i].first - changes[i - 1].first).arg(setAt[i] - setAt[i - 1])));
    // Read values between the set points, then as it was before.
    QVERIFY(f.commands().contains("?C"));
    QVERIFY(!f.w->chkReadValues->isChecked());

    // 10 samples a second, saved in one piece to the chosen file: every set point read for the
    // whole 3 s hold at least, the last one for exactly that long.
    std::vector<RecSample> saved;
    RecordInfo info;
    QVERIFY(readRecordFile(f.file, saved, &info).ok());
    QCOMPARE(int(saved.size()), f.test().recording().count());
    QCOMPARE(saved.front().SP, 30.0f);
    QCOMPARE(saved.back().SP, 70.0f);
    for (float sp : {30.0f, 60.0f, 40.0f, 70.0f}) {
        const auto n = std::count_if(saved.begin(), saved.end(), [sp](const RecSample &x) { return x.SP == sp; });
        QVERIFY2(sp == 70.0f ? n == 30 : n >= 30 && n <= 33, qPrintable(QStringLiteral("%1: %2").arg(sp).arg(n)));
    }
    // The file says what made it.
    QCOMPARE(info.origin, QStringLiteral("step test"));
    QCOMPARE(info.serial, QStringLiteral("A107"));
    QCOMPARE(info.settings.value(0), (std::pair<QString, QString>{"set_points", "30.0,60.0,40.0,70.0"}));
    QCOMPARE(info.settings.value(1), (std::pair<QString, QString>{"hold_s", "3"}));
    QVERIFY(info.start.isValid());
    // The report finds the three steps, and the window shows their figures.
    const std::vector<StepFigures> figures = analyseSteps(saved.data(), int32_t(saved.size()));
    QCOMPARE(int(figures.size()), 3);
    QCOMPARE(figures[0].span.SP0, 30.0f);
    QCOMPARE(figures[0].span.SP1, 60.0f);
    QCOMPARE(figures[2].span.SP1, 70.0f);
    QCOMPARE(f.test().grdSteps->rowCount(), 3);
    QCOMPARE(f.test().grdSteps->item(1, 1)->text(), stepCells(figures[1])[1]);
    // The verdict is the command line's: one case a step of the plan.
    QVERIFY(f.test().lblVerdict->isVisible());
    const std::vector<StepCase> cases = stepTestCases({300, 600, 400, 700}, figures);
    QCOMPARE(cases.size(), size_t(3));
    QCOMPARE(f.test().lblVerdict->text().startsWith(QStringLiteral("Pass")), allPassed(cases));
    QCOMPARE(f.dialogs.messages.last().text,
             QStringLiteral("The step test is saved in %1. Open it in the report window?").arg(f.file));
    // Remote control goes on at the last set point.
    QCOMPARE(f.w->activity(), Activity::RemoteControl);
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(700));
}

void TestStepTest::goesToTheFirstSetPointFirst()
{
    Fixture f;
    QVERIFY(f.begin(600));
    f.plan(QStringLiteral("25, 35"), 5);
    f.sim.clearReceived();
    f.dialogs.questionAnswers.enqueue(true); // and into the report
    f.test().cmdStart->click();
    QCOMPARE(f.test().lblProgress->text(),
             QStringLiteral("Going to the first set point, 25.0 %, before the test starts: 0:15 left."));
    f.run(4000);
    QVERIFY(f.test().recording().empty()); // nothing recorded on the way there
    QVERIFY(f.runUntil([&] { return !f.test().running(); }, 12000));
    // One hold to get there, then two holds recorded.
    const auto &samples = f.test().recording().samples;
    QCOMPARE(std::count_if(samples.begin(), samples.end(), [](const RecSample &x) { return x.SP == 35.0f; }), 50);
    QVERIFY(std::count_if(samples.begin(), samples.end(), [](const RecSample &x) { return x.SP == 25.0f; }) >= 50);
    QVERIFY(std::abs(f.test().recording().samples.front().PV - 25.0f) < 1.0f); // it started from there
    const auto changes = f.sim.setPointChanges();
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes[0].second, QByteArray("0250"));
    QCOMPARE(changes[1].second, QByteArray("0350"));
    // The approach and the first hold, each set point going out with the next set-point message.
    const qint64 held = changes[1].first - changes[0].first;
    QVERIFY2(held >= 10000 - 100 && held <= 10000 + 100, qPrintable(QString::number(held)));
    QVERIFY(f.w->history && f.w->history->isVisible()); // opened in the report
    QCOMPARE(f.w->history->recording.count(), int32_t(samples.size()));
}

void TestStepTest::stopKeepsTheSetPointAndTheRecording()
{
    Fixture f;
    QVERIFY(f.begin(300));
    f.plan(QStringLiteral("30, 60, 40"), 10);
    f.dialogs.questionAnswers.enqueue(false);
    f.test().cmdStart->click();
    f.run(12500); // into the second hold
    f.test().cmdStop->click();
    QVERIFY(!f.test().running());
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(600)); // where it stood
    QCOMPARE(f.test().lblProgress->text(), QStringLiteral("Stopped: 126 samples kept."));
    std::vector<RecSample> saved;
    QVERIFY(readRecordFile(f.file, saved).ok());
    QCOMPARE(int(saved.size()), 126);
    f.sim.clearReceived();
    f.run(1000);
    QCOMPARE(f.sim.setPointChanges().value(0).second, QByteArray("0600"));
    QCOMPARE(f.sim.setPointChanges().size(), 1); // nothing else is driven
}

void TestStepTest::lostLinkStopsAndSavesTheRecording()
{
    Fixture f;
    QVERIFY(f.begin(300));
    f.plan(QStringLiteral("30, 60, 40"), 10);
    f.test().cmdStart->click();
    f.run(5000);
    // A sample at the start and one every 100 ms up to the loss, saved at once to its file.
    f.dialogs.expect(QStringLiteral("The connection was lost, so the step test stopped. Its recording (51 samples) "
                                    "is saved in %1.")
                         .arg(f.file));
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return !f.test().running(); }, 100));
    // Remote control ends as it does on any loss.
    QCOMPARE(f.w->activity(), Activity::Idle);
    QVERIFY(!f.w->tmrRScan->isActive());
    QVERIFY(f.runUntil([&] { return f.dialogs.expectedMessages.isEmpty(); }, 100));
    std::vector<RecSample> saved;
    QVERIFY(readRecordFile(f.file, saved).ok());
    QCOMPARE(int(saved.size()), 51);
    QVERIFY(!f.test().unsaved());
    QVERIFY(!f.test().cmdSave->isEnabled());
    // The next run gets a file of its own.
    QVERIFY(f.test().txtFile->text() != f.file);
}

void TestStepTest::lostLinkWithAFailedSaveKeepsTheSamples()
{
    Fixture f;
    QVERIFY(f.begin(300));
    f.plan(QStringLiteral("30, 60, 40"), 10);
    const QString nowhere = f.dir.filePath(QStringLiteral("gone/step.txt"));
    f.test().txtFile->setText(nowhere);
    f.test().cmdStart->click();
    f.run(2000);
    f.dialogs.expect(QStringLiteral("The connection was lost, so the step test stopped. Its recording (21 samples) "
                                    "could not be saved in %1: No such file or directory. Save… keeps it elsewhere.")
                         .arg(nowhere));
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return f.dialogs.expectedMessages.isEmpty(); }, 200));
    QCOMPARE(f.test().lblProgress->text(), QStringLiteral("The connection was lost: 21 samples kept, not saved."));
    QVERIFY(f.test().unsaved());
    QVERIFY(f.test().cmdSave->isEnabled());

    // What it says it kept can be saved.
    const QString kept = f.dir.filePath(QStringLiteral("kept.txt"));
    f.dialogs.saveAnswers.enqueue(kept);
    f.test().cmdSave->click();
    QCOMPARE(f.dialogs.saveSuggestions.last(), nowhere);
    std::vector<RecSample> saved;
    QVERIFY(readRecordFile(kept, saved).ok());
    QCOMPARE(int(saved.size()), 21);
    QVERIFY(!f.test().unsaved());
    QVERIFY(!f.test().cmdSave->isEnabled());
}

void TestStepTest::everyRunKeepsItsOwnFile()
{
    Fixture f;
    QVERIFY(f.begin(300));
    // Start works without choosing a file: a name is proposed in the last folder used.
    QSettings().setValue(QLatin1String(settings::StepTestFolder), f.dir.path());
    f.test().txtSetPoints->setText(QStringLiteral("30, 40"));
    f.test().txtHold->setText(QStringLiteral("2"));
    QStringList files;
    for (int run = 0; run < 2; ++run) {
        if (run == 0)
            f.test().proposeNextFile();
        const QString proposed = f.test().txtFile->text();
        QVERIFY2(QFileInfo(proposed).fileName().startsWith(QStringLiteral("step-A107-")), qPrintable(proposed));
        QCOMPARE(QFileInfo(proposed).absolutePath(), f.dir.path());
        f.dialogs.questionAnswers.enqueue(false);
        f.test().cmdStart->click();
        QVERIFY(f.runUntil([&] { return !f.test().running(); }, 10000));
        files << f.test().recording().info.start.toString(); // a start of its own each run
        // A proposed name left as it was takes the time of the start.
        const QString saved = f.test().procedure.file();
        QVERIFY2(QFileInfo(saved).fileName().startsWith(QStringLiteral("step-A107-")), qPrintable(saved));
        QCOMPARE(QFileInfo(saved).absolutePath(), f.dir.path());
        QVERIFY(QFile::exists(saved));
        files << saved;
        f.run(1000); // the next name is a second later
    }
    QCOMPARE(files.size(), 4);
    QVERIFY(files[1] != files[3]);
    QVERIFY(QFile::exists(files[1]) && QFile::exists(files[3]));
}

void TestStepTest::asksBeforeReplacingAFile()
{
    Fixture f;
    QVERIFY(f.begin(300));
    f.plan(QStringLiteral("30, 40"), 2);
    QFile before(f.file);
    QVERIFY(before.open(QIODevice::WriteOnly));
    before.write("2\r\n30,30\r\n40,40\r\n");
    before.close();
    const QByteArray old = readBytes(f.file);
    f.dialogs.questionAnswers.enqueue(false); // keep it
    f.test().cmdStart->click();
    QVERIFY(!f.test().running());
    QCOMPARE(f.dialogs.messages.last().text, QStringLiteral("%1 exists. Replace it with this step test?").arg(f.file));
    QCOMPARE(readBytes(f.file), old);

    f.dialogs.questionAnswers.enqueue(true); // replace it
    f.dialogs.questionAnswers.enqueue(false);
    f.test().cmdStart->click();
    QVERIFY(f.test().running());
    QVERIFY(f.runUntil([&] { return !f.test().running(); }, 10000));
    QVERIFY(readBytes(f.file) != old);
}

void TestStepTest::neverWritesAnEmptyRecording()
{
    Fixture f;
    QVERIFY(f.begin(600)); // far from the first set point: an approach comes first
    f.plan(QStringLiteral("30, 40"), 5);
    QFile before(f.file);
    QVERIFY(before.open(QIODevice::WriteOnly));
    before.write("801\r\n");
    before.close();
    f.dialogs.questionAnswers.enqueue(true); // replace it, if the test records anything
    f.test().cmdStart->click();
    f.run(2000);
    QVERIFY(f.test().recording().empty());
    f.test().cmdStop->click();
    QCOMPARE(f.test().lblProgress->text(), QStringLiteral("Stopped before anything was recorded; no file was written."));
    QCOMPARE(readBytes(f.file), QByteArray("801\r\n"));
    QVERIFY(!f.test().unsaved());
}

void TestStepTest::exitControlStopsTheTestAndHandsBackFirst()
{
    Fixture f;
    QVERIFY(f.begin(300));
    f.plan(QStringLiteral("30, 60, 40"), 10);
    f.test().cmdStart->click();
    f.run(12500);
    // The figures and the question come once the controller has control back.
    bool remoteDuringQuestion = true;
    f.dialogs.onMessage = [&](const Shown &) { remoteDuringQuestion = f.sim.model().remote(); };
    f.dialogs.expect(QStringLiteral("Remote Control Mode OFF"));
    f.dialogs.questionAnswers.enqueue(false);
    f.w->cmdRemoteControl->click();
    QVERIFY(!f.test().running());
    QCOMPARE(f.commands().last(), QByteArray("%C1"));
    QCOMPARE(f.dialogs.messages.size(), 3);
    QCOMPARE(f.dialogs.messages[1].text,
             QStringLiteral("The step test is saved in %1. Open it in the report window?").arg(f.file));
    QVERIFY(!remoteDuringQuestion);
    QCOMPARE(f.test().lblProgress->text(), QStringLiteral("Stopped with remote control: 126 samples kept."));
    std::vector<RecSample> saved;
    QVERIFY(readRecordFile(f.file, saved).ok());
    QCOMPARE(int(saved.size()), 126);
}

void TestStepTest::quittingStopsTheTestFirst()
{
    Fixture f;
    QVERIFY(f.begin(300));
    f.w->show();
    f.plan(QStringLiteral("30, 60, 40"), 10);
    f.test().cmdStart->click();
    f.run(3000);
    bool testRunningAtHandBack = true;
    QObject::connect(&f.sim, &SimController::commandReceived, &f.sim, [&](const QByteArray &c) {
        if (c == "%C1")
            testRunningAtHandBack = f.w->stepTest && f.w->stepTest->running();
    });
    QVERIFY(f.w->close());
    QVERIFY(!testRunningAtHandBack);
    QCOMPARE(f.commands().last(), QByteArray("%C1"));
    std::vector<RecSample> saved;
    QVERIFY(readRecordFile(f.file, saved).ok());
    QCOMPARE(int(saved.size()), 31);
}

void TestStepTest::refusesABadPlan()
{
    Fixture f;
    QVERIFY(f.begin(300));
    f.plan(QStringLiteral("30"), 10);
    f.dialogs.expect(QStringLiteral("A step test needs at least two set points."));
    f.test().cmdStart->click();
    QVERIFY(!f.test().running());
    f.plan(QStringLiteral("30, 40"), 10);
    f.test().txtFile->clear();
    f.dialogs.expect(QStringLiteral("Choose the file the step test is recorded to."));
    f.test().cmdStart->click();
    QVERIFY(!f.test().running());
    f.sim.clearReceived();
    f.run(500);
    QCOMPARE(f.sim.setPointChanges().size(), 1); // still the present set point only
}

namespace {

// The figures of a step test of the simulated actuator with these settings: large steps up
// and down, half way up, then a 1 % step.
std::vector<StepFigures> stepTestOf(const Hydraulics &h)
{
    Fixture f;
    sim::ControllerModel &model = f.sim.model();
    for (int offset : {sim::block::CoarseControlUp, sim::block::CoarseControlDn})
        model.setWord(offset, h.coarse);
    for (int offset : {sim::block::FineControlUp, sim::block::FineControlDn})
        model.setWord(offset, h.fine);
    model.setWord(sim::block::PulseDelay, h.pulseMs);
    if (!f.begin(250))
        return {};
    f.plan(QStringLiteral("25, 75, 25, 50, 51"), 10);
    f.dialogs.questionAnswers.enqueue(false);
    f.test().cmdStart->click();
    if (!f.runUntil([&] { return !f.test().running(); }, 51000))
        return {};
    return analyseSteps(f.test().recording().data(), f.test().recording().count());
}

} // namespace

void TestStepTest::simulatedActuatorShowsItsSettings_data()
{
    QTest::addColumn<Hydraulics>("changed");
    QTest::addColumn<int>("step");      // 0: 25 -> 75, 1: 75 -> 25, 2: 25 -> 50, 3: 50 -> 51
    QTest::addColumn<QString>("figure");
    QTest::addColumn<int>("direction"); // +1: larger with the change, -1: smaller
    QTest::newRow("wider coarse band: slower to settle") << Hydraulics{100, 5, 40} << 0 << "settling" << +1;
    QTest::newRow("wider coarse band: later T86") << Hydraulics{100, 5, 40} << 1 << "t86" << +1;
    QTest::newRow("wider fine band: more remaining error") << Hydraulics{30, 20, 40} << 1 << "error" << +1;
    QTest::newRow("wider fine band: less travel") << Hydraulics{30, 20, 40} << 0 << "gain" << -1;
    QTest::newRow("shorter pulses: slower small step") << Hydraulics{30, 5, 5} << 3 << "t86" << +1;
    QTest::newRow("shorter pulses: longer dead time") << Hydraulics{30, 5, 5} << 3 << "deadTime" << +1;
    QTest::newRow("longer pulses: quicker small step") << Hydraulics{30, 5, 175} << 3 << "t86" << -1;
}

void TestStepTest::simulatedActuatorShowsItsSettings()
{
    QFETCH(Hydraulics, changed);
    QFETCH(int, step);
    QFETCH(QString, figure);
    QFETCH(int, direction);
    const std::vector<StepFigures> before = stepTestOf(Hydraulics{});
    const std::vector<StepFigures> after = stepTestOf(changed);
    QCOMPARE(int(before.size()), 4);
    QCOMPARE(int(after.size()), 4);
    auto value = [&](const StepFigures &s) -> std::optional<double> {
        if (figure == u"settling")
            return s.settling;
        if (figure == u"t86")
            return s.t86;
        if (figure == u"error")
            return s.error ? std::optional<double>(std::abs(*s.error)) : std::nullopt;
        if (figure == u"gain")
            return s.gain;
        return s.deadTime;
    };
    const std::optional<double> a = value(before[size_t(step)]), b = value(after[size_t(step)]);
    // Slower than its resolution lets the report time it is as slow as it shows.
    const int k = figure == u"settling" ? StepFigures::Settling : figure == u"t86" ? StepFigures::T86
                                                                                    : StepFigures::DeadTime;
    if (direction > 0 && a && !b && after[size_t(step)].why[size_t(k)] == NoFigure::TooSlow)
        return;
    QVERIFY2(a && b, qPrintable(QStringLiteral("the figure is missing: %1 / %2")
                                    .arg(noFigureText(before[size_t(step)].why[size_t(k)]),
                                         noFigureText(after[size_t(step)].why[size_t(k)]))));
    QVERIFY2(direction > 0 ? *b > *a : *b < *a, qPrintable(QStringLiteral("%1 before, %2 after").arg(*a).arg(*b)));
}

QTEST_MAIN(TestStepTest)
#include "test_step_test.moc"
