// The dial and remote control against the simulated controller.
#include "core/numbers.h"
#include "core/settings_keys.h"
#include "link/commands.h"
#include "support/main_fixture.h"
#include "view/dial.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QSettings>
#include <cmath>

using namespace trellmar;
using namespace trellmar::test;

namespace {

// A mouse move over the dial at a position in dial units, as the technician's drag makes it.
void dragTo(frmMain &w, double x, double y, Qt::MouseButtons buttons = Qt::LeftButton)
{
    const QPointF px = w.picDial->toPixels(x, y);
    QMouseEvent ev(QEvent::MouseMove, px, w.picDial->mapToGlobal(px), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w.picDial, &ev);
}

QList<QWidget *> lockedByRemote(frmMain &w)
{
    return {w.cmdCalibrate, w.cmdParameters, w.cmdMonitor, w.cmdSetup, w.FrameConnect};
}

// Commands received after the first one equal to `after` (all of them when it never came).
QList<QByteArray> commandsAfter(const MainFixture &f, const QByteArray &after)
{
    return commandsFrom(f.commands(), after).mid(1);
}

QList<QByteArray> startingWithPrefix(const QList<QByteArray> &cmds, const QByteArray &prefix)
{
    QList<QByteArray> out;
    for (const QByteArray &c : cmds)
        if (c.startsWith(prefix))
            out << c;
    return out;
}

// When the controller heard each command starting with `prefix`, in its own line time.
QList<qint64> timesOf(const SimController &s, const QByteArray &prefix)
{
    QList<qint64> out;
    for (const auto &r : s.received())
        if (r.command.startsWith(prefix))
            out << r.msSinceStart;
    return out;
}

} // namespace

class TestRemoteControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void faceAtLoad();
    void dragMovesKnob();
    void arrowButtons_data();
    void arrowButtons();
    void switchOnStreamsPresentSetPoint();
    void switchOnSilent();
    void switchOnFail();
    void switchOffStopsStream();
    void clickDuringExchangeIgnored();
    void readValuesUnderRemoteControl_data();
    void readValuesUnderRemoteControl();
    void recordingUnderRemoteControlReadsValues();
    void readValuesIsKept();
};

void TestRemoteControl::faceAtLoad()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;

    QCOMPARE(w.picDial->width(), w.picDial->height());
    QCOMPARE(w.picDial->ScaleWidth(), 1000.0);
    QCOMPARE(w.picDial->ScaleHeight(), 1000.0);
    // The disc: square and centred, given in dial units.
    QCOMPARE(w.shpDial->width(), w.shpDial->height());
    QVERIFY(std::abs(w.shpDial->left() + w.shpDial->width() / 2 - 500) < 1);
    QVERIFY(std::abs(w.shpDial->top() + w.shpDial->height() / 2 - 500) < 1);
    QVERIFY(std::abs(w.shpDial->width() - 2175 * 1000.0 / 3135) < 2);
    // Knob at 0 %: centre at the lower left.
    QVERIFY(std::abs(w.shpKnob->left() + w.shpKnob->width() / 2 - 287.9) < 0.1);
    QVERIFY(std::abs(w.shpKnob->top() + w.shpKnob->height() / 2 - 712.2) < 0.1);
    QCOMPARE(w.txtRSP->text(), QStringLiteral("0.0"));
    QCOMPARE(cmd::remoteSetPoint(w.remoteControl.setPoint()), QByteArray("%RS0000\r"));

    // What the technician sees: ticks outside the disc, the disc over the inner lines, the
    // knob over the disc, and the two labels.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage img = w.picDial->grab().toImage();
    const auto at = [&](double x, double y) {
        const QPointF p = w.picDial->toPixels(x, y);
        return img.pixelColor(int(p.x()), int(p.y()));
    };
    const double t = dial::radians(405 - 27 * 5); // the 50 % line, straight up
    QCOMPARE(at(500 + 380 * std::cos(t), 500 + 380 * std::sin(t)), QColor(0, 0, 0));
    QCOMPARE(at(500, 300), QColor(192, 192, 192)); // the line is hidden under the disc
    QCOMPARE(at(287.9, 712.2), QColor(224, 224, 224)); // the knob
    QCOMPARE(at(700, 300), QColor(192, 192, 192));     // bare disc
    QCOMPARE(at(40, 40), QColor(224, 224, 224));       // the box's corner
    for (const dial::Point p : {dial::zeroLabelAt(), dial::hundredLabelAt()}) {
        const QPointF a = w.picDial->toPixels(p.x, p.y);
        int dark = 0;
        for (int y = int(a.y()); y < int(a.y()) + 14 && y < img.height(); ++y)
            for (int x = int(a.x()); x < int(a.x()) + 30 && x < img.width(); ++x)
                dark += img.pixelColor(x, y).lightness() < 100;
        QVERIFY2(dark > 5, "a label is drawn there");
    }
}

