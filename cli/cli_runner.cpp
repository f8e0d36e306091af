#include "cli/cli_runner.h"

#include "control/controller_session.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "link/link_session.h"
#include "params/parameter_codec.h"
#include "params/parameter_compare.h"
#include "params/parameter_file.h"
#include "report/record_file.h"
#include "report/step_analysis.h"
#include "report/step_report.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>

#include <cmath>
#include <memory>

namespace trellmar {

namespace {

// The longest recording RecBuffer holds, at 10 samples a second.
constexpr double MaxRecordSeconds = (Recording::Capacity - 1) / 10.0;
// How long a step test that lost its controller waits for it, to hand it back.
constexpr double HandBackWaitMs = 3 * LinkSession::ReconnectMs + 1000;

struct TestCase {
    QString name;
    QString failure; // empty: passed
};

} // namespace

struct CliRunner::Impl {
    explicit Impl(CliEnvironment &e) : env(e) {}

    CliEnvironment &env;
    std::unique_ptr<ControllerSession> session;
    Identity unit() const { return session ? session->unit() : Identity{}; }
    ParameterSet lastRead; // the block read last

    QString command;
    QStringList arguments;
    bool json = false;
    bool quiet = false;
    QString junit;
    QJsonObject result;
    QList<TestCase> cases;
    int interrupted = 0;
    bool lost = false;
    bool progressShown = false;

    // --- output ---
    void say(const QString &text)
    {
        endProgress();
        env.err((QStringLiteral("trellmar-cli: ") + text + u'\n').toUtf8());
    }
    void note(const QString &text)
    {
        if (!quiet)
            say(text);
    }
    void progress(const QString &text)
    {
        if (quiet || !env.progress)
            return;
        env.err(("\r\033[K" + text).toUtf8());
        progressShown = true;
    }
    void endProgress()
    {
        if (progressShown)
            env.err("\r\033[K");
        progressShown = false;
    }
    void data(const QByteArray &bytes)
    {
        if (!json)
            env.out(bytes);
    }
    int finish(int code)
    {
        endProgress();
        if (!junit.isEmpty() && !writeJunit())
            code = code == exitcode::Ok ? exitcode::File : code;
        if (json) {
            QJsonObject doc = result;
            doc.insert(QStringLiteral("command"), command);
            doc.insert(QStringLiteral("exit_code"), code);
            doc.insert(QStringLiteral("ok"), code == exitcode::Ok);
            env.out(QJsonDocument(doc).toJson(QJsonDocument::Indented));
        }
        return code;
    }
    int fail(int code, const QString &message)
    {
        say(message);
        result.insert(QStringLiteral("error"), message);
        return finish(code);
    }

