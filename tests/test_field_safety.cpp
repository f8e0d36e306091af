// What keeps the actuator and the technician safe in the field: a quit hands control back,
// remote control starts from where the controller stands, the Remote SP box says what is
// sent, discovery reads each port's identity on its own, Scan mode records in true time and
// a lost link shows in every mode.
#include "ui/frm_history.h"
#include "core/numbers.h"
#include "core/settings_keys.h"
#include "link/commands.h"
#include "support/main_fixture.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace trellmar;
using namespace trellmar::test;

namespace {

QList<QByteArray> startingWith(const QList<QByteArray> &commands, const char *prefix)
{
    QList<QByteArray> out;
    for (const QByteArray &c : commands)
        if (c.startsWith(prefix))
            out << c;
    return out;
}

bool anyVisibleWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](QWidget *w) { return w->isVisible(); });
}

// Counts the pixels of a widget's rendering near a colour.
int pixelsNear(QWidget *w, const QColor &c)
{
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += std::abs(p.red() - c.red()) < 40 && std::abs(p.green() - c.green()) < 40
                && std::abs(p.blue() - c.blue()) < 40;
        }
    return n;
}

struct Fixture : MainFixture {
    Fixture()
    {
        sim.setPhysicsRunning(false);
        sim.model().setSetPoint(600);
        sim.model().setPosition(600);
    }
    // Remote control on, with the "Remote Control Mode ON" box answered.
    void remoteOn()
    {
        dialogs.expect(QStringLiteral("Remote Control Mode ON"));
        w->cmdRemoteControl->click();
    }
};

} // namespace

class TestFieldSafety : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closingWithTheReportOpenEndsEverything();
    void closingInRemoteControlHandsControlBack();
    void closeDuringTheSwitchOnHandsBackOnceItEnds();
    void remoteControlStartsFromThePresentSetPoint_data();
    void remoteControlStartsFromThePresentSetPoint();
    void remoteControlRefusedWhenTheSetPointCannotBeRead_data();
    void remoteControlRefusedWhenTheSetPointCannotBeRead();
    void typedRemoteSetPoint_data();
    void typedRemoteSetPoint();
    void leavingTheBoxRestoresIt();
    void heldArrowRepeatsFasterAfterASecond();
    void discoveryReadsEachPortOnItsOwn();
    void scanModeRecordsTenSamplesASecond();
    void lostLinkShowsInMonitorMode();
};

void TestFieldSafety::closingWithTheReportOpenEndsEverything()
{
    Fixture f;
    QVERIFY(f.start());
    f.w->show();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rec.txt"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("2\r\n10,10\r\n20,20\r\n");
    out.close();
    f.dialogs.openAnswers.enqueue(file);
    f.w->cmdReport->click();
    QVERIFY(f.w->history && f.w->history->isVisible());
    f.w->cmdMonitor->click();
    f.run(300);

    QVERIFY(f.w->close());
    QVERIFY(!f.w->isVisible());
    QVERIFY(!f.w->history || !f.w->history->isVisible());
    QVERIFY(!anyVisibleWindow()); // the last window closed: the program ends
    QVERIFY(!f.w->tmrScan->isActive());
    f.sim.clearReceived();
    f.run(500);
    QVERIFY2(f.commands().isEmpty(), "polling went on after the quit");
}

void TestFieldSafety::closingInRemoteControlHandsControlBack()
{
    Fixture f;
    QVERIFY(f.start());
    f.w->show();
    f.remoteOn();
    f.run(350);
    QVERIFY(f.sim.model().remote());
    const double before = f.clock.nowMs();
    QVERIFY(f.w->close());
    // "%C1" with its full wait, and no box on the way out.
    QCOMPARE(f.commands().last(), QByteArray("%C1"));
    QCOMPARE(f.clock.nowMs() - before, double(wait::Acknowledge));
    QVERIFY(!f.sim.model().remote());
    QCOMPARE(f.dialogs.messages.size(), 1);
    f.sim.clearReceived();
    f.run(500);
    QVERIFY2(f.commands().isEmpty(), "the set point went on being sent after the quit");
    QVERIFY(!anyVisibleWindow());
}

