// The line failing under remote control, as it fails in the field: an adapter pulled and put
// back, a controller that hangs, answers late or turns up late, a garbled reply. Nothing may
// drive the actuator after a loss, the controller is handed back when it returns, and what is
// on screen never passes for a present reading when it is not.
#include "ui/frm_step_response.h"
#include "support/main_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

using namespace trellmar;
using namespace trellmar::test;

namespace {

const QColor Stale(128, 128, 128);

struct Fixture : MainFixture {
    QTemporaryDir dir;

    Fixture()
    {
        sim.setPhysicsRunning(false);
        sim.model().setSetPoint(400);
        sim.model().setPosition(400);
    }
    // Connected, remote control on and streaming.
    bool remoteOn()
    {
        if (!w && !start())
            return false;
        dialogs.expect(QStringLiteral("Remote Control Mode ON"));
        w->cmdRemoteControl->click();
        return w->tmrRScan->isActive() && sim.model().remote();
    }
    // The commands the controller heard from the first one starting with `from` on.
    bool lost() const { return w->lblConnect->text() == u"Connection Lost"; }
    bool connected() const { return w->lblConnect->text() == u"Connected"; }
};

} // namespace

class TestLineFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unplugUnderRemoteControlHandsBackOnReturn();
    void unplugDuringAStepTest();
    void hangWithReadValuesOffIsALoss();
    void lateIdentity_data();
    void lateIdentity();
    void controllerThatAppearsLater();
    void garbledRepliesMarkTheBoxStale();
    void stepTestOwnsTheSetPoint();
};

void TestLineFaults::unplugUnderRemoteControlHandsBackOnReturn()
{
    Fixture f;
    QVERIFY(f.remoteOn());
    f.run(450);
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return f.lost(); }, 100));
    // Remote control has ended on screen and nothing streams.
    QVERIFY(!f.w->tmrRScan->isActive() && !f.w->tmrRPoll->isActive());
    QCOMPARE(f.w->cmdRemoteControl->text(), QStringLiteral("Remote Control"));
    QVERIFY(!f.w->lblAccess->isHidden());
    QCOMPARE(f.w->lblAccess->text(), frmMain::RemoteEndedText);
    // The controller, unplugged, still holds its remote set point.
    QVERIFY(f.sim.model().remote());

    f.run(3000);
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return f.connected(); }, LinkSession::ReconnectMs + 500));
    f.run(1000);
    // What it heard since it came back: its identity asked, then control handed back, and
    // nothing that drives it.
    const QList<QByteArray> heard = f.commands();
    QVERIFY(heard.size() >= 2);
    QCOMPARE(heard[0], QByteArray("?"));
    QCOMPARE(heard[1], QByteArray("%C1"));
    QCOMPARE(countOf(heard, "%RS"), 0);
    QCOMPARE(countOf(heard, "?C"), 0);
    QVERIFY(!f.sim.model().remote());
    // The notice stays and tells how the return went, until remote control starts again.
    QCOMPARE(f.w->lblAccess->text(), frmMain::RemoteEndedText + QStringLiteral(" Control was handed back to unit A107 when it returned."));
    QVERIFY(!f.w->lblAccess->isHidden());
    QVERIFY(f.dialogs.messages.size() == 1); // "Remote Control Mode ON" only
    QVERIFY(f.remoteOn());
    QVERIFY(f.w->lblAccess->isHidden());
}

void TestLineFaults::unplugDuringAStepTest()
{
    Fixture f;
    f.sim.setPhysicsRunning(true);
    QVERIFY(f.remoteOn());
    f.w->cmdStepTest->click();
    frmStepResponse &t = *f.w->stepTest;
    t.txtSetPoints->setText(QStringLiteral("40, 60, 40"));
    t.txtHold->setText(QStringLiteral("5"));
    const QString file = f.dir.filePath(QStringLiteral("step.txt"));
    t.txtFile->setText(file);
    t.cmdStart->click();
    f.run(3000);

    // Whatever the boxes that follow the loss do, the link is safe before the first opens.
    bool streamingDuringABox = false;
    f.dialogs.onMessage = [&](const Shown &) {
        streamingDuringABox = streamingDuringABox || f.w->tmrRScan->isActive() || f.w->tmrRPoll->isActive()
            || f.w->remoteControl.isOn();
    };
    int commandsInBoxes = 0;
    QObject::connect(&f.sim, &SimController::commandReceived, &f.sim, [&](const QByteArray &c) {
        if (c.startsWith("%RS") && f.w->activity() != Activity::RemoteControl)
            ++commandsInBoxes;
    });
    f.dialogs.expect(QStringLiteral("The connection was lost, so the step test stopped. Its recording (31 samples) "
                                    "is saved in %1.")
                         .arg(file));
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return !t.running(); }, 100));
    QVERIFY(!f.w->remoteControl.isOn());
    QVERIFY(f.runUntil([&] { return f.dialogs.messages.size() == 2; }, 500));
    QVERIFY(!streamingDuringABox);

    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return f.connected(); }, LinkSession::ReconnectMs + 500));
    f.run(2000);
    const QList<QByteArray> heard = f.commands();
    QCOMPARE(heard.value(1), QByteArray("%C1"));
    QCOMPARE(countOf(heard, "%RS"), 0);
    QCOMPARE(commandsInBoxes, 0);
    QVERIFY(!f.sim.model().remote());
    // The test no longer owns the set point; with remote control ended it takes none by hand
    // either until it is switched on again.
    QVERIFY(!f.w->remoteControl.locked());
    QVERIFY(!f.w->cmdUp->isEnabled() && !f.w->picDial->isEnabled() && !f.w->txtRSP->isEnabled());
    QCOMPARE(f.w->cmdUp->toolTip(), QStringLiteral("Switch Remote Control on to set the set point here."));
}

