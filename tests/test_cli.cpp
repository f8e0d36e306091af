// trellmar-cli's commands in process, over the in-memory line to the simulated controller in
// virtual time: what each prints, its JSON, its exit code, and what the controller heard.
#include "cli/cli_runner.h"
#include "report/record_file.h"
#include "support/files.h"
#include "support/sim_controller.h"

#include <QFile>
#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace trellmar;
using namespace trellmar::test;

namespace {

enum class Setup { AtRest, Silent, LockedPort, Failing };

struct Cli {
    VirtualClock clock;
    MemoryTransport line;
    SimController sim{clock, line};
    QByteArray out, err;
    CliEnvironment env{clock, line};
    CliRunner runner{env};

    Cli()
    {
        sim.setPhysicsRunning(true);
        sim.model().setSetPoint(400);
        sim.model().setPosition(400);
        env.systemPorts = [] { return PortTable::fromDevices({QStringLiteral("sim")}); };
        env.out = [this](QByteArrayView b) { out += b.toByteArray(); };
        env.err = [this](QByteArrayView b) { err += b.toByteArray(); };
    }
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    QList<QByteArray> heard() const { return sim.commands(); }
    void setUp(Setup s)
    {
        switch (s) {
        case Setup::AtRest:
            break;
        case Setup::Silent:
            sim.setSilent(true);
            break;
        case Setup::LockedPort:
            line.plug(QStringLiteral("locked"), nullptr, QSerialPort::PermissionError);
            env.systemPorts = [] { return PortTable::fromDevices({QStringLiteral("locked")}); };
            break;
        case Setup::Failing:
            sim.setFail(true);
            break;
        }
    }
};

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void commands_data();
    void commands();
    void writeChecksAndVerifies_data();
    void writeChecksAndVerifies();
    void stepTestHandsBackAndMeasures();
    void interruptedStepTestHandsBack_data();
    void interruptedStepTestHandsBack();
    void recordKeepsWhatItRecords();
    void junitReport();
    void analyzeGivesStepsAsObjects();

private:
    QTemporaryDir m_dir;
    QString m_own;   // the controller's parameters, as read
    QString m_other; // the same with another pulse delay
};

void TestCli::initTestCase()
{
    m_own = m_dir.filePath(QStringLiteral("own.txt"));
    Cli c;
    QCOMPARE(c.runner.run({QStringLiteral("read"), QStringLiteral("-o"), m_own}), exitcode::Ok);
    QByteArray text = readBytes(m_own);
    QVERIFY(text.contains("'PulseDelay': '40'"));
    text.replace("'PulseDelay': '40'", "'PulseDelay': '77'");
    m_other = m_dir.filePath(QStringLiteral("other.txt"));
    QVERIFY(writeBytes(m_other, text));
}

void TestCli::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("stdoutHas"); // text mode; with --json, a key of the document
    QTest::addColumn<QString>("stderrHas");

    const QString own = QStringLiteral("@own"), other = QStringLiteral("@other");
    QTest::newRow("identify") << QStringList{"identify"} << Setup::AtRest << 0 << "serial: A107" << "";
    QTest::newRow("identify, json") << QStringList{"identify", "--json"} << Setup::AtRest << 0 << "unit" << "";
    QTest::newRow("identify, silent controller") << QStringList{"identify"} << Setup::Silent << 4 << ""
                                                 << "no controller answered";
    QTest::newRow("identify, json, nobody") << QStringList{"identify", "--json"} << Setup::Silent << 4 << "error" << "";
    QTest::newRow("identify, no access") << QStringList{"identify"} << Setup::LockedPort << 6 << "" << "no access to locked";
    QTest::newRow("read") << QStringList{"read"} << Setup::AtRest << 0 << "\"{'ModelNo': 'EH40-1200'" << "";
    QTest::newRow("read, json") << QStringList{"read", "--json"} << Setup::AtRest << 0 << "parameters" << "";
    QTest::newRow("read into no folder") << QStringList{"read", "-o", "@missing/p.txt"} << Setup::AtRest << 3 << ""
                                         << "No such file or directory";
    QTest::newRow("read, controller refusing changes") << QStringList{"read"} << Setup::Failing << 0 << "'SerialNo': 'A107'" << "";
    QTest::newRow("compare, same") << QStringList{"compare", own} << Setup::AtRest << 0 << "No differences." << "";
    QTest::newRow("compare, differs") << QStringList{"compare", other} << Setup::AtRest << 1
                                      << "PulseDelay: file 77, controller 40" << "";
    QTest::newRow("compare, json") << QStringList{"compare", other, "--json"} << Setup::AtRest << 1 << "differences"
                                   << "";
    QTest::newRow("compare, unreadable") << QStringList{"compare", "@missing/x.txt"} << Setup::AtRest << 3 << ""
                                         << "x.txt";
    QTest::newRow("analyze, unreadable") << QStringList{"analyze", "@missing/r.txt"} << Setup::AtRest << 3 << ""
                                         << "could not be read";
    QTest::newRow("no command") << QStringList{} << Setup::AtRest << 2 << "" << "a command is needed";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << Setup::AtRest << 2 << "" << "unknown command";
    QTest::newRow("unknown option") << QStringList{"identify", "--frob"} << Setup::AtRest << 2 << "" << "frob";
    QTest::newRow("record without -o") << QStringList{"record", "--seconds", "5"} << Setup::AtRest << 2 << "" << "-o FILE";
    QTest::newRow("record, bad seconds") << QStringList{"record", "--seconds", "x", "-o", "@r.txt"} << Setup::AtRest << 2
                                         << "" << "--seconds";
    QTest::newRow("step-test, bad plan") << QStringList{"step-test", "--set-points", "50", "-o", "@s.txt"}
                                         << Setup::AtRest << 2 << "" << "at least two set points";
    QTest::newRow("junit with identify") << QStringList{"identify", "--junit", "@j.xml"} << Setup::AtRest << 2 << ""
                                         << "--junit";
    QTest::newRow("version") << QStringList{"--version"} << Setup::AtRest << 0 << "trellmar-cli " << "";
    QTest::newRow("help") << QStringList{"--help"} << Setup::AtRest << 0 << "Exit status:" << "";
}

