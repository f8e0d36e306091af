// The built trellmar-cli as a bench script runs it: a separate process against the simulated
// controller on a pseudo-terminal, reached by a stable path as a bench slot is. Real exit codes,
// JSON that parses, a real signal handing control back, and no widget library in the program.
#include "link/device_lock.h"
#include "sim/simulator_device.h"
#include "support/junit_reader.h"

#include <QJsonDocument>
#include <QDir>
#include <QFile>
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
    explicit Program(const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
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
    void oneDeviceTwoPaths();
    void lockFolderMissing();
    void releaseAfterKill();
    void brokenPipe();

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
    QVERIFY2(r.err.contains("empty-slot: no such port"), r.err.constData());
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
    // Qt Core only: every command starts without loading what draws.
    QVERIFY2(!needed.contains("libQt6Gui") && !needed.contains("libQt6Widgets"), needed.constData());
    // The commissioning record's program draws with Qt Gui, on its offscreen platform; no widget, ever.
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(TRELLMAR_CLI_RECORD)});
    QVERIFY(readelf.waitForFinished(20000));
    const QByteArray record = readelf.readAllStandardOutput();
    QVERIFY2(record.contains("libQt6Gui") && !record.contains("libQt6Widgets"), record.constData());

    // trellmar-cli hands the commissioning record to it: its own usage check answers.
    Program paper({QStringLiteral("commissioning-record"), QStringLiteral("--json")});
    QVERIFY(paper.started());
    const Run r = paper.finish();
    QCOMPARE(r.exitCode, 2);
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc.value(QStringLiteral("error")).toString(), QStringLiteral("commissioning-record needs -o FILE.pdf"));
}

// The port is locked on its device: a second command reaching it by another path (the
// pseudo-terminal's own name, not the bench slot's link) is refused and told who has it.
void TestCliProcess::oneDeviceTwoPaths()
{
    QSignalSpy heard(m_sim.get(), &sim::SimulatorDevice::commandReceived);
    Program first({QStringLiteral("record"), QStringLiteral("--port"), m_slot, QStringLiteral("--seconds"), QStringLiteral("3"),
                   QStringLiteral("-o"), m_dir->filePath(QStringLiteral("r.txt"))});
    QVERIFY(first.started());
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(heard.begin(), heard.end(), [](const QList<QVariant> &a) { return a.value(0).toByteArray() == "?C"; }),
                             20000);
    const QString junit = m_dir->filePath(QStringLiteral("second.xml"));
    const QString file = m_dir->filePath(QStringLiteral("plain.json"));
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write(R"({"ModelNo": "EH40-1200", "PulseDelay": 40})") > 0);
    plain.close();
    Program second({QStringLiteral("compare"), file, QStringLiteral("--keys"), QStringLiteral("PulseDelay"), QStringLiteral("--port"),
                    m_sim->slavePath(), QStringLiteral("--json"), QStringLiteral("--junit"), junit});
    QVERIFY(second.started());
    const Run r = second.finish();
    QCOMPARE(r.exitCode, 7);
    const QByteArray holder = "in use by process " + QByteArray::number(first.pid());
    QVERIFY2(r.err.contains(m_sim->slavePath().toUtf8() + " is " + holder), r.err.constData());
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(doc["exit_code"].toInt(), 7);
    QVERIFY(doc["error"].toString().contains(QString::fromLatin1(holder)));
    QFile report(junit);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const trellmar::test::JunitFile f = trellmar::test::readJunit(report.readAll());
    QVERIFY2(f.ok(), qPrintable(f.error));
    QVERIFY(f.suites.first().consistent());
    QCOMPARE(f.suites.first().find(QStringLiteral("run"))->type, QStringLiteral("PortInUse"));
    QCOMPARE(first.finish().exitCode, 0);
    // Once the first has ended, the port is free by either path, and its lock file is gone.
    QVERIFY(!QFile::exists(QDir(trellmar::DeviceLock::folder())
                               .filePath(QStringLiteral("trellmar-%1.lock").arg(trellmar::DeviceLock::deviceKey(m_slot)))));
    Program after({QStringLiteral("identify"), QStringLiteral("--port"), m_sim->slavePath()});
    QVERIFY(after.started());
    QCOMPARE(after.finish().exitCode, 0);
}