    bool writeJunit()
    {
        QByteArray xml;
        QXmlStreamWriter w(&xml);
        w.setAutoFormatting(true);
        w.writeStartDocument();
        const auto failures = std::count_if(cases.begin(), cases.end(), [](const TestCase &c) { return !c.failure.isEmpty(); });
        w.writeStartElement(QStringLiteral("testsuites"));
        w.writeStartElement(QStringLiteral("testsuite"));
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("trellmar-cli %1").arg(command));
        w.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
        w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
        const Identity u = unit();
        if (!u.SerialNo.isEmpty()) {
            w.writeStartElement(QStringLiteral("properties"));
            for (const auto &[name, value] : {std::pair{QStringLiteral("model"), u.ModelNo},
                                              std::pair{QStringLiteral("serial"), u.SerialNo},
                                              std::pair{QStringLiteral("firmware"), u.VersionNo}}) {
                w.writeStartElement(QStringLiteral("property"));
                w.writeAttribute(QStringLiteral("name"), name);
                w.writeAttribute(QStringLiteral("value"), value);
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        for (const TestCase &c : cases) {
            w.writeStartElement(QStringLiteral("testcase"));
            w.writeAttribute(QStringLiteral("classname"), QStringLiteral("trellmar.%1").arg(command));
            w.writeAttribute(QStringLiteral("name"), c.name);
            if (!c.failure.isEmpty()) {
                w.writeStartElement(QStringLiteral("failure"));
                w.writeAttribute(QStringLiteral("message"), c.failure);
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndDocument();
        QString why;
        if (writeFileAtomically(junit, xml, &why))
            return true;
        say(QStringLiteral("%1: %2").arg(junit, why));
        return false;
    }

    // --- the link ---
    // Connects to the controller; 0, or the exit code that says why not.
    int connectController(const QStringList &ports, bool demo)
    {
        QStringList devices = ports;
        if (demo) {
            QString why;
            const QString device = env.startDemo ? env.startDemo(&why) : QString();
            if (device.isEmpty())
                return fail(exitcode::NotFound, QStringLiteral("cannot start the simulated controller: %1").arg(why));
            devices.prepend(device);
        }
        const PortTable table = devices.isEmpty() ? env.systemPorts() : PortTable::fromDevices(devices);
        session = std::make_unique<ControllerSession>(env.clock, env.transport, table);
        QObject::connect(session.get(), &ControllerSession::lost, session.get(), [this] {
            lost = true;
            say(QStringLiteral("the connection to the controller was lost."));
        });
        QList<PortProblem> problems;
        QObject::connect(session.get(), &ControllerSession::notFound, session.get(),
                         [&problems](const QList<PortProblem> &p) { problems = p; });
        session->connectToController();
        if (!session->isConnected()) {
            session->link.tmrReconnect.stop(); // a command does not wait for a controller to turn up
            for (const PortProblem &p : problems)
                if (p.inUse)
                    return fail(exitcode::InUse, QStringLiteral("%1 is %2.").arg(p.device, p.why));
            if (!problems.isEmpty())
                return fail(exitcode::Permission,
                            QStringLiteral("no access to %1 (%2): add yourself to the dialout group or install the "
                                           "udev rule.")
                                .arg(problems.first().device, problems.first().why));
            return fail(exitcode::NotFound,
                        devices.isEmpty() ? QStringLiteral("no controller answered on any serial port.")
                                          : QStringLiteral("no controller answered on %1.").arg(devices.join(QStringLiteral(", "))));
        }
        const Identity u = unit();
        QJsonObject o;
        o.insert(QStringLiteral("model"), u.ModelNo);
        o.insert(QStringLiteral("serial"), u.SerialNo);
        o.insert(QStringLiteral("firmware"), u.VersionNo);
        o.insert(QStringLiteral("port"), session->link.cm.deviceName());
        result.insert(QStringLiteral("unit"), o);
        return exitcode::Ok;
    }

    // What every command does when a signal came: hand back, then say so in the exit code.
    int windUp()
    {
        if (session)
            for (const QString &file : session->shutdown().kept)
                say(QStringLiteral("the recording was not saved; it is kept in %1.").arg(file));
        note(QStringLiteral("interrupted."));
        return finish(exitcode::Interrupted + interrupted);
    }

    // "?P" into `read`; 0, or the exit code.
    int readParameters(bool acceptRefused = false, bool *accepted = nullptr)
    {
        const ParameterExchange::Read got = session->readParameters();
        const ParameterRequest &r = got.request;
        if (got.ok())
            lastRead = got.set;
        if (lost)
            return fail(exitcode::Lost, QStringLiteral("the connection was lost while reading the parameters."));
        if (accepted)
            *accepted = r.outcome == ParameterRequest::Outcome::Accepted;
        if (r.outcome == ParameterRequest::Outcome::NoReply)
            return fail(exitcode::Failed, QStringLiteral("The controller did not send its parameters."));
        if (r.outcome == ParameterRequest::Outcome::Refused && !acceptRefused)
            return fail(exitcode::Failed, QStringLiteral("The controller's parameters could not be read: %1.").arg(r.why));
        return exitcode::Ok;
    }

    QJsonObject parameterJson(const ParameterSet &p) const
    {
        QJsonObject o;
        for (const ParameterField &f : ParameterFields) {
            switch (f.kind) {
            case ParameterField::Kind::Word:
                o.insert(QLatin1String(f.key), p.*f.word);
                break;
            case ParameterField::Kind::Byte:
                o.insert(QLatin1String(f.key), p.*f.byte);
                break;
            case ParameterField::Kind::Password: {
                QString digits;
                for (uint8_t b : p.pswd)
                    digits += QString::number(b);
                o.insert(QLatin1String(f.key), digits);
                break;
            }
            }
        }
        return o;
    }

    // A parameter file's values; nullopt after saying why.
    std::optional<FileValues> parameterFile(const QString &path, int &code)
    {
        QByteArray bytes;
        QString why;
        if (!ReadParameterFile(path, &bytes, &why)) {
            code = fail(exitcode::File, QStringLiteral("%1: %2").arg(path, why));
            return std::nullopt;
        }
        JsonReader reader;
        std::optional<FileValues> values = ParameterFileValues(bytes, reader, &why);
        if (!values)
            code = fail(exitcode::File, QStringLiteral("%1: %2").arg(path, why));
        return values;
    }

    static QJsonArray differencesJson(const std::vector<KeyDifference> &ds)
    {
        QJsonArray a;
        for (const KeyDifference &d : ds) {
            QJsonObject o;
            o.insert(QStringLiteral("key"), d.key);
            o.insert(QStringLiteral("file"), d.fileValue);
            o.insert(QStringLiteral("controller"), d.controllerValue);
            o.insert(QStringLiteral("file_shown"), d.fileShown);
            o.insert(QStringLiteral("controller_shown"), d.controllerShown);
            a.append(o);
        }
        return a;
    }

    // --- the commands ---
    int identify()
    {
        const Identity u = unit();
        data(QStringLiteral("model: %1\nserial: %2\nfirmware: %3\nport: %4\n")
                 .arg(u.ModelNo, u.SerialNo, u.VersionNo, session->link.cm.deviceName())
                 .toUtf8());
        return finish(exitcode::Ok);
    }

    int read(const QString &output)
    {
        if (const int code = readParameters())
            return code;
        const Identity u = unit();
        const QByteArray text = ParameterFileRecord(ParameterFileText(u.ModelNo, u.SerialNo, u.VersionNo, lastRead));
        result.insert(QStringLiteral("parameters"), parameterJson(lastRead));
        if (!output.isEmpty()) {
            QString why;
            if (!WriteParameterFile(output, text, &why))
                return fail(exitcode::File, QStringLiteral("%1: %2").arg(output, why));
            result.insert(QStringLiteral("file"), output);
            note(QStringLiteral("the parameters of %1 are in %2.").arg(u.SerialNo, output));
        } else {
            data(text);
        }
        return finish(exitcode::Ok);
    }

    int compare(const std::optional<FileValues> &values)
    {
        if (const int code = readParameters())
            return code;
        const ParameterComparison c = CompareParameters(*values, unit(), lastRead);
        data((ComparisonText(c) + u'\n').toUtf8());
        result.insert(QStringLiteral("identity"), differencesJson(c.identity));
        result.insert(QStringLiteral("differences"), differencesJson(c.values));
        result.insert(QStringLiteral("differ"), c.valuesDiffer());
        for (const ParameterField &f : ParameterFields) {
            const auto it = std::find_if(c.values.begin(), c.values.end(),
                                         [&](const KeyDifference &d) { return d.field == &f; });
            cases.append({QString::fromLatin1(f.key), it == c.values.end() ? QString() : DifferenceLine(*it)});
        }
        return finish(c.valuesDiffer() ? exitcode::Failed : exitcode::Ok);
    }

    int write(const QString &path, const FileValues &values, bool dryRun, bool yes)
    {
        bool accepted = false;
        if (const int code = readParameters(true, &accepted))
            return code;
        const Identity u = unit();
        const UploadPlan plan = PlanUpload(values, u.ModelNo, u.SerialNo, accepted ? &lastRead : nullptr);
        if (plan.otherModel)
            return fail(exitcode::Failed, QStringLiteral("%1 is a file of model %2; the controller is model %3. "
                                                         "Nothing was written.")
                                              .arg(path, plan.fileModel, u.ModelNo));
        if (!plan.set)
            return fail(exitcode::File,
                        QStringLiteral("The file's value for %1 cannot be written to the controller; nothing was sent.")
                            .arg(plan.badKey));
        const std::optional<ParameterSet> &set = plan.set;
        // Input calibration belongs to one unit: another unit's file is written only when asked.
        if (plan.otherUnit && !yes) {
            const QString question = plan.question();
            if (!env.interactive || !env.readLine)
                return fail(exitcode::Usage, question + QStringLiteral(" Nothing was written; --yes writes it."));
            endProgress();
            env.err((question + QStringLiteral(" [y/N] ")).toUtf8());
            const std::optional<QString> answer = env.readLine();
            if (!answer || !answer->trimmed().startsWith(u'y', Qt::CaseInsensitive))
                return fail(exitcode::Failed, QStringLiteral("Nothing was written."));
        }
        const QStringList changing = writtenFieldsDiffering(*set, lastRead);
        QJsonArray keys;
        for (const QString &k : changing)
            keys.append(k);
        result.insert(QStringLiteral("changing"), keys);
        if (dryRun) {
            data((changing.isEmpty() ? QStringLiteral("Nothing would change.")
                                     : QStringLiteral("Would change: %1.").arg(changing.join(QStringLiteral(", "))))
                     .toUtf8()
                 + "\n");
            note(QStringLiteral("nothing was written (--dry-run)."));
            return finish(exitcode::Ok);
        }
        if (interrupted)
            return windUp();
        const ParameterExchange::Written w = session->writeParameters(*set, ParameterExchange::Kind::Upload, u);
        if (!w.refused.isEmpty())
            return fail(exitcode::Failed, w.refused);
        if (lost)
            return fail(exitcode::Lost, QStringLiteral("the connection was lost while writing; it may or may not "
                                                       "have taken the parameters."));
        if (!w.sent)
            return fail(exitcode::Failed, QStringLiteral("the line was busy; nothing was written."));
        if (w.ack.fail)
            return fail(exitcode::Failed, QStringLiteral("Settings modification failed: the controller refused them."));
        if (!w.ack.ok)
            note(QStringLiteral("the controller did not confirm the change; it was read back to check."));
        if (!w.readBack || !w.readBack->ok())
            return fail(exitcode::Failed, QStringLiteral("the parameters could not be read back to check the write."));
        QJsonArray differing;
        for (const QString &k : w.differing)
            differing.append(k);
        result.insert(QStringLiteral("differing"), differing);
        for (const ParameterField &f : ParameterFields)
            if (f.offset < WritableBytes)
                cases.append({QString::fromLatin1(f.key),
                              w.differing.contains(QLatin1String(f.key)) ? QStringLiteral("read back other than written")
                                                                         : QString()});
        if (!w.verified())
            return fail(exitcode::Failed, QStringLiteral("read back other than written: %1.")
                                              .arg(w.differing.join(QStringLiteral(", "))));
        data(QStringLiteral("Written and read back: %1 changed, every value as written.\n").arg(changing.size()).toUtf8());
        return finish(exitcode::Ok);
    }

    int record(double seconds, const QString &output)
    {
        Recorder &recorder = session->recorder;
        recorder.start(QStringLiteral("trellmar-cli %1").arg(arguments.join(u' ')),
                       {{QStringLiteral("mode"), QStringLiteral("Monitor")},
                        {QStringLiteral("seconds"), QString::number(seconds)}});
        session->startMonitor();
        const double start = env.clock.nowMs();
        const double end = start + seconds * 1000.0;
        bool wasLost = false;
        Timer tick(env.clock);
        QObject::connect(&tick, &Timer::timeout, &tick, [&] {
            progress(QStringLiteral("recording: %1 s of %2, %3 samples")
                         .arg(int((env.clock.nowMs() - start) / 1000))
                         .arg(seconds)
                         .arg(recorder.recording().count()));
        });
        tick.start(1000);
        QObject guard;
        bool done = false;
        env.clock.callAfter(seconds * 1000.0, &guard, [&done] { done = true; });
        // A loss does not end the recording: the link looks for the controller and the file
        // marks the gap; the exit code says it happened.
        env.clock.waitUntil([&] {
            if (lost) {
                wasLost = true;
                lost = false;
            }
            return done || interrupted != 0 || env.clock.nowMs() >= end;
        });
        tick.stop();
        session->stopPolling();
        recorder.stop();
        QString why;
        if (!recorder.save(output, &why))
            return fail(exitcode::File, QStringLiteral("%1: %2").arg(output, why));
        const Recording &r = recorder.recording();
        note(QStringLiteral("%1 samples in %2.").arg(r.count()).arg(output));
        result.insert(QStringLiteral("file"), output);
        result.insert(QStringLiteral("samples"), r.count());
        result.insert(QStringLiteral("sensor_samples"), r.sensorCount());
        result.insert(QStringLiteral("gaps"), int(r.info.gaps.size()));
        if (interrupted)
            return windUp();
        if (wasLost)
            return fail(exitcode::Lost, QStringLiteral("the link was lost during the recording; the file marks the gaps."));
        return finish(exitcode::Ok);
    }

    int stepTest(const StepTestPlan &plan, const QString &output)
    {
        ProcedureEngine &procedure = session->procedure;
        Timer tick(env.clock);
        QObject::connect(&tick, &Timer::timeout, &tick, [&] {
            const int at = procedure.segment();
            const auto &phases = session->stepTest.phases();
            if (procedure.running() && at >= 0 && at < int(phases.size()))
                progress(QStringLiteral("set point %1 %: %2 s left")
                             .arg(format0_0(phases[size_t(at)].setPoint / 10.0))
                             .arg(int(std::ceil(procedure.leftMs() / 1000))));
        });
        tick.start(500);
        const ControllerSession::RemoteRun run = session->runUnderRemoteControl(
            [&] { return session->stepTest.start(plan, output, QStringLiteral("trellmar-cli %1").arg(arguments.join(u' '))); },
            [this] { return interrupted != 0; }, HandBackWaitMs);
        tick.stop();
        using Result = ControllerSession::RemoteRun::Result;
        switch (run.result) {
        case Result::Interrupted:
            return windUp();
        case Result::Refused:
            return fail(exitcode::Failed, QStringLiteral("Remote control was not started: %1").arg(run.on.refused));
        case Result::NotConfirmed:
            return fail(exitcode::Failed, run.on.ack.fail ? QStringLiteral("Remote Control failed")
                                                          : QStringLiteral("The controller did not confirm remote control; "
                                                                           "control was handed back."));
        case Result::NotStarted:
            return fail(exitcode::Failed, QStringLiteral("the step test could not start."));
        case Result::LinkLost:
            return afterLoss(run, run.started ? QStringLiteral("the connection was lost; the step test stopped.")
                                              : QStringLiteral("the connection was lost while remote control was switched on."));
        case Result::Finished:
            break;
        }
        if (!run.off.ack.ok)
            say(QStringLiteral("The controller did not confirm that it took control back."));
        return stepResults(plan, output);
    }

    // What a run that lost its controller says: where its samples are, and whether the
    // controller was handed back.
    int afterLoss(const ControllerSession::RemoteRun &run, const QString &message)
    {
        const ProcedureEngine &procedure = session->procedure;
        if (!procedure.recording().empty()) {
            if (procedure.unsaved())
                say(QStringLiteral("%1: %2").arg(procedure.file(), procedure.saveError()));
            else
                note(QStringLiteral("%1 samples in %2.").arg(procedure.recording().count()).arg(procedure.file()));
        }
        if (!run.handedBack)
            say(QStringLiteral("the controller did not come back; it may still be in remote control."));
        return fail(exitcode::Lost, message);
    }

    int stepResults(const StepTestPlan &plan, const QString &output)
    {
        const ProcedureEngine &procedure = session->procedure;
        if (procedure.recording().empty())
            return fail(exitcode::Failed, QStringLiteral("nothing was recorded."));
        if (procedure.unsaved())
            return fail(exitcode::File, QStringLiteral("%1: %2").arg(output, procedure.saveError()));
        const std::vector<StepFigures> figures = session->stepTest.figures();
        data(stepTableCsv(figures, nullptr, "\n"));
        result.insert(QStringLiteral("file"), output);
        result.insert(QStringLiteral("samples"), procedure.recording().count());
        result.insert(QStringLiteral("steps"), stepsJson(figures));
        const std::vector<StepCase> verdict = stepTestCases(plan.setPoints, figures);
        for (const StepCase &c : verdict)
            cases.append({c.name, c.failure});
        const auto measured = std::count_if(figures.begin(), figures.end(), [](const StepFigures &f) { return bool(f.gain); });
        note(QStringLiteral("%1 samples in %2; %3 of %4 steps found, %5 with their travel measured.")
                 .arg(procedure.recording().count())
                 .arg(output)
                 .arg(std::min(figures.size(), verdict.size()))
                 .arg(verdict.size())
                 .arg(measured));
        return finish(allPassed(verdict) ? exitcode::Ok : exitcode::Failed);
    }

    int analyze(const QString &path)
    {
        const FileAnalysis a = analyseRecordFile(path);
        if (!a.ok())
            return fail(exitcode::File, QStringLiteral("%1: %2").arg(path, recordReadReason(a.read)));
        if (const QString warning = recordReadWarning(a.read); !warning.isEmpty())
            say(QStringLiteral("%1: %2").arg(path, warning));
        data(stepTableCsv(a.steps, nullptr, "\n"));
        result.insert(QStringLiteral("file"), path);
        result.insert(QStringLiteral("samples"), a.recording.count());
        result.insert(QStringLiteral("steps"), stepsJson(a.steps));
        return finish(exitcode::Ok);
    }
};

CliRunner::CliRunner(CliEnvironment &env) : d(new Impl(env)) {}

CliRunner::~CliRunner()
{
    delete d;
}

void CliRunner::interrupt(int signal)
{
    if (!d->interrupted)
        d->interrupted = signal;
}

QString CliRunner::helpText()
{
    return QStringLiteral(
        "Usage: trellmar-cli COMMAND [OPTIONS]\n"
        "Talks to an electro-hydraulic actuator controller on a serial port, with no display.\n"
        "\n"
        "Commands:\n"
        "  identify                 the controller's model, serial number and firmware\n"
        "  read [-o FILE]           its parameters, as a parameter file (or JSON with --json)\n"
        "  compare FILE             how a parameter file differs from the controller, key by key\n"
        "  write FILE [--dry-run] [--yes]\n"
        "                           writes a parameter file as Upload does, then reads it back to\n"
        "                           check every value; --yes writes another unit's file\n"
        "  record --seconds N -o FILE\n"
        "                           polls the live values for N seconds into a record file\n"
        "  step-test --set-points LIST --hold S -o FILE\n"
        "                           the step test under remote control; its figures at the end\n"
        "  analyze FILE             the step table of a record file, as CSV\n"
        "\n"
        "Options:\n"
        "  --port DEVICE            look for the controller on DEVICE only (repeatable), for\n"
        "                           example a bench slot's /dev/serial/by-path/... name\n"
        "  --demo                   use a simulated controller, in process\n"
        "  --json                   one JSON document on standard output, nothing else there\n"
        "  --junit FILE             a JUnit report of compare, write or step-test\n"
        "  --quiet                  only errors on standard error\n"
        "  -o, --output FILE        where read, record and step-test write\n"
        "  -h, --help               this text\n"
        "  -v, --version            the version\n"
        "\n"
        "Exit status: 0 success or pass; 1 a unit that failed or differs; 2 wrong usage;\n"
        "3 a file that cannot be read or written; 4 no controller found; 5 the link lost;\n"
        "6 no permission on the port; 7 the port is in use by another program; 129, 130, 143\n"
        "interrupted (SIGHUP, SIGINT, SIGTERM; remote control is handed back first).\n");
}

int CliRunner::run(const QStringList &arguments)
{
    Impl &i = *d;
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("DEVICE"));
    const QCommandLineOption demo(QStringLiteral("demo"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption junit(QStringLiteral("junit"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption quiet(QStringLiteral("quiet"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("FILE"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QString(), QStringLiteral("N"));
    const QCommandLineOption setPoints(QStringLiteral("set-points"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption hold(QStringLiteral("hold"), QString(), QStringLiteral("S"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({port, demo, json, junit, quiet, output, dryRun, yes, seconds, setPoints, hold, help, version});

    i.arguments = arguments;
    const auto usage = [&i](const QString &why) {
        i.say(why + QStringLiteral(" (trellmar-cli --help)"));
        i.result.insert(QStringLiteral("error"), why);
        return i.finish(exitcode::Usage);
    };
    if (!parser.parse(QStringList{QStringLiteral("trellmar-cli")} + arguments))
        return usage(parser.errorText());
    i.json = parser.isSet(json);
    i.quiet = parser.isSet(quiet);
    if (parser.isSet(help)) {
        i.env.out(helpText().toUtf8());
        return exitcode::Ok;
    }
    if (parser.isSet(version)) {
        i.env.out(QByteArrayLiteral("trellmar-cli " TRELLMAR_VERSION "\n"));
        return exitcode::Ok;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("a command is needed"));
    i.command = positional.first();
    const QStringList args = positional.mid(1);
    static const QStringList commands{QStringLiteral("identify"), QStringLiteral("read"),      QStringLiteral("compare"),
                                      QStringLiteral("write"),    QStringLiteral("record"),    QStringLiteral("step-test"),
                                      QStringLiteral("analyze")};
    if (!commands.contains(i.command))
        return usage(QStringLiteral("unknown command \"%1\"").arg(i.command));
    const int wantedArgs = i.command == u"compare" || i.command == u"write" || i.command == u"analyze" ? 1 : 0;
    if (args.size() != wantedArgs)
        return usage(wantedArgs ? QStringLiteral("%1 takes one FILE").arg(i.command)
                                : QStringLiteral("%1 takes no file name but -o").arg(i.command));
    if (parser.isSet(junit)) {
        if (i.command != u"compare" && i.command != u"write" && i.command != u"step-test")
            return usage(QStringLiteral("--junit goes with compare, write and step-test"));
        i.junit = parser.value(junit);
    }
    const QString out = parser.value(output);

    // Everything that can be checked without the controller is checked first.
    if (i.command == u"analyze")
        return i.analyze(args.first());
    std::optional<FileValues> values;
    if (i.command == u"compare" || i.command == u"write") {
        int code = 0;
        values = i.parameterFile(args.first(), code);
        if (!values)
            return code;
    }
    double recordSeconds = 0;
    std::optional<StepTestPlan> plan;
    if (i.command == u"record") {
        const std::optional<double> n = wholeTextNumber(parser.value(seconds));
        if (!parser.isSet(seconds) || !n || *n <= 0 || *n > MaxRecordSeconds)
            return usage(QStringLiteral("record needs --seconds N, more than 0 and at most %1").arg(MaxRecordSeconds));
        if (out.isEmpty())
            return usage(QStringLiteral("record needs -o FILE"));
        recordSeconds = *n;
    }
    if (i.command == u"step-test") {
        QString why;
        plan = readStepTestPlan(parser.isSet(setPoints) ? parser.value(setPoints) : QString::fromLatin1(steptest::DefaultSetPoints),
                                parser.isSet(hold) ? parser.value(hold) : QString::number(steptest::DefaultHoldSeconds), &why);
        if (!plan)
            return usage(why);
        if (out.isEmpty())
            return usage(QStringLiteral("step-test needs -o FILE"));
    }

    if (const int code = i.connectController(parser.values(port), parser.isSet(demo)))
        return code;
    if (i.interrupted)
        return i.windUp();
    if (i.command == u"identify")
        return i.identify();
    if (i.command == u"read")
        return i.read(out);
    if (i.command == u"compare")
        return i.compare(values);
    if (i.command == u"write")
        return i.write(args.first(), *values, parser.isSet(dryRun), parser.isSet(yes));
    if (i.command == u"record")
        return i.record(recordSeconds, out);
    return i.stepTest(*plan, out);
}

} // namespace trellmar
