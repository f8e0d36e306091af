// trellmar-cli's commands in process, over the in-memory line to the simulated controller in
// virtual time: what each prints, its JSON, its exit code, and what the controller heard.
#include "cli/cli_runner.h"
#include "params/parameter_block.h"
#include "params/parameter_compare.h"
#include "report/record_file.h"
#include "report/signature_analysis.h"
#include "core/file_io.h"
#include "link/link_session.h"
#include "support/cli_fixture.h"
#include "support/files.h"
#include "support/junit_reader.h"
#include "support/sim_controller.h"

#include <QFile>
#include <cerrno>
#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>

using namespace trellmar;
using namespace trellmar::test;

namespace {

// Each value names a condition that Cli::setUp() arranges before the command runs.
enum class Setup { AtRest, Silent, LockedPort, Failing, LostForGood, Interrupted };

struct Cli : CliFixture {
    // The runner shares the fixture's env, so its output lands in out and err and its port reaches
    // the simulated controller.
    CliRunner runner{env};

    // Parses all of out as one document; output that is empty or not an object gives an empty
    // object, whose lookups read as null.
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
            // A device named "locked" whose opening fails with a permission error. The port list
            // is then replaced so that only this device is offered, not the simulator's.
            line.plug(QStringLiteral("locked"), nullptr, QSerialPort::PermissionError);
            env.systemPorts = [] { return PortTable::fromDevices({QStringLiteral("locked")}); };
            break;
        case Setup::Failing:
            sim.setFail(true);
            break;
        case Setup::LostForGood:
            // At 3 s of virtual time the cable is pulled, and nothing plugs it back in.
            clock.callAfter(3000, &sim, [this] { sim.hangUp(); });
            break;
        case Setup::Interrupted:
            // At 3 s of virtual time the runner is interrupted as if SIGINT had arrived.
            clock.callAfter(3000, &sim, [this] { runner.interrupt(SIGINT); });
            break;
        }
    }
    // A command of its own on the same line and controller, as a bench's next command is.
    int again(const QStringList &arguments)
    {
        // Cleared first, so checks after again() see only the new command's output. The new runner
        // shares env, so the controller keeps whatever earlier commands wrote to it.
        out.clear();
        err.clear();
        CliRunner next(env);
        const int code = next.run(arguments);
        // Logs the error text when no controller was found, to help diagnose the failing check.
        if (code == exitcode::NotFound)
            qWarning() << err;
        return code;
    }
};

// A parameter file's text with some values replaced ("PulseDelay=77").
QByteArray edited(QByteArray text, const QStringList &edits)
{
    // Each edit is "key=value". The value is everything after the first '=', and it replaces the
    // quoted value of every "'key': '...'" member. A key that is absent leaves the text unchanged.
    for (const QString &e : edits) {
        const QString key = e.section(u'=', 0, 0), value = e.section(u'=', 1);
        const QRegularExpression member(QStringLiteral("'%1': '[^']*'").arg(key));
        QString t = QString::fromLatin1(text);
        t.replace(member, QStringLiteral("'%1': '%2'").arg(key, value));
        text = t.toLatin1();
    }
    return text;
}

// What the write's JSON says of one key.
QJsonObject keyOutcome(const QJsonObject &doc, const QString &key)
{
    // Returns the first entry of the "keys" array with this key. When there is none it returns an
    // empty object, whose fields read as empty strings and zeros.
    for (const QJsonValue &v : doc[QStringLiteral("keys")].toArray())
        if (v.toObject()[QStringLiteral("key")].toString() == key)
            return v.toObject();
    return {};
}

int fieldOffset(const QString &key)
{
    // Returns the block offset of the field with this key, or -1 when no field has it.
    for (const ParameterField &f : ParameterFields)
        if (key == QLatin1String(f.key))
            return f.offset;
    return -1;
}

} // namespace

// Lets Setup be a column type of the data-driven tests.
Q_DECLARE_METATYPE(Setup)

class TestCli : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs initTestCase() once, before every other slot, so all later tests can use the two
    // files it makes.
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
    void outputNobodyCouldTake_data();
    void outputNobodyCouldTake();
    void goldenSettingsAcrossThreeUnits();
    void writeSaysWhatEveryKeyBecame_data();
    void writeSaysWhatEveryKeyBecame();
    void plainJsonIsAParameterFile();
    void parameterFileForms_data();
    void parameterFileForms();
    void junitWhenTheRunNeverHappens_data();
    void junitWhenTheRunNeverHappens();
    void jsonEvenForUsageErrors_data();
    void jsonEvenForUsageErrors();
    void accessCodeHidden();
    void outputCheckedBeforeAnythingMoves_data();
    void outputCheckedBeforeAnythingMoves();
    void failedEndWriteKeepsTheSamples();
    void lostControllerWaitedForToTheEnd_data();
    void lostControllerWaitedForToTheEnd();
    void releaseHandsBack();
    void standardStreams();
    void commandHelp();
    void wireTiming();
    void signatureVerdictAndExitCode_data();
    void signatureVerdictAndExitCode();
    void signatureRefusedBeforeAnythingMoves_data();
    void signatureRefusedBeforeAnythingMoves();
    void stepTestJudgedByLimits();

private:
    // The folder behind the test's data and config locations and both parameter files; it lives
    // for the whole run.
    QTemporaryDir m_dir;
    QString m_own;   // the controller's parameters, as read
    QString m_other; // the same with another pulse delay
};