void TestFieldSafety::closeDuringTheSwitchOnHandsBackOnceItEnds()
{
    Fixture f;
    QVERIFY(f.start());
    f.w->show();
    f.sim.clearReceived();
    // The desktop asks the program to end in the middle of the "%C0" wait.
    f.clock.callAfter(wait::Request + 60, f.w.get(), [&] { f.w->close(); });
    f.w->cmdRemoteControl->click();
    f.run(1000);
    const QList<QByteArray> modeCommands = startingWith(f.commands(), "%");
    QCOMPARE(modeCommands, (QList<QByteArray>{"%C0", "%C1"}));
    QVERIFY(!f.sim.model().remote());
    QVERIFY(!f.w->isVisible());
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestFieldSafety::remoteControlStartsFromThePresentSetPoint_data()
{
    QTest::addColumn<int>("readAgoMs"); // -1: never read
    QTest::addColumn<bool>("asks");
    QTest::newRow("never read: asks") << -1 << true;
    QTest::newRow("read 1.5 s ago: taken") << 1500 << false;
    QTest::newRow("read 2.5 s ago: asks") << 2500 << true;
}

void TestFieldSafety::remoteControlStartsFromThePresentSetPoint()
{
    QFETCH(int, readAgoMs);
    QFETCH(bool, asks);
    Fixture f;
    QVERIFY(f.start());
    if (readAgoMs >= 0) {
        f.w->cmdMonitor->click();
        f.run(150);
        f.w->cmdMonitor->click();
        QCOMPARE(f.w->Live.SPText, QStringLiteral("60.0"));
        f.run(readAgoMs - 24); // the reply landed about 26 ms after the poll at 100 ms
    }
    f.sim.model().setSetPoint(620); // moved since, unseen unless asked again
    f.sim.clearReceived();
    f.remoteOn();
    f.run(250);
    const QList<QByteArray> sent = f.commands();
    QCOMPARE(sent.value(0), asks ? QByteArray("?C") : QByteArray("%C0"));
    const QByteArray expected = asks ? "%RS0620" : "%RS0600";
    QCOMPARE(startingWith(sent, "%RS").value(0), expected);
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(asks ? 620 : 600));
    QCOMPARE(f.w->txtRSP->text(), asks ? QStringLiteral("62.0") : QStringLiteral("60.0"));
}

void TestFieldSafety::remoteControlRefusedWhenTheSetPointCannotBeRead_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("silent") << "silent"
                            << "Remote control was not started: the controller did not report its present set point.";
    QTest::newRow("set point input open") << "open"
                                          << "Remote control was not started: the controller's set point reads OPEN.";
}

void TestFieldSafety::remoteControlRefusedWhenTheSetPointCannotBeRead()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    Fixture f;
    QVERIFY(f.start());
    if (fault == u"silent")
        f.sim.setSilent(true);
    else
        f.sim.model().setInputState(sim::Input::SetPoint, sim::InputState::Open);
    f.sim.clearReceived();
    f.dialogs.expect(message);
    f.w->cmdRemoteControl->click();
    f.run(500);
    QCOMPARE(f.dialogs.messages.last().title, QStringLiteral("Remote Control"));
    QCOMPARE(f.commands(), QList<QByteArray>{"?C"}); // nothing switched
    QCOMPARE(f.w->activity(), Activity::Idle);
    QCOMPARE(f.w->cmdRemoteControl->text(), QStringLiteral("Remote Control"));
    QVERIFY(f.w->cmdMonitor->isEnabled());
    QVERIFY(!f.w->tmrRScan->isActive());
}

void TestFieldSafety::typedRemoteSetPoint_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("remoteSP");
    QTest::addColumn<QString>("shown");
    QTest::newRow("45.5") << "45.5" << 455 << "45.5";
    QTest::newRow("blanks around") << " 7 " << 70 << "7.0";
    QTest::newRow("two decimals round") << "12.34" << 123 << "12.3";
    QTest::newRow("exponent") << "8e1" << 800 << "80.0";
    QTest::newRow("100") << "100" << 1000 << "100.0";
    QTest::newRow("0") << "0" << 0 << "0.0";
    QTest::newRow("over 100 refused") << "100.1" << 333 << "33.3";
    QTest::newRow("negative refused") << "-1" << 333 << "33.3";
    QTest::newRow("trailing text refused") << "45x" << 333 << "33.3";
    QTest::newRow("empty refused") << "" << 333 << "33.3";
}