void TestRemoteControl::dragMovesKnob()
{
    MainFixture f;
    f.sim.setPhysicsRunning(false);
    f.sim.model().setSetPoint(0);
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    w.cmdRemoteControl->click(); // the dial drives only under remote control

    // Left to right across the upper half: the first step from DialDragX 0 and the next
    // four, 20 units apart, are all long.
    for (double x = 300; x <= 380; x += 20)
        dragTo(w, x, 300);
    QCOMPARE(int(w.remoteControl.setPoint()), 50);
    QCOMPARE(w.txtRSP->text(), QStringLiteral("5.0"));
    QCOMPARE(cmd::remoteSetPoint(w.remoteControl.setPoint()), QByteArray("%RS0050\r"));
    const dial::Point knob = dial::knobTopLeft(50, w.shpKnob->width(), w.shpKnob->height());
    QVERIFY(std::abs(w.shpKnob->left() - knob.x) < 1e-9);
    QVERIFY(std::abs(w.shpKnob->top() - knob.y) < 1e-9);

    // Right button, and a corner outside the disc: nothing moves, not even DialDragX.
    dragTo(w, 600, 300, Qt::RightButton);
    dragTo(w, 990, 20);
    QCOMPARE(int(w.remoteControl.setPoint()), 50);
    QCOMPARE(int(w.DialDragX), 380);

    // Back leftwards in the lower half turns it up, rightwards down in small steps.
    dragTo(w, 360, 700);
    QCOMPARE(int(w.remoteControl.setPoint()), 60);
    dragTo(w, 362, 700);
    QCOMPARE(int(w.remoteControl.setPoint()), 59);
    QCOMPARE(w.txtRSP->text(), QStringLiteral("5.9"));
}

void TestRemoteControl::arrowButtons_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("ups");
    QTest::addColumn<int>("downs");
    QTest::addColumn<int>("sp");
    QTest::addColumn<QString>("rsp");
    QTest::addColumn<QString>("wire");

    QTest::newRow("ten ups from 0") << 0 << 10 << 0 << 10 << "1.0" << "0010";
    QTest::newRow("up from 999") << 999 << 1 << 0 << 1000 << "100.0" << "1000";
    QTest::newRow("up at 1000 stays") << 1000 << 1 << 0 << 1000 << "100.0" << "1000";
    QTest::newRow("down at 0 stays") << 0 << 0 << 1 << 0 << "0.0" << "0000";
    QTest::newRow("down from 6") << 6 << 0 << 1 << 5 << "0.5" << "0005";
}

void TestRemoteControl::arrowButtons()
{
    QFETCH(int, from);
    QFETCH(int, ups);
    QFETCH(int, downs);
    QFETCH(int, sp);
    QFETCH(QString, rsp);
    QFETCH(QString, wire);

    MainFixture f;
    f.sim.setPhysicsRunning(false);
    f.sim.model().setSetPoint(from);
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    w.cmdRemoteControl->click(); // from the present set point
    QCOMPARE(int(w.remoteControl.setPoint()), from);
    f.sim.clearReceived();
    for (int i = 0; i < ups; ++i)
        w.cmdUp->click();
    for (int i = 0; i < downs; ++i)
        w.cmdDown->click();
    QCOMPARE(int(w.remoteControl.setPoint()), sp);
    QCOMPARE(w.txtRSP->text(), rsp);
    QCOMPARE(cmd::remoteSetPoint(w.remoteControl.setPoint()), "%RS" + wire.toLatin1() + "\r");
    const dial::Point knob = dial::knobTopLeft(int16_t(sp), w.shpKnob->width(), w.shpKnob->height());
    QVERIFY(std::abs(w.shpKnob->left() - knob.x) < 1e-9);
    // The arrows never talk to the controller themselves: the stream carries their set point.
    QVERIFY(f.commands().isEmpty());
}