void TestCli::initTestCase()
{
    // The recovery folder and the settings the program keeps are this test's own.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    // Both variables point into this test's own folder, so recovery files and kept settings never
    // reach the user's locations.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
    m_own = m_dir.filePath(QStringLiteral("own.txt"));
    // Reads the simulated controller's parameters into m_own. m_other is the same text with only
    // PulseDelay changed from 40 to 77, so comparing it finds exactly one difference.
    Cli c;
    QCOMPARE(c.runner.run({QStringLiteral("read"), QStringLiteral("-o"), m_own}), exitcode::Ok);
    QByteArray text = readBytes(m_own);
    // Guards the replacement below: if the read held another pulse delay, m_other would silently
    // equal m_own.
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
    // In text mode, a substring of standard output. With --json, a top-level key that the document
    // must contain. An empty string matches any output, so such a row checks nothing on that
    // stream.
    QTest::addColumn<QString>("stdoutHas"); // text mode; with --json, a key of the document
    QTest::addColumn<QString>("stderrHas");

    // "@own" and "@other" become the files from initTestCase(). Any other "@name" becomes a path
    // in a fresh scratch folder, so "@missing/..." names a folder that does not exist.
    const QString own = QStringLiteral("@own"), other = QStringLiteral("@other");
    // The exit codes used below: 0 success, 1 a difference or refusal, 2 a usage error, 3 a file
    // error, 4 no controller found, 6 no access to the port.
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
    // A controller that fails changes still answers a read, so the read succeeds.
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
    // Replaces each placeholder argument in place, before the runner sees it.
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
    // With --json, the output must parse and its exit_code must match the process status. Three
    // rows also check one value inside the key they name.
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
    // True when any command heard starts with "*P2", the parameter write. pulseAfter is the
    // PulseDelay the controller holds at the end.
    QTest::addColumn<bool>("sent");       // a "*P2" went out
    QTest::addColumn<int>("pulseAfter");
    QTest::newRow("written and verified") << "pulse 77" << QStringList{} << false << "" << 0 << true << 77;
    QTest::newRow("dry run") << "pulse 77" << QStringList{"--dry-run"} << false << "" << 0 << false << 40;
    // Refused before anything is sent (exit 3), as is the pulse delay "4o" below, which is not a
    // whole number.
    QTest::newRow("value Modify refuses") << "coarse 999" << QStringList{} << false << "" << 3 << false << 40;
    QTest::newRow("not a whole number") << "pulse 4o" << QStringList{} << false << "" << 3 << false << 40;
    // A file from another unit is refused without --yes when nobody can be asked (exit 2); asked
    // interactively, "n" ends with exit 1 and nothing sent.
    QTest::newRow("another unit, not asked") << "serial B999" << QStringList{} << false << "" << 2 << false << 40;
    QTest::newRow("another unit, --yes") << "serial B999" << QStringList{"--yes"} << false << "" << 0 << true << 40;
    QTest::newRow("another unit, answered yes") << "serial B999" << QStringList{} << true << "y" << 0 << true << 40;
    QTest::newRow("another unit, answered no") << "serial B999" << QStringList{} << true << "n" << 1 << false << 40;
    // Another model is refused even with --yes.
    QTest::newRow("another model") << "model XX00-0000" << QStringList{"--yes"} << false << "" << 1 << false << 40;
    // The write goes out but the failing controller keeps 40, giving exit 1.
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
    // Proves the replacement found its text, except in the row that changes the controller
    // instead. Otherwise the row would write an unchanged file.
    QVERIFY(text != readBytes(m_own) || edit == u"fail");
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("w.txt"));
    QVERIFY(writeBytes(file, text));
    c.env.interactive = interactive;
    // The answer is only read when the runner asks, which it does in the interactive rows.
    c.env.readLine = [answer] { return std::optional<QString>(answer); };
    QCOMPARE(c.runner.run(QStringList{QStringLiteral("write"), file} + flags), exit);
    const QList<QByteArray> heard = c.heard();
    const bool wrote = std::any_of(heard.begin(), heard.end(), [](const QByteArray &x) { return x.startsWith("*P2"); });
    QCOMPARE(wrote, sent);
    QCOMPARE(c.sim.model().word(sim::block::PulseDelay), pulseAfter);
    // After a successful write the parameters are read back: "?P" is the last command, and the
    // output reports that every value matched.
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
    // Index 0 is left unchecked. The controller's mode is polled, calibrate mode is entered, then
    // remote control; "%C1" at the end hands it back.
    QCOMPARE(heard.value(1), QByteArray("?C"));
    QCOMPARE(heard.value(2), QByteArray("%C0"));
    QCOMPARE(heard.value(3), QByteArray("%R1"));
    QCOMPARE(heard.last(), QByteArray("%C1"));
    QVERIFY(!c.sim.model().remote());
    const QJsonObject doc = c.json();
    const QJsonArray steps = doc["steps"].toArray();
    // The plan 40, 60, 40 makes two steps, and the first goes to 60.
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps[0].toObject()["sp1_percent"].toDouble(), 60.0);
    QVERIFY(steps[0].toObject()["gain"].toDouble() > 0.9);
    std::vector<RecSample> samples;
    RecordInfo info;
    QVERIFY(readRecordFile(file, samples, &info).ok());
    // The file keeps as many samples as the JSON reports.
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
    // At 5 s of virtual time the runner is interrupted as if by the row's signal.
    c.clock.callAfter(5000, &c.sim, [&] { c.runner.interrupt(signal); });
    const int code = c.runner.run({QStringLiteral("step-test"), QStringLiteral("--set-points"), QStringLiteral("40, 60"),
                                   QStringLiteral("--hold"), QStringLiteral("10"), QStringLiteral("-o"), file});
    // The status is 128 plus the signal's number, e.g. 130 for SIGINT, which is 2.
    QCOMPARE(code, 128 + signal);
    QCOMPARE(c.heard().last(), QByteArray("%C1"));
    QVERIFY(!c.sim.model().remote());
    // What it recorded up to the signal is kept.
    std::vector<RecSample> samples;
    QVERIFY(readRecordFile(file, samples).ok());
    // About ten samples a second for the 5 s before the signal; the bounds allow for the time
    // before sampling starts.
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
        // Three seconds at about ten samples a second.
        QVERIFY2(samples.size() >= 29 && samples.size() <= 31, qPrintable(QString::number(samples.size())));
        QCOMPARE(info.serial, QStringLiteral("A107"));
        // The origin is the full command line, file path included.
        QCOMPARE(info.origin, QStringLiteral("trellmar-cli record --seconds 3 -o %1").arg(file));
        // Monitor polling only: nothing that changes the controller.
        for (const QByteArray &command : c.heard())
            QVERIFY(command == "?" || command == "?C");
    }
    {
        // The link goes at 1 s: the recording runs to its end, marks the gap, and says so.
        Cli c;
        // The cable is out from 1.5 s to 4 s of virtual time, 2.5 s in all, which is the least the
        // one gap may last.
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

// The report a test server reads: the unit's serial number in the suite and in every case's
// class, the time, start and host, a type on each failure, and counts that match the cases.
void TestCli::junitReport()
{
    Cli c;
    QTemporaryDir scratch;
    const QString report = scratch.filePath(QStringLiteral("junit.xml"));
    // m_other differs from the controller only in PulseDelay, so that is the one failing case.
    QCOMPARE(c.runner.run({QStringLiteral("compare"), m_other, QStringLiteral("--junit"), report}), exitcode::Failed);
    const JunitFile f = readJunit(readBytes(report));
    QVERIFY2(f.ok(), qPrintable(f.error));
    QCOMPARE(f.suites.size(), 1);
    const JunitFileSuite &s = f.suites.first();
    QVERIFY(s.consistent());
    QCOMPARE(s.name, QStringLiteral("trellmar-cli compare A107"));
    QCOMPARE(s.tests, 32); // the identity and the 29 fields of the block
    QCOMPARE(s.failures, 1);
    QVERIFY(QDateTime::fromString(s.timestamp, Qt::ISODate).isValid());
    QVERIFY(!s.hostname.isEmpty());
    QVERIFY(s.time.toDouble() > 0);
    const JunitFileCase *pulse = s.find(QStringLiteral("PulseDelay"));
    QVERIFY(pulse);
    QCOMPARE(pulse->classname, QStringLiteral("trellmar.compare.A107"));
    QCOMPARE(pulse->outcome, QStringLiteral("failure"));
    QCOMPARE(pulse->type, QStringLiteral("ValueDiffers"));
    QCOMPARE(pulse->message, QStringLiteral("PulseDelay: file 77, controller 40"));
    QCOMPARE(s.find(QStringLiteral("SerialNo"))->outcome, QStringLiteral("passed"));
}

// Standard output that refuses what is written (a full disk) leaves the reader a part of it:
// no success then, but a failure the command had already met keeps its own status.
void TestCli::outputNobodyCouldTake_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("exit");
    // Output that cannot be written turns a command that would have succeeded into a file error
    // (3).
    QTest::newRow("identify") << QStringList{"identify"} << Setup::AtRest << 3;
    QTest::newRow("read, json") << QStringList{"read", "--json"} << Setup::AtRest << 3;
    QTest::newRow("analyze") << QStringList{"analyze", "@record"} << Setup::AtRest << 3;
    QTest::newRow("analyze, json") << QStringList{"analyze", "@record", "--json"} << Setup::AtRest << 3;
    // A difference (1) or a missing controller (4) met before the output failed keeps its own
    // status.
    QTest::newRow("compare, differs") << QStringList{"compare", "@other"} << Setup::AtRest << 1;
    QTest::newRow("identify, silent controller") << QStringList{"identify", "--json"} << Setup::Silent << 4;
}

