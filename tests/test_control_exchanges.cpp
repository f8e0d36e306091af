// The exchanges of the controller session, with no widget: the parameter block read and
// written with its read-back, what the session keeps as found, calibration, the output trim and
// the serial number, each told by a signal a log can follow.
#include "params/parameter_block.h"
#include "support/parameter_sets.h"
#include "params/calibration_values.h"
#include "support/session_fixture.h"

#include <QSignalSpy>

using namespace trellmar;
using namespace trellmar::test;
namespace block = sim::block;
using Kind = ParameterExchange::Kind;

// Declared so QSignalSpy can hold these types in a QVariant and value<>() can take them out again.
Q_DECLARE_METATYPE(ParameterExchange::Read)
Q_DECLARE_METATYPE(ParameterExchange::Written)
Q_DECLARE_METATYPE(ServiceExchange::Outcome)

namespace {

struct Fixture : SessionFixture {
    // The simulated physics is stopped for every test that uses this fixture.
    Fixture() { sim.setPhysicsRunning(false); }
};

} // namespace

class TestControlExchanges : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readTellsWhatAndWhom();
    void writeReadsBackEveryValue_data();
    void writeReadsBackEveryValue();
    void readBackNamesWhatDidNotArrive();
    void asFoundIsTheFirstReadOfEachUnit();
    void inputCalibration_data();
    void inputCalibration();
    void outputTrimAndPoints();
    void serialNumber();
};

void TestControlExchanges::readTellsWhatAndWhom()
{
    Fixture f;
    QVERIFY(f.start());
    f.sim.model().setWord(block::PulseDelay, 55);
    QSignalSpy read(&f.s().parameters, &ParameterExchange::parametersRead);
    // Received commands are cleared so that commands() shows only this read's exchanges.
    f.sim.clearReceived();
    const double before = f.clock.nowMs();
    const ParameterExchange::Read r = f.s().readParameters();
    QCOMPARE(f.clock.nowMs() - before, double(wait::Request)); // the whole wait, though it answered early
    QVERIFY(r.ok());
    QCOMPARE(r.set.PulseDelay, int16_t(55));
    QCOMPARE(r.unit.SerialNo, QStringLiteral("A107"));
    // A read is the single request "?P".
    QCOMPARE(f.commands(), QList<QByteArray>{"?P"});
    QCOMPARE(read.count(), 1);
    // The signal carries the same set the call returned, and lastRead() keeps it.
    QCOMPARE(read.first().first().value<ParameterExchange::Read>().set, r.set);
    QVERIFY(f.s().lastRead() && f.s().lastRead()->set == r.set);

    // Nothing comes: no reply, nothing told, what was read stays.
    f.sim.setSilent(true);
    // No reply: no signal is emitted, and lastRead() still holds the earlier read.
    QCOMPARE(f.s().readParameters().request.outcome, ParameterRequest::Outcome::NoReply);
    QCOMPARE(read.count(), 1);
    QCOMPARE(f.s().lastRead()->set.PulseDelay, int16_t(55));
}

void TestControlExchanges::writeReadsBackEveryValue_data()
{
    QTest::addColumn<Kind>("kind");
    // Both kinds must write and read back in the same way, differing only in the command's prefix.
    QTest::newRow("Modify") << Kind::Modify;
    QTest::newRow("Upload") << Kind::Upload;
}