void TestRemoteControl::switchOnStreamsPresentSetPoint()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.model().setPosition(500);
    f.sim.model().setSetPoint(400);
    w.remoteControl.setSetPoint(750); // a dial value left from before must not reach the controller
    w.UpdateDial();

    bool streamingDuringMessage = true;
    f.dialogs.onMessage = [&](const Shown &) { streamingDuringMessage = w.tmrRScan->isActive(); };
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    const double before = f.clock.nowMs();
    w.cmdRemoteControl->click();

    // The present set point asked for, then two acknowledged exchanges, each waiting its full 200 ms.
    QCOMPARE(f.clock.nowMs() - before, wait::Request + 2.0 * wait::Acknowledge);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("Remote Control Mode ON"));
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("Remote Control"));
    QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Information);
    QVERIFY2(!streamingDuringMessage, "the stream starts after the message is closed");
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Exit Control"));
    for (QWidget *c : lockedByRemote(w))
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(w.cmdReport->isEnabled());
    QVERIFY(w.cmdUp->isEnabled() && w.cmdDown->isEnabled() && w.picDial->isEnabled());
    QCOMPARE(f.commands(), (QList<QByteArray>{"?", "?C", "%C0", "%R1"}));
    const auto &rx = f.sim.received();
    QCOMPARE(rx[2].msSinceStart - rx[1].msSinceStart, qint64(wait::Request));
    QCOMPARE(rx[3].msSinceStart - rx[2].msSinceStart, qint64(wait::Acknowledge));
    QVERIFY(f.sim.model().remote());
    QCOMPARE(w.txtRSP->text(), QStringLiteral("40.0"));

    // The stream starts with the controller's present set point: one message every 100 ms
    // from the end of the "%R1" wait.
    f.run(350);
    QCOMPARE(countOf(commandsAfter(f, "%R1"), "%RS"), 3);
    QCOMPARE(commandsAfter(f, "%R1").first(), QByteArray("%RS0400"));
    const QList<qint64> sent = timesOf(f.sim, "%RS");
    QCOMPARE(sent.first() - rx[3].msSinceStart, qint64(wait::Acknowledge + 100));
    for (int i = 1; i < sent.size(); ++i)
        QCOMPARE(sent[i] - sent[i - 1], qint64(100));

    // Turn the dial up by 20 % and add 0.3 % with the arrows while the mode is on.
    for (double x = 300; x <= 680; x += 20)
        dragTo(w, x, 300);
    for (int i = 0; i < 3; ++i)
        w.cmdUp->click();
    QCOMPARE(int(w.remoteControl.setPoint()), 603);
    f.run(300);
    QCOMPARE(startingWithPrefix(f.commands(), "%RS").last(), QByteArray("%RS0603"));
    QCOMPARE(f.sim.model().remoteSetPoint(), 603);
    // Each set-point message lights the transmit lamp until the lamp timer's next tick.
    w.tmrTx_Timer();
    QCOMPARE(w.shpTx->fill(), QColor(192, 192, 192));
    w.tmrRScan_Timer();
    QCOMPARE(w.shpTx->fill(), QColor(255, 255, 0));
    QVERIFY(w.tmrTx->isActive());

    // The piston, at 50 % when the mode came on, travels up to the dial's value.
    QVERIFY(f.runUntil([&] { return std::abs(f.sim.model().position() - 603) <= 10; }, 10000));

    // Set-point messages follow the switch-on, still 100 ms apart, and with Read values off
    // only every fifth carries a poll, 50 ms after it, for the silence watch.
    const QList<QByteArray> after = commandsAfter(f, "%R1");
    const int setPoints = countOf(after, "%RS");
    QCOMPARE(countOf(after, "?C"), int(after.size()) - setPoints);
    QVERIFY(std::abs(countOf(after, "?C") - setPoints / RemoteControl::LivenessEvery) <= 1);
    const auto &all = f.sim.received();
    for (int i = 1; i < all.size(); ++i)
        if (all[i].command == "?C" && all[i - 1].command.startsWith("%RS"))
            QCOMPARE(all[i].msSinceStart - all[i - 1].msSinceStart, qint64(RemoteControl::PollDelayMs));
    const QList<qint64> stream = timesOf(f.sim, "%RS");
    // The one sent by hand above stands between two ticks; the timer's own keep their pace.
    int ticks = 0;
    for (int i = 1; i < stream.size(); ++i)
        ticks += stream[i] - stream[i - 1] == 100;
    QCOMPARE(ticks, int(stream.size()) - 3);
}