void TestCli::outputNobodyCouldTake()
{
    QFETCH(QStringList, arguments);
    QFETCH(Setup, setup);
    QFETCH(int, exit);
    QTemporaryDir scratch;
    // Three seconds at 30 then nine at 50, 120 samples in all: a recording with one step for
    // analyze to report.
    std::vector<RecSample> s(30, RecSample{30, 30});
    s.resize(120, RecSample{50, 50});
    const QString record = scratch.filePath(QStringLiteral("record.txt"));
    QVERIFY(writeBytes(record, recordFileText(s.data(), int32_t(s.size()))));
    for (QString &a : arguments)
        a = a == u"@record" ? record : a == u"@other" ? m_other : a;
    Cli c;
    c.setUp(setup);
    // The first few bytes go through, as on a disk that fills up.
    c.env.out = [&c](QByteArrayView b) {
        c.out += b.first(std::min<qsizetype>(b.size(), 8)).toByteArray();
        c.runner.outputFailed(ENOSPC);
    };
    QCOMPARE(c.runner.run(arguments), exit);
    // The message about the output appears only when the status is File, not when an earlier
    // failure kept its own status.
    QCOMPARE(c.err.contains("cannot write the output: " + QByteArray(std::strerror(ENOSPC))), exit == exitcode::File);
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
            // A first-order lag with a 0.8 s time constant, sampled every 0.1 s: each sample moves
            // PV about 11.75 % of the way to SP. From 30 toward 60, the first sample reads 33.5.
            pv += (sp - pv) * (1 - std::exp(-0.1 / 0.8));
            s.push_back({float(sp), float(std::round(pv * 10) / 10)});
        }
    };
    hold(30, 30);
    // Fifteen seconds at 60 lets PV settle; the 2.5 s at 40 ends before it does.
    hold(60, 150);
    hold(40, 25);
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("steps.txt"));
    QVERIFY(writeBytes(file, recordFileText(s.data(), int32_t(s.size()))));

    Cli text;
    QCOMPARE(text.runner.run({QStringLiteral("analyze"), file}), exitcode::Ok);
    // The text output is a CSV: a header line, then one line per step.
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
            // The note column is left out of the comparison.
            if (key == u"note")
                continue;
            QVERIFY2(step.contains(key), qPrintable(key));
            // An empty uncertainty column must be null in the JSON but needs no reason; every
            // other empty column needs one.
            const bool uncertainty = key.contains(QStringLiteral("_err"));
            if (cells[col].isEmpty()) {
                QVERIFY2(step[key].isNull(), qPrintable(key));
                if (!uncertainty) {
                    someMissing = true;
                    QVERIFY2(!reasons[key].toString().isEmpty(), qPrintable(key));
                }
            } else {
                QVERIFY2(step[key].isDouble(), qPrintable(key));
                // A filled cell must be a number equal to the cell's value, with no reason given
                // for it.
                QCOMPARE(step[key].toDouble(), cells[col].toDouble());
                QVERIFY(!reasons.contains(key));
            }
        }
    }
    QVERIFY(someMissing); // the cut-off step shows how a missing figure reads
}

// A golden settings file on three units at once: each takes the settings and keeps its own
// calibration, and says so key by key in its JSON and its JUnit, which merge without a clash.
void TestCli::goldenSettingsAcrossThreeUnits()
{
    QTemporaryDir scratch;
    const QString golden = scratch.filePath(QStringLiteral("golden.txt"));
    // The golden file changes the identity (G000), two settings (PulseDelay, PressurePumpOn) and
    // three calibration values (SPZero, SPSpan, Cout50).
    QVERIFY(writeBytes(golden, edited(readBytes(m_own), {"SerialNo=G000", "PulseDelay=77", "PressurePumpOn=65",
                                                         "Cout50=9800", "SPZero=800", "SPSpan=4000"})));
    QSet<QString> caseIds;
    for (int u = 0; u < 3; ++u) {
        Cli c;
        const QString serial = QStringLiteral("B00%1").arg(u + 1);
        // Each unit has calibration of its own: SPZero 804, 808 and 812; SPSpan 3990, 3980 and
        // 3970; Cout50 9901, 9902 and 9903.
        const int spZero = 804 + 4 * u, spSpan = 3990 - 10 * u, cout50 = 9901 + u;
        c.sim.model().setSerialNumber(serial.toLatin1());
        c.sim.model().setWord(sim::block::SPZero, spZero);
        c.sim.model().setWord(sim::block::SPSpan, spSpan);
        c.sim.model().setWord(sim::block::Cout50, cout50);
        const QString junit = scratch.filePath(QStringLiteral("write-%1.xml").arg(serial));
        QCOMPARE(c.runner.run({QStringLiteral("write"), golden, QStringLiteral("--settings-only"), QStringLiteral("--json"),
                               QStringLiteral("--junit"), junit}),
                 exitcode::Ok);
        QCOMPARE(c.sim.model().word(sim::block::PulseDelay), 77);
        QCOMPARE(c.sim.model().word(sim::block::PressurePumpOn), 65);
        QCOMPARE(c.sim.model().word(sim::block::SPZero), spZero);
        QCOMPARE(c.sim.model().word(sim::block::SPSpan), spSpan);
        // Cout50 stays the unit's own, so --settings-only leaves it out along with the zero and
        // span.
        QCOMPARE(c.sim.model().word(sim::block::Cout50), cout50);

        const QJsonObject doc = c.json();
        QCOMPARE(doc["unit"].toObject()["serial"].toString(), serial);
        QCOMPARE(doc["keys"].toArray().size(), 32);
        const QJsonObject pulse = keyOutcome(doc, QStringLiteral("PulseDelay"));
        QCOMPARE(pulse["outcome"].toString(), QStringLiteral("verified"));
        QCOMPARE(pulse["before"].toInt(), 40);
        QCOMPARE(pulse["after"].toInt(), 77);
        const QJsonObject zero = keyOutcome(doc, QStringLiteral("SPZero"));
        QCOMPARE(zero["outcome"].toString(), QStringLiteral("left_out"));
        QVERIFY(zero["reason"].toString().contains(QStringLiteral("--settings-only")));
        QCOMPARE(zero["file"].toInt(), 800);
        QCOMPARE(zero["after"].toInt(), spZero);
        // The serial number from the file is never written into the unit.
        QCOMPARE(keyOutcome(doc, QStringLiteral("SerialNo"))["outcome"].toString(), QStringLiteral("not_carried"));
        QCOMPARE(keyOutcome(doc, QStringLiteral("pswd"))["outcome"].toString(), QStringLiteral("left_out"));

        const JunitFile f = readJunit(readBytes(junit));
        QVERIFY2(f.ok(), qPrintable(f.error));
        const JunitFileSuite &s = f.suites.first();
        QVERIFY(s.consistent());
        QCOMPARE(s.name, QStringLiteral("trellmar-cli write %1").arg(serial));
        QCOMPARE(s.tests, 32);
        QCOMPARE(s.failures + s.errors, 0);
        QCOMPARE(s.find(QStringLiteral("PulseDelay"))->outcome, QStringLiteral("passed"));
        QCOMPARE(s.find(QStringLiteral("SPZero"))->outcome, QStringLiteral("skipped"));
        QVERIFY(s.find(QStringLiteral("SPZero"))->message.contains(QStringLiteral("--settings-only")));
        for (const JunitFileCase &k : s.cases) {
            QCOMPARE(k.classname, QStringLiteral("trellmar.write.%1").arg(serial));
            // The class carries the unit's serial, so the three reports' cases are all distinct: 3
            // × 32.
            caseIds.insert(k.classname + u'/' + k.name);
        }

        // The comparison checks what the write wrote, and nothing else.
        QCOMPARE(c.again({QStringLiteral("compare"), golden, QStringLiteral("--settings-only")}), exitcode::Ok);
        // Without --settings-only the comparison takes in calibration as well, so the unit's own
        // SPZero differs from the file's 800.
        QCOMPARE(c.again({QStringLiteral("compare"), golden}), exitcode::Failed);
        QVERIFY(c.out.contains("SPZero: file 800, controller " + QByteArray::number(spZero)));
    }
    QCOMPARE(caseIds.size(), 3 * 32);
}

