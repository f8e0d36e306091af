// A cable pulled and plugged back, a controller that falls silent: the program says so,
// writes nothing meanwhile and carries on by itself when the controller answers again.
#include "support/main_fixture.h"

#include <QTemporaryDir>
#include <sys/resource.h>

using namespace trellmar;
using namespace trellmar::test;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Rig {
    QTemporaryDir dir;
    ModMain m;
    ScriptedDialogs dialogs;
    sim::SimulatorDevice sim;
    std::unique_ptr<frmMain> w;
    QString link;

    bool start()
    {
        link = dir.filePath(QStringLiteral("controller"));
        if (!sim.start(link))
            return false;
        w = std::make_unique<frmMain>(m, dialogs, PortTable::fromDevices({link}));
        w->Form_Load();
        return w->LinkFlags.Connected;
    }
};

} // namespace

class TestLinkRecovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unpluggedAndBack();
    void silentControllerCountsAsLost();
    void remoteControlEndsWhenLost();
};

void TestLinkRecovery::unpluggedAndBack()
{
    Rig r;
    QVERIFY(r.start());
    frmMain &w = *r.w;
    w.cmdRecord->click();
    w.cmdMonitor->click();
    MainFixture::pump(600);
    const int recordedBefore = r.m.RecCount;
    QVERIFY(recordedBefore > 0);

    r.sim.hangUp();
    QTRY_COMPARE(w.lblConnect->text(), QStringLiteral("Connection Lost"));
    QVERIFY(!w.cm.isOpen());
    const double cpuBefore = cpuSeconds();
    MainFixture::pump(2500); // two reconnection attempts on a missing device
    QVERIFY2(cpuSeconds() - cpuBefore < 0.3, "the program keeps itself busy while the link is down");
    QCOMPARE(w.lblConnect->text(), QStringLiteral("Connection Lost"));
    QVERIFY(r.dialogs.messages.isEmpty());

    // Plugged back in, now reporting a new serial number.
    r.sim.model().setSerialNumber("Z999");
    QVERIFY(r.sim.start(r.link));
    r.sim.clearReceived();
    QTRY_COMPARE_WITH_TIMEOUT(w.lblConnect->text(), QStringLiteral("Connected"), 5000);
    QCOMPARE(w.lblUSB->text(), QStringLiteral("USB Port: 1"));
    QCOMPARE(w.lblSerial->text(), QStringLiteral("Serial No. Z999"));
    QCOMPARE(w.cmdMonitor->text(), QStringLiteral("Exit Monitor"));
    QCOMPARE(r.sim.received().value(0).command, QByteArray("?"));
    QTRY_VERIFY(r.m.RecCount > recordedBefore + 3); // polling and the recording went on
    QVERIFY(r.dialogs.messages.isEmpty());
}

void TestLinkRecovery::silentControllerCountsAsLost()
{
    Rig r;
    QVERIFY(r.start());
    frmMain &w = *r.w;
    w.cmdRun->click();
    MainFixture::pump(400);
    r.sim.setSilent(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.lblConnect->text(), QStringLiteral("Connection Lost"), 4000);
    // No poll goes out while the link is down: only identity queries.
    r.sim.clearReceived();
    MainFixture::pump(2300);
    for (const auto &rec : r.sim.received())
        QCOMPARE(rec.command, QByteArray("?"));
    QVERIFY(!r.sim.received().isEmpty());
    r.sim.setSilent(false);
    QTRY_COMPARE_WITH_TIMEOUT(w.lblConnect->text(), QStringLiteral("Connected"), 5000);
    r.sim.clearReceived();
    MainFixture::pump(500);
    bool polled = false;
    for (const auto &rec : r.sim.received())
        polled |= rec.command == "?C";
    QVERIFY(polled);
    QCOMPARE(w.cmdRun->text(), QStringLiteral("Stop"));
}

void TestLinkRecovery::remoteControlEndsWhenLost()
{
    Rig r;
    QVERIFY(r.start());
    frmMain &w = *r.w;
    w.cmdRemoteControl->click();
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Exit Control"));
    QTRY_VERIFY(w.tmrRScan->isActive());
    r.sim.hangUp();
    QTRY_COMPARE(w.lblConnect->text(), QStringLiteral("Connection Lost"));
    QVERIFY(!w.tmrRScan->isActive());
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Remote Control"));
    QVERIFY(w.cmdMonitor->isEnabled() && w.FrameConnect->isEnabled());
    QVERIFY(r.sim.start(r.link));
    r.sim.clearReceived();
    QTRY_COMPARE_WITH_TIMEOUT(w.lblConnect->text(), QStringLiteral("Connected"), 5000);
    MainFixture::pump(400);
    for (const auto &rec : r.sim.received())
        QVERIFY2(!rec.command.startsWith("%RS"), "the set point was driven without being asked");
}

QTEST_MAIN(TestLinkRecovery)
#include "test_link_recovery.moc"