void TestRemoteControl::switchOnSilent()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    // The controller reports its set point, then falls silent.
    QObject::connect(&f.sim, &SimController::commandReceived, &f.sim, [&](const QByteArray &c) {
        if (c == "?C")
            f.sim.setSilent(true);
    });

    const QString unconfirmedOn = QStringLiteral("The controller did not confirm remote control. It may or may "
                                                 "not have taken it; Exit Control hands control back.");
    f.dialogs.expect(unconfirmedOn);
    const double before = f.clock.nowMs();
    w.cmdRemoteControl->click();
    // Both mode exchanges wait their full time for an answer that never comes; then it says so.
    QCOMPARE(f.clock.nowMs() - before, wait::Request + 2.0 * wait::Acknowledge);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("Remote Control"));
    QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Exit Control"));
    for (QWidget *c : lockedByRemote(w))
        QVERIFY(!c->isEnabled());
    QVERIFY(!w.tmrRScan->isActive());
    f.run(400);
    QCOMPARE(f.commands(), (QList<QByteArray>{"?", "?C", "%C0", "%R1"}));

    const QString unconfirmedOff = QStringLiteral(
        "The controller did not confirm that it took control back. It may still follow the remote set point; "
        "switch Remote Control on and off again to hand it back.");
    f.dialogs.expect(unconfirmedOff);
    const double off = f.clock.nowMs();
    w.cmdRemoteControl->click();
    QCOMPARE(f.clock.nowMs() - off, double(wait::Acknowledge));
    QCOMPARE(f.dialogs.messages.size(), 2);
    QCOMPARE(f.dialogs.messages[1].title, QStringLiteral("Remote Control"));
    QCOMPARE(f.commands(), (QList<QByteArray>{"?", "?C", "%C0", "%R1", "%C1"}));
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Remote Control"));
    for (QWidget *c : lockedByRemote(w))
        QVERIFY(c->isEnabled());
}

void TestRemoteControl::switchOnFail()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.setFail(true);

    f.dialogs.expect(QStringLiteral("Remote Control failed"));
    w.cmdRemoteControl->click();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("Remote Control failed"));
    QCOMPARE(f.dialogs.messages[0].title, QStringLiteral("Remote Control"));
    QCOMPARE(f.dialogs.messages[0].icon, MsgIcon::Exclamation);
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Exit Control"));
    QVERIFY(!w.tmrRScan->isActive());
    f.run(400);
    QCOMPARE(countOf(f.commands(), "%RS"), 0);
    QVERIFY(!f.sim.model().remote());

    f.dialogs.expect(QStringLiteral("Main Control failed"));
    w.cmdRemoteControl->click();
    QCOMPARE(f.dialogs.messages.size(), 2);
    QCOMPARE(f.dialogs.messages[1].text, QStringLiteral("Main Control failed"));
    QCOMPARE(f.dialogs.messages[1].icon, MsgIcon::Exclamation);
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Remote Control"));
    for (QWidget *c : lockedByRemote(w))
        QVERIFY(c->isEnabled());
}