// A lock file that cannot be made is a file this command cannot write, not a port in use: it says
// so and ends, where waiting for a holder would wait for nobody.
void TestCliProcess::lockFolderMissing()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString folder = m_dir->filePath(QStringLiteral("no-lock-folder"));
    env.insert(QStringLiteral("TRELLMAR_LOCK_DIR"), folder);
    const QString file = m_dir->filePath(QStringLiteral("plain.json"));
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write(R"({"PulseDelay": 40})") > 0);
    plain.close();
    const QString junit = m_dir->filePath(QStringLiteral("run.xml"));
    Program p({QStringLiteral("compare"), file, QStringLiteral("--port"), m_slot, QStringLiteral("--junit"), junit}, env);
    QVERIFY(p.started());
    const Run r = p.finish();
    QCOMPARE(r.exitCode, 3);
    QVERIFY2(r.err.contains(m_slot.toUtf8() + " is not lockable (lock file in " + folder.toUtf8()), r.err.constData());
    QFile report(junit);
    QVERIFY(report.open(QIODevice::ReadOnly));
    const trellmar::test::JunitFile f = trellmar::test::readJunit(report.readAll());
    QVERIFY2(f.ok(), qPrintable(f.error));
    QCOMPARE(f.suites.first().find(QStringLiteral("run"))->type, QStringLiteral("FileError"));
}

// A command killed under remote control cannot hand back; release does.
void TestCliProcess::releaseAfterKill()
{
    m_sim->setPhysicsRunning(true);
    QSignalSpy heard(m_sim.get(), &sim::SimulatorDevice::commandReceived);
    Program p({QStringLiteral("step-test"), QStringLiteral("--port"), m_slot, QStringLiteral("--set-points"),
               QStringLiteral("40,60"), QStringLiteral("--hold"), QStringLiteral("10"), QStringLiteral("-o"),
               m_dir->filePath(QStringLiteral("step.txt"))});
    QVERIFY(p.started());
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(heard.begin(), heard.end(),
                                         [](const QList<QVariant> &a) { return a.value(0).toByteArray().startsWith("%RS"); }),
                             20000);
    ::kill(pid_t(p.pid()), SIGKILL);
    p.finish();
    QVERIFY(m_sim->model().remote());
    heard.clear();
    Program release({QStringLiteral("release"), QStringLiteral("--port"), m_slot, QStringLiteral("--json")});
    QVERIFY(release.started());
    const Run r = release.finish();
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(heard.last().value(0).toByteArray(), QByteArray("%C1"));
    QVERIFY(!m_sim->model().remote());
    QVERIFY(QJsonDocument::fromJson(r.out).object()["acknowledged"].toBool());
}

// A reader that goes away ends the command as a signal would, in order: 141, and no lock left.
void TestCliProcess::brokenPipe()
{
    QProcess shell;
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("set -o pipefail; \"$0\" read --port \"$1\" | true"),
                                         QStringLiteral(TRELLMAR_CLI), m_slot});
    QVERIFY(shell.waitForStarted(20000));
    QSignalSpy ended(&shell, &QProcess::finished);
    QVERIFY(ended.wait(60000));
    QCOMPARE(shell.exitCode(), 141);
    QVERIFY(!QFile::exists(QDir(trellmar::DeviceLock::folder())
                               .filePath(QStringLiteral("trellmar-%1.lock").arg(trellmar::DeviceLock::deviceKey(m_slot)))));
    Program again({QStringLiteral("identify"), QStringLiteral("--port"), m_slot});
    QVERIFY(again.started());
    QCOMPARE(again.finish().exitCode, 0);
}

QTEST_GUILESS_MAIN(TestCliProcess)
#include "test_cli_process.moc"