void TestCli::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(Setup, setup);
    QFETCH(int, exit);
    QFETCH(QString, stdoutHas);
    QFETCH(QString, stderrHas);
    QTemporaryDir scratch;
    for (QString &a : arguments) {
        if (a == u"@own")
            a = m_own;
        else if (a == u"@other")
            a = m_other;
        else if (a.startsWith(u'@'))
            a = scratch.filePath(a.mid(1));
    }
    Cli c;
    c.setUp(setup);
    QCOMPARE(c.runner.run(arguments), exit);
    const bool json = arguments.contains(QStringLiteral("--json"));
    if (json) {
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(c.out, &e);
        QVERIFY2(e.error == QJsonParseError::NoError, qPrintable(e.errorString() + u'\n' + c.out));
        QCOMPARE(doc.object().value(QStringLiteral("exit_code")).toInt(), exit);
        QVERIFY2(doc.object().contains(stdoutHas), qPrintable(QString::fromUtf8(c.out)));
        if (stdoutHas == u"unit")
            QCOMPARE(doc.object()["unit"].toObject()["serial"].toString(), QStringLiteral("A107"));
        if (stdoutHas == u"parameters")
            QCOMPARE(doc.object()["parameters"].toObject()["PulseDelay"].toInt(), 40);
        if (stdoutHas == u"differences")
            QCOMPARE(doc.object()["differences"].toArray().first().toObject()["key"].toString(), QStringLiteral("PulseDelay"));
    } else {
        QVERIFY2(c.out.contains(stdoutHas.toUtf8()), c.out.constData());
    }
    QVERIFY2(c.err.contains(stderrHas.toUtf8()), c.err.constData());
    // A command that does not change the controller sends nothing that would.
    for (const QByteArray &command : c.heard())
        QVERIFY2(command == "?" || command == "?P", command.constData());
}

void TestCli::writeChecksAndVerifies_data()
{
    QTest::addColumn<QString>("edit");    // what the file has other than the controller
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("exit");
    QTest::addColumn<bool>("sent");       // a "*P2" went out
    QTest::addColumn<int>("pulseAfter");
    QTest::newRow("written and verified") << "pulse 77" << QStringList{} << false << "" << 0 << true << 77;
    QTest::newRow("dry run") << "pulse 77" << QStringList{"--dry-run"} << false << "" << 0 << false << 40;
    QTest::newRow("value Modify refuses") << "coarse 999" << QStringList{} << false << "" << 3 << false << 40;
    QTest::newRow("not a whole number") << "pulse 4o" << QStringList{} << false << "" << 3 << false << 40;
    QTest::newRow("another unit, not asked") << "serial B999" << QStringList{} << false << "" << 2 << false << 40;
    QTest::newRow("another unit, --yes") << "serial B999" << QStringList{"--yes"} << false << "" << 0 << true << 40;
    QTest::newRow("another unit, answered yes") << "serial B999" << QStringList{} << true << "y" << 0 << true << 40;
    QTest::newRow("another unit, answered no") << "serial B999" << QStringList{} << true << "n" << 1 << false << 40;
    QTest::newRow("another model") << "model XX00-0000" << QStringList{"--yes"} << false << "" << 1 << false << 40;
    QTest::newRow("controller refuses") << "fail" << QStringList{} << false << "" << 1 << true << 40;
}