void TestCli::writeSaysWhatEveryKeyBecame_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QStringList>("flags");
    // Marked with setKeptOnWrite() before the run, so the write leaves this key unchanged.
    QTest::addColumn<QString>("keptByController"); // a key the controller's write leaves as it was
    QTest::addColumn<int>("exit");
    QTest::addColumn<QStringList>("outcomes"); // key=outcome, as the JSON says it
    QTest::addColumn<QStringList>("after");    // key=value the unit holds afterwards

    // A full write of the unit's own file also writes and verifies the calibration it carries,
    // SPZero among it.
    QTest::newRow("settings and output calibration of its own file")
        << QStringList{"PulseDelay=77", "Cout50=9800", "PressurePumpOn=65"} << QStringList{} << "" << 0
        << QStringList{"PulseDelay=verified", "Cout50=verified", "PressurePumpOn=verified", "SPZero=verified"}
        << QStringList{"PulseDelay=77", "Cout50=9800", "PressurePumpOn=65"};
    QTest::newRow("the level option of a file the window saved")
        << QStringList{"LevelSwOpt=1"} << QStringList{} << "" << 0 << QStringList{"LevelSwOpt=verified"}
        << QStringList{"LevelSwOpt=1"};
    // PressurePumpOn stays 60 after the write, so its read-back differs and the write exits 1.
    QTest::newRow("a key the controller does not take")
        << QStringList{"PulseDelay=77", "PressurePumpOn=65"} << QStringList{} << "PressurePumpOn" << 1
        << QStringList{"PulseDelay=verified", "PressurePumpOn=differs"} << QStringList{"PulseDelay=77", "PressurePumpOn=60"};
    QTest::newRow("only the keys asked for")
        << QStringList{"PulseDelay=77", "PressurePumpOn=65"} << QStringList{"--keys", "PulseDelay"} << "" << 0
        << QStringList{"PulseDelay=verified", "PressurePumpOn=left_out", "SPZero=left_out"}
        << QStringList{"PulseDelay=77", "PressurePumpOn=60"};
    QTest::newRow("keys skipped")
        << QStringList{"PulseDelay=77", "PressurePumpOn=65"} << QStringList{"--skip-keys", "PressurePumpOn,Cout50"} << "" << 0
        << QStringList{"PulseDelay=verified", "PressurePumpOn=left_out", "Cout50=left_out"}
        << QStringList{"PulseDelay=77", "PressurePumpOn=60"};
    // The edited VersionNo is not carried, and the unchanged PulseDelay is written and verified at
    // 40.
    QTest::newRow("identity a write does not carry")
        << QStringList{"VersionNo=V999"} << QStringList{} << "" << 0
        << QStringList{"VersionNo=not_carried", "ModelNo=not_carried", "PulseDelay=verified"} << QStringList{"PulseDelay=40"};
}

// Every key of the file is written and checked, or said not to be and why; the exit code, the
// JUnit and a comparison afterwards agree with it.
void TestCli::writeSaysWhatEveryKeyBecame()
{
    QFETCH(QStringList, edits);
    QFETCH(QStringList, flags);
    QFETCH(QString, keptByController);
    QFETCH(int, exit);
    QFETCH(QStringList, outcomes);
    QFETCH(QStringList, after);
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("w.txt"));
    QVERIFY(writeBytes(file, edited(readBytes(m_own), edits)));
    const QString junit = scratch.filePath(QStringLiteral("w.xml"));
    Cli c;
    // fieldOffset() gives the block offset the model's setKeptOnWrite() takes.
    if (!keptByController.isEmpty())
        c.sim.model().setKeptOnWrite(fieldOffset(keptByController), true);
    QCOMPARE(c.runner.run(QStringList{QStringLiteral("write"), file, QStringLiteral("--json"), QStringLiteral("--junit"), junit}
                          + flags),
             exit);
    const QJsonObject doc = c.json();
    QCOMPARE(doc["keys"].toArray().size(), 32);
    const JunitFile f = readJunit(readBytes(junit));
    QVERIFY2(f.ok(), qPrintable(f.error));
    QVERIFY(f.suites.first().consistent());
    for (const QString &o : outcomes) {
        const QString key = o.section(u'=', 0, 0), outcome = o.section(u'=', 1);
        QCOMPARE(keyOutcome(doc, key)["outcome"].toString(), outcome);
        const JunitFileCase *k = f.suites.first().find(key);
        QVERIFY2(k, qPrintable(key));
        // The JUnit outcome follows the JSON one: verified is passed, differs is a failure, and
        // anything else, such as left_out or not_carried, is skipped.
        const QString junitOutcome = outcome == u"verified" ? QStringLiteral("passed")
                                   : outcome == u"differs"  ? QStringLiteral("failure")
                                                            : QStringLiteral("skipped");
        QCOMPARE(k->outcome, junitOutcome);
        if (outcome == u"differs")
            QCOMPARE(k->type, QStringLiteral("ReadBackDiffers"));
        // Every outcome other than verified gives a reason.
        if (outcome != u"verified")
            QVERIFY(!keyOutcome(doc, key)["reason"].toString().isEmpty());
    }
    for (const QString &a : after)
        QCOMPARE(c.sim.model().word(fieldOffset(a.section(u'=', 0, 0))), a.section(u'=', 1).toInt());
    // A comparison of the same keys agrees with the write.
    QCOMPARE(c.again(QStringList{QStringLiteral("compare"), file} + flags), exit);
}

// What read --json prints, and a script's object of key -> number, are parameter files too.
void TestCli::plainJsonIsAParameterFile()
{
    QTemporaryDir scratch;
    Cli c;
    QCOMPARE(c.runner.run({QStringLiteral("read"), QStringLiteral("--json")}), exitcode::Ok);
    const QString document = scratch.filePath(QStringLiteral("read.json"));
    QVERIFY(writeBytes(document, c.out));
    // read --json's document reads back as a parameter file equal to the controller.
    QCOMPARE(c.again({QStringLiteral("compare"), document}), exitcode::Ok);
    QVERIFY2(c.out.contains("No differences."), c.out.constData());

    const QString plain = scratch.filePath(QStringLiteral("plain.json"));
    QVERIFY(writeBytes(plain, R"({"ModelNo": "EH40-1200", "PulseDelay": 77})"));
    // A full write needs every field: the two-key file is refused as a file error, and nothing
    // changes on the controller.
    QCOMPARE(c.again({QStringLiteral("write"), plain}), exitcode::File);
    QVERIFY(c.err.contains("has no value for SPZero"));
    QCOMPARE(c.sim.model().word(sim::block::PulseDelay), 40);
    // Limited by --keys to the one key it has, the same file is written.
    QCOMPARE(c.again({QStringLiteral("write"), plain, QStringLiteral("--keys"), QStringLiteral("PulseDelay")}), exitcode::Ok);
    QCOMPARE(c.sim.model().word(sim::block::PulseDelay), 77);
    // The form that is written stays the saved one.
    QVERIFY(readBytes(m_own).startsWith("\"{'ModelNo': 'EH40-1200', "));
    QVERIFY(readBytes(m_own).endsWith("'}\"\r\n"));
}

void TestCli::parameterFileForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("model"); // as read; "<none>" when the file is refused
    QTest::addColumn<QString>("pulseDelay");
    QTest::newRow("saved") << QByteArray("\"{'ModelNo': 'EH40-1200', 'PulseDelay': '40'}\"\r\n") << "EH40-1200" << "40";
    // A JSON number is taken as the same text a saved file holds, "77".
    QTest::newRow("plain JSON") << QByteArray("{\"ModelNo\": \"EH40-1200\", \"PulseDelay\": 77}\n") << "EH40-1200" << "77";
    // The model comes from the document's "unit" object and the values from its "parameters".
    QTest::newRow("read --json's document")
        << QByteArray("{\"command\": \"read\", \"unit\": {\"model\": \"EH40-1200\", \"serial\": \"A107\"},"
                      " \"parameters\": {\"PulseDelay\": 55, \"pswd\": \"****\"}}")
        << "EH40-1200" << "55";
    // A byte order mark and leading spaces are skipped. With no ModelNo in the file, the model
    // reads as an empty string.
    QTest::newRow("plain JSON after a byte order mark") << QByteArray("\xEF\xBB\xBF  {\"PulseDelay\": 5}") << "" << "5";
    QTest::newRow("an object text without the record's quotes")
        << QByteArray("{'ModelNo': 'EH40-1200', 'PulseDelay': '40'}\r\n") << "<none>" << "";
    QTest::newRow("a JSON list") << QByteArray("[{\"PulseDelay\": 5}]") << "<none>" << "";
}