void TestControlExchanges::writeReadsBackEveryValue()
{
    QFETCH(Kind, kind);
    Fixture f;
    QVERIFY(f.start());
    const ParameterExchange::Read r = f.s().readParameters();
    QVERIFY(r.ok());
    ParameterSet wanted = r.set;
    wanted.PulseDelay = 66;
    wanted.CoarseControlUp = 45;
    wanted.pswd = {1, 2, 3, 4};
    QSignalSpy written(&f.s().parameters, &ParameterExchange::parametersWritten);
    f.sim.clearReceived();
    const double before = f.clock.nowMs();
    const ParameterExchange::Written w = f.s().writeParameters(wanted, kind, f.s().unit());
    QVERIFY(w.sent && w.ack.ok);
    QVERIFY(w.verified());
    QVERIFY(w.differing.isEmpty());
    QCOMPARE(w.readBack->set.PulseDelay, int16_t(66));
    // The write's 500 ms, then the read-back's 200 ms.
    QCOMPARE(f.clock.nowMs() - before, double(wait::ParameterWrite + wait::Request));
    const QList<QByteArray> heard = f.commands();
    QCOMPARE(heard.size(), 2);
    // Modify sends a command starting with "*P1", Upload one starting with "*P2", then the
    // read-back "?P".
    QVERIFY(heard[0].startsWith(kind == Kind::Modify ? "*P1" : "*P2"));
    QCOMPARE(heard[1], QByteArray("?P"));
    QCOMPARE(f.sim.model().word(block::PulseDelay), 66);
    QCOMPARE(written.count(), 1);
    QVERIFY(written.first().first().value<ParameterExchange::Written>().verified());

    // A refusal is not read back; a set whose command cannot be encoded is not sent.
    f.sim.setFail(true);
    f.sim.clearReceived();
    const ParameterExchange::Written refused = f.s().writeParameters(wanted, kind, f.s().unit());
    QVERIFY(refused.sent && refused.ack.fail && !refused.readBack);
    QCOMPARE(f.commands().size(), 1);
    ParameterSet negative = wanted;
    // A negative pulse delay cannot be encoded, so nothing is sent and the simulator hears
    // nothing.
    negative.PulseDelay = -5;
    f.sim.clearReceived();
    QVERIFY(!f.s().writeParameters(negative, kind, f.s().unit()).sent);
    QVERIFY(f.commands().isEmpty());
}

void TestControlExchanges::readBackNamesWhatDidNotArrive()
{
    Fixture f;
    QVERIFY(f.start());
    ParameterSet wanted = f.s().readParameters().set;
    wanted.PulseDelay = 66;
    wanted.FineControlDn = 7;
    // The controller takes the block, then holds another pulse delay than was written.
    QObject::connect(&f.sim, &SimController::commandReceived, &f.sim, [&](const QByteArray &c) {
        // After the write command arrives, the model's pulse delay is set to 12, so the read-back
        // disagrees with 66 while the changed FineControlDn arrives as written; only PulseDelay is
        // named.
        if (c.startsWith("*P"))
            f.sim.model().setWord(block::PulseDelay, 12);
    });
    const ParameterExchange::Written w = f.s().writeParameters(wanted, Kind::Modify, f.s().unit());
    QVERIFY(w.ack.ok);
    QVERIFY(!w.verified());
    QCOMPARE(w.differing, QStringList{QStringLiteral("PulseDelay")});
}

void TestControlExchanges::asFoundIsTheFirstReadOfEachUnit()
{
    Fixture f;
    QVERIFY(f.start());
    // Before any read there is no as-found set for the unit.
    QVERIFY(!f.s().asFound(QStringLiteral("A107")));
    const ParameterSet found = f.s().readParameters().set;
    ParameterSet changed = found;
    changed.PulseDelay = found.PulseDelay + 10;
    // After a verified write, lastRead() holds the changed set while asFound() keeps the first
    // read.
    QVERIFY(f.s().writeParameters(changed, Kind::Modify, f.s().unit()).verified());
    QCOMPARE(f.s().lastRead()->set, changed);
    QCOMPARE(f.s().asFound(QStringLiteral("A107")), std::optional<ParameterSet>(found));

    // Another unit behind the same adapter: its own as found, the first unit's kept.
    f.sim.hangUp();
    // Polling is what notices the hang-up; it is stopped before the unit is changed, and the
    // reconnect must happen within the reconnect delay plus 500 ms.
    f.s().startMonitor(); // a loss is seen by polling
    QVERIFY(f.runUntil([&] { return f.s().link.isDown(); }, 3000));
    f.s().stopPolling();
    f.sim.model().setSerialNumber("B002");
    f.sim.model().setWord(block::PulseDelay, 99);
    f.sim.plugIn();
    QVERIFY(f.runUntil([&] { return !f.s().link.isDown(); }, LinkSession::ReconnectMs + 500));
    QCOMPARE(f.s().unit().SerialNo, QStringLiteral("B002"));
    QVERIFY(f.s().readParameters().ok());
    QCOMPARE(f.s().asFound(QStringLiteral("B002"))->PulseDelay, int16_t(99));
    // The second unit gets its own as-found set, and the first unit's is kept.
    QCOMPARE(f.s().asFound(QStringLiteral("A107")), std::optional<ParameterSet>(found));
}

void TestControlExchanges::inputCalibration_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("refuse");
    // Each row pairs an input index with its command: 0 with "#A", 3 with "#D", 7 with "#H"; index
    // 8 has no button.
    QTest::newRow("SP zero") << 0 << QByteArray("#A") << false;
    QTest::newRow("PV span, refused") << 3 << QByteArray("#D") << true;
    QTest::newRow("pressure span") << 7 << QByteArray("#H") << false;
}