void TestRemoteControl::switchOffStopsStream()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.model().setSetPoint(1);
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    w.cmdRemoteControl->click();
    QCOMPARE(f.dialogs.messages.size(), 1);
    f.run(300);
    QCOMPARE(f.commands().last(), QByteArray("%RS0001"));

    bool streamingDuringExchange = true;
    QObject::connect(&f.sim, &SimController::commandReceived, &f.sim, [&](const QByteArray &c) {
        if (c == "%C1")
            streamingDuringExchange = w.tmrRScan->isActive();
    });
    f.dialogs.expect(QStringLiteral("Remote Control Mode OFF"));
    const double before = f.clock.nowMs();
    w.cmdRemoteControl->click();
    QCOMPARE(f.clock.nowMs() - before, double(wait::Acknowledge));
    QVERIFY(!streamingDuringExchange);
    QCOMPARE(f.dialogs.messages.size(), 2);
    QCOMPARE(f.dialogs.messages[1].text, QStringLiteral("Remote Control Mode OFF"));
    QCOMPARE(f.dialogs.messages[1].title, QStringLiteral("Remote Control"));
    QCOMPARE(f.dialogs.messages[1].icon, MsgIcon::Information);
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Remote Control"));
    for (QWidget *c : lockedByRemote(w))
        QVERIFY(c->isEnabled());
    QVERIFY(!f.sim.model().remote());
    // Nothing went out during the "%C1" wait.
    QCOMPARE(f.commands().last(), QByteArray("%C1"));

    // The dial and the arrows take nothing any more, and nothing reaches the controller.
    QVERIFY(!w.cmdUp->isEnabled());
    w.cmdUp_Click();
    f.run(400);
    QVERIFY(commandsAfter(f, "%C1").isEmpty());
    QCOMPARE(cmd::remoteSetPoint(w.remoteControl.setPoint()), QByteArray("%RS0001\r"));
}

void TestRemoteControl::clickDuringExchangeIgnored()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;

    // A second click lands while the present set point is being asked for.
    const double before = f.clock.nowMs();
    double clickedAt = -1;
    f.clock.callAfter(60, &w, [&] {
        clickedAt = f.clock.nowMs();
        w.cmdRemoteControl->click();
    });
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    w.cmdRemoteControl->click();
    QCOMPARE(clickedAt - before, 60.0);
    // The ignored click added no wait of its own.
    QCOMPARE(f.clock.nowMs() - before, wait::Request + 2.0 * wait::Acknowledge);
    QCOMPARE(f.commands(), (QList<QByteArray>{"?", "?C", "%C0", "%R1"}));
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].text, QStringLiteral("Remote Control Mode ON"));
    QCOMPARE(w.cmdRemoteControl->text(), QStringLiteral("Exit Control"));
    QVERIFY(w.tmrRScan->isActive());
}

void TestRemoteControl::readValuesUnderRemoteControl_data()
{
    QTest::addColumn<bool>("readValues");
    QTest::newRow("off: only the set point") << false;
    QTest::newRow("on: a poll between set points") << true;
}