void TestLineFaults::hangWithReadValuesOffIsALoss()
{
    Fixture f;
    QVERIFY(f.start());
    QVERIFY(!f.w->chkReadValues->isChecked());
    QVERIFY(f.remoteOn());
    f.run(1000);
    const double hungAt = f.clock.nowMs();
    f.sim.hang(5000);
    QVERIFY(f.runUntil([&] { return f.lost(); }, 3000));
    // Seen within the silence limit plus one liveness poll.
    const double seenAfter = f.clock.nowMs() - hungAt;
    QVERIFY2(seenAfter <= LinkSession::SilenceLimitMs + RemoteControl::LivenessEvery * RemoteControl::StreamMs,
             qPrintable(QString::number(seenAfter)));
    QVERIFY(!f.w->tmrRScan->isActive());
    QCOMPARE(f.w->cmdRemoteControl->text(), QStringLiteral("Remote Control"));
    // What the hung controller reads when it wakes: the set points sent before the loss, none
    // after it, then its identity and the hand-back.
    f.sim.clearReceived();
    QVERIFY(f.runUntil([&] { return f.connected(); }, 5000 + LinkSession::ReconnectMs + 500));
    f.run(500);
    const QList<QByteArray> heard = f.commands();
    const int queuedSetPoints = countOf(heard, "%RS");
    QVERIFY2(queuedSetPoints <= int(seenAfter / RemoteControl::StreamMs) + 1, qPrintable(QString::number(queuedSetPoints)));
    const QList<QByteArray> fromReturn = commandsFrom(f.commands(), "%C1");
    QVERIFY(!fromReturn.isEmpty());
    QCOMPARE(countOf(fromReturn, "%RS"), 0);
    QVERIFY(!f.sim.model().remote());
}

void TestLineFaults::lateIdentity_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::newRow("30 ms late") << 30;
    QTest::newRow("80 ms late") << 80;
    QTest::newRow("200 ms late") << 200;
}

void TestLineFaults::lateIdentity()
{
    QFETCH(int, lateMs);
    Fixture f;
    f.sim.setLateMs(lateMs);
    const double before = f.clock.nowMs();
    QVERIFY(f.start());
    // The wait ends with the whole reply: 18 characters after the turnaround and the lateness.
    const double took = f.clock.nowMs() - before;
    QVERIFY2(took < lateMs + 30 && took < wait::Identity, qPrintable(QString::number(took)));
    QCOMPARE(f.w->lblConnect->text(), QStringLiteral("Connected"));

    // The same lateness after a loss.
    f.w->cmdMonitor->click();
    f.run(300);
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return f.lost(); }, 100));
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return f.connected(); }, LinkSession::ReconnectMs + 500));
}

