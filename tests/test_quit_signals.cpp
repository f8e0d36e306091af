// The desktop ending the session, or anyone stopping the program with a signal, ends it the way
// its close box does: a normal exit, not a kill.
#include "sim/simulator_device.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestQuitSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalClosesTheProgram_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void signalClosesTheProgram()
    {
        QFETCH(int, signal);
        sim::SimulatorDevice controller;
        QVERIFY(controller.start());
        QSignalSpy heard(&controller, &sim::SimulatorDevice::commandReceived);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Its settings and data (a recovered recording, say) go to folders of the test's own.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TRELLMAR_BINARY), {QStringLiteral("--port"), controller.devicePath()});
        QVERIFY(program.waitForStarted());
        // Its identity query says the program is running and has found the controller.
        QVERIFY(heard.wait(20000));
        QCOMPARE(heard.first().first().toByteArray(), QByteArray("?"));

        ::kill(pid_t(program.processId()), signal);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "test_quit_signals.moc"