void TestRemoteControl::readValuesUnderRemoteControl()
{
    QFETCH(bool, readValues);
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    QVERIFY(!w.chkReadValues->isChecked()); // off at the first start
    f.sim.model().setSetPoint(300);
    f.sim.model().setPosition(300);
    w.chkReadValues->setChecked(readValues);
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    w.cmdRemoteControl->click();
    QVERIFY(w.cmdStepTest->isEnabled());
    f.sim.clearReceived();
    w.remoteControl.setSetPoint(700); // the piston will move
    w.UpdateDial();
    f.run(2000 + frmMain::ReadValuesDelayMs + 10);

    const QList<QByteArray> sent = f.commands();
    QCOMPARE(countOf(sent, "%RS"), 20);
    // Off, a poll still follows every fifth message: a hung controller must be seen.
    QCOMPARE(countOf(sent, "?C"), readValues ? 20 : 20 / RemoteControl::LivenessEvery);
    QCOMPARE(int(sent.size()), readValues ? 40 : 24);
    // Each poll 50 ms after its set-point message.
    const auto &rx = f.sim.received();
    for (int i = 1; i < rx.size(); ++i) {
        if (rx[i].command != "?C")
            continue;
        QVERIFY(rx[i - 1].command.startsWith("%RS"));
        QCOMPARE(rx[i].msSinceStart - rx[i - 1].msSinceStart, qint64(frmMain::ReadValuesDelayMs));
    }
    if (readValues) {
        // The boxes, the trend and the recording follow the piston as in Monitor mode.
        QCOMPARE(w.txtSP->text(), QStringLiteral("70.0"));
        QVERIFY(w.Live.PVValue > 30.5f);
        QVERIFY(w.txtPV->text().toDouble() > 35.0); // the box shows the piston on its way
        QCOMPARE(w.Trend.TrendBuffer[100].SP, int16_t(70));
    } else {
        // The polls' readings go nowhere: the boxes keep the bumpless reading, greyed.
        QCOMPARE(w.Trend.TrendBuffer[100].SP, int16_t(30)); // the bumpless reading only
        QCOMPARE(w.txtSP->text(), QStringLiteral("30.0"));
        QCOMPARE(w.txtSP->palette().color(QPalette::Text), QColor(128, 128, 128));
    }

    // Switching off mid-test ends the polls too.
    f.dialogs.expect(QStringLiteral("Remote Control Mode OFF"));
    w.cmdRemoteControl->click();
    QVERIFY(!w.cmdStepTest->isEnabled());
    f.sim.clearReceived();
    f.run(500);
    QVERIFY(f.commands().isEmpty());
}

void TestRemoteControl::recordingUnderRemoteControlReadsValues()
{
    MainFixture f;
    QVERIFY(f.start());
    frmMain &w = *f.w;
    f.sim.model().setSetPoint(300);
    f.sim.model().setPosition(300);
    QVERIFY(!w.chkReadValues->isChecked());
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    w.cmdRemoteControl->click();
    // REC turns Read values on, and holds it on, for the recording.
    w.cmdRecord->click();
    QVERIFY(w.chkReadValues->isChecked());
    QVERIFY(!w.chkReadValues->isEnabled());
    w.remoteControl.setSetPoint(700);
    w.UpdateDial();
    f.run(2000);
    QVERIFY2(f.rec().count() >= 19, qPrintable(QString::number(f.rec().count())));
    QCOMPARE(f.rec().samples[size_t(f.rec().count() - 1)].SP, 70.0f);
    QCOMPARE(f.rec().info.settings.value(0), (std::pair<QString, QString>{"mode", "remote control"}));
    // Stopped, it is as the technician left it, and so it stays the next time.
    f.dialogs.saveAnswers.enqueue(std::nullopt);
    w.cmdRecord->click();
    QVERIFY(!w.chkReadValues->isChecked());
    QVERIFY(w.chkReadValues->isEnabled());
    QVERIFY(!QSettings().value(QLatin1String(settings::ReadValues)).toBool());

    // A recording started before remote control gets its readings once it is on.
    f.dialogs.expect(QStringLiteral("Remote Control Mode OFF"));
    w.cmdRemoteControl->click();
    w.cmdRecord->click();
    QVERIFY(!w.chkReadValues->isChecked()); // no remote control: nothing to force
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    w.cmdRemoteControl->click();
    QVERIFY(w.chkReadValues->isChecked());
    const int32_t before = f.rec().count();
    f.run(1000);
    QVERIFY(f.rec().count() >= before + 9);
}

void TestRemoteControl::readValuesIsKept()
{
    {
        MainFixture f;
        QVERIFY(f.start());
        f.w->chkReadValues->setChecked(true);
    }
    VirtualClock clock;
    MemoryTransport line;
    ScriptedDialogs d;
    ControllerSession againSession(clock, line, PortTable::fromDevices({}));
    frmMain again(againSession, d);
    QVERIFY(again.chkReadValues->isChecked()); // kept from the run before
    again.chkReadValues->setChecked(false);
    ControllerSession thirdSession(clock, line, PortTable::fromDevices({}));
    frmMain third(thirdSession, d);
    QVERIFY(!third.chkReadValues->isChecked());
}

QTEST_MAIN(TestRemoteControl)
#include "test_remote_control.moc"