void TestFieldSafety::typedRemoteSetPoint()
{
    QFETCH(QString, typed);
    QFETCH(int, remoteSP);
    QFETCH(QString, shown);
    Fixture f;
    QVERIFY(f.start());
    f.remoteOn();
    f.w->remoteControl.setSetPoint(333);
    f.w->UpdateDial();
    const double knobLeft = f.w->shpKnob->left();
    f.w->txtRSP->setText(typed);
    QTest::keyClick(f.w->txtRSP, Qt::Key_Return);
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(remoteSP));
    QCOMPARE(f.w->txtRSP->text(), shown);
    QCOMPARE(cmd::remoteSetPoint(f.w->remoteControl.setPoint()), "%RS" + format0000(remoteSP).toLatin1() + "\r");
    QCOMPARE(f.w->shpKnob->left() != knobLeft, remoteSP != 333); // the dial follows
    f.sim.clearReceived();
    f.run(150);
    QCOMPARE(startingWith(f.commands(), "%RS").value(0), QByteArray("%RS") + format0000(remoteSP).toLatin1());
}

void TestFieldSafety::leavingTheBoxRestoresIt()
{
    Fixture f;
    QVERIFY(f.start());
    f.w->show();
    f.w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    f.remoteOn();
    f.w->txtRSP->setFocus();
    QVERIFY(f.w->txtRSP->hasFocus());
    QTest::keyClicks(f.w->txtRSP, QStringLiteral("55"));
    // Typed and not sent: it looks it.
    QVERIFY(f.w->txtRSP->font().italic());
    QVERIFY(!f.w->txtRSP->toolTip().isEmpty());
    f.w->cmdUp->setFocus(); // focus leaves without Enter
    QCOMPARE(f.w->txtRSP->text(), QStringLiteral("60.0"));
    QVERIFY(!f.w->txtRSP->font().italic());
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(600));
    // Esc puts it back as well.
    f.w->txtRSP->setFocus();
    QTest::keyClicks(f.w->txtRSP, QStringLiteral("7"));
    QTest::keyClick(f.w->txtRSP, Qt::Key_Escape);
    QCOMPARE(f.w->txtRSP->text(), QStringLiteral("60.0"));
    // Remote control off: the box, the dial and the arrows take nothing.
    f.dialogs.expect(QStringLiteral("Remote Control Mode OFF"));
    f.w->cmdRemoteControl->click();
    for (QWidget *w : {static_cast<QWidget *>(f.w->txtRSP), static_cast<QWidget *>(f.w->picDial),
                       static_cast<QWidget *>(f.w->cmdUp), static_cast<QWidget *>(f.w->cmdDown)}) {
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(!w->toolTip().isEmpty());
    }
    f.w->cmdUp_Click();
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(600));
    QCOMPARE(f.w->txtRSP->text(), QStringLiteral("60.0"));
}

void TestFieldSafety::heldArrowRepeatsFasterAfterASecond()
{
    Fixture f;
    QVERIFY(f.start());
    f.remoteOn();
    const int from = f.w->remoteControl.setPoint(); // where the first click starts
    // A click is one step.
    f.w->cmdUp->click();
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(from + 1));
    f.run(2000);
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(from + 1));

    // Held 2 s: the press, 7 repeats 100 ms apart from 400 ms to 1 s, then one every 25 ms.
    QTest::mousePress(f.w->cmdUp, Qt::LeftButton);
    f.run(2000);
    QTest::mouseRelease(f.w->cmdUp, Qt::LeftButton);
    const int held = 1 + (1 + (frmMain::FastAfterMs - frmMain::RepeatDelayMs) / frmMain::RepeatMs)
        + (2000 - frmMain::FastAfterMs) / frmMain::FastRepeatMs;
    QCOMPARE(held, 48);
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(from + 1 + held));
    f.run(1000);
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(from + 1 + held)); // released: no more steps

    QTest::mousePress(f.w->cmdDown, Qt::LeftButton);
    f.run(399);
    QTest::mouseRelease(f.w->cmdDown, Qt::LeftButton);
    QCOMPARE(f.w->remoteControl.setPoint(), int16_t(from + held)); // one step, released before the first repeat
}

