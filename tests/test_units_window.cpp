// What the windows say when the adapter moves from one unit to another: the Parameters and the
// output-calibration windows holding the first unit's values say so at once and write nothing
// to the second; the notice names the unit handed back and the one still owed.
#include "support/main_fixture.h"
#include "support/when_shown.h"
#include "ui/frm_cal_out.h"
#include "ui/frm_parameters.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

using namespace trellmar;
using namespace trellmar::test;
namespace block = sim::block;

namespace {

struct TwoUnits : MainFixture {
    SimController other{clock, line};

    TwoUnits()
    {
        other.hangUp();
        sim.plugIn();
        for (SimController *u : {&sim, &other}) {
            u->setPhysicsRunning(false);
            u->model().setSetPoint(400);
            u->model().setPosition(400);
        }
        sim.model().setSerialNumber("B001");
        other.model().setSerialNumber("C002");
    }
    bool move(SimController &from, SimController &to)
    {
        from.hangUp();
        if (!runUntil([&] { return w->link.isDown(); }, 100))
            return false;
        to.plugIn();
        return runUntil([&] { return !w->link.isDown(); }, LinkSession::ReconnectMs + 500);
    }
};

} // namespace

class TestUnitsWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modifyIsRefusedOnAnotherUnit();
    void outputTrimSaysWhatWentOut();
    void noticeNamesTheUnits();
};

void TestUnitsWindow::modifyIsRefusedOnAnotherUnit()
{
    TwoUnits f;
    QVERIFY(f.start());
    const QByteArray otherBlock = f.other.model().parameterBlock();
    QString said;
    bool modifyOn = true;
    WhenShown<frmParameters> hook([&](frmParameters &w) {
        auto closer = qScopeGuard([&] { if (w.isVisible()) w.reject(); });
        QVERIFY(!w.lblOtherUnit->isVisible());
        w.txtPara[6]->setText(QStringLiteral("77"));
        QVERIFY(f.move(f.sim, f.other)); // while the window is open
        said = w.lblOtherUnit->text();
        modifyOn = w.cmdModify->isEnabled();
        QVERIFY(w.lblOtherUnit->isVisible());
        QVERIFY(!w.cmdUpdate->isEnabled());
        // Had Modify been clicked just before: the write is still refused, naming both units.
        w.cmdModify->setEnabled(true);
        w.cmdModify->click();
    });
    f.dialogs.questionAnswers.enqueue(true); // the change, B001's, asked about
    f.dialogs.expect(QStringLiteral("These values were made from the block of unit B001, but the controller connected "
                                    "now is unit C002. Nothing was sent to it."));
    f.w->cmdParameters->click();
    QCOMPARE(hook.opened, 1);
    QCOMPARE(said, QStringLiteral("Read from unit B001; unit C002 is connected now. Close and open Parameters again "
                                  "to read it."));
    QVERIFY(!modifyOn);
    QCOMPARE(f.dialogs.messages.size(), 2);
    QCOMPARE(f.dialogs.messages[1].title, QStringLiteral("Settings"));
    QCOMPARE(f.other.model().parameterBlock(), otherBlock);
    QCOMPARE(countOf(f.other.commands(), "*P"), 0);
}

// Unplugged while trimming: the step is refused with a message and the box keeps what went out;
// a stored point is what the output was last set to; closing sends "%Q+" once the unit is back.
void TestUnitsWindow::outputTrimSaysWhatWentOut()
{
    MainFixture f;
    QVERIFY(f.start());
    f.sim.setPhysicsRunning(false);
    f.w->cmdCalibrate->click();
    WhenShown<frmCalOut> hook([&](frmCalOut &win) {
        auto closer = qScopeGuard([&] { if (win.isVisible()) win.close(); });
        win.cmdUp->click(); // 3400, sent
        f.run(20);
        QCOMPARE(f.sim.model().outputTrim(), 3400);
        f.sim.hangUp();
        QVERIFY(f.runUntil([&] { return f.w->link.isDown(); }, 100));
        f.dialogs.expect(QStringLiteral("The controller is not connected: the step was not sent, and the output stays "
                                        "where it was last set."));
        win.cmdUp->click();
        QCOMPARE(win.txtValue->text(), QStringLiteral("3400"));
        f.dialogs.expect(QStringLiteral("The controller is not connected: nothing was stored."));
        win.cmdSetOut[0]->click();
        f.sim.plugIn();
        QVERIFY(f.runUntil([&] { return !f.w->link.isDown(); }, LinkSession::ReconnectMs + 500));
        f.dialogs.questionAnswers.enqueue(true);
        f.dialogs.expect(QString::fromUtf8("Calibration successful\n\nCoutZero: %1 \u2192 3400").arg(f.sim.model().outputPoint(0)));
        win.cmdSetOut[0]->click(); // what the output was last set to: 3400
        QCOMPARE(f.sim.model().outputPoint(0), 3400);
        f.sim.hangUp();
        QVERIFY(f.runUntil([&] { return f.w->link.isDown(); }, 100));
        win.cmdExit->click(); // closed while the unit is away
    });
    f.w->cmdCalibOut[0]->click();
    QCOMPARE(hook.opened, 1);
    QVERIFY(f.sim.model().outputCalibrating());
    f.sim.clearReceived();
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return !f.sim.model().outputCalibrating(); }, LinkSession::ReconnectMs + 500));
    QCOMPARE(f.sim.commands().mid(0, 2), (QList<QByteArray>{"?", "%Q+"}));
    QCOMPARE(f.dialogs.messages.size(), 4); // three messages and the question before the store that went
}

void TestUnitsWindow::noticeNamesTheUnits()
{
    TwoUnits f;
    QVERIFY(f.start());
    f.dialogs.expect(QStringLiteral("Remote Control Mode ON"));
    f.w->cmdRemoteControl->click();
    QVERIFY(f.move(f.sim, f.other));
    QCOMPARE(f.w->lblAccess->text(),
             frmMain::RemoteEndedText
                 + QStringLiteral(" Unit C002 answered instead and was sent nothing; unit B001 stays in remote "
                                  "control until it answers again."));
    QCOMPARE(f.w->lblSerial->text(), QStringLiteral("Serial No. C002"));
    QVERIFY(f.move(f.other, f.sim));
    QCOMPARE(f.w->lblAccess->text(),
             frmMain::RemoteEndedText + QStringLiteral(" Control was handed back to unit B001 when it returned."));
    QVERIFY(!f.sim.model().remote());
}

QTEST_MAIN(TestUnitsWindow)
#include "test_units_window.moc"