void TestControlExchanges::inputCalibration()
{
    QFETCH(int, index);
    QFETCH(QByteArray, command);
    QFETCH(bool, refuse);
    Fixture f;
    QVERIFY(f.start());
    // With refusal on, the controller answers the calibration with a failure.
    f.sim.model().setRefuseChanges(refuse);
    QVERIFY(f.s().enterCalibration());
    QSignalSpy told(&f.s().service, &ServiceExchange::inputCalibrated);
    f.sim.clearReceived();
    const double before = f.clock.nowMs();
    const std::optional<ParameterSet> blockBefore = f.s().calibrationBlock();
    QVERIFY(blockBefore); // read on entering calibrate mode
    const ServiceExchange::Outcome o = f.s().calibrateInput(index);
    // A calibration the controller took is read back, so the next question shows what it holds.
    QCOMPARE(f.clock.nowMs() - before, double(wait::Acknowledge + (refuse ? 0 : wait::Request)));
    QVERIFY(o.sent);
    QCOMPARE(o.ack.ok, !refuse);
    QCOMPARE(o.ack.fail, refuse);
    QCOMPARE(f.sim.commandsBesidesPolls(), refuse ? QList<QByteArray>{command} : (QList<QByteArray>{command, "?P"}));
    const ParameterField &word = inputCalibrationField(index);
    // The calibrated field's value in the block changes only when the controller took it.
    QCOMPARE(fieldValue(*f.s().calibrationBlock(), word) != fieldValue(*blockBefore, word), !refuse);
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.first().first().toInt(), index);
    // A button that does not exist sends nothing and tells nothing.
    QVERIFY(!f.s().calibrateInput(8).sent);
    QCOMPARE(told.count(), 1);
}

void TestControlExchanges::outputTrimAndPoints()
{
    Fixture f;
    QVERIFY(f.start());
    QVERIFY(f.s().enterCalibration());
    ServiceExchange &service = f.s().service;
    QSignalSpy stored(&service, &ServiceExchange::outputPointStored);
    f.sim.clearReceived();
    // The trim is started, stepped down and up, a point is stored and the trim is ended; the
    // exchange must produce exactly the five commands checked below.
    service.startOutputTrim();
    service.trimStep(false, 3400);
    service.trimStep(true, 1000);
    const ServiceExchange::Outcome o = service.storeOutputPoint(false, 3, 3400);
    service.endOutputTrim();
    f.run(50);
    QVERIFY(o.sent && o.ack.ok);
    // Polls are filtered out, leaving only the trim's own commands in order.
    QCOMPARE(f.sim.commandsBesidesPolls(), (QList<QByteArray>{"%Q-", "%QS480D", "%USE803", "%Q3480D", "%Q+"}));
    QCOMPARE(f.sim.model().outputPoint(3), 3400);
    QVERIFY(!f.sim.model().outputCalibrating());
    QCOMPARE(stored.count(), 1);
    // Arguments 1 and 2 of the signal are the point's index and value; argument 0 is not checked
    // here.
    QCOMPARE(stored.first().at(1).toInt(), 3);
    QCOMPARE(stored.first().at(2).toInt(), 3400);
}

void TestControlExchanges::serialNumber()
{
    Fixture f;
    QVERIFY(f.start());
    QSignalSpy told(&f.s().service, &ServiceExchange::serialNumberWritten);
    QVERIFY(!f.s().writeSerialNumber(QStringLiteral("C 31")).sent); // only in set-up
    QVERIFY(f.s().enterSetup());
    f.sim.clearReceived();
    QVERIFY(!f.s().writeSerialNumber(QStringLiteral("C\r31")).sent); // would break the framing
    const ServiceExchange::Outcome o = f.s().writeSerialNumber(QStringLiteral("C 31"));
    QVERIFY(o.sent && o.ack.ok);
    // The serial is sent as "*SN" followed by the text, with the space kept.
    QCOMPARE(f.commands(), QList<QByteArray>{"*SNC 31"});
    QCOMPARE(f.sim.model().serialNumber(), QByteArray("C 31"));
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.first().first().toString(), QStringLiteral("C 31"));
}

QTEST_GUILESS_MAIN(TestControlExchanges)
#include "test_control_exchanges.moc"