void TestFieldSafety::discoveryReadsEachPortOnItsOwn()
{
    // Port 1 answers too late and in pieces: the first piece lands within its identity wait,
    // the rest after the port is closed. Port 2 is the good controller.
    Fixture f;
    SimController slow(f.clock, f.line, QStringLiteral("slow"));
    slow.model().setSerialNumber("S001");
    slow.setSplit(true);
    slow.setLateMs(wait::Identity - 10);
    QVERIFY(f.start({slow.device()}));
    QCOMPARE(f.w->lblUSB->text(), QStringLiteral("USB Port: 2"));
    QCOMPARE(f.session->unit().SerialNo, QString::fromLatin1(f.sim.model().serialNumber()));
    QCOMPARE(f.w->lblSerial->text(), QStringLiteral("Serial No. A107"));
    QCOMPARE(f.session->unit().ModelNo, QStringLiteral("EH40-1200"));
    QCOMPARE(f.session->unit().VersionNo, QStringLiteral("V213"));
}

void TestFieldSafety::scanModeRecordsTenSamplesASecond()
{
    Fixture f;
    QVERIFY(f.start());
    f.w->cmdRecord->click();
    f.w->cmdRun->click();
    f.run(3050);
    f.w->cmdRun->click();
    f.dialogs.saveAnswers.enqueue(std::nullopt);
    f.w->cmdRecord->click();
    // 30 ticks in 3 s: 15 "?C" whose replies are recorded and 15 "?A" that hold the last reading.
    QCOMPARE(f.rec().count(), 30);
    for (int i = 0; i < f.rec().count(); ++i) {
        QCOMPARE(f.rec().samples[size_t(i)].SP, 60.0f);
        QCOMPARE(f.rec().samples[size_t(i)].PV, 60.0f);
    }
    // The trend moved a step each tick too.
    QCOMPARE(f.w->Trend.TrendBuffer[100].SP, int16_t(60));
    QCOMPARE(f.w->Trend.TrendBuffer[100 - 29].SP, int16_t(60));
    QCOMPARE(f.w->Trend.TrendBuffer[100 - 31].SP, int16_t(0));
}

void TestFieldSafety::lostLinkShowsInMonitorMode()
{
    Fixture f;
    QVERIFY(f.start());
    f.w->show();
    f.w->cmdMonitor->click(); // Monitor disables the Connect frame
    f.run(300);
    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return f.w->lblConnect->text() == u"Connection Lost"; }, 100));
    QVERIFY(!f.w->lblConnect->isEnabled());
    // Nothing that talks to the controller can be clicked while it is away.
    for (QWidget *w : {static_cast<QWidget *>(f.w->cmdMonitor), static_cast<QWidget *>(f.w->cmdParameters),
                       static_cast<QWidget *>(f.w->cmdRun)}) {
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(!w->isEnabled() && (w->toolTip() == frmMain::LineDownTip || w->parentWidget()->toolTip() == frmMain::LineDownTip));
    }
    QVERIFY2(pixelsNear(f.w->lblConnect, QColor(200, 0, 0)) > 20, "the lost state is not red in a disabled frame");
    for (QLineEdit *box : {f.w->txtSP, f.w->txtPV, f.w->txtER, f.w->txtLV})
        QCOMPARE(box->palette().color(QPalette::Text), QColor(128, 128, 128));

    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return f.w->lblConnect->text() == u"Connected"; }, LinkSession::ReconnectMs + 100));
    QCOMPARE(pixelsNear(f.w->lblConnect, QColor(200, 0, 0)), 0);
    // Monitor mode reads SP, PV and the error again; the level is not polled in it.
    QVERIFY(f.runUntil([&] { return f.w->txtPV->palette().color(QPalette::Text) == QColor(Qt::black); }, 300));
    for (QLineEdit *box : {f.w->txtSP, f.w->txtPV, f.w->txtER})
        QCOMPARE(box->palette().color(QPalette::Text), QColor(Qt::black));
    QVERIFY(f.w->cmdMonitor->isEnabled()); // everything as it was before the loss
    QCOMPARE(f.w->cmdMonitor->text(), QStringLiteral("Exit Monitor"));
}

QTEST_MAIN(TestFieldSafety)
#include "test_field_safety.moc"