// The saved form and plain JSON are both parameter files, for the window and the command line.
void TestCli::parameterFileForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, model);
    QFETCH(QString, pulseDelay);
    JsonReader reader;
    const std::optional<FileValues> values = ParameterFileValues(bytes, reader);
    // ParameterFileValues() refuses a file by returning no value at all.
    QCOMPARE(values.has_value(), model != u"<none>");
    if (!values)
        return;
    QCOMPARE((*values)[size_t(fileValueIndex("ModelNo"))], model);
    QCOMPARE((*values)[size_t(fileValueIndex("PulseDelay"))], pulseDelay);
}

void TestCli::junitWhenTheRunNeverHappens_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("type");
    // The shared step-test arguments, for the lost and interrupted rows that both fire at 3 s.
    const QStringList step{"step-test", "--set-points", "40,60", "--hold", "10", "-o", "@s.txt", "--junit", "@j.xml"};
    // An unknown key in --keys is a usage error, yet the report is still written.
    QTest::newRow("usage") << QStringList{"write", "@own", "--keys", "Bogus", "--junit", "@j.xml"} << Setup::AtRest << 2
                           << "UsageError";
    QTest::newRow("unreadable file") << QStringList{"compare", "@missing/x.txt", "--junit", "@j.xml"} << Setup::AtRest << 3
                                     << "FileError";
    QTest::newRow("no controller") << QStringList{"compare", "@own", "--junit", "@j.xml"} << Setup::Silent << 4 << "NotFound";
    QTest::newRow("no access") << QStringList{"write", "@own", "--junit", "@j.xml"} << Setup::LockedPort << 6
                               << "NoPermission";
    QTest::newRow("lost") << step << Setup::LostForGood << 5 << "LinkLost";
    QTest::newRow("interrupted") << step << Setup::Interrupted << 130 << "Interrupted";
    QTest::newRow("another model") << QStringList{"write", "@othermodel", "--junit", "@j.xml"} << Setup::AtRest << 1
                                   << "Refused";
}

// A run that never got to its verdict writes a report that says why, and never reads as a pass.
void TestCli::junitWhenTheRunNeverHappens()
{
    QFETCH(QStringList, arguments);
    QFETCH(Setup, setup);
    QFETCH(int, exit);
    QFETCH(QString, type);
    QTemporaryDir scratch;
    // A copy of m_own claiming another model, for the row the controller refuses.
    QVERIFY(writeBytes(scratch.filePath(QStringLiteral("othermodel")), edited(readBytes(m_own), {"ModelNo=XX00-0000"})));
    for (QString &a : arguments)
        a = a == u"@own" ? m_own : a.startsWith(u'@') ? scratch.filePath(a.mid(1)) : a;
    Cli c;
    c.setUp(setup);
    QCOMPARE(c.runner.run(arguments), exit);
    const JunitFile f = readJunit(readBytes(scratch.filePath(QStringLiteral("j.xml"))));
    QVERIFY2(f.ok(), qPrintable(f.error));
    const JunitFileSuite &s = f.suites.first();
    QVERIFY(s.consistent());
    QVERIFY(s.failures + s.errors >= 1);
    QVERIFY(!s.timestamp.isEmpty() && !s.hostname.isEmpty() && !s.time.isEmpty());
    const JunitFileCase *run = s.find(QStringLiteral("run"));
    QVERIFY(run);
    // The run case is a failure when the status is 1 and an error otherwise, with the row's type.
    QCOMPARE(run->outcome, exit == 1 ? QStringLiteral("failure") : QStringLiteral("error"));
    QCOMPARE(run->type, type);
    QVERIFY(!run->message.isEmpty());
}

void TestCli::jsonEvenForUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{"identify", "--frob", "--json"};
    QTest::newRow("unknown command") << QStringList{"frobnicate", "--json"};
    QTest::newRow("no command") << QStringList{"--json"};
    QTest::newRow("record without -o") << QStringList{"record", "--seconds", "5", "--json"};
    // x.txt does not exist, yet the status is Usage: an unknown key is found before the file is
    // read.
    QTest::newRow("no such key") << QStringList{"compare", "x.txt", "--keys", "Bogus", "--json"};
    QTest::newRow("an option of another command") << QStringList{"identify", "--seconds", "5", "--json"};
    // -o - sends the file to standard output, where the JSON document goes too.
    QTest::newRow("-o - with --json") << QStringList{"read", "-o", "-", "--json"};
}