void TestCli::writeChecksAndVerifies()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, flags);
    QFETCH(bool, interactive);
    QFETCH(QString, answer);
    QFETCH(int, exit);
    QFETCH(bool, sent);
    QFETCH(int, pulseAfter);
    QByteArray text = readBytes(m_own);
    Cli c;
    if (edit == u"pulse 77")
        text.replace("'PulseDelay': '40'", "'PulseDelay': '77'");
    else if (edit == u"coarse 999")
        text.replace("'CoarseControlUp': '30'", "'CoarseControlUp': '999'");
    else if (edit == u"pulse 4o")
        text.replace("'PulseDelay': '40'", "'PulseDelay': '4o'");
    else if (edit == u"serial B999")
        text.replace("'SerialNo': 'A107'", "'SerialNo': 'B999'");
    else if (edit == u"model XX00-0000")
        text.replace("'ModelNo': 'EH40-1200'", "'ModelNo': 'XX00-0000'");
    else if (edit == u"fail")
        c.sim.setFail(true);
    QVERIFY(text != readBytes(m_own) || edit == u"fail");
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("w.txt"));
    QVERIFY(writeBytes(file, text));
    c.env.interactive = interactive;
    c.env.readLine = [answer] { return std::optional<QString>(answer); };
    QCOMPARE(c.runner.run(QStringList{QStringLiteral("write"), file} + flags), exit);
    const QList<QByteArray> heard = c.heard();
    const bool wrote = std::any_of(heard.begin(), heard.end(), [](const QByteArray &x) { return x.startsWith("*P2"); });
    QCOMPARE(wrote, sent);
    QCOMPARE(c.sim.model().word(sim::block::PulseDelay), pulseAfter);
    if (exit == 0 && sent) {
        // Read back after the write.
        QCOMPARE(c.heard().last(), QByteArray("?P"));
        QVERIFY(c.out.contains("every value as written"));
    }
    if (interactive)
        QVERIFY(c.err.contains("The file was saved from unit B999. Write its settings and calibration into unit A107? [y/N]"));
}

void TestCli::stepTestHandsBackAndMeasures()
{
    Cli c;
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("step.txt"));
    const int code = c.runner.run({QStringLiteral("step-test"), QStringLiteral("--set-points"), QStringLiteral("40, 60, 40"),
                                   QStringLiteral("--hold"), QStringLiteral("10"), QStringLiteral("-o"), file,
                                   QStringLiteral("--json")});
    QVERIFY2(code == exitcode::Ok, c.err.constData());
    // Switched on from where it stood, driven, handed back.
    const QList<QByteArray> heard = c.heard();
    QCOMPARE(heard.value(1), QByteArray("?C"));
    QCOMPARE(heard.value(2), QByteArray("%C0"));
    QCOMPARE(heard.value(3), QByteArray("%R1"));
    QCOMPARE(heard.last(), QByteArray("%C1"));
    QVERIFY(!c.sim.model().remote());
    const QJsonObject doc = c.json();
    const QJsonArray steps = doc["steps"].toArray();
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps[0].toObject()["sp1_percent"].toDouble(), 60.0);
    QVERIFY(steps[0].toObject()["gain"].toDouble() > 0.9);
    std::vector<RecSample> samples;
    RecordInfo info;
    QVERIFY(readRecordFile(file, samples, &info).ok());
    QCOMPARE(int(samples.size()), doc["samples"].toInt());
    QVERIFY(info.origin.startsWith(QStringLiteral("trellmar-cli step-test")));
}

void TestCli::interruptedStepTestHandsBack_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestCli::interruptedStepTestHandsBack()
{
    QFETCH(int, signal);
    Cli c;
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("step.txt"));
    c.clock.callAfter(5000, &c.sim, [&] { c.runner.interrupt(signal); });
    const int code = c.runner.run({QStringLiteral("step-test"), QStringLiteral("--set-points"), QStringLiteral("40, 60"),
                                   QStringLiteral("--hold"), QStringLiteral("10"), QStringLiteral("-o"), file});
    QCOMPARE(code, 128 + signal);
    QCOMPARE(c.heard().last(), QByteArray("%C1"));
    QVERIFY(!c.sim.model().remote());
    // What it recorded up to the signal is kept.
    std::vector<RecSample> samples;
    QVERIFY(readRecordFile(file, samples).ok());
    QVERIFY2(samples.size() >= 40 && samples.size() <= 50, qPrintable(QString::number(samples.size())));
}

