// A cable pulled and plugged back, a controller that falls silent: the program says so,
// writes nothing meanwhile and carries on by itself when the controller answers again.
#include "support/main_fixture.h"

using namespace trellmar;
using namespace trellmar::test;

class TestLinkRecovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unpluggedAndBack();
    void silentControllerCountsAsLost();
    void remoteControlEndsWhenLost();
};

void TestLinkRecovery::unpluggedAndBack()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    w.cmdMonitor->click();
    w.cmdRecord->click();
    f.run(650);
    const int recordedBefore = f.rec().count();
    QCOMPARE(recordedBefore, 6);

    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return w.lblConnect->text() == u"Connection Lost"; }, 100));
    QVERIFY(!w.cm.isOpen());
    f.sim.clearReceived();
    f.run(4500); // two searches for a missing device
    QCOMPARE(w.lblConnect->text(), QStringLiteral("Connection Lost"));
    QVERIFY(f.sim.received().isEmpty());
    QVERIFY(f.dialogs.messages.isEmpty());

    // Plugged back in, now reporting a new serial number: found at the next search.
    f.sim.model().setSerialNumber("Z999");
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return w.lblConnect->text() == u"Connected"; }, LinkSession::ReconnectMs + 100));
    QCOMPARE(w.lblUSB->text(), QStringLiteral("USB Port: 1"));
    QCOMPARE(w.lblSerial->text(), QStringLiteral("Serial No. Z999"));
    QCOMPARE(w.cmdMonitor->text(), QStringLiteral("Exit Monitor"));
    QCOMPARE(f.sim.received().value(0).command, QByteArray("?"));
    // Polling and the recording go on: a sample a poll.
    QVERIFY(f.runUntil([&] { return f.rec().count() == recordedBefore + 3; }, 350));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestLinkRecovery::silentControllerCountsAsLost()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    w.cmdRun->click();
    f.run(400);
    f.sim.setSilent(true);
    const double silentFrom = f.clock.nowMs();
    QVERIFY(f.runUntil([&] { return w.lblConnect->text() == u"Connection Lost"; }, 3000));
    // Lost at the first poll more than 2 s after the last reply, not before.
    QVERIFY(f.clock.nowMs() - silentFrom > LinkSession::SilenceLimitMs - 100);
    // No poll goes out while the link is down: only identity queries.
    f.sim.clearReceived();
    f.run(4100);
    QCOMPARE(f.commands(), (QList<QByteArray>{"?", "?"}));
    f.sim.setSilent(false);
    QVERIFY(f.runUntil([&] { return w.lblConnect->text() == u"Connected"; }, LinkSession::ReconnectMs + 100));
    f.sim.clearReceived();
    f.run(500);
    QVERIFY(f.commands().contains("?C"));
    QCOMPARE(w.cmdRun->text(), QStringLiteral("Stop"));
}

void TestLinkRecovery::remoteControlEndsWhenLost()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    w.cmdRemoteControl->click();
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Exit Control"));
    QVERIFY(w.tmrRScan->isActive());
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return w.lblConnect->text() == u"Connection Lost"; }, 100));
    QVERIFY(!w.tmrRScan->isActive());
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Remote Control"));
    // Nothing that talks to the controller while it is away; everything back once it is.
    QVERIFY(!w.cmdMonitor->isEnabled() && !w.cmdRun->isEnabled() && !w.cmdRemoteControl->isEnabled());
    f.sim.plugIn();
    f.sim.clearReceived();
    QVERIFY(f.runUntil([&] { return w.lblConnect->text() == u"Connected"; }, LinkSession::ReconnectMs + 100));
    QVERIFY(w.cmdMonitor->isEnabled() && w.FrameConnect->isEnabled() && w.cmdRun->isEnabled());
    f.run(400);
    for (const QByteArray &c : f.commands())
        QVERIFY2(!c.startsWith("%RS"), "the set point was driven without being asked");
}

QTEST_MAIN(TestLinkRecovery)
#include "test_link_recovery.moc"