void TestCli::jsonEvenForUsageErrors()
{
    QFETCH(QStringList, arguments);
    Cli c;
    QCOMPARE(c.runner.run(arguments), exitcode::Usage);
    QJsonParseError e;
    const QJsonObject doc = QJsonDocument::fromJson(c.out, &e).object();
    QVERIFY2(e.error == QJsonParseError::NoError, c.out.constData());
    QCOMPARE(doc["exit_code"].toInt(), exitcode::Usage);
    QVERIFY(!doc["error"].toString().isEmpty());
    QVERIFY(!doc["version"].toString().isEmpty());
    // The run's time is in ISO form with milliseconds.
    QVERIFY(QDateTime::fromString(doc["time_utc"].toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(doc["duration_s"].isDouble());
    // The controller hears nothing at all on a usage error.
    QVERIFY(c.heard().isEmpty());
}

void TestCli::accessCodeHidden()
{
    Cli c;
    // Only with --show-access-code does the code appear, as four characters other than "****".
    QCOMPARE(c.runner.run({QStringLiteral("read"), QStringLiteral("--json"), QStringLiteral("--show-access-code")}), exitcode::Ok);
    const QString code = c.json()["parameters"].toObject()["pswd"].toString();
    QCOMPARE(code.size(), 4);
    QVERIFY(code != u"****");
    QCOMPARE(c.again({QStringLiteral("read"), QStringLiteral("--json")}), exitcode::Ok);
    QCOMPARE(c.json()["parameters"].toObject()["pswd"].toString(), QStringLiteral("****"));
    QCOMPARE(c.again({QStringLiteral("read")}), exitcode::Ok);
    QVERIFY(c.out.contains("'pswd': '****'"));
    QVERIFY(!c.out.contains(("'pswd': '" + code + "'").toLatin1()));

    QTemporaryDir scratch;
    const QString other = scratch.filePath(QStringLiteral("code.txt"));
    // A code sure to differ from the controller's, so the comparison below finds pswd different.
    const QString otherCode = code == u"9876" ? QStringLiteral("1234") : QStringLiteral("9876");
    QVERIFY(writeBytes(other, edited(readBytes(m_own), {"pswd=" + otherCode})));
    const QString trace = scratch.filePath(QStringLiteral("trace.txt"));
    QCOMPARE(c.again({QStringLiteral("compare"), other, QStringLiteral("--json"), QStringLiteral("--trace"), trace}),
             exitcode::Failed);
    QVERIFY(!c.out.contains(otherCode.toLatin1()));
    QVERIFY(!c.out.contains(code.toLatin1()));
    // The file's side of the difference is masked as well.
    QCOMPARE(c.json()["differences"].toArray().first().toObject()["file"].toString(), QStringLiteral("****"));
    // The trace has every byte of the parameter reply but the code's digits.
    const QByteArray traced = readBytes(trace);
    QVERIFY(traced.contains("> ?P\\r"));
    QByteArray received;
    // The received part of every " < " line is joined, so a reply split across trace lines is
    // still found whole. Its other bytes stay readable, while the code appears only as asterisks.
    for (const QByteArray &line : traced.split('\n'))
        if (line.contains(" < "))
            received += line.mid(line.indexOf(" < ") + 3);
    QVERIFY2(received.contains("P2003") && received.contains("********"), received.constData());
    QCOMPARE(c.again({QStringLiteral("compare"), other}), exitcode::Failed);
    QVERIFY2(c.out.contains("pswd: file ****, controller ****"), c.out.constData());

    // A file that hides it leaves it out.
    QCOMPARE(c.again({QStringLiteral("compare"), m_own}), exitcode::Ok);
    QVERIFY(c.out.contains("Not compared, the file hides the access code: pswd"));
}

void TestCli::outputCheckedBeforeAnythingMoves_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("output");
    // Free space reported to the runner; rows with -1 fail on the path instead.
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<QString>("says");
    QTest::newRow("step test into a missing folder") << "step-test" << "@missing/s.txt" << qint64(-1) << "No such file or directory";
    // A bare "@" is the scratch folder itself.
    QTest::newRow("step test onto a folder") << "step-test" << "@" << qint64(-1) << "it is a folder";
    // "plain" is the regular file written below, so a path under it cannot exist.
    QTest::newRow("step test below a file") << "step-test" << "@plain/s.txt" << qint64(-1) << "Not a directory";
    QTest::newRow("step test on a full disk") << "step-test" << "@s.txt" << qint64(100) << "No space left on device";
    QTest::newRow("recording on a full disk") << "record" << "@r.txt" << qint64(100) << "No space left on device";
    QTest::newRow("recording into a missing folder") << "record" << "@missing/r.txt" << qint64(-1) << "No such file or directory";
}

// -o is proven before the actuator moves: nothing at all goes to the controller.
void TestCli::outputCheckedBeforeAnythingMoves()
{
    QFETCH(QString, command);
    QFETCH(QString, output);
    QFETCH(qint64, freeBytes);
    QFETCH(QString, says);
    QTemporaryDir scratch;
    QVERIFY(writeBytes(scratch.filePath(QStringLiteral("plain")), "x"));
    const QString path = output == u"@" ? scratch.path() : scratch.filePath(output.mid(1));
    Cli c;
    c.env.freeBytes = [freeBytes](const QString &) { return freeBytes; };
    const QStringList arguments = command == u"record"
        ? QStringList{QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("60"), QStringLiteral("-o"), path}
        : QStringList{QStringLiteral("step-test"), QStringLiteral("-o"), path};
    QCOMPARE(c.runner.run(arguments), exitcode::File);
    QVERIFY2(c.err.contains(says.toUtf8()), c.err.constData());
    QVERIFY(c.heard().isEmpty());
    QVERIFY(!c.sim.model().remote());
}

// A file that cannot be written at the end keeps its samples in the recovery folder, and says where.
void TestCli::failedEndWriteKeepsTheSamples()
{
    Cli c;
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("step.txt"));
    std::optional<ScopedFileWriteFault> full;
    // The disk fills during the run: the first write after it fails.
    c.clock.callAfter(2000, &c.sim, [&] { full.emplace(FileWriteFault{FileWriteFault::Step::Write, 1, ENOSPC}); });
    QCOMPARE(c.runner.run({QStringLiteral("step-test"), QStringLiteral("--set-points"), QStringLiteral("40,60"),
                           QStringLiteral("--hold"), QStringLiteral("5"), QStringLiteral("-o"), file, QStringLiteral("--json")}),
             exitcode::File);
    QCOMPARE(full->struck(), 1);
    // The output file is never created, and the controller is still handed back.
    QVERIFY(!QFile::exists(file));
    QCOMPARE(c.heard().last(), QByteArray("%C1"));
    const QJsonObject doc = c.json();
    const QString kept = doc["recovered"].toArray().first().toString();
    QVERIFY2(!kept.isEmpty(), c.out.constData());
    QVERIFY(c.err.contains(("kept in " + kept).toUtf8()));
    std::vector<RecSample> samples;
    QVERIFY(readRecordFile(kept, samples).ok());
    QCOMPARE(int(samples.size()), doc["samples"].toInt());
    // Two set points held 5 s each, at about ten samples a second.
    QVERIFY(samples.size() >= 100);
}

void TestCli::lostControllerWaitedForToTheEnd_data()
{
    // Both delays count from the loss at 4 s of virtual time.
    QTest::addColumn<double>("backAfterMs"); // after the loss; < 0: never
    QTest::addColumn<double>("interruptAfterMs");
    QTest::addColumn<int>("exit");
    QTest::addColumn<bool>("handedBack");
    // A controller back within the 7 s wait is handed back. The status is still 5, the lost link.
    QTest::newRow("back after 1 s") << 1000.0 << -1.0 << 5 << true;
    QTest::newRow("back after 6.5 s") << 6500.0 << -1.0 << 5 << true;
    // Back only after 7.5 s: the wait is over, so the unit stays in remote control.
    QTest::newRow("back after 7.5 s") << 7500.0 << -1.0 << 5 << false;
    // SIGINT at 3 s ends the run with status 130; the controller is handed back only if it
    // returned before then, at 2.5 s.
    QTest::newRow("SIGINT while waiting") << -1.0 << 3000.0 << 130 << false;
    QTest::newRow("SIGINT with the controller back") << 2500.0 << 3000.0 << 130 << true;
}

// A step test whose controller is lost waits the 7 s it says, looking for it to the end, and
// hands it back when it returns; a signal meanwhile ends it at once, handing back if it can.
void TestCli::lostControllerWaitedForToTheEnd()
{
    QFETCH(double, backAfterMs);
    QFETCH(double, interruptAfterMs);
    QFETCH(int, exit);
    QFETCH(bool, handedBack);
    Cli c;
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("step.txt"));
    double lostAt = -1, backAt = -1;
    c.clock.callAfter(4000, &c.sim, [&] {
        lostAt = c.clock.nowMs();
        c.sim.hangUp();
        if (backAfterMs >= 0)
            c.clock.callAfter(backAfterMs, &c.sim, [&] {
                backAt = c.clock.nowMs();
                c.sim.plugIn();
            });
        if (interruptAfterMs >= 0)
            c.clock.callAfter(interruptAfterMs, &c.sim, [&] { c.runner.interrupt(SIGINT); });
    });
    QCOMPARE(c.runner.run({QStringLiteral("step-test"), QStringLiteral("--set-points"), QStringLiteral("40,60"),
                           QStringLiteral("--hold"), QStringLiteral("10"), QStringLiteral("-o"), file, QStringLiteral("--json")}),
             exit);
    QVERIFY(lostAt > 0);
    // Heard since the controller came back, when it did.
    const QList<QByteArray> heard = backAt > 0 ? c.heard() : QList<QByteArray>{};
    QCOMPARE(heard.contains("%C1"), handedBack);
    // The model keeps its state across the unplugging, so remote shows whether the hand-back
    // reached it.
    QCOMPARE(c.sim.model().remote(), !handedBack);
    if (!handedBack && interruptAfterMs < 0) {
        // It waited the whole 7 s.
        QVERIFY(c.clock.nowMs() - lostAt >= 7000);
        QVERIFY(c.err.contains("did not come back within 7 s"));
    }
    const QJsonObject doc = c.json();
    QCOMPARE(doc["exit_code"].toInt(), exit);
    // Even a lost run keeps its file, with as many samples as the JSON reports.
    QCOMPARE(doc["file"].toString(), file);
    QVERIFY(doc["samples"].toInt() > 0);
    std::vector<RecSample> samples;
    QVERIFY(readRecordFile(file, samples).ok());
    QCOMPARE(int(samples.size()), doc["samples"].toInt());
}