void TestCli::recordKeepsWhatItRecords()
{
    {
        Cli c;
        QTemporaryDir scratch;
        const QString file = scratch.filePath(QStringLiteral("r.txt"));
        QCOMPARE(c.runner.run({QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("3"),
                               QStringLiteral("-o"), file}),
                 exitcode::Ok);
        std::vector<RecSample> samples;
        RecordInfo info;
        QVERIFY(readRecordFile(file, samples, &info).ok());
        QVERIFY2(samples.size() >= 29 && samples.size() <= 31, qPrintable(QString::number(samples.size())));
        QCOMPARE(info.serial, QStringLiteral("A107"));
        QCOMPARE(info.origin, QStringLiteral("trellmar-cli record --seconds 3 -o %1").arg(file));
        // Monitor polling only: nothing that changes the controller.
        for (const QByteArray &command : c.heard())
            QVERIFY(command == "?" || command == "?C");
    }
    {
        // The link goes at 1 s: the recording runs to its end, marks the gap, and says so.
        Cli c;
        c.clock.callAfter(1500, &c.sim, [&] { c.sim.hangUp(); });
        c.clock.callAfter(4000, &c.sim, [&] { c.sim.plugIn(); });
        QTemporaryDir scratch;
        const QString file = scratch.filePath(QStringLiteral("r.txt"));
        QCOMPARE(c.runner.run({QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("10"),
                               QStringLiteral("-o"), file}),
                 exitcode::Lost);
        std::vector<RecSample> samples;
        RecordInfo info;
        QVERIFY(readRecordFile(file, samples, &info).ok());
        QCOMPARE(info.gaps.size(), size_t(1));
        QVERIFY(info.gaps.front().seconds >= 2.5);
    }
}

void TestCli::junitReport()
{
    Cli c;
    QTemporaryDir scratch;
    const QString report = scratch.filePath(QStringLiteral("junit.xml"));
    QCOMPARE(c.runner.run({QStringLiteral("compare"), m_other, QStringLiteral("--junit"), report}), exitcode::Failed);
    const QByteArray xml = readBytes(report);
    QVERIFY(xml.contains("<testsuite name=\"trellmar-cli compare\" tests=\"29\" failures=\"1\">"));
    QVERIFY(xml.contains("<testcase classname=\"trellmar.compare\" name=\"PulseDelay\">"));
    QVERIFY(xml.contains("<failure message=\"PulseDelay: file 77, controller 40\"/>"));
    QVERIFY(xml.contains("<property name=\"serial\" value=\"A107\"/>"));
}

// The step table as JSON: one object a step, keyed as the CSV's columns, figures as numbers or
// null with the reason, agreeing with the CSV to the digit.
void TestCli::analyzeGivesStepsAsObjects()
{
    // Two first-order steps; the second cut off before PV settles.
    std::vector<RecSample> s;
    double pv = 30;
    const auto hold = [&](double sp, int n) {
        for (int i = 0; i < n; ++i) {
            pv += (sp - pv) * (1 - std::exp(-0.1 / 0.8));
            s.push_back({float(sp), float(std::round(pv * 10) / 10)});
        }
    };
    hold(30, 30);
    hold(60, 150);
    hold(40, 25);
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("steps.txt"));
    QVERIFY(writeBytes(file, recordFileText(s.data(), int32_t(s.size()))));

    Cli text;
    QCOMPARE(text.runner.run({QStringLiteral("analyze"), file}), exitcode::Ok);
    const QList<QByteArray> lines = text.out.trimmed().split('\n');
    const QList<QByteArray> header = lines[0].split(',');
    Cli c;
    QCOMPARE(c.runner.run({QStringLiteral("analyze"), file, QStringLiteral("--json")}), exitcode::Ok);
    const QJsonObject doc = c.json();
    QVERIFY(!doc.contains(QStringLiteral("csv")));
    const QJsonArray steps = doc[QStringLiteral("steps")].toArray();
    QCOMPARE(steps.size(), lines.size() - 1);
    QCOMPARE(steps.size(), 2);
    bool someMissing = false;
    for (int i = 0; i < steps.size(); ++i) {
        QVERIFY(steps[i].isObject());
        const QJsonObject step = steps[i].toObject();
        const QJsonObject reasons = step[QStringLiteral("reasons")].toObject();
        const QList<QByteArray> cells = lines[i + 1].split(',');
        for (int col = 0; col < header.size(); ++col) {
            const QString key = QString::fromLatin1(header[col]);
            if (key == u"note")
                continue;
            QVERIFY2(step.contains(key), qPrintable(key));
            const bool uncertainty = key.contains(QStringLiteral("_err"));
            if (cells[col].isEmpty()) {
                QVERIFY2(step[key].isNull(), qPrintable(key));
                if (!uncertainty) {
                    someMissing = true;
                    QVERIFY2(!reasons[key].toString().isEmpty(), qPrintable(key));
                }
            } else {
                QVERIFY2(step[key].isDouble(), qPrintable(key));
                QCOMPARE(step[key].toDouble(), cells[col].toDouble());
                QVERIFY(!reasons.contains(key));
            }
        }
    }
    QVERIFY(someMissing); // the cut-off step shows how a missing figure reads
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
