// The built trellmar-cli as a bench script runs it: a separate process against the simulated
// controller on a pseudo-terminal, reached by a stable path as a bench slot is. Real exit codes,
// JSON that parses, a real signal handing control back, and no widget library in the program.
#include "sim/simulator_device.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

// Starts the program; the simulator keeps running on this event loop meanwhile.
class Program {
public:
    explicit Program(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(TRELLMAR_CLI), arguments);
    }
    bool started() { return m_process.waitForStarted(20000); }
    qint64 pid() const { return m_process.processId(); }
    // Runs the event loop (and so the simulator) until the program ends.
    Run finish()
    {
        QSignalSpy ended(&m_process, &QProcess::finished);
        Run r;
        if (m_process.state() != QProcess::NotRunning && !ended.wait(60000))
            return r;
        r.exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        r.out = m_process.readAllStandardOutput();
        r.err = m_process.readAllStandardError();
        return r;
    }

private:
    QProcess m_process;
};

} // namespace

class TestCliProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void identifyOnABenchSlot();
    void compareFindsADifference();
    void noController();
    void interruptHandsBack();
    void linksNoWidgets();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<sim::SimulatorDevice> m_sim;
    QString m_slot;
};

void TestCliProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_slot = m_dir->filePath(QStringLiteral("slot-1"));
    m_sim = std::make_unique<sim::SimulatorDevice>();
    m_sim->setPhysicsRunning(false);
    m_sim->model().setSetPoint(400);
    m_sim->model().setPosition(400);
    QVERIFY2(m_sim->start(m_slot), qPrintable(m_sim->errorString()));
}

void TestCliProcess::cleanup()
{
    m_sim.reset();
    m_dir.reset();
}

void TestCliProcess::identifyOnABenchSlot()
{
    Program p({QStringLiteral("identify"), QStringLiteral("--port"), m_slot, QStringLiteral("--json")});
    QVERIFY(p.started());
    const Run r = p.finish();
    QCOMPARE(r.exitCode, 0);
    QJsonParseError e;
    const QJsonObject doc = QJsonDocument::fromJson(r.out, &e).object();
    QVERIFY2(e.error == QJsonParseError::NoError, r.out.constData());
    QCOMPARE(doc["unit"].toObject()["serial"].toString(), QStringLiteral("A107"));
    QCOMPARE(doc["unit"].toObject()["port"].toString(), m_slot);
    QVERIFY(r.err.isEmpty());
}

void TestCliProcess::compareFindsADifference()
{
    const QString file = m_dir->filePath(QStringLiteral("golden.txt"));
    Program read({QStringLiteral("read"), QStringLiteral("--port"), m_slot, QStringLiteral("-o"), file, QStringLiteral("--quiet")});
    QVERIFY(read.started());
    QCOMPARE(read.finish().exitCode, 0);
    m_sim->model().setWord(sim::block::PulseDelay, 55);
    Program compare({QStringLiteral("compare"), file, QStringLiteral("--port"), m_slot});
    QVERIFY(compare.started());
    const Run r = compare.finish();
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.contains("PulseDelay: file 40, controller 55"), r.out.constData());
}

void TestCliProcess::noController()
{
    Program p({QStringLiteral("identify"), QStringLiteral("--port"), m_dir->filePath(QStringLiteral("empty-slot"))});
    QVERIFY(p.started());
    const Run r = p.finish();
    QCOMPARE(r.exitCode, 4);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.contains("no controller answered"));
}

void TestCliProcess::interruptHandsBack()
{
    m_sim->setPhysicsRunning(true);
    QSignalSpy heard(m_sim.get(), &sim::SimulatorDevice::commandReceived);
    Program p({QStringLiteral("step-test"), QStringLiteral("--port"), m_slot, QStringLiteral("--set-points"),
               QStringLiteral("40,60"), QStringLiteral("--hold"), QStringLiteral("10"), QStringLiteral("-o"),
               m_dir->filePath(QStringLiteral("step.txt"))});
    QVERIFY(p.started());
    // Once it streams the set point, Ctrl+C.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(heard.begin(), heard.end(),
                                         [](const QList<QVariant> &a) { return a.value(0).toByteArray().startsWith("%RS"); }),
                             20000);
    QVERIFY(m_sim->model().remote());
    ::kill(pid_t(p.pid()), SIGINT);
    const Run r = p.finish();
    QCOMPARE(r.exitCode, 130);
    QCOMPARE(heard.last().value(0).toByteArray(), QByteArray("%C1"));
    QVERIFY(!m_sim->model().remote());
}

void TestCliProcess::linksNoWidgets()
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(TRELLMAR_CLI)});
    QVERIFY(readelf.waitForFinished(20000));
    const QByteArray needed = readelf.readAllStandardOutput();
    QVERIFY2(needed.contains("libQt6Core"), needed.constData());
    QVERIFY2(!needed.contains("libQt6Widgets") && !needed.contains("libQt6Gui"), needed.constData());
}

QTEST_GUILESS_MAIN(TestCliProcess)
#include "test_cli_process.moc"