void TestLineFaults::controllerThatAppearsLater()
{
    Fixture f;
    f.sim.hangUp(); // not there when the program starts
    QVERIFY(!f.start());
    QCOMPARE(f.w->lblUSB->text(), QStringLiteral("USB Port: Not Found"));
    QCOMPARE(f.w->lblConnect->text(), QStringLiteral("Searching\u2026"));
    QVERIFY(!f.w->FrameConnect->toolTip().isEmpty());
    QVERIFY(!f.w->cmdRun->isEnabled() && !f.w->FrameControlPanel->isEnabled());

    const double start = f.clock.nowMs();
    f.clock.callAfter(4000, f.w.get(), [&] { f.sim.plugIn(); });
    QVERIFY(f.runUntil([&] { return f.connected(); }, 10000));
    QVERIFY2(f.clock.nowMs() - start <= 4000 + LinkSession::ReconnectMs + 500, "found later than the next search");
    QCOMPARE(f.w->lblUSB->text(), QStringLiteral("USB Port: 1"));
    QCOMPARE(f.w->lblSerial->text(), QStringLiteral("Serial No. A107"));
    QVERIFY(f.w->cmdRun->isEnabled() && f.w->FrameControlPanel->isEnabled());
    // It works as if found at the start.
    f.w->cmdMonitor->click();
    f.run(500);
    QCOMPARE(f.w->txtSP->text(), QStringLiteral("40.0"));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestLineFaults::garbledRepliesMarkTheBoxStale()
{
    Fixture f;
    QVERIFY(f.start());
    f.w->cmdMonitor->click();
    f.run(500);
    QCOMPARE(f.w->txtPV->text(), QStringLiteral("40.0"));
    QCOMPARE(f.w->txtPV->palette().color(QPalette::Text), QColor(Qt::black));
    QVERIFY(f.w->lblConnect->toolTip().isEmpty());

    // The comma after PV goes missing: PV keeps its last value, and shows that it is not current.
    f.sim.setCorrupt(true);
    f.sim.model().setPosition(700);
    f.run(500);
    QCOMPARE(f.w->txtPV->text(), QStringLiteral("40.0"));
    QCOMPARE(f.w->txtPV->palette().color(QPalette::Text), Stale);
    QCOMPARE(f.w->txtSP->palette().color(QPalette::Text), QColor(Qt::black)); // still decoded
    QVERIFY2(f.w->link.garbledReplies() >= 4, qPrintable(QString::number(f.w->link.garbledReplies())));
    QCOMPARE(f.w->lblConnect->toolTip(),
             QStringLiteral("Replies that could not be read in full: %1").arg(f.w->link.garbledReplies()));

    f.sim.setCorrupt(false);
    f.run(500);
    QCOMPARE(f.w->txtPV->text(), QStringLiteral("70.0"));
    QCOMPARE(f.w->txtPV->palette().color(QPalette::Text), QColor(Qt::black));

    // A box polling no longer refreshes turns stale after a second: the level in Monitor mode.
    QCOMPARE(f.w->txtLV->palette().color(QPalette::Text), Stale);
    f.w->cmdMonitor->click();
    f.w->cmdRun->click(); // Scan reads the level
    f.run(500);
    QCOMPARE(f.w->txtLV->palette().color(QPalette::Text), QColor(Qt::black));
    f.sim.setSilent(true);
    f.run(frmMain::StaleAfterMs + 300);
    QCOMPARE(f.w->txtLV->palette().color(QPalette::Text), Stale);
    QCOMPARE(f.w->txtSP->palette().color(QPalette::Text), Stale);
}

void TestLineFaults::stepTestOwnsTheSetPoint()
{
    Fixture f;
    QVERIFY(f.remoteOn());
    f.w->cmdStepTest->click();
    frmStepResponse &t = *f.w->stepTest;
    t.txtSetPoints->setText(QStringLiteral("40, 50"));
    t.txtHold->setText(QStringLiteral("3"));
    t.txtFile->setText(f.dir.filePath(QStringLiteral("step.txt")));
    t.cmdStart->click();
    f.run(3500); // into the second hold, at 50 %
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(500));
    for (QWidget *c : {static_cast<QWidget *>(f.w->picDial), static_cast<QWidget *>(f.w->cmdUp),
                       static_cast<QWidget *>(f.w->cmdDown), static_cast<QWidget *>(f.w->txtRSP)}) {
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
        QVERIFY(!c->toolTip().isEmpty());
    }
    QVERIFY(!f.w->lblAccess->isHidden());
    QCOMPARE(f.w->lblAccess->text(), frmMain::LockedNotice);

    // What a technician's hand does meanwhile reaches nothing.
    f.w->cmdUp_Click();
    f.w->cmdDown_Click();
    f.w->cmdDown_Click();
    f.w->txtRSP->setText(QStringLiteral("90"));
    f.w->txtRSP_KeyPress();
    f.w->picDial_MouseMove(Qt::LeftButton, 700, 300);
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(500));
    QCOMPARE(f.w->txtRSP->text(), QStringLiteral("50.0"));
    f.run(300);
    QCOMPARE(commandsFrom(f.commands(), "%RS").last(), QByteArray("%RS0500"));

    f.dialogs.questionAnswers.enqueue(false);
    QVERIFY(f.runUntil([&] { return !t.running(); }, 5000));
    // The test is over: the set point is the technician's again.
    QVERIFY(f.w->cmdUp->isEnabled() && f.w->txtRSP->isEnabled());
    QVERIFY(f.w->lblAccess->isHidden());
    f.w->cmdUp_Click();
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(501));
}

QTEST_MAIN(TestLineFaults)
#include "test_line_faults.moc"
