// What the screen and the files say is what happened: old readings and lamps look old whatever
// the reason, a reply that cannot be read is a hole (in the file, on the chart, in the figures),
// and REC records or says why not.
#include "report/record_file.h"
#include "report/step_analysis.h"
#include "support/main_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace trellmar;
using namespace trellmar::test;

namespace {

const QColor Grey(128, 128, 128);

struct Fixture : MainFixture {
    QTemporaryDir dir;
    Fixture()
    {
        sim.setPhysicsRunning(false);
        sim.model().setSetPoint(400);
        sim.model().setPosition(300);
    }
    bool boxesGrey() const
    {
        for (QLineEdit *box : {w->txtSP, w->txtPV, w->txtER})
            if (box->palette().color(QPalette::Text) != Grey)
                return false;
        return true;
    }
    bool boxesCurrent() const
    {
        for (QLineEdit *box : {w->txtSP, w->txtPV, w->txtER})
            if (box->palette().color(QPalette::Text) != QColor(Qt::black))
                return false;
        return true;
    }
    bool lampsGrey() const { return w->shpUp->fill() == Grey && w->shpDn->fill() == Grey; }
};

} // namespace

class TestScreenTruth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oldValuesLookOld_data();
    void oldValuesLookOld();
    void nothingFromBeforeALossLooksCurrent();
    void unreadRepliesAreHoles();
    void recRecordsOrSaysWhyNot();
};

void TestScreenTruth::oldValuesLookOld_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop") << "scan";
    QTest::newRow("Exit Monitor") << "monitor";
    QTest::newRow("Exit Control") << "remote";
}

// However the polling ends, a second later the boxes and the valve lamps show no reading.
void TestScreenTruth::oldValuesLookOld()
{
    QFETCH(QString, how);
    Fixture f;
    QVERIFY(f.start());
    QPushButton *button = how == u"scan" ? f.w->cmdRun : how == u"monitor" ? f.w->cmdMonitor : f.w->cmdRemoteControl;
    if (how == u"remote") {
        f.w->chkReadValues->click();
        f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    }
    button->click();
    f.run(800);
    QVERIFY(f.boxesCurrent());
    QVERIFY(!f.lampsGrey());
    if (how == u"remote")
        f.dialogs.expect(QStringLiteral("Remote Control Mode OFF"));
    button->click();
    f.run(300);
    QCOMPARE(f.w->txtPV->text(), QStringLiteral("30.0")); // kept...
    QVERIFY(f.runUntil([&] { return f.boxesGrey(); }, 1500)); // ...and shown as old
    QVERIFY(f.lampsGrey());
}

void TestScreenTruth::nothingFromBeforeALossLooksCurrent()
{
    Fixture f;
    QVERIFY(f.start());
    f.w->cmdMonitor->click();
    f.run(500);
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return f.w->link.isDown(); }, 100));
    // Meanwhile the actuator moved; the boxes still hold the old reading, greyed.
    f.sim.model().setPosition(266);
    f.sim.model().setSetPoint(272);
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return !f.w->link.isDown(); }, LinkSession::ReconnectMs + 500));
    // At the return nothing is current until read again...
    QCOMPARE(f.w->txtPV->text(), QStringLiteral("30.0"));
    f.w->tmrDisp_Timer();
    QVERIFY(f.boxesGrey());
    QVERIFY(f.lampsGrey());
    // ...and once it is, it is the present reading.
    QVERIFY(f.runUntil([&] { return f.w->txtPV->text() == u"26.6" && f.boxesCurrent(); }, 1000));
}

// Replies garbled for a while during REC: the recording holds marked holes there, the figures
// leave them out, the chart draws no line across them.
void TestScreenTruth::unreadRepliesAreHoles()
{
    Fixture f;
    f.sim.setPhysicsRunning(true);
    f.sim.model().setSetPoint(300);
    f.sim.model().setPosition(300);
    QVERIFY(f.start());
    f.w->cmdMonitor->click();
    f.w->cmdRecord->click();
    f.run(3000);
    f.sim.setCorrupt(true);
    f.run(1000);
    f.sim.setCorrupt(false);
    f.run(2000);
    const Recording &r = f.rec();
    QVERIFY2(r.holeCount() >= 5, qPrintable(QString::number(r.holeCount())));
    for (int32_t i : r.info.unreadSamples)
        QCOMPARE(r.samples[size_t(i)].PV, 0.0f);
    QVERIFY(r.info.gaps.empty()); // a hole is a sample, not lost time
    QVERIFY(f.w->lblHistory->text().contains(QStringLiteral("\u26a0")));
    // The chart breaks: the newest trend samples include unread ones.
    bool unreadInTrend = false;
    for (const TrendSample &t : f.w->Trend.TrendBuffer)
        unreadInTrend = unreadInTrend || (!t.pvRead && !t.spRead);
    QVERIFY(unreadInTrend);

    const QString file = f.dir.filePath(QStringLiteral("holes.txt"));
    f.dialogs.saveAnswers.enqueue(file);
    f.w->cmdRecord->click();
    std::vector<RecSample> samples;
    RecordInfo info;
    QVERIFY(readRecordFile(file, samples, &info).ok());
    QCOMPARE(info.unreadSamples, r.info.unreadSamples);
    const std::vector<uint8_t> out = leftOutSamples(samples.data(), int32_t(samples.size()), &info);
    for (int32_t i : info.unreadSamples)
        QVERIFY(out[size_t(i)]);
}

void TestScreenTruth::recRecordsOrSaysWhyNot()
{
    Fixture f;
    QVERIFY(f.start());
    // Nothing polls: REC polls for itself, and records.
    f.w->cmdRecord->click();
    QCOMPARE(f.w->activity(), Activity::Monitor);
    QCOMPARE(f.w->cmdMonitor->text(), QStringLiteral("Exit Monitor"));
    QVERIFY(f.w->cmdRemoteControl->isEnabled()); // remote control may still take over
    f.run(1000);
    QVERIFY(f.rec().count() >= 9);
    // The polling it started ends with it.
    f.dialogs.saveAnswers.enqueue(std::nullopt);
    f.w->cmdRecord->click();
    QCOMPARE(f.w->activity(), Activity::Idle);
    QCOMPARE(f.w->cmdMonitor->text(), QStringLiteral("Monitor"));

    // What stops the polling stops the recording: an idle stretch is never a gap.
    f.w->cmdRun->click();
    f.w->cmdRecord->click();
    f.run(500);
    f.dialogs.saveAnswers.enqueue(std::nullopt);
    f.w->cmdRun->click();
    QCOMPARE(f.w->cmdRecord->text(), QStringLiteral("REC"));
    QVERIFY(f.rec().info.gaps.empty());

    // Nothing can be read: it says so within a second.
    f.sim.setSilent(true);
    f.w->cmdRecord->click();
    QVERIFY(f.runUntil([&] { return f.w->lblHistory->text().contains(QStringLiteral("no reading")); }, 1600));
    QCOMPARE(f.w->lblHistory->palette().color(QPalette::WindowText), QColor(255, 176, 0));
}

QTEST_MAIN(TestScreenTruth)
#include "test_screen_truth.moc"