void TestCli::releaseHandsBack()
{
    Cli c;
    // A unit left in remote control by a command that was killed.
    c.sim.model().handle("%C0");
    c.sim.model().handle("%R1");
    QVERIFY(c.sim.model().remote());
    QCOMPARE(c.runner.run({QStringLiteral("release"), QStringLiteral("--json")}), exitcode::Ok);
    QCOMPARE(c.heard().last(), QByteArray("%C1"));
    QVERIFY(!c.sim.model().remote());
    QVERIFY(c.json()["acknowledged"].toBool());
    // With the controller failing, release reports its FAIL and exits 1.
    c.sim.setFail(true);
    QCOMPARE(c.again({QStringLiteral("release")}), exitcode::Failed);
    QVERIFY(c.err.contains("FAIL"));
}

// "-" is standard input for a file read, standard output for one written.
void TestCli::standardStreams()
{
    Cli c;
    QByteArray input = readBytes(m_own);
    // Every read of "-" gets these bytes, whatever size is asked for.
    c.env.readInput = [&input](qint64) { return std::optional<QByteArray>(input); };
    QCOMPARE(c.runner.run({QStringLiteral("compare"), QStringLiteral("-")}), exitcode::Ok);
    QVERIFY(c.out.contains("No differences."));
    QCOMPARE(c.again({QStringLiteral("record"), QStringLiteral("--seconds"), QStringLiteral("2"), QStringLiteral("-o"),
                      QStringLiteral("-")}),
             exitcode::Ok);
    std::vector<RecSample> samples;
    // The recording went to standard output, not into a file named "-".
    QCOMPARE(parseRecordFile(c.out, samples), RecordReadError::None);
    QVERIFY(samples.size() >= 19);
    QVERIFY(!QFile::exists(QStringLiteral("-")));
    // The recording from standard output is fed back as input, and analyze's CSV begins with its
    // header.
    input = c.out;
    QCOMPARE(c.again({QStringLiteral("analyze"), QStringLiteral("-")}), exitcode::Ok);
    QVERIFY(c.out.startsWith("step,"));
}

void TestCli::commandHelp()
{
    const QString write = CliRunner::commandHelp(QStringLiteral("write"));
    QVERIFY(write.contains(QStringLiteral("--settings-only")));
    QVERIFY(write.contains(QStringLiteral("--skip-keys")));
    QVERIFY(!write.contains(QStringLiteral("--seconds")));
    QVERIFY(CliRunner::commandHelp(QStringLiteral("step-test")).contains(QStringLiteral("2 to 600")));
    QVERIFY(CliRunner::commandHelp(QStringLiteral("record")).contains(QStringLiteral("at most 7500")));
    // 129 is 128 plus SIGHUP, which is 1, one of the signal statuses.
    QVERIFY(CliRunner::helpText().contains(QStringLiteral("129")));
    QVERIFY(CliRunner::helpText().contains(QStringLiteral("release")));
    Cli c;
    QCOMPARE(c.runner.run({QStringLiteral("write"), QStringLiteral("--help")}), exitcode::Ok);
    // write --help prints exactly the command's help and sends nothing to the controller.
    QCOMPARE(QString::fromUtf8(c.out), write);
    QVERIFY(c.heard().isEmpty());
}

// The wire as the simulator has it: a command is answered once its last character is in; a
// command's waits end at the reply it waits for, the window's run their length; after a
// parameter write the next command waits the controller's own 500 ms from the write.
void TestCli::wireTiming()
{
    sim::ControllerLine wire;
    wire.restart(0);
    const QByteArray command = "*P2" + sim::ControllerModel::defaultBlock().toHex().toUpper() + '\r';
    // "*P2", the block in hex and a carriage return make 120 characters, so the hex takes 116 of
    // them and the block 58 bytes.
    QCOMPARE(command.size(), 120);
    wire.input(command, 0);
    const std::optional<double> ok = wire.nextDueMs(0);
    QVERIFY(ok);
    // 120 characters in, the turnaround, then the first character of "OK" out.
    QVERIFY(*ok >= 121 * sim::ControllerLine::MsPerChar + sim::ControllerLine::TurnaroundMs - 1e-6);

    // Run once as the window runs its waits and once as the command line does, where a reply ends
    // the wait.
    for (const bool command : {false, true}) {
        VirtualClock clock;
        MemoryTransport line;
        SimController sim(clock, line);
        LinkSession s(clock, line, PortTable::fromDevices({sim.device()}));
        // Any reply starting with "P" counts as a parameter reply.
        s.setParameterDecoder([](QByteArrayView reply) { return reply.startsWith("P"); });
        s.setRepliesEndWaits(command);
        s.Connect();
        QVERIFY(s.LinkFlags.Connected);
        const double start = clock.nowMs();
        QCOMPARE(s.requestParameters().outcome, ParameterRequest::Outcome::Accepted);
        const double took = clock.nowMs() - start;
        // At least 133 character times pass, whichever way waits end.
        QVERIFY(took >= 133 * sim::ControllerLine::MsPerChar);
        QCOMPARE(s.waitDone(), !command);
        // The window's way runs the whole request wait before it counts as done.
        if (!command)
            QVERIFY(took >= wait::Request);
    }

    Cli c;
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("w.txt"));
    QVERIFY(writeBytes(file, edited(readBytes(m_own), {"PulseDelay=77"})));
    QCOMPARE(c.runner.run({QStringLiteral("write"), file}), exitcode::Ok);
    const auto &heard = c.sim.received();
    const auto write = std::find_if(heard.begin(), heard.end(), [](const auto &r) { return r.command.startsWith("*P2"); });
    QVERIFY(write != heard.end());
    QVERIFY(write + 1 != heard.end());
    QCOMPARE((write + 1)->command, QByteArray("?P"));
    // The gap is measured in the controller's line time.
    QVERIFY((write + 1)->msSinceStart - write->msSinceStart >= wait::AfterParameterWrite);
}

void TestCli::signatureVerdictAndExitCode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("limits"); // a profile's text, or "default"
    QTest::addColumn<int>("exit");
    QTest::addColumn<QStringList>("keys");
    // A ramp from 30 to 50 and back at 1 % a second, or ten steps of 0.2 from 40, each held 2 s.
    const QStringList ramp{"signature", "ramp", "--from", "30", "--to", "50", "--rate", "1"};
    const QStringList steps{"signature", "steps", "--at", "40", "--step", "0.2", "--count", "10", "--hold", "2"};
    const QStringList rampKeys{"dead_band_hysteresis_percent", "dead_band_hysteresis_corrected_percent",
                               "independent_linearity_percent", "terminal_linearity_percent", "gain",
                               "zero_error_percent", "span_error_percent"};
    const QStringList stepKeys{"dead_band_mean_percent", "dead_band_min_percent", "dead_band_max_percent", "resolution_percent"};
    // The actuator's 0.7 % and the controller's 1.0 % of fine bands: beyond the default 1.0 %.
    QTest::newRow("ramp, default limits") << ramp << "default" << 1 << rampKeys;
    // A profile is a name, a version, then limits under a [signature] section, one per line.
    QTest::newRow("ramp, 2 % allowed") << ramp << "name = loose\nversion = 3\n[signature]\ndead_band_hysteresis_percent <= 2\n"
                                       << 0 << rampKeys;
    // An empty limits text means no --limits is passed, so the command gives no verdict and exits
    // 0.
    QTest::newRow("ramp, no limits") << ramp << "" << 0 << rampKeys;
    QTest::newRow("steps, 2 % allowed") << steps << "name = loose\nversion = 3\n[signature]\ndead_band_max_percent <= 2\n"
                                        << 0 << stepKeys;
    // The steps' resolution is beyond 0.1 %, so this profile fails.
    QTest::newRow("steps, resolution 0.1 %") << steps << "name = fine\nversion = 1\n[signature]\nresolution_percent <= 0.1\n"
                                             << 1 << stepKeys;
}

