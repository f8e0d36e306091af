// Two units behind one adapter, moved from one to the other and back, in virtual time: nothing
// read from one is written to the other, the hand-back goes to the unit that was lost, and the
// output trim is never dropped or ended on the wrong unit.
#include "support/session_fixture.h"

#include <QSignalSpy>

using namespace trellmar;
using namespace trellmar::test;
namespace block = sim::block;

namespace {

// Unit B001 on the adapter at first; C002 waits to be plugged in its place.
struct TwoUnits : SessionFixture {
    SimController other{clock, line};

    TwoUnits()
    {
        // Both answer on the one device; the one constructed last holds it until it is moved.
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
    // The adapter goes from one unit to the other; a poll sees it and the search finds the other.
    bool move(SimController &from, SimController &to)
    {
        from.hangUp(); // the open port fails at once, as an unplugged USB adapter's does
        if (!runUntil([&] { return session->link.isDown(); }, 100))
            return false;
        to.plugIn();
        return runUntil([&] { return !session->link.isDown(); }, LinkSession::ReconnectMs + 500);
    }
};

} // namespace

class TestControlUnits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeGoesOnlyToTheUnitItWasReadFrom();
    void serviceBelongsToTheUnitItWasEnteredOn();
    void handBackIsOwedToTheLostUnit();
    void trimOnlyOnALiveLine();
};

void TestControlUnits::writeGoesOnlyToTheUnitItWasReadFrom()
{
    TwoUnits f;
    QVERIFY(f.start());
    QSignalSpy changed(f.session.get(), &ControllerSession::unitChanged);
    const ParameterExchange::Read read = f.s().readParameters();
    QVERIFY(read.ok());
    QCOMPARE(read.unit.SerialNo, QStringLiteral("B001"));
    ParameterSet edited = read.set;
    edited.PulseDelay = 77;
    const QByteArray otherBlock = f.other.model().parameterBlock();

    QVERIFY(f.move(f.sim, f.other));
    QCOMPARE(f.s().unit().SerialNo, QStringLiteral("C002"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(1).value<Identity>().SerialNo, QStringLiteral("C002"));

    for (const auto kind : {ParameterExchange::Kind::Modify, ParameterExchange::Kind::Upload}) {
        f.other.clearReceived();
        const ParameterExchange::Written w = f.s().writeParameters(edited, kind, read.unit);
        QVERIFY(!w.sent);
        QCOMPARE(w.refused, QStringLiteral("These values were made from the block of unit B001, but the controller "
                                           "connected now is unit C002. Nothing was sent to it."));
        QVERIFY(f.other.commands().isEmpty());
    }
    QCOMPARE(f.other.model().parameterBlock(), otherBlock);

    // Back on B001, the same write goes through.
    QVERIFY(f.move(f.other, f.sim));
    QVERIFY(f.s().writeParameters(edited, ParameterExchange::Kind::Modify, read.unit).verified());
    QCOMPARE(f.sim.model().word(block::PulseDelay), 77);
}

void TestControlUnits::serviceBelongsToTheUnitItWasEnteredOn()
{
    TwoUnits f;
    QVERIFY(f.start());
    QVERIFY(f.s().enterCalibration());
    QCOMPARE(f.s().activityUnit().SerialNo, QStringLiteral("B001"));
    QVERIFY(f.move(f.sim, f.other));
    QCOMPARE(f.s().unit().SerialNo, QStringLiteral("C002"));
    f.other.clearReceived();
    const ServiceExchange::Outcome cal = f.s().calibrateInput(0);
    QVERIFY(!cal.sent);
    QCOMPARE(cal.refused, QStringLiteral("Calibrate mode was entered on unit B001, but the controller connected now "
                                         "is unit C002. Nothing was sent to it."));
    QVERIFY(!f.s().storeOutputPoint(false, 0, 3400).sent);
    QVERIFY(!f.s().trimStep(false, 3400).sent);
    QVERIFY(f.other.commands().isEmpty());
    f.s().leaveService();

    QVERIFY(f.s().enterSetup()); // entered on C002: its own
    QVERIFY(f.s().writeSerialNumber(QStringLiteral("C003")).sent);
    QCOMPARE(f.other.model().serialNumber(), QByteArray("C003"));
}

// B001 lost under remote control; C002 plugged in meanwhile gets nothing; B001 back later, after
// C002 has come and gone, gets its "%C1" first.
void TestControlUnits::handBackIsOwedToTheLostUnit()
{
    TwoUnits f;
    QVERIFY(f.start());
    QVERIFY(f.s().startRemoteControl().ack.ok);
    f.s().remote.startStream();
    f.run(300);
    QSignalSpy handedBack(f.session.get(), &ControllerSession::handedBack);
    QSignalSpy stillOwed(f.session.get(), &ControllerSession::handBackStillOwed);

    QVERIFY(f.move(f.sim, f.other));
    QVERIFY(f.sim.model().remote()); // B001 holds its last set point, owed a hand-back
    QCOMPARE(f.other.commands(), QList<QByteArray>{"?"});
    QVERIFY(!f.other.model().remote());
    QCOMPARE(handedBack.count(), 0);
    QCOMPARE(stillOwed.count(), 1);
    QCOMPARE(stillOwed.first().at(0).toStringList(), QStringList{QStringLiteral("B001")});
    QCOMPARE(stillOwed.first().at(1).value<Identity>().SerialNo, QStringLiteral("C002"));
    QVERIFY(f.s().remote.owes(QStringLiteral("B001")));

    // C002 goes away again, then B001 comes back.
    f.other.hangUp();
    f.run(LinkSession::ReconnectMs * 2);
    f.sim.clearReceived();
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return handedBack.count() == 1; }, LinkSession::ReconnectMs + 500));
    QCOMPARE(handedBack.first().at(1).value<Identity>().SerialNo, QStringLiteral("B001"));
    QVERIFY(handedBack.first().first().value<AckResult>().ok);
    QCOMPARE(f.sim.commands().mid(0, 2), (QList<QByteArray>{"?", "%C1"}));
    QVERIFY(!f.sim.model().remote());
    QVERIFY(!f.s().remote.handBackOwed());
}

// A trim step goes out on a live line or is refused; a point stores what the output was last
// set to; the trim session a lost unit could not be told to end is ended when it returns.
void TestControlUnits::trimOnlyOnALiveLine()
{
    TwoUnits f;
    QVERIFY(f.start());
    QVERIFY(f.s().enterCalibration());
    f.s().startOutputTrim();
    QVERIFY(f.s().trimStep(false, 3400).sent);
    QVERIFY(f.sim.model().outputCalibrating());

    f.sim.hangUp();
    QVERIFY(f.runUntil([&] { return f.s().link.isDown(); }, 100));
    const ServiceExchange::Outcome step = f.s().trimStep(false, 3500);
    QVERIFY(!step.sent);
    QCOMPARE(step.refused, QStringLiteral("The controller is not connected: the step was not sent, and the output "
                                          "stays where it was last set."));
    QVERIFY(!f.s().storeOutputPoint(false, 0, 3400).sent);
    f.s().endOutputTrim(); // the window closes while the unit is away
    f.sim.clearReceived();
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return !f.sim.model().outputCalibrating(); }, LinkSession::ReconnectMs + 500));
    QVERIFY(f.sim.commands().contains("%Q+"));
    QCOMPARE(f.sim.model().outputTrim(), 3400);
}

QTEST_GUILESS_MAIN(TestControlUnits)
#include "test_control_units.moc"