// The signature from the command line: the controller driven and handed back, each figure under
// its key as a number or null with a reason, the verdict from the limits, the exit status and
// the JUnit cases following it.
void TestCli::signatureVerdictAndExitCode()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, limits);
    QFETCH(int, exit);
    QFETCH(QStringList, keys);
    Cli c;
    c.sim.model().setStiction(0.4);
    c.sim.model().setHysteresis(0.3);
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("sig.txt")), junit = scratch.filePath(QStringLiteral("j.xml"));
    arguments << QStringLiteral("-o") << file << QStringLiteral("--json") << QStringLiteral("--junit") << junit;
    // "default" is passed to --limits as it stands, any other nonempty text is written to a
    // profile file first, and an empty one passes nothing.
    if (limits == u"default")
        arguments << QStringLiteral("--limits") << limits;
    else if (!limits.isEmpty()) {
        const QString profile = scratch.filePath(QStringLiteral("p.limits"));
        QVERIFY(writeBytes(profile, limits.toUtf8()));
        arguments << QStringLiteral("--limits") << profile;
    }
    QCOMPARE(c.runner.run(arguments), exit);
    // Whatever the verdict, the controller is handed back at the end.
    QCOMPARE(c.heard().last(), QByteArray("%C1"));
    QVERIFY(!c.sim.model().remote());
    const QJsonObject doc = c.json();
    QCOMPARE(doc["exit_code"].toInt(), exit);
    const QJsonObject reasons = doc["reasons"].toObject();
    for (const QString &key : keys) {
        QVERIFY2(doc.contains(key), qPrintable(key));
        // Each figure is a number, or null with a reason beside it.
        QVERIFY2(doc[key].isDouble() || (doc[key].isNull() && !reasons[key].toString().isEmpty()), qPrintable(key));
    }
    QVERIFY(doc["measured"].toObject()["analysis"].toInt() == signature::AnalysisVersion);
    const JunitFile j = readJunit(readBytes(junit));
    QVERIFY2(j.ok(), qPrintable(j.error));
    QVERIFY(j.suites.first().consistent());
    if (limits.isEmpty()) {
        QVERIFY(!doc.contains(QStringLiteral("verdict")));
        QCOMPARE(j.suites.first().failures, 0);
    }
    else {
        QCOMPARE(doc["verdict"].toString(), exit == 0 ? QStringLiteral("pass") : QStringLiteral("fail"));
        const QJsonArray checks = doc["checks"].toArray();
        QCOMPARE(checks.size(), 1);
        QCOMPARE(j.suites.first().cases.size(), 1);
        // One check gives one JUnit case, which fails exactly when the exit status is 1.
        QCOMPARE(j.suites.first().failures, exit);
        if (exit)
            QCOMPARE(j.suites.first().cases.first().type, QStringLiteral("LimitNotMet"));
        QVERIFY(keys.contains(checks[0].toObject()["figure"].toString()));
    }
    if (keys.first() == u"dead_band_hysteresis_percent") {
        // 0.4 % and 0.3 % of its own, 1.0 % of the controller's fine bands.
        const double db = doc["dead_band_hysteresis_percent"].toDouble();
        QVERIFY2(std::fabs(db - 1.7) <= doc["uncertainty"].toObject()["dead_band_hysteresis_percent"].toDouble() + 0.1,
                 qPrintable(QString::number(db)));
    }
    std::vector<RecSample> samples;
    RecordInfo info;
    QVERIFY(readRecordFile(file, samples, &info).ok());
    QVERIFY(info.origin.startsWith(QStringLiteral("trellmar-cli signature ")));
    // The recording's first setting is named "procedure".
    QCOMPARE(info.settings.value(0).first, QStringLiteral("procedure"));
}

void TestCli::signatureRefusedBeforeAnythingMoves_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("why");
    // Usage errors are status 2; a profile that cannot be read or parsed is a file error, status
    // 3.
    QTest::newRow("no kind") << QStringList{"signature", "-o", "@s.txt"} << 2 << "signature takes ramp or steps";
    QTest::newRow("unknown kind") << QStringList{"signature", "walk", "-o", "@s.txt"} << 2 << "signature takes ramp or steps";
    QTest::newRow("a steps option on a ramp") << QStringList{"signature", "ramp", "--count", "5", "-o", "@s.txt"} << 2
                                              << "--count goes with signature steps";
    QTest::newRow("a ramp option on steps") << QStringList{"signature", "steps", "--rate", "1", "-o", "@s.txt"} << 2
                                            << "--rate goes with signature ramp";
    QTest::newRow("rate too high") << QStringList{"signature", "ramp", "--rate", "9", "-o", "@s.txt"} << 2
                                   << "The rate \"9\" is not from 0.05 to 5 % a second.";
    QTest::newRow("no -o") << QStringList{"signature", "steps"} << 2 << "signature needs -o FILE";
    QTest::newRow("limits on identify") << QStringList{"identify", "--limits", "default"} << 2
                                        << "--limits goes with step-test, signature";
    QTest::newRow("no such profile") << QStringList{"signature", "steps", "-o", "@s.txt", "--limits", "@none.limits"} << 3
                                     << "none.limits";
    QTest::newRow("malformed profile") << QStringList{"step-test", "-o", "@s.txt", "--limits", "@bad.limits"} << 3
                                       << "bad.limits: line 3: a limit before [signature] or [steps]";
}

void TestCli::signatureRefusedBeforeAnythingMoves()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exit);
    QFETCH(QString, why);
    QTemporaryDir scratch;
    QVERIFY(writeBytes(scratch.filePath(QStringLiteral("bad.limits")), "name = x\nversion = 1\ngain >= 1\n"));
    for (QString &a : arguments)
        if (a.startsWith(u'@'))
            a = scratch.filePath(a.mid(1));
    Cli c;
    QCOMPARE(c.runner.run(arguments + QStringList{QStringLiteral("--json")}), exit);
    QVERIFY2(c.json()["error"].toString().contains(why), qPrintable(c.json()["error"].toString()));
    // Refused before the port is used: the controller hears nothing.
    QVERIFY(c.heard().isEmpty());
}

void TestCli::stepTestJudgedByLimits()
{
    QTemporaryDir scratch;
    const QString strict = scratch.filePath(QStringLiteral("strict.limits"));
    // Two step limits; the second applies only to steps of at least 10 %.
    QVERIFY(writeBytes(strict, "name = strict\nversion = 2\n[steps]\n|error_percent| <= 0.1\nt86_s <= 6 for steps >= 10\n"));
    for (const QString &profile : {QStringLiteral("default"), strict}) {
        Cli c;
        const QString junit = scratch.filePath(QStringLiteral("j.xml"));
        const int code = c.runner.run({QStringLiteral("step-test"), QStringLiteral("--set-points"), QStringLiteral("40, 60, 40"),
                                       QStringLiteral("--hold"), QStringLiteral("10"), QStringLiteral("-o"),
                                       scratch.filePath(QStringLiteral("s.txt")), QStringLiteral("--json"),
                                       QStringLiteral("--limits"), profile, QStringLiteral("--junit"), junit});
        const QJsonObject doc = c.json();
        const bool byDefault = profile == u"default";
        // The simulated controller stops 0.5 % short, at its fine band: within the default's
        // 0.5 %, beyond 0.1 %.
        QCOMPARE(code, byDefault ? exitcode::Ok : exitcode::Failed);
        QCOMPARE(doc["verdict"].toString(), byDefault ? QStringLiteral("pass") : QStringLiteral("fail"));
        QCOMPARE(doc["limits"].toObject()["name"].toString(), byDefault ? QStringLiteral("default") : QStringLiteral("strict"));
        const QJsonArray checks = doc["checks"].toArray();
        // Both 20 % steps, by each step limit of the profile.
        QCOMPARE(checks.size(), byDefault ? 6 : 4);
        const JunitFile j = readJunit(readBytes(junit));
        QVERIFY(j.ok() && j.suites.first().consistent());
        // The plan's two steps and the profile's checks.
        QCOMPARE(j.suites.first().cases.size(), 2 + checks.size());
        // The two strict failures are the error limit on each step; the t86 limit passes on both.
        QCOMPARE(j.suites.first().failures, byDefault ? 0 : 2);
    }
}

// Runs without a GUI application, since the command line needs no widgets.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
