/*
 * Runs one trellmar-cli command from its arguments to an exit code. CliRunner::runCommand parses
 * and checks every option, input file and output place it can before touching the port, then
 * connects through Impl::connectController and hands over to one of Impl's command methods. Every
 * command method ends in finish or fail. These write the JUnit report when asked, fold a refused
 * standard-output write or a SIGPIPE into the code, and print the single JSON document when --json
 * is set. Impl holds the state they share: the session, the identity reached, the JSON result
 * being built, the JUnit cases, the first error text, and the first signal and output errno
 * recorded from outside by interrupt and outputFailed; run then closes the port and drops the
 * session once the command has ended.
 */
#include "cli/cli_runner.h"

#include "cli/junit_report.h"
#include "cli/trace_transport.h"
#include "control/controller_session.h"
#include "core/file_io.h"
#include "core/numbers.h"
#include "link/link_session.h"
#include "params/parameter_codec.h"
#include "params/parameter_compare.h"
#include "params/parameter_entries.h"
#include "params/parameter_file.h"
#include "print/commissioning_record.h"
#include "report/limits.h"
#include "report/record_file.h"
#include "report/signature_report.h"
#include "report/step_analysis.h"
#include "report/step_report.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <sys/statvfs.h>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>

namespace trellmar {

namespace {

// The longest recording RecBuffer holds, at 10 samples a second.
constexpr double MaxRecordSeconds = (Recording::Capacity - 1) / 10.0;
// How long a step test that lost its controller waits for it, to hand it back.
constexpr double HandBackWaitMs = 7000;
// What a record file may take at most: a sample line, its place in the trailer's lists, and
// the trailer's own lines.
constexpr qint64 BytesPerSample = 32;
constexpr qint64 TrailerBytes = 64 * 1024;

// A path of "-" stands for standard output where a command writes and for standard input where it
// reads; checkOutput skips every check for it, while fileFor and readInput route it through a
// scratch file or env.readInput.
const QString StandardStream = QStringLiteral("-");

// The C library's text for an errno, in the local encoding, so that a path error reads as the
// system would word it; the runner asks it for ENOENT, ENOTDIR and ENOSPC.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Names the four signals the help text lists for exit codes; any other number is shown as "signal
// N", e.g. signalName(10) gives "signal 10".
QString signalName(int signal)
{
    switch (signal) {
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGPIPE:
        return QStringLiteral("SIGPIPE");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    }
    return QStringLiteral("signal %1").arg(signal);
}

// What a JUnit reader is told of a run that did not get to its verdict.
QString errorType(int code)
{
    // Ok never reaches here, since writeJunit adds a run case only for other codes; every code not
    // listed, which covers exitcode::Interrupted plus a signal number, reads as Interrupted.
    switch (code) {
    case exitcode::Failed:
        return QStringLiteral("Refused");
    case exitcode::Usage:
        return QStringLiteral("UsageError");
    case exitcode::File:
        return QStringLiteral("FileError");
    case exitcode::NotFound:
        return QStringLiteral("NotFound");
    case exitcode::Lost:
        return QStringLiteral("LinkLost");
    case exitcode::Permission:
        return QStringLiteral("NoPermission");
    case exitcode::InUse:
        return QStringLiteral("PortInUse");
    }
    return QStringLiteral("Interrupted");
}

// A file's value as JSON: a number where it is one, else the text as it stands.
QJsonValue fileValueJson(const ParameterField *f, const QString &v)
{
    // An empty file value is no value at all and becomes JSON null rather than an empty string, so
    // a reader can tell a missing value from text.
    if (v.isEmpty())
        return QJsonValue::Null;
    // The access code, and any value with no known field, stays text even when it looks numeric,
    // so "1234" as an access code stays "1234"; numbers of 1e15 or more in size also stay text.
    if (f && f->kind != ParameterField::Kind::Password)
        if (const std::optional<double> n = wholeTextNumber(v); n && std::fabs(*n) < 1e15)
            return *n;
    return v;
}

// Splits every occurrence of a list option on commas and whitespace, drops empty pieces and keeps
// the order, so "--keys a,b --keys 'c  d'" gives a, b, c, d, and a trailing comma adds nothing.
QStringList listOption(const QStringList &values)
{
    QStringList out;
    for (const QString &v : values)
        for (const QString &item : v.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts))
            out << item;
    return out;
}

// One command's help: its name as typed, its usage line, its text (the first line of which also
// goes into the general help), and the long names of the options it accepts besides the shared
// ones.
struct CommandInfo {
    const char *name;
    const char *usage;
    const char *text;
    QStringList options; // beyond the shared ones
};

// The one table of commands: helpText and commandHelp print from it, commandInfo finds a command
// in it, and runCommand rejects any non-shared option not named in the command's options list, so
// a new option must be added here as well as to the parser.
const QList<CommandInfo> &commandInfos()
{
    static const QList<CommandInfo> infos{
        {"identify", "identify", "The controller's model, serial number and firmware, and the port it answered on.", {}},
        {"read", "read [-o FILE]",
         "Its parameters as a parameter file (on standard output, or in FILE; - is standard output), or as\n"
         "JSON with --json. The access code shows as **** unless --show-access-code is given.",
         {QStringLiteral("output"), QStringLiteral("show-access-code")}},
        {"compare", "compare FILE [--settings-only] [--keys LIST] [--skip-keys LIST]",
         "How a parameter file (or - for standard input) differs from the controller, key by key; exit\n"
         "status 1 when a compared key differs or the file is of another model. It compares exactly what\n"
         "write would write.",
         {QStringLiteral("settings-only"), QStringLiteral("keys"), QStringLiteral("skip-keys"), QStringLiteral("junit"),
          QStringLiteral("show-access-code")}},
        {"write", "write FILE [--settings-only] [--keys LIST] [--skip-keys LIST] [--dry-run] [--yes]",
         "Writes every key of the file the parameter block carries (or - for standard input), then reads\n"
         "the block back and checks each one. Every key is said: written and read back as written, read\n"
         "back otherwise (exit status 1), or not written and why. Another unit's file brings its\n"
         "calibration values with it: the write asks first, at a terminal, or takes --yes.",
         {QStringLiteral("settings-only"), QStringLiteral("keys"), QStringLiteral("skip-keys"), QStringLiteral("dry-run"),
          QStringLiteral("yes"), QStringLiteral("junit"), QStringLiteral("show-access-code")}},
        {"record", "record --seconds N -o FILE",
         "Polls the live values for N seconds (more than 0, at most 7500) into a record file (- is\n"
         "standard output). The file is checked before anything is sent.",
         {QStringLiteral("seconds"), QStringLiteral("output")}},
        {"step-test", "step-test [--set-points LIST] [--hold S] -o FILE",
         "The step test under remote control: from the present set point through LIST (percent, 0 to\n"
         "100, at least two; default 25,75,25,50,51,50,49,50), each held S seconds (2 to 600; default\n"
         "10); the record file goes to FILE (- is standard output, and the step table is then left\n"
         "out), checked before remote control starts; the step table at the end (CSV, or JSON).\n"
         "A controller lost on the way is waited for 7 s, and handed back when it returns.",
         {QStringLiteral("set-points"), QStringLiteral("hold"), QStringLiteral("output"), QStringLiteral("junit"),
          QStringLiteral("limits")}},
        {"signature", "signature ramp|steps -o FILE",
         "The valve signature under remote control, from the present set point. ramp: from --from A to\n"
         "--to B and back at --rate R (percent, default 20 to 80 at 0.5 %/s, 0.05 to 5 %/s), then a\n"
         "10 % step whose lag corrects the dead band plus hysteresis (--lag S gives Td + tau instead).\n"
         "steps: from --at P, --count N steps of --step S one way, each held --hold H seconds, then N\n"
         "back, --cycles C times (default 50 %, 0.2 %, 10, 3 s, 1). The record file goes to FILE,\n"
         "checked before remote control starts; the figures at the end (CSV, or JSON); with --limits\n"
         "each beside its limit and the verdict, exit status 1 when the unit fails.",
         {QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("rate"), QStringLiteral("lag"), QStringLiteral("at"),
          QStringLiteral("step"), QStringLiteral("count"), QStringLiteral("hold"), QStringLiteral("cycles"),
          QStringLiteral("output"), QStringLiteral("junit"), QStringLiteral("limits")}},
        {"analyze", "analyze FILE",
         "The step table of a record file (- for standard input), as CSV or JSON; the JSON also holds the\n"
         "signature's figures (under \"signature\") when the recording holds a ramp or small steps.",
         {}},
        {"commissioning-record",
         "commissioning-record -o FILE.pdf [--step-test RECORD] [--signature RECORD] [--as-found FILE] [--tag T] "
         "[--site S] [--technician N]",
         "The unit's commissioning record as a PDF/A-1b file: who, where and when, the unit, its parameters\n"
         "as found (from --as-found, a parameter file) and as left (read now, twice alike), its calibration,\n"
         "the step test's and the signature's figures from their record files, each beside its limit\n"
         "(--limits, else the profile that ships) with PASS or FAIL, and the verdict; exit status 1 when\n"
         "the unit fails. Copies of the files it was made from go into FILE.files beside it, each named\n"
         "in the record with its SHA-256. A part with no file is left out, and the record says so.",
         {QStringLiteral("output"), QStringLiteral("step-test"), QStringLiteral("signature"), QStringLiteral("as-found"),
          QStringLiteral("limits"), QStringLiteral("tag"), QStringLiteral("site"), QStringLiteral("technician")}},
        {"release", "release",
         "Hands the controller back (\"%C1\") whatever state it is in: for a unit that a killed command\n"
         "left in remote control.",
         {}},
    };
    return infos;
}

// Linear lookup by exact, case-sensitive name; nullptr for anything that is not a command, which
// runCommand turns into a usage error.
const CommandInfo *commandInfo(const QString &name)
{
    for (const CommandInfo &c : commandInfos())
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

// Printed under "Options of every command" in both help texts; none of these options is checked
// against a command's option list.
const char SharedOptions[] =
    "  --port DEVICE            look for the controller on DEVICE only (repeatable), for\n"
    "                           example a bench slot's /dev/serial/by-path/... name\n"
    "  --demo                   use a simulated controller, in process\n"
    "  --json                   one JSON document on standard output, whatever the outcome\n"
    "  --quiet                  only errors on standard error\n"
    "  --trace FILE             every byte sent and received, with its time, into FILE\n"
    "  -h, --help               help; trellmar-cli COMMAND --help for one command\n"
    "  -v, --version            the version\n";

// Each option's help line; optionText picks single lines out of this text for a command's help, so
// each option must keep "--name" followed by a space, or at the line's end, on its own line.
const char OptionTexts[] =
    "  -o, --output FILE        where the command writes (- for standard output)\n"
    "  --junit FILE             a JUnit report: a case per key or step, an error when the unit was not reached\n"
    "  --settings-only          leave out the unit's own calibration (zero, span and output values)\n"
    "  --keys LIST              only these keys (comma-separated)\n"
    "  --skip-keys LIST         never these keys\n"
    "  --dry-run                say what would be written; nothing is asked or sent\n"
    "  --yes                    write another unit's file without asking\n"
    "  --show-access-code       show the access code instead of ****\n"
    "  --seconds N              how long to record, more than 0 and at most 7500\n"
    "  --set-points LIST        percent, 0 to 100, at least two\n"
    "  --hold S                 seconds each set point is held: step-test 2 to 600, signature steps 2 to 60\n"
    "  --limits FILE|default    judge the figures against a limits profile (default: the one that ships)\n"
    "  --from A, --to B         the ramp's ends, percent in tenths, 10 % apart at least\n"
    "  --rate R                 the ramp's rate, 0.05 to 5 % a second\n"
    "  --lag S                  Td + tau of the unit, seconds, from its step test: the ramp's correction\n"
    "  --at P                   where the small steps start, percent in tenths\n"
    "  --step S                 the small steps' size, 0.1 to 2 % in tenths (below 0: down first)\n"
    "  --count N                steps one way, 1 to 50\n"
    "  --cycles C               the steps one way and back, 1 to 5 times\n"
    "  --step-test RECORD       the step test's record file, for the commissioning record\n"
    "  --signature RECORD       the signature's record file (a ramp or small steps)\n"
    "  --as-found FILE          the parameter file the unit was found with\n"
    "  --tag T, --site S        the unit's tag and the site, as the record's header shows them\n"
    "  --technician N           who made the record\n";

// The exit codes as the help states them; the signal codes are exitcode::Interrupted plus the
// signal number, as finish and windUp compute them.
const char ExitCodes[] =
    "Exit status: 0 success or pass; 1 a unit that failed or differs; 2 wrong usage;\n"
    "3 a file that cannot be read or written; 4 no controller found; 5 the link lost;\n"
    "6 no permission on the port; 7 the port is in use by another program; 129, 130, 141,\n"
    "143 ended by SIGHUP, SIGINT, SIGPIPE, SIGTERM (remote control is handed back first).\n";

// The line of OptionTexts for an option.
QString optionText(const QString &name)
{
    // Matches "--name " or a line ending in "--name", so "step" finds the "--step S" line but not
    // "--step-test RECORD", and "from" and "to" both find the shared "--from A, --to B" line,
    // which commandHelp then prints once; an option with no line gives an empty string.
    for (const QString &line : QString::fromLatin1(OptionTexts).split(u'\n'))
        if (line.contains(QStringLiteral("--%1 ").arg(name)) || line.endsWith(QStringLiteral("--%1").arg(name)))
            return line + u'\n';
    return {};
}

} // namespace

// Everything one command needs, shared by its methods: the environment's hooks, the trace and
// session objects, the options read from the command line, the JSON result and JUnit cases
// gathered as it goes, and the first error, signal and output errno.
struct CliRunner::Impl {
    // Hooks the caller left empty are given defaults here, so the code below calls them without
    // checking.
    explicit Impl(CliEnvironment &e) : env(e)
    {
        if (!env.freeBytes)
            // statvfs alone: QStorageInfo also reads the mount table and the disks' labels,
            // a millisecond a command does not have.
            env.freeBytes = [](const QString &folder) {
                // The free space an unprivileged writer can use is f_bavail blocks of f_frsize
                // bytes each; a failed statvfs gives -1, which checkOutput takes as unknown and so
                // skips the space check.
                struct statvfs s {};
                if (statvfs(QFile::encodeName(folder).constData(), &s) != 0)
                    return qint64(-1);
                return qint64(s.f_bavail) * qint64(s.f_frsize);
            };
        if (!env.deviceExists)
            env.deviceExists = [](const QString &device) { return QFileInfo::exists(device); };
        if (env.hostname.isEmpty())
            env.hostname = QSysInfo::machineHostName();
    }

    // The same release that run performs, for a runner destroyed while Impl still holds a session.
    ~Impl()
    {
        // The port is let go with the command, not with the program.
        if (session) {
            session->link.cm.close();
            session->link.cm.releaseKeptLocks();
        }
    }

    CliEnvironment &env;
    // The trace file and the transport that writes into it; run drops the tracer after the
    // session.
    std::unique_ptr<QFile> traceFile;
    std::unique_ptr<TraceTransport> tracer;
    std::unique_ptr<ControllerSession> session;
    // The identity from the live session while connected; after a loss it falls back to `reached`,
    // so messages and reports still name the unit that answered.
    Identity unit() const { return session && session->isConnected() ? session->unit() : reached; }
    Identity reached;      // the unit, once it answered
    QString portLabel;     // the port the messages are about
    ParameterSet lastRead; // the block read last

    QString command;
    QStringList arguments;
    bool json = false;
    bool quiet = false;
    bool showAccessCode = false;
    KeySelection selection;
    QString junit;
    QDateTime startUtc;
    // The clock's milliseconds at the start, the base for duration_s, the JUnit time and the
    // trace's times.
    double startMs = 0;
    // The command's own JSON fields, built as it runs; finish adds the common fields when --json
    // is set.
    QJsonObject result;
    QList<JunitCase> cases;
    QString errorText;
    // The --port values, reported in JSON and JUnit when no unit was reached.
    QStringList portsTried;
    // The first signal number handed to interrupt, or 0; every long wait polls it.
    int interrupted = 0;
    int outputError = 0; // errno of the first write standard output refused
    // Set by the session's lost signal; readParameters, release and write test it after their
    // exchange, and record clears it while noting the loss.
    bool lost = false;
    // True while a progress line sits on the terminal with no newline, so the next message first
    // erases it.
    bool progressShown = false;
    std::unique_ptr<QTemporaryDir> scratchDir; // made when a standard stream needs a file
    // A path inside one temporary folder, made on first use and removed with Impl; analyze's
    // standard input and any run writing to standard output use it.
    QString scratch(const QString &name)
    {
        if (!scratchDir)
            scratchDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/trellmar-cli-XXXXXX"));
        return scratchDir->filePath(name);
    }

    // A case with only its name set, used wherever a key or identity matched.
    static JunitCase passed(const QString &name)
    {
        JunitCase c;
        c.name = name;
        return c;
    }

    // --- output ---
    QString prefix() const
    {
        // Labels every message with the port and serial reached, as far as known: with port P and
        // serial S it is "trellmar-cli: P S: ", and with neither it is just "trellmar-cli: ".
        QString label = portLabel;
        const QString serial = unit().SerialNo;
        if (!serial.isEmpty())
            label += (label.isEmpty() ? QString() : QStringLiteral(" ")) + serial;
        return label.isEmpty() ? QStringLiteral("trellmar-cli: ") : QStringLiteral("trellmar-cli: %1: ").arg(label);
    }
    // Every message to standard error goes through here after a progress line is erased; it is
    // written even with --quiet, unlike note.
    void say(const QString &text)
    {
        endProgress();
        env.err((prefix() + text + u'\n').toUtf8());
    }
    void note(const QString &text)
    {
        if (!quiet)
            say(text);
    }
    // Progress shows only when env.progress allows it and --quiet is off; "\r\033[K" returns to
    // the start of the line and clears it, so each update overwrites the last instead of adding
    // lines.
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
    // The command's own output for a reader; with --json it is withheld so that standard output
    // carries only the JSON document finish prints.
    void data(const QByteArray &bytes)
    {
        endProgress();
        if (!json)
            env.out(bytes);
    }
    // Masks the access code unless --show-access-code was given; an empty code stays empty, so the
    // absence of a code is never shown as the mask.
    QString accessCode(const QString &digits) const
    {
        return showAccessCode || digits.isEmpty() ? digits : HiddenAccessCode.toString();
    }

    // The one exit path of every command, settling the code in order. First a SIGPIPE turns any
    // code below the signal codes into exitcode::Interrupted plus SIGPIPE (141 in the help). Then
    // the JUnit report is written, and a refused output write turns Ok into File.
    int finish(int code)
    {
        endProgress();
        // Output that never reached its reader is no success.
        if (interrupted == SIGPIPE && code < exitcode::Interrupted)
            code = exitcode::Interrupted + SIGPIPE;
        // A JUnit report that cannot be written makes a passing run a File error, but never hides
        // an earlier failure's code.
        if (!junit.isEmpty() && !writeJunit(code) && code == exitcode::Ok)
            code = exitcode::File;
        code = outputLost(code);
        // The JSON document is result plus the run's common fields; ok is true only for
        // exitcode::Ok, and ports is added only when no unit was reached.
        if (json) {
            QJsonObject doc = result;
            doc.insert(QStringLiteral("command"), command);
            doc.insert(QStringLiteral("exit_code"), code);
            doc.insert(QStringLiteral("ok"), code == exitcode::Ok);
            doc.insert(QStringLiteral("error"), errorText.isEmpty() ? QJsonValue() : QJsonValue(errorText));
            doc.insert(QStringLiteral("version"), QStringLiteral(TRELLMAR_VERSION));
            doc.insert(QStringLiteral("time_utc"), startUtc.toString(Qt::ISODateWithMs));
            // The duration is in seconds, rounded to whole milliseconds, e.g. 1234.6 ms gives
            // 1.235.
            doc.insert(QStringLiteral("duration_s"), std::round(env.clock.nowMs() - startMs) / 1000.0);
            if (!doc.contains(QStringLiteral("unit")) && !portsTried.isEmpty())
                doc.insert(QStringLiteral("ports"), QJsonArray::fromStringList(portsTried));
            env.out(QJsonDocument(doc).toJson(QJsonDocument::Indented));
            // A SIGPIPE or an output error may still be recorded while the document itself goes
            // out, so both checks run again after it.
            if (interrupted == SIGPIPE && code < exitcode::Interrupted)
                code = exitcode::Interrupted + SIGPIPE;
        }
        return outputLost(code);
    }
    // A reader handed part of the output (a full disk) must not take it for all of it.
    int outputLost(int code)
    {
        if (outputError && code == exitcode::Ok) {
            code = exitcode::File;
            const QString message =
                QStringLiteral("cannot write the output: %1.").arg(QString::fromLocal8Bit(std::strerror(outputError)));
            say(message);
            if (errorText.isEmpty())
                errorText = message;
        }
        return code;
    }
    // Says the message, keeps it as errorText if it is the run's first error, and ends the run
    // with `code` through finish.
    int fail(int code, const QString &message)
    {
        say(message);
        if (errorText.isEmpty())
            errorText = message;
        return finish(code);
    }

    // Builds the report from the unit, port and cases gathered so far; when not connected, the
    // port field lists every port tried, joined by commas.
    bool writeJunit(int code)
    {
        JunitReport r;
        r.command = command;
        const Identity u = unit();
        r.serial = u.SerialNo;
        r.model = u.ModelNo;
        r.firmware = u.VersionNo;
        r.simulated = session && session->isConnected() && session->link.simulated();
        r.port = session && session->isConnected() ? session->link.cm.deviceName() : portsTried.join(QStringLiteral(", "));
        r.start = startUtc;
        r.seconds = (env.clock.nowMs() - startMs) / 1000.0;
        r.hostname = env.hostname;
        r.cases = cases;
        const bool anyFailed = std::any_of(cases.begin(), cases.end(), [](const JunitCase &c) {
            return c.outcome == JunitCase::Outcome::Failed || c.outcome == JunitCase::Outcome::Error;
        });
        // A run that did not get to its verdict says why; it never reads as a pass.
        if (code != exitcode::Ok && !(code == exitcode::Failed && anyFailed)) {
            QString message = errorText;
            // A signal code with no message gets one from the signal: exitcode::Interrupted plus
            // SIGINT reads "interrupted by SIGINT".
            if (code >= exitcode::Interrupted && message.isEmpty())
                message = QStringLiteral("interrupted by %1").arg(signalName(code - exitcode::Interrupted));
            r.cases.append({QStringLiteral("run"),
                            code == exitcode::Failed ? JunitCase::Outcome::Failed : JunitCase::Outcome::Error,
                            errorType(code), message});
        }
        QString why;
        // The report replaces its file only once whole, through writeFileAtomically; a failure is
        // said, and false tells finish.
        if (writeFileAtomically(junit, r.xml(), &why))
            return true;
        say(QStringLiteral("%1: %2").arg(junit, why));
        return false;
    }

    // --- files ---
    // 0, or the exit code after saying why `path` cannot take a file of `bytes`: checked before
    // anything is sent, so nothing moves for a result that could not be kept.
    int checkOutput(const QString &path, qint64 bytes)
    {
        // Standard output cannot be checked ahead, so "-" always passes.
        if (path == StandardStream)
            return exitcode::Ok;
        // A folder, or a device, pipe or other non-regular file, at the path is refused before the
        // folder that would hold it is looked at.
        const QFileInfo target(path);
        if (target.isDir())
            return fail(exitcode::File, QStringLiteral("%1: it is a folder").arg(path));
        if (target.exists() && !target.isFile())
            return fail(exitcode::File, QStringLiteral("%1: it is not a regular file").arg(path));
        // The folder that would hold the file must exist and be a folder; each failure is worded
        // with the system's own text for ENOENT or ENOTDIR.
        const QFileInfo folder(target.absolutePath());
        if (!folder.exists())
            return fail(exitcode::File, QStringLiteral("%1: %2").arg(path, systemReason(ENOENT)));
        if (!folder.isDir())
            return fail(exitcode::File, QStringLiteral("%1: %2").arg(path, systemReason(ENOTDIR)));
        // The file is written beside its place, then takes it: the folder must take a new file.
        QTemporaryFile probe(folder.absoluteFilePath() + QStringLiteral("/.trellmar-cli-XXXXXX"));
        // A temporary file opened and closed in the folder proves a new file can be created there;
        // QTemporaryFile removes it when probe goes out of scope.
        if (!probe.open())
            return fail(exitcode::File, QStringLiteral("%1: cannot write in %2: %3")
                                            .arg(path, folder.absoluteFilePath(), probe.errorString()));
        probe.close();
        // A free-space figure of -1 means unknown and lets the run go on; otherwise the run's
        // estimate must fit, e.g. 50000 bytes free against an estimate of 85056 stops the run with
        // ENOSPC's text and both numbers.
        const qint64 free = env.freeBytes(folder.absoluteFilePath());
        if (free >= 0 && free < bytes)
            return fail(exitcode::File, QStringLiteral("%1: %2 (%3 bytes free, the run may write %4)")
                                            .arg(path, systemReason(ENOSPC))
                                            .arg(free)
                                            .arg(bytes));
        return exitcode::Ok;
    }

    // A file named on the command line, or standard input for "-".
    bool readInput(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *why)
    {
        // A named file is read directly, capped at maxBytes; "-" goes to env.readInput, and with
        // no such hook it counts as unreadable.
        if (path != StandardStream)
            return readRegularFile(path, maxBytes, bytes, why);
        const std::optional<QByteArray> in = env.readInput ? env.readInput(maxBytes) : std::nullopt;
        if (!in) {
            *why = QStringLiteral("standard input cannot be read");
            return false;
        }
        // The size is checked again here, so a reader that returns more than was asked for still
        // cannot pass a larger input on.
        if (in->size() > maxBytes) {
            *why = QStringLiteral("standard input holds more than %1 bytes").arg(maxBytes);
            return false;
        }
        *bytes = *in;
        return true;
    }

    // Where a run writes a file that goes to standard output once it is whole.
    QString fileFor(const QString &output)
    {
        // A run asked to write to "-" writes a scratch file instead, and passOn later copies it to
        // standard output in one piece.
        return output == StandardStream ? scratch(QStringLiteral("output.txt")) : output;
    }
    bool passOn(const QString &output)
    {
        // A named file is already in place; only "-" needs copying. The scratch file is read
        // whole, up to 1 GiB, and the progress line is cleared before it goes out.
        if (output != StandardStream)
            return true;
        QByteArray bytes;
        QString why;
        if (!readRegularFile(fileFor(output), qint64(1) << 30, &bytes, &why))
            return false;
        endProgress();
        env.out(bytes);
        return true;
    }

    // Whatever recording no file holds goes to the recovery folder; says where.
    void keepUnsaved()
    {
        // Shuts the session down and reports what its ending kept or failed to keep; each kept
        // file is said and listed under "recovered" in the JSON, so a run whose file failed still
        // tells where its samples went.
        if (!session)
            return;
        const ControllerSession::Ending ending = session->shutdown();
        QJsonArray kept;
        for (const QString &file : ending.kept) {
            say(QStringLiteral("the recording was not saved; it is kept in %1.").arg(file));
            kept.append(file);
        }
        for (const QString &why : ending.notKept)
            say(QStringLiteral("the recording could not be kept: %1.").arg(why));
        if (!kept.isEmpty())
            result.insert(QStringLiteral("recovered"), kept);
    }

    // --- the link ---
    // Connects to the controller; 0, or the exit code that says why not.
    int connectController(const QStringList &ports, bool demo, const QString &tracePath)
    {
        // The named ports are kept for the messages, and a single one becomes the label at once,
        // so errors before any answer still name it.
        QStringList devices = ports;
        portsTried = ports;
        if (ports.size() == 1)
            portLabel = ports.first();
        QString demoDevice;
        // With --demo the simulated controller's device is started through env.startDemo and put
        // first in the list, so it is tried before any named port; an empty device name counts as
        // failure.
        if (demo) {
            QString why;
            demoDevice = env.startDemo ? env.startDemo(&why) : QString();
            if (demoDevice.isEmpty())
                return fail(exitcode::NotFound, QStringLiteral("cannot start the simulated controller: %1").arg(why));
            devices.prepend(demoDevice);
        }
        Transport *transport = &env.transport;
        // With --trace every byte passes through a TraceTransport writing into the file, which is
        // opened unbuffered and truncated; its header carries the arguments and start time, and
        // the access code is masked in it unless --show-access-code was given.
        if (!tracePath.isEmpty()) {
            traceFile = std::make_unique<QFile>(tracePath);
            if (!traceFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
                return fail(exitcode::File, QStringLiteral("%1: %2").arg(tracePath, traceFile->errorString()));
            traceFile->write(QStringLiteral("# trellmar-cli %1, %2 UTC; milliseconds from the start, > sent, < received\n")
                                 .arg(arguments.join(u' '), startUtc.toString(Qt::ISODateWithMs))
                                 .toUtf8());
            tracer = std::make_unique<TraceTransport>(env.transport, *traceFile, env.clock, startMs);
            tracer->setAccessCodeShown(showAccessCode);
            transport = tracer.get();
        }
        // No --port and no --demo means every port the system lists; otherwise only the listed
        // devices, with the demo one marked as simulated.
        PortTable table = devices.isEmpty() ? env.systemPorts() : PortTable::fromDevices(devices);
        if (!demoDevice.isEmpty())
            table.markSimulated(demoDevice);
        session = std::make_unique<ControllerSession>(env.clock, *transport, table);
        // A command has no time to lose: a complete reply ends its wait.
        session->link.setRepliesEndWaits(true);
        // The lost signal only sets a flag and says so; each command checks the flag after its
        // exchange to choose its exit code.
        QObject::connect(session.get(), &ControllerSession::lost, session.get(), [this] {
            lost = true;
            say(QStringLiteral("the connection to the controller was lost."));
        });
        QList<PortProblem> problems;
        // The notFound signal hands over the problems found per port, and these pick the exit code
        // below when no controller answered.
        QObject::connect(session.get(), &ControllerSession::notFound, session.get(),
                         [&problems](const QList<PortProblem> &p) { problems = p; });
        session->connectToController();
        if (!session->isConnected()) {
            session->link.tmrReconnect.stop(); // a command does not wait for a controller to turn up
            // The problems are ranked. A port in use anywhere wins (InUse), then a lock file that
            // cannot be written (File), then any other problem, which is reported as missing
            // permission on the first such port (Permission).
            for (const PortProblem &p : problems)
                if (p.kind == PortProblem::InUse)
                    return fail(exitcode::InUse, QStringLiteral("%1 is %2.").arg(p.device, p.why));
            // The lock file is a file this command cannot write.
            for (const PortProblem &p : problems)
                if (p.kind == PortProblem::NotLockable)
                    return fail(exitcode::File, QStringLiteral("%1 is %2.").arg(p.device, p.why));
            if (!problems.isEmpty())
                return fail(exitcode::Permission,
                            QStringLiteral("no access to %1 (%2): add yourself to the dialout group or install the "
                                           "udev rule.")
                                .arg(problems.first().device, problems.first().why));
            // With no problems, it says ENOENT only when every named port is missing and there is
            // no demo; one port present is enough for the general message, e.g. --port A --port B
            // with only A missing gives "no controller answered on A, B".
            QStringList missing;
            for (const QString &p : ports)
                if (!env.deviceExists(p))
                    missing << p;
            if (!missing.isEmpty() && missing.size() == ports.size() && !demo)
                return fail(exitcode::NotFound, QStringLiteral("%1: no such port (%2).")
                                                    .arg(missing.join(QStringLiteral(", ")), systemReason(ENOENT)));
            return fail(exitcode::NotFound,
                        devices.isEmpty() ? QStringLiteral("no controller answered on any serial port.")
                                          : QStringLiteral("no controller answered on %1.").arg(devices.join(QStringLiteral(", "))));
        }
        // Connected: the identity is kept in `reached` for after a loss, the label becomes the
        // device that answered, and the unit goes into the JSON result.
        reached = session->unit();
        portLabel = session->link.cm.deviceName();
        const Identity u = unit();
        QJsonObject o;
        o.insert(QStringLiteral("model"), u.ModelNo);
        o.insert(QStringLiteral("serial"), u.SerialNo);
        o.insert(QStringLiteral("firmware"), u.VersionNo);
        o.insert(QStringLiteral("port"), session->link.cm.deviceName());
        o.insert(QStringLiteral("simulated"), session->link.simulated());
        result.insert(QStringLiteral("unit"), o);
        return exitcode::Ok;
    }

    // What every command does when a signal came: hand back, keep what no file holds, say so.
    int windUp()
    {
        keepUnsaved();
        errorText = QStringLiteral("interrupted by %1").arg(signalName(interrupted));
        note(QStringLiteral("interrupted."));
        return finish(exitcode::Interrupted + interrupted);
    }

    // "?P" into `lastRead`; 0, or the exit code.
    int readParameters(bool acceptRefused = false, bool *accepted = nullptr)
    {
        // lastRead changes only on a good read, so a failed read keeps the block read before it. A
        // loss outranks every other outcome, and NoReply always fails. With acceptRefused a
        // refusal returns 0 with *accepted false, which lets write go on without knowing the
        // values before.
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

    // The access code goes through accessCode so it is masked in JSON too; every other field gives
    // fieldValue's JSON.
    QJsonValue fieldJson(const ParameterSet &p, const ParameterField &f) const
    {
        if (f.kind == ParameterField::Kind::Password)
            return accessCode(PasswordText(p));
        return fieldValue(p, f);
    }

    // One entry per field of ParameterFields, keyed by its key; QJsonObject keeps its keys sorted,
    // so the JSON does not follow the table's order.
    QJsonObject parameterJson(const ParameterSet &p) const
    {
        QJsonObject o;
        for (const ParameterField &f : ParameterFields)
            o.insert(QLatin1String(f.key), fieldJson(p, f));
        return o;
    }

    // A parameter file's values; nullopt after saying why.
    std::optional<FileValues> parameterFile(const QString &path, int &code)
    {
        // The file is capped at MaxParameterFileBytes whether named or given on standard input; on
        // a read or parse failure, `code` receives fail's File code and nullopt is returned.
        QByteArray bytes;
        QString why;
        if (!readInput(path, MaxParameterFileBytes, &bytes, &why)) {
            code = fail(exitcode::File, QStringLiteral("%1: %2").arg(path, why));
            return std::nullopt;
        }
        JsonReader reader;
        std::optional<FileValues> values = ParameterFileValues(bytes, reader, &why);
        if (!values)
            code = fail(exitcode::File, QStringLiteral("%1: %2").arg(path, why));
        return values;
    }

    QJsonArray differencesJson(const std::vector<KeyDifference> &ds) const
    {
        // For the access code both the raw and the shown values are masked; other values go
        // through fileValueJson, so a numeric setting appears as a JSON number.
        QJsonArray a;
        for (const KeyDifference &d : ds) {
            const bool code = d.field && d.field->kind == ParameterField::Kind::Password;
            QJsonObject o;
            o.insert(QStringLiteral("key"), d.key);
            o.insert(QStringLiteral("file"), code ? QJsonValue(accessCode(d.fileValue)) : fileValueJson(d.field, d.fileValue));
            o.insert(QStringLiteral("controller"),
                     code ? QJsonValue(accessCode(d.controllerValue)) : fileValueJson(d.field, d.controllerValue));
            o.insert(QStringLiteral("file_shown"), code ? accessCode(d.fileShown) : d.fileShown);
            o.insert(QStringLiteral("controller_shown"), code ? accessCode(d.controllerShown) : d.controllerShown);
            o.insert(QStringLiteral("missing"), d.missing);
            a.append(o);
        }
        return a;
    }

    // --- the commands ---
    int identify()
    {
        // Prints the unit reached at connect; no further exchange is needed.
        const Identity u = unit();
        data(QStringLiteral("model: %1\nserial: %2\nfirmware: %3\nport: %4\n")
                 .arg(u.ModelNo, u.SerialNo, u.VersionNo, session->link.cm.deviceName())
                 .toUtf8());
        return finish(exitcode::Ok);
    }

    int release()
    {
        AckResult ack;
        // Sends the local-control command whatever state the unit is in, and waits for its
        // acknowledgement. sent and acknowledged go into the JSON before the outcome is judged, so
        // a failed release still shows how far it got. A loss is checked before the reply.
        const bool sent = session->link.acknowledgedExchange(cmd::localControl(), wait::Acknowledge, ack);
        result.insert(QStringLiteral("sent"), sent);
        result.insert(QStringLiteral("acknowledged"), ack.ok);
        if (lost)
            return fail(exitcode::Lost, QStringLiteral("the connection was lost while handing back."));
        if (ack.fail)
            return fail(exitcode::Failed, QStringLiteral("the controller refused to take control back (FAIL)."));
        if (!ack.ok)
            return fail(exitcode::Failed, QStringLiteral("the controller did not confirm that it took control back."));
        data(QStringLiteral("Control was handed back to unit %1.\n").arg(unit().SerialNo).toUtf8());
        return finish(exitcode::Ok);
    }

    int read(const QString &output)
    {
        // Reads the block, builds the parameter file text with the access code masked unless asked
        // otherwise, and puts every field into the JSON.
        if (const int code = readParameters())
            return code;
        const Identity u = unit();
        const QByteArray text = ParameterFileRecord(ParameterFileText(
            u.ModelNo, u.SerialNo, u.VersionNo, lastRead, {!showAccessCode, session->link.simulated()}));
        result.insert(QStringLiteral("parameters"), parameterJson(lastRead));
        // Without -o, or with -o -, the text goes to standard output through data, so --json
        // leaves it out; a named file is written by WriteParameterFile and only named in the
        // output.
        if (!output.isEmpty() && output != StandardStream) {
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

    // The identity keys of a file as cases: another model fails, another unit or firmware is
    // said and skipped, since no parameter write carries them.
    void identityCases(const FileValues &values)
    {
        const Identity u = unit();
        const QString mine[] = {u.ModelNo, u.SerialNo, u.VersionNo};
        // Pairs IdentityKeys by position with the unit's model, serial and firmware, so index 0
        // must be the model; only a different model fails its case, while a different serial or
        // firmware is a skipped case.
        for (size_t i = 0; i < IdentityKeys.size(); ++i) {
            const QString key = QString::fromLatin1(IdentityKeys[i].key);
            const QString &v = values[size_t(IdentityKeys[i].fileValue)];
            if (v == mine[i])
                cases.append(passed(key));
            else if (i == 0)
                cases.append({key, JunitCase::Outcome::Failed, QStringLiteral("OtherModel"),
                              QStringLiteral("%1: file %2, controller %3").arg(key, v, mine[i])});
            else
                cases.append({key, JunitCase::Outcome::Skipped, {},
                              QStringLiteral("not a setting: file %1, controller %2").arg(v, mine[i])});
        }
    }

    int compare(const std::optional<FileValues> &values)
    {
        if (const int code = readParameters())
            return code;
        // The comparison is made against a fresh read, with the same key selection write would
        // use.
        ParameterComparison c = CompareParameters(*values, unit(), lastRead, selection);
        // Without --show-access-code the shown access-code texts are masked; a key missing from
        // the file keeps its file text, so its "missing" wording still shows.
        for (KeyDifference &d : c.values)
            if (d.field && d.field->kind == ParameterField::Kind::Password && !showAccessCode) {
                d.fileShown = d.missing ? d.fileShown : HiddenAccessCode.toString();
                d.controllerShown = HiddenAccessCode.toString();
            }
        data((ComparisonText(c) + u'\n').toUtf8());
        result.insert(QStringLiteral("identity"), differencesJson(c.identity));
        result.insert(QStringLiteral("differences"), differencesJson(c.values));
        QJsonArray leftOut;
        for (const LeftOutKey &k : c.leftOut)
            leftOut.append(QJsonObject{{QStringLiteral("key"), k.key}, {QStringLiteral("reason"), k.reason}});
        result.insert(QStringLiteral("left_out"), leftOut);
        // The compared count is every field less those left out; identity keys are not counted.
        result.insert(QStringLiteral("compared"), int(ParameterFields.size() - c.leftOut.size()));
        const bool otherModel = (*values)[size_t(fileValueIndex("ModelNo"))] != unit().ModelNo;
        result.insert(QStringLiteral("other_model"), otherModel);
        result.insert(QStringLiteral("differ"), c.valuesDiffer());
        identityCases(*values);
        // Each field yields exactly one case: skipped with its reason when left out, failed when
        // it differs, passed otherwise.
        for (const ParameterField &f : ParameterFields) {
            const QString key = QString::fromLatin1(f.key);
            const auto out = std::find_if(c.leftOut.begin(), c.leftOut.end(), [&](const LeftOutKey &k) { return k.key == key; });
            const auto it = std::find_if(c.values.begin(), c.values.end(), [&](const KeyDifference &d) { return d.field == &f; });
            if (out != c.leftOut.end())
                cases.append({key, JunitCase::Outcome::Skipped, {}, out->reason});
            else if (it != c.values.end())
                cases.append({key, JunitCase::Outcome::Failed, QStringLiteral("ValueDiffers"), DifferenceLine(*it)});
            else
                cases.append(passed(key));
        }
        // Another model is a failure even when no value differs; its message becomes errorText so
        // that JSON and JUnit say why.
        if (otherModel)
            errorText = QStringLiteral("the file is of model %1; the controller is model %2.")
                            .arg((*values)[size_t(fileValueIndex("ModelNo"))], unit().ModelNo);
        return finish(c.valuesDiffer() || otherModel ? exitcode::Failed : exitcode::Ok);
    }

    // What became of one key of the file in a write.
    struct KeyOutcome {
        QString key;
        const ParameterField *field = nullptr;
        QString outcome; // verified, differs, would_write, not_written, left_out, not_carried
        QString reason;
        // before, written and after stay Undefined until known and are then left out of the JSON,
        // while a known empty value is null; before is set only when the controller's block could
        // be read.
        QJsonValue file, before{QJsonValue::Undefined}, written{QJsonValue::Undefined}, after{QJsonValue::Undefined};
    };

    // key, outcome and file always appear; reason only when set; the three values only when
    // defined.
    QJsonObject outcomeJson(const KeyOutcome &k) const
    {
        QJsonObject o{{QStringLiteral("key"), k.key}, {QStringLiteral("outcome"), k.outcome}, {QStringLiteral("file"), k.file}};
        if (!k.reason.isEmpty())
            o.insert(QStringLiteral("reason"), k.reason);
        for (const auto &[name, v] : {std::pair{QStringLiteral("before"), k.before}, std::pair{QStringLiteral("written"), k.written},
                                      std::pair{QStringLiteral("after"), k.after}})
            if (!v.isUndefined())
                o.insert(name, v);
        return o;
    }

    static QString jsonText(const QJsonValue &v)
    {
        // The text for a report line: a number in its shortest form, null as "(no value)", text as
        // it stands; an Undefined value gives an empty string.
        return v.isDouble() ? QString::number(v.toDouble()) : v.isNull() ? QStringLiteral("(no value)") : v.toString();
    }

    // Writes a parameter file in stages: read the block, plan the write, refuse early, list every
    // key's outcome, ask about another unit's calibration, send, read back and compare.
    int write(const QString &path, const FileValues &values, bool dryRun, bool yes)
    {
        bool accepted = false;
        // A refused read does not stop the write: with `accepted` false the plan gets no current
        // block, and every written key counts as changing.
        if (const int code = readParameters(true, &accepted))
            return code;
        const Identity u = unit();
        const WritePlan plan = PlanWrite(values, u.ModelNo, u.SerialNo, accepted ? &lastRead : nullptr, selection);
        // PlanWrite's refusals are checked in order: another model (Failed), missing values for
        // selected keys (File), an unwritable value (File), then any other refusal (Failed); each
        // says nothing was written.
        if (plan.otherModel)
            return fail(exitcode::Failed, QStringLiteral("%1 is a file of model %2; the controller is model %3. "
                                                         "Nothing was written.")
                                              .arg(path, plan.fileModel, u.ModelNo));
        if (!plan.missing.isEmpty())
            return fail(exitcode::File, QStringLiteral("%1 has no value for %2; --settings-only, --keys or --skip-keys "
                                                       "leave keys out. Nothing was written.")
                                            .arg(path, plan.missing.join(QStringLiteral(", "))));
        if (!plan.badKey.isEmpty())
            return fail(exitcode::File,
                        QStringLiteral("The file's value for %1 cannot be written to the controller; nothing was sent.")
                            .arg(plan.badKey));
        if (!plan.set)
            return fail(exitcode::Failed, plan.refusal + QStringLiteral(". Nothing was written."));
        const ParameterSet &set = *plan.set;

        // Every key of the file, in its order: the identity first, never carried by a write.
        std::vector<KeyOutcome> keys;
        const QString mine[] = {u.ModelNo, u.SerialNo, u.VersionNo};
        // Identity keys come first as not_carried, with the unit's own values as before and after
        // and no written value.
        for (size_t i = 0; i < IdentityKeys.size(); ++i)
            keys.push_back({QString::fromLatin1(IdentityKeys[i].key), nullptr, QStringLiteral("not_carried"),
                            QStringLiteral("a parameter write does not carry it"),
                            values[size_t(IdentityKeys[i].fileValue)], mine[i], QJsonValue::Undefined, mine[i]});
        QStringList changing;
        for (size_t i = 0; i < ParameterFields.size(); ++i) {
            const ParameterField &f = ParameterFields[i];
            KeyOutcome k;
            k.key = QString::fromLatin1(f.key);
            k.field = &f;
            const QString &v = values[size_t(f.fileValue)];
            // The file's access code is masked like any other shown access code; an empty one
            // stays an empty string, not null.
            k.file = f.kind == ParameterField::Kind::Password ? QJsonValue(v.isEmpty() ? QString() : accessCode(v))
                                                              : fileValueJson(&f, v);
            if (accepted)
                k.before = fieldJson(lastRead, f);
            if (!plan.leftOut[i].isEmpty()) {
                k.outcome = QStringLiteral("left_out");
                k.reason = plan.leftOut[i];
            } else {
                k.outcome = QStringLiteral("would_write");
                k.written = fieldJson(set, f);
                // A key counts as changing when the block before is unknown or its value differs;
                // the access code compares the raw pswd, other fields their fieldValue.
                const bool changes = !accepted
                    || (f.kind == ParameterField::Kind::Password ? set.pswd != lastRead.pswd
                                                                 : fieldValue(set, f) != fieldValue(lastRead, f));
                if (changes)
                    changing << k.key;
            }
            keys.push_back(k);
        }
        result.insert(QStringLiteral("changing"), QJsonArray::fromStringList(changing));
        const auto report = [&] {
            QJsonArray a;
            for (const KeyOutcome &k : keys)
                a.append(outcomeJson(k));
            result.insert(QStringLiteral("keys"), a);
            QStringList lines;
            QStringList reasons;
            for (const KeyOutcome &k : keys)
                if (!k.reason.isEmpty() && !reasons.contains(k.outcome + u'\n' + k.reason))
                    reasons << k.outcome + u'\n' + k.reason;
            for (const QString &r : reasons) {
                const QStringList parts = r.split(u'\n');
                QStringList names;
                for (const KeyOutcome &k : keys)
                    if (k.outcome == parts[0] && k.reason == parts[1])
                        names << k.key;
                // Only differs reads otherwise; every other outcome that carries a reason is a
                // kind of not written.
                const QString what = parts[0] == u"left_out"      ? QStringLiteral("Not written")
                                   : parts[0] == u"not_carried" ? QStringLiteral("Not written")
                                   : parts[0] == u"differs"     ? QStringLiteral("Read back other than written")
                                                                : QStringLiteral("Not written");
                lines << QStringLiteral("%1, %2 (%3): %4").arg(what, parts[1]).arg(names.size()).arg(names.join(QStringLiteral(", ")));
            }
            return lines;
        };

        QString otherUnitNote;
        // Said when --yes skips the question, so the replacement of this unit's calibration is
        // still reported.
        if (plan.otherUnit)
            otherUnitNote = QStringLiteral("the file was saved from unit %1: its calibration values (%2) replace unit %3's own.")
                                .arg(plan.fileSerial, plan.calibrationKeys.join(QStringLiteral(", ")), plan.unitSerial);
        // A dry run stops after the plan: it lists only changing keys as "key before -> written",
        // adds the other-unit warning and the report groups, sends nothing and exits Ok; its keys
        // keep the outcome would_write.
        if (dryRun) {
            QStringList change;
            for (const KeyOutcome &k : keys)
                if (changing.contains(k.key))
                    change << QStringLiteral("%1 %2 -> %3").arg(k.key, jsonText(k.before), jsonText(k.written));
            QStringList lines{change.isEmpty() ? QStringLiteral("Nothing would change.")
                                               : QStringLiteral("Would change: %1.").arg(change.join(QStringLiteral(", ")))};
            if (plan.otherUnit)
                lines << QStringLiteral("The file was saved from unit %1: its calibration values (%2) would replace unit "
                                        "%3's own; a write asks first, or takes --yes.")
                             .arg(plan.fileSerial, plan.calibrationKeys.join(QStringLiteral(", ")), plan.unitSerial);
            lines << report();
            result.insert(QStringLiteral("dry_run"), true);
            data((lines.join(u'\n') + u'\n').toUtf8());
            note(QStringLiteral("nothing was written (--dry-run)."));
            return finish(exitcode::Ok);
        }
        // Another unit's calibration is written only when asked.
        if (plan.otherUnit && !yes) {
            const QString question = plan.question();
            // Without a terminal, or when standard input carried the file, there is no one to ask,
            // so the run stops as a usage error naming --yes and --settings-only. The question
            // goes to standard error, and only an answer starting with y or Y after trimming is
            // taken; end of input counts as no.
            if (!env.interactive || !env.readLine)
                return fail(exitcode::Usage, question + u' ' + plan.calibrationNote()
                                                 + QStringLiteral(" Nothing was written; --yes writes it, --settings-only "
                                                                  "keeps the unit's calibration."));
            say(plan.calibrationNote() + QStringLiteral(" --settings-only keeps them."));
            env.err((question + QStringLiteral(" [y/N] ")).toUtf8());
            const std::optional<QString> answer = env.readLine();
            if (!answer || !answer->trimmed().startsWith(u'y', Qt::CaseInsensitive))
                return fail(exitcode::Failed, QStringLiteral("Nothing was written."));
        } else if (plan.otherUnit) {
            note(otherUnitNote);
        }
        // A signal that came while the question waited stops the run here, before anything is
        // sent.
        if (interrupted)
            return windUp();

        // Gives every key still at would_write its final outcome and reason, then refreshes the
        // JSON keys list through report.
        const auto markWritten = [&](const QString &outcome, const QString &reason) {
            for (KeyOutcome &k : keys)
                if (k.outcome == u"would_write") {
                    k.outcome = outcome;
                    k.reason = reason;
                }
            report();
        };
        const ParameterExchange::Written w = session->writeParameters(set, ParameterExchange::Kind::Upload, u);
        // For a write that did not happen: every planned key becomes not_written, those become
        // failed JUnit cases and all others skipped ones, all typed NotWritten, and the run fails
        // with `why`.
        const auto notWritten = [&](const QString &why, int code) {
            markWritten(QStringLiteral("not_written"), why);
            for (const KeyOutcome &k : keys)
                cases.append({k.key, k.outcome == u"not_written" ? JunitCase::Outcome::Failed : JunitCase::Outcome::Skipped,
                              QStringLiteral("NotWritten"), k.reason});
            return fail(code, why);
        };
        // The checks after sending run in order: refused, lost, not sent, refused acknowledgement.
        // A missing acknowledgement is only noted, since the read-back decides, and a lost link is
        // reported as possibly having taken the block.
        if (!w.refused.isEmpty())
            return notWritten(w.refused, exitcode::Failed);
        if (lost)
            return notWritten(QStringLiteral("the connection was lost while writing; it may or may not have taken the "
                                             "parameters"),
                              exitcode::Lost);
        if (!w.sent)
            return notWritten(QStringLiteral("the line was busy; nothing was written"), exitcode::Failed);
        if (w.ack.fail)
            return notWritten(QStringLiteral("Settings modification failed: the controller refused them"), exitcode::Failed);
        if (!w.ack.ok)
            note(QStringLiteral("the controller did not confirm the change; it was read back to check."));
        // A missing or failed read-back counts as not written, since nothing can be confirmed.
        if (!w.readBack || !w.readBack->ok())
            return notWritten(QStringLiteral("the parameters could not be read back to check the write"), exitcode::Failed);
        const ParameterSet &back = w.readBack->set;
        lastRead = back;
        QStringList differing;
        // Every field key gets its value after the write, left-out keys too, but only planned keys
        // are judged, by the same comparison as the change test; e.g. written 50 and read back 49
        // gives differs with reason "read back 49, written 50".
        for (KeyOutcome &k : keys) {
            if (!k.field)
                continue;
            k.after = fieldJson(back, *k.field);
            if (k.outcome != u"would_write")
                continue;
            const bool same = k.field->kind == ParameterField::Kind::Password
                ? back.pswd == set.pswd
                : fieldValue(back, *k.field) == fieldValue(set, *k.field);
            k.outcome = same ? QStringLiteral("verified") : QStringLiteral("differs");
            if (!same) {
                k.reason = QStringLiteral("read back %1, written %2").arg(jsonText(k.after), jsonText(k.written));
                differing << k.key;
            }
        }
        const QStringList lines = report();
        result.insert(QStringLiteral("differing"), QJsonArray::fromStringList(differing));
        // JUnit: verified passes, differs fails as ReadBackDiffers, and left-out and identity keys
        // are skipped with their reason.
        for (const KeyOutcome &k : keys) {
            if (k.outcome == u"verified")
                cases.append(passed(k.key));
            else if (k.outcome == u"differs")
                cases.append({k.key, JunitCase::Outcome::Failed, QStringLiteral("ReadBackDiffers"),
                              QStringLiteral("%1: %2").arg(k.key, k.reason)});
            else
                cases.append({k.key, JunitCase::Outcome::Skipped, {}, QStringLiteral("not written: %1").arg(k.reason)});
        }
        const auto verified = std::count_if(keys.begin(), keys.end(), [](const KeyOutcome &k) { return k.outcome == u"verified"; });
        QStringList changed;
        for (const KeyOutcome &k : keys)
            if (changing.contains(k.key) && k.outcome == u"verified")
                changed << QStringLiteral("%1 %2 -> %3").arg(k.key, jsonText(k.before), jsonText(k.after));
        // E.g. 40 verified keys with two changed gives "Written and read back, every value as
        // written: 40 keys, 2 of them changed: A 1 -> 2, B 3 -> 4."; changed values show before
        // and after as read back.
        QStringList out{QStringLiteral("Written and read back%1: %2 keys, %3 of them changed%4")
                            .arg(differing.isEmpty() ? QStringLiteral(", every value as written") : QString())
                            .arg(verified)
                            .arg(changed.size())
                            .arg(changed.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + changed.join(QStringLiteral(", ")) + u'.')};
        out << lines;
        data((out.join(u'\n') + u'\n').toUtf8());
        // Any differing key fails the run, after the full report has been printed.
        if (!differing.isEmpty())
            return fail(exitcode::Failed, QStringLiteral("read back other than written: %1.").arg(differing.join(QStringLiteral(", "))));
        return finish(exitcode::Ok);
    }

    // Polls live values for a fixed time into a record file; runCommand has already checked that
    // the file's place can take the estimated size.
    int record(double seconds, const QString &output)
    {
        Recorder &recorder = session->recorder;
        // The recording carries the command line as its origin, and the mode and seconds as its
        // details.
        recorder.start(QStringLiteral("trellmar-cli %1").arg(arguments.join(u' ')),
                       {{QStringLiteral("mode"), QStringLiteral("Monitor")},
                        {QStringLiteral("seconds"), QString::number(seconds)}});
        session->startMonitor();
        const double start = env.clock.nowMs();
        const double end = start + seconds * 1000.0;
        bool wasLost = false;
        Timer tick(env.clock);
        // Progress once a second: whole seconds gone, the target, and the samples so far.
        QObject::connect(&tick, &Timer::timeout, &tick, [&] {
            progress(QStringLiteral("recording: %1 s of %2, %3 samples")
                         .arg(int((env.clock.nowMs() - start) / 1000))
                         .arg(seconds)
                         .arg(recorder.recording().count()));
        });
        tick.start(1000);
        QObject guard;
        bool done = false;
        // Two ends guard the wait: a timer callback sets done, and the predicate also compares the
        // clock to `end`, so the recording stops at the deadline either way.
        env.clock.callAfter(seconds * 1000.0, &guard, [&done] { done = true; });
        // A loss does not end the recording: the link looks for the controller and the file
        // marks the gap; the exit code says it happened.
        env.clock.waitUntil([&] {
            // A loss is noted and cleared each time the predicate runs, so a later loss is seen as
            // well and the wait goes on; only a signal ends it early.
            if (lost) {
                wasLost = true;
                lost = false;
            }
            return done || interrupted != 0 || env.clock.nowMs() >= end;
        });
        tick.stop();
        // Polling stops first, then the recorder, and the counts are then read from the closed
        // recording.
        session->stopPolling();
        recorder.stop();
        QString why;
        const Recording &r = recorder.recording();
        result.insert(QStringLiteral("samples"), r.count());
        result.insert(QStringLiteral("sensor_samples"), r.sensorCount());
        result.insert(QStringLiteral("gaps"), int(r.info.gaps.size()));
        // A save failure keeps the samples through keepUnsaved and exits File; the counts are in
        // the JSON either way.
        if (!recorder.save(fileFor(output), &why)) {
            result.insert(QStringLiteral("file_error"), why);
            keepUnsaved();
            return fail(exitcode::File, QStringLiteral("%1: %2").arg(output, why));
        }
        passOn(output);
        result.insert(QStringLiteral("file"), output);
        note(QStringLiteral("%1 samples in %2.").arg(r.count()).arg(output));
        // An interrupted recording is still saved and passed on before windUp. A signal outranks a
        // loss, and a loss makes the code Lost only after the file is written.
        if (interrupted)
            return windUp();
        if (wasLost)
            return fail(exitcode::Lost, QStringLiteral("the link was lost during the recording; the file marks the gaps."));
        return finish(exitcode::Ok);
    }

    // What a run said of its file: where it is and how many samples it holds.
    void runFile(const QString &output)
    {
        // Reports nothing for a run that recorded nothing; otherwise the count, and either the
        // file or the save error.
        const ProcedureEngine &procedure = session->procedure;
        if (procedure.recording().empty())
            return;
        result.insert(QStringLiteral("samples"), procedure.recording().count());
        if (!procedure.unsaved())
            result.insert(QStringLiteral("file"), output);
        else
            result.insert(QStringLiteral("file_error"), procedure.saveError());
    }

    // A procedure under remote control, to its end: the exit code when it did not get there,
    // else nothing. `what` names it in the messages ("the step test").
    std::optional<int> runProcedure(const std::function<bool()> &start, const QString &what,
                                    const std::function<QString()> &where, const QString &output)
    {
        // The procedure's remote-control run, with a progress line every half second naming where
        // it is and the whole seconds left rounded up, e.g. 2300 ms left shows 3 s.
        ProcedureEngine &procedure = session->procedure;
        Timer tick(env.clock);
        QObject::connect(&tick, &Timer::timeout, &tick, [&] {
            if (procedure.running())
                progress(QStringLiteral("%1: %2 s left").arg(where()).arg(int(std::ceil(procedure.leftMs() / 1000))));
        });
        tick.start(500);
        // The session starts remote control, calls `start`, polls the interrupt predicate, and
        // waits HandBackWaitMs for a lost controller; the result chooses the exit below.
        const ControllerSession::RemoteRun run =
            session->runUnderRemoteControl(start, [this] { return interrupted != 0; }, HandBackWaitMs);
        tick.stop();
        using Result = ControllerSession::RemoteRun::Result;
        switch (run.result) {
        // Interrupted: what was recorded is reported and passed on if saved, a hand-back still
        // owed is warned of, and windUp ends the run.
        case Result::Interrupted:
            runFile(output);
            if (!procedure.unsaved())
                passOn(output);
            if (session->remote.handBackOwed())
                say(QStringLiteral("the controller did not come back; it may still be in remote control."));
            return windUp();
        case Result::Refused:
            return fail(exitcode::Failed, QStringLiteral("Remote control was not started: %1").arg(run.on.refused));
        // NotConfirmed tells a refusal by acknowledgement apart from no acknowledgement, after
        // which control was handed back.
        case Result::NotConfirmed:
            return fail(exitcode::Failed, run.on.ack.fail ? QStringLiteral("Remote Control failed")
                                                          : QStringLiteral("The controller did not confirm remote control; "
                                                                           "control was handed back."));
        case Result::NotStarted:
            return fail(exitcode::Failed, QStringLiteral("%1 could not start.").arg(what));
        // LinkLost words the loss by whether the procedure had started.
        case Result::LinkLost:
            return afterLoss(run, output,
                             run.started ? QStringLiteral("the connection was lost; %1 stopped.").arg(what)
                                         : QStringLiteral("the connection was lost while remote control was switched on."));
        case Result::Finished:
            break;
        }
        // A finished run whose hand-back was not confirmed is said but still goes on to its
        // results; nullopt tells the caller to judge them.
        if (!run.off.ack.ok)
            say(QStringLiteral("The controller did not confirm that it took control back."));
        return std::nullopt;
    }

    // The command line as the files record it: "trellmar-cli" followed by the arguments joined by
    // spaces.
    QString origin() const { return QStringLiteral("trellmar-cli %1").arg(arguments.join(u' ')); }

    int stepTest(const StepTestPlan &plan, const QString &output, const std::optional<LimitsProfile> &profile)
    {
        const ProcedureEngine &procedure = session->procedure;
        // The step test's file goes to fileFor(output), so with -o - it is written to scratch and
        // passed on afterwards.
        const std::optional<int> code = runProcedure(
            [&] { return session->stepTest.start(plan, fileFor(output), origin()); }, QStringLiteral("the step test"),
            [&] {
                // The progress names the current segment's set point, stored in tenths of a
                // percent and divided by 10; an index outside the phases gives an empty name.
                const int at = procedure.segment();
                const auto &phases = session->stepTest.phases();
                return at >= 0 && at < int(phases.size())
                    ? QStringLiteral("set point %1 %").arg(format0_0(phases[size_t(at)].setPoint / 10.0))
                    : QString();
            },
            output);
        if (code)
            return *code;
        return stepResults(plan, output, profile);
    }

    int signature(const std::optional<SignatureRampPlan> &ramp, const std::optional<SignatureStepsPlan> &steps,
                  const SignatureOptions &options, const QString &output, const std::optional<LimitsProfile> &profile)
    {
        // runCommand sets exactly one plan; the ramp is started when it is set, the steps
        // otherwise.
        SignatureTest &test = session->signature;
        const std::optional<int> code = runProcedure(
            [&] {
                return ramp ? test.startRamp(*ramp, fileFor(output), origin()) : test.startSteps(*steps, fileFor(output), origin());
            },
            QStringLiteral("the signature"), [&] { return test.phaseText(); }, output);
        if (code)
            return *code;
        return signatureResults(options, output, profile);
    }

    // Merges an object's keys into the result, replacing any that have the same name.
    void insertAll(const QJsonObject &o)
    {
        for (auto it = o.begin(); it != o.end(); ++it)
            result.insert(it.key(), it.value());
    }

    // A verdict's checks as JUnit cases, and its summary said.
    void verdictCases(const Verdict &v, const LimitsProfile &profile)
    {
        // Each check becomes a case named by the check and its limit, failed as LimitNotMet when
        // not passed; a verdict with no checks gets one failing case, so an empty judgment never
        // reads as a pass.
        insertAll(verdictJson(v, profile));
        for (const LimitCheck &c : v.checks)
            cases.append({QStringLiteral("%1 %2").arg(c.name, c.limit),
                          c.passed ? JunitCase::Outcome::Passed : JunitCase::Outcome::Failed,
                          QStringLiteral("LimitNotMet"), c.reason});
        if (v.checks.empty())
            cases.append({QStringLiteral("limits %1").arg(v.profile), JunitCase::Outcome::Failed,
                          QStringLiteral("LimitNotMet"), v.summary()});
        note(v.summary() + u'.');
    }

    int signatureResults(const SignatureOptions &options, const QString &output, const std::optional<LimitsProfile> &profile)
    {
        // Nothing recorded fails; an unsaved recording is kept by keepUnsaved and fails with File,
        // before any figure is computed.
        const ProcedureEngine &procedure = session->procedure;
        if (procedure.recording().empty())
            return fail(exitcode::Failed, QStringLiteral("nothing was recorded."));
        runFile(output);
        if (procedure.unsaved()) {
            const QString why = procedure.saveError();
            keepUnsaved();
            return fail(exitcode::File, QStringLiteral("%1: %2").arg(output, why));
        }
        const SignatureFigures f = session->signature.figures(options);
        std::optional<Verdict> v;
        if (profile)
            v = judgeSignature(*profile, f);
        // With -o - standard output carries the record file, so the figures table is left out;
        // otherwise the CSV table goes out, with limits beside the figures when a profile judged
        // them.
        if (output == StandardStream)
            passOn(output);
        else
            data(signatureCsv(f, v ? &*v : nullptr, "\n"));
        insertAll(signatureJson(f));
        QStringList said;
        // Only applicable figures are said; each one read is given as name, value and uncertainty,
        // the uncertainty with one decimal more than the figure, and then its unit if it has one.
        for (int k = 0; k < SignatureFigures::FigureCount; ++k) {
            const auto which = SignatureFigures::Figure(k);
            if (!f.applies(which))
                continue;
            if (f.value[size_t(k)])
                said << QStringLiteral("%1 %2 \u00b1 %3%4")
                            .arg(signatureName(which).toLower(), signatureCell(f, which))
                            .arg(QString::number(f.uncertainty[size_t(k)].value_or(0), 'f', signatureDecimals(which) + 1),
                                 signatureUnit(which).isEmpty() ? QString() : u' ' + signatureUnit(which));
            // Without a profile each applicable figure is a case of its own, passed when read and
            // skipped with the reason otherwise; with a profile the verdict's checks are the cases
            // instead.
            if (!v)
                cases.append({signatureName(which),
                              f.value[size_t(k)] ? JunitCase::Outcome::Passed : JunitCase::Outcome::Skipped, {},
                              f.value[size_t(k)] ? QString() : noSignatureText(f.why[size_t(k)])});
        }
        note(QStringLiteral("%1 samples in %2; %3.")
                 .arg(procedure.recording().count())
                 .arg(output, said.isEmpty() ? QStringLiteral("no figure could be read") : said.join(QStringLiteral(", "))));
        // With no profile the run passes once the file is saved, whatever figures were read; with
        // one, the verdict decides.
        if (!v)
            return finish(exitcode::Ok);
        verdictCases(*v, *profile);
        return finish(v->passed() ? exitcode::Ok : exitcode::Failed);
    }

    // What a run that lost its controller says: where its samples are, and whether the
    // controller was handed back.
    int afterLoss(const ControllerSession::RemoteRun &run, const QString &output, const QString &message)
    {
        // Always ends with exitcode::Lost; before that it reports the file or keeps the unsaved
        // samples, and says whether the controller was handed back, pointing to release when it
        // was not.
        const ProcedureEngine &procedure = session->procedure;
        runFile(output);
        result.insert(QStringLiteral("handed_back"), run.handedBack);
        if (!procedure.recording().empty()) {
            if (procedure.unsaved()) {
                say(QStringLiteral("%1: %2").arg(output, procedure.saveError()));
                keepUnsaved();
            } else {
                passOn(output);
                note(QStringLiteral("%1 samples in %2.").arg(procedure.recording().count()).arg(output));
            }
        }
        // HandBackWaitMs / 1000 gives the seconds named in the message.
        if (!run.handedBack)
            say(QStringLiteral("the controller did not come back within %1 s; it may still be in remote control "
                               "(trellmar-cli release hands it back).")
                    .arg(HandBackWaitMs / 1000));
        else
            note(QStringLiteral("the controller came back and was handed back."));
        return fail(exitcode::Lost, message);
    }

    int stepResults(const StepTestPlan &plan, const QString &output, const std::optional<LimitsProfile> &profile)
    {
        const ProcedureEngine &procedure = session->procedure;
        if (procedure.recording().empty())
            return fail(exitcode::Failed, QStringLiteral("nothing was recorded."));
        runFile(output);
        if (procedure.unsaved()) {
            const QString why = procedure.saveError();
            keepUnsaved();
            return fail(exitcode::File, QStringLiteral("%1: %2").arg(output, why));
        }
        const std::vector<StepFigures> figures = session->stepTest.figures();
        // As with the signature, -o - means standard output carries the record file, and the step
        // table is left out.
        if (output == StandardStream)
            passOn(output);
        else
            data(stepTableCsv(figures, nullptr, "\n"));
        result.insert(QStringLiteral("steps"), stepsJson(figures));
        // stepTestCases turns the plan's set points and the figures into one case per planned
        // step; a step with a failure text fails as StepNotMeasured.
        const std::vector<StepCase> verdict = stepTestCases(plan.setPoints, figures);
        for (const StepCase &c : verdict)
            cases.append({c.name, c.failure.isEmpty() ? JunitCase::Outcome::Passed : JunitCase::Outcome::Failed,
                          QStringLiteral("StepNotMeasured"), c.failure});
        const auto measured = std::count_if(figures.begin(), figures.end(), [](const StepFigures &f) { return bool(f.gain); });
        // Steps found are capped at the number of planned cases, so extra steps in the figures are
        // not counted; measured counts the steps that have a gain.
        note(QStringLiteral("%1 samples in %2; %3 of %4 steps found, %5 with their travel measured.")
                 .arg(procedure.recording().count())
                 .arg(output)
                 .arg(std::min(figures.size(), verdict.size()))
                 .arg(verdict.size())
                 .arg(measured));
        // Without limits a run passes when every planned step was measured; with them, the limit
        // checks are added as cases, and both must hold.
        if (!profile)
            return finish(allPassed(verdict) ? exitcode::Ok : exitcode::Failed);
        const Verdict v = judgeSteps(*profile, figures);
        verdictCases(v, *profile);
        // The unit passes when every step of the plan was measured and every limit met.
        const bool passed = allPassed(verdict) && v.passed();
        result.insert(QStringLiteral("verdict"), passed ? QStringLiteral("pass") : QStringLiteral("fail"));
        return finish(passed ? exitcode::Ok : exitcode::Failed);
    }

    int analyze(const QString &path)
    {
        // The analysis reads from a path, so standard input, up to 64 MiB, is first written to a
        // scratch file.
        QString file = path;
        if (path == StandardStream) {
            QByteArray bytes;
            QString why;
            if (!readInput(path, qint64(64) << 20, &bytes, &why))
                return fail(exitcode::File, QStringLiteral("%1: %2").arg(path, why));
            file = scratch(QStringLiteral("input.txt"));
            if (!writeFileAtomically(file, bytes, &why))
                return fail(exitcode::File, QStringLiteral("%1: %2").arg(path, why));
        }
        const FileAnalysis a = analyseRecordFile(file);
        // A file that cannot be read fails with File and the reader's reason; a readable one may
        // still carry a warning, which is said while the analysis goes on.
        if (!a.ok())
            return fail(exitcode::File, QStringLiteral("%1: %2").arg(path, recordReadReason(a.read)));
        if (const QString warning = recordReadWarning(a.read); !warning.isEmpty())
            say(QStringLiteral("%1: %2").arg(path, warning));
        data(stepTableCsv(a.steps, nullptr, "\n"));
        result.insert(QStringLiteral("file"), path);
        result.insert(QStringLiteral("samples"), a.recording.count());
        result.insert(QStringLiteral("steps"), stepsJson(a.steps));
        // A ramp or small steps, from this program or another, read from the SP trace.
        const SignatureFigures f = analyseSignature(a.recording.data(), a.recording.count(), &a.recording.info);
        // The signature key is added only when the recording holds a ramp or small steps.
        if (f.kind != SignatureFigures::Kind::None)
            result.insert(QStringLiteral("signature"), signatureJson(f));
        return finish(exitcode::Ok);
    }
    // The record: the files first, then the unit, then the PDF and its copies.
    int commissioningRecord(CommissioningRecord &record, const QString &output)
    {
        // As left: read twice for the record; two reads that disagree print nothing.
        if (const int code = readParameters())
            return code;
        const ParameterSet first = lastRead;
        if (const int code = readParameters())
            return code;
        // The whole block must compare equal across both reads; any difference writes nothing and
        // fails.
        if (!(lastRead == first))
            return fail(exitcode::Failed, QStringLiteral("the parameters read twice for the record differ; nothing was written."));
        record.unit = unit();
        record.simulated = session->link.simulated();
        record.made = env.clock.wallTime();
        // Without an as-found file the record says why no as-found values appear.
        if (!record.asFoundFile)
            record.asFoundSource = QStringLiteral("no parameter file was given with --as-found, and this command read the "
                                                  "unit only for the record");
        setAsLeft(record, lastRead,
                  QStringLiteral("read from the unit for this record at %1, twice alike")
                      .arg(record.made.toString(QStringLiteral("HH:mm:ss"))));
        // The as-found file names its unit: another one's is said, not hidden.
        if (record.asFoundFile) {
            const QString serial = (*record.asFoundFile)[size_t(fileValueIndex("SerialNo"))];
            if (serial != record.unit.SerialNo)
                say(QStringLiteral("the parameter file as found was saved from unit %1, not %2.").arg(serial, record.unit.SerialNo));
        }
        RecordWritten written;
        QString why;
        // env.writeRecord draws the PDF and copies the files beside it, filling `written` with the
        // paths, page count, size and copy names; its failure is a File error.
        if (!env.writeRecord(record, output, &written, &why))
            return fail(exitcode::File, why);

        Verdict all;
        // The verdict JSON is built from the record's own checks and profile, labelled with the
        // profile's name and version.
        all.profile = QStringLiteral("%1, version %2").arg(record.profile.name).arg(record.profile.version);
        all.checks = record.checks();
        insertAll(verdictJson(all, record.profile));
        const CommissioningRecord::Outcome outcome = record.outcome();
        // A record with no verdict reports "none" and exits Ok; only Fail exits Failed.
        result.insert(QStringLiteral("verdict"), outcome == CommissioningRecord::Outcome::Pass ? QStringLiteral("pass")
                                                 : outcome == CommissioningRecord::Outcome::Fail
                                                 ? QStringLiteral("fail")
                                                 : QStringLiteral("none"));
        result.insert(QStringLiteral("file"), written.pdf);
        result.insert(QStringLiteral("pages"), written.pages);
        result.insert(QStringLiteral("bytes"), written.bytes);
        result.insert(QStringLiteral("folder"), written.folder);
        QJsonArray files;
        QByteArray sums;
        // Each source file is listed with its role, size, SHA-256 and copy path; copies.value
        // gives an empty path wherever writeRecord returned fewer copies than files.
        for (size_t k = 0; k < record.files.size(); ++k) {
            const RawFile &f = record.files[k];
            files.append(QJsonObject{{QStringLiteral("name"), f.name},
                                     {QStringLiteral("role"), f.role},
                                     {QStringLiteral("source"), f.source.isEmpty() ? QJsonValue() : QJsonValue(f.source)},
                                     {QStringLiteral("bytes"), f.bytes.size()},
                                     {QStringLiteral("sha256"), f.sha256()},
                                     {QStringLiteral("copy"), written.copies.value(qsizetype(k))}});
            // Each sums line is the hash, two spaces and the copy path, the form sha256sum -c
            // reads.
            sums += (f.sha256() + QStringLiteral("  ") + written.copies.value(qsizetype(k)) + u'\n').toUtf8();
        }
        result.insert(QStringLiteral("files"), files);
        QJsonArray parts;
        if (record.stepTest)
            parts.append(QStringLiteral("step_test"));
        if (record.signature)
            parts.append(QStringLiteral("signature"));
        result.insert(QStringLiteral("measured"), parts);
        // What a script checks the copies with, as sha256sum writes it.
        data(sums);
        note(QStringLiteral("%1: %2 pages; %3 %4").arg(written.pdf).arg(written.pages).arg(record.outcomeWord(),
                                                                                          record.outcomeSummary()));
        return finish(outcome == CommissioningRecord::Outcome::Fail ? exitcode::Failed : exitcode::Ok);
    }
};

// The runner owns Impl through a raw pointer, which the destructor deletes.
CliRunner::CliRunner(CliEnvironment &env) : d(new Impl(env)) {}

CliRunner::~CliRunner()
{
    delete d;
}

// Keeps only the first signal, so later ones do not change the exit code; long waits poll this
// value.
void CliRunner::interrupt(int signal)
{
    if (!d->interrupted)
        d->interrupted = signal;
}

// Keeps the errno of the first refused output write; finish turns a successful run into File
// because of it.
void CliRunner::outputFailed(int error)
{
    if (!d->outputError)
        d->outputError = error;
}

// Builds the general help from the command table: a usage under 25 characters is padded to 25 with
// the first line of its text beside it, while a longer usage takes its own line with the text
// under it, indented 25 spaces.
QString CliRunner::helpText()
{
    QString commands;
    for (const CommandInfo &c : commandInfos()) {
        const QString usage = QString::fromLatin1(c.usage);
        const QString first = QString::fromLatin1(c.text).section(u'\n', 0, 0);
        commands += usage.size() < 25 ? QStringLiteral("  %1%2\n").arg(usage.leftJustified(25), first)
                                      : QStringLiteral("  %1\n  %2%3\n").arg(usage, QString(25, u' '), first);
    }
    return QStringLiteral("Usage: trellmar-cli COMMAND [OPTIONS]\n"
                          "Talks to an electro-hydraulic actuator controller on a serial port, with no display.\n"
                          "trellmar-cli COMMAND --help says each command's options and limits.\n"
                          "\n"
                          "Commands:\n")
        + commands
        + QStringLiteral("\nOptions of every command:\n") + QString::fromLatin1(SharedOptions)
        + QStringLiteral("\nOptions of some commands:\n") + QString::fromLatin1(OptionTexts) + u'\n'
        + QString::fromLatin1(ExitCodes);
}

// The help of one command, or empty for an unknown name; "output" is looked up as "output FILE",
// and a line shared by two options, such as --from and --to, is added once.
QString CliRunner::commandHelp(const QString &command)
{
    const CommandInfo *c = commandInfo(command);
    if (!c)
        return {};
    QString options;
    for (const QString &o : c->options)
        if (const QString t = optionText(o == u"output" ? QStringLiteral("output FILE") : o); !options.contains(t))
            options += t;
    return QStringLiteral("Usage: trellmar-cli %1 [OPTIONS]\n%2\n\n").arg(QString::fromLatin1(c->usage), QString::fromLatin1(c->text))
        + (options.isEmpty() ? QString() : QStringLiteral("Options:\n") + options + u'\n')
        + QStringLiteral("Options of every command:\n") + QString::fromLatin1(SharedOptions) + u'\n' + QString::fromLatin1(ExitCodes);
}

// Runs the command, then closes the port, releases the kept locks and drops the session and
// tracer, so the port is free as soon as run returns.
int CliRunner::run(const QStringList &arguments)
{
    const int code = runCommand(arguments);
    // The port and the line are the next command's as soon as this one has ended.
    if (d->session) {
        d->session->link.cm.close();
        d->session->link.cm.releaseKeptLocks();
        d->session.reset();
    }
    d->tracer.reset();
    return code;
}

// Checks the arguments, then everything the command needs that does not involve the controller,
// then the output places; only then does it connect and run the command.
int CliRunner::runCommand(const QStringList &arguments)
{
    Impl &i = *d;
    i.startUtc = i.env.clock.wallTime().toUTC();
    i.startMs = i.env.clock.nowMs();
    i.arguments = arguments;
    // Known before anything can go wrong, so that a usage error too is told as asked.
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        // A pre-scan finds --json, --junit and the command name before parsing, so even a parse
        // error is told as JSON, in the report, and under its command name.
        if (arguments[k] == u"--json")
            i.json = true;
        else if (arguments[k] == u"--junit" && k + 1 < arguments.size())
            i.junit = arguments[k + 1];
        else if (arguments[k].startsWith(u"--junit="))
            i.junit = arguments[k].mid(8);
        else if (!arguments[k].startsWith(u'-') && i.command.isEmpty() && commandInfo(arguments[k]))
            i.command = arguments[k];
    }

    QCommandLineParser parser;
    // Options may follow positional arguments, as in "write FILE --yes".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("DEVICE"));
    const QCommandLineOption demo(QStringLiteral("demo"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption junit(QStringLiteral("junit"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption quiet(QStringLiteral("quiet"));
    const QCommandLineOption trace(QStringLiteral("trace"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("FILE"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption settingsOnly(QStringLiteral("settings-only"));
    const QCommandLineOption keys(QStringLiteral("keys"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption skipKeys(QStringLiteral("skip-keys"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption showCode(QStringLiteral("show-access-code"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QString(), QStringLiteral("N"));
    const QCommandLineOption setPoints(QStringLiteral("set-points"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption hold(QStringLiteral("hold"), QString(), QStringLiteral("S"));
    const QCommandLineOption limitsFile(QStringLiteral("limits"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("A"));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("B"));
    const QCommandLineOption rate(QStringLiteral("rate"), QString(), QStringLiteral("R"));
    const QCommandLineOption lag(QStringLiteral("lag"), QString(), QStringLiteral("S"));
    const QCommandLineOption at(QStringLiteral("at"), QString(), QStringLiteral("P"));
    const QCommandLineOption stepSize(QStringLiteral("step"), QString(), QStringLiteral("S"));
    const QCommandLineOption count(QStringLiteral("count"), QString(), QStringLiteral("N"));
    const QCommandLineOption cycles(QStringLiteral("cycles"), QString(), QStringLiteral("C"));
    const QCommandLineOption stepTestFile(QStringLiteral("step-test"), QString(), QStringLiteral("RECORD"));
    const QCommandLineOption signatureFile(QStringLiteral("signature"), QString(), QStringLiteral("RECORD"));
    const QCommandLineOption asFound(QStringLiteral("as-found"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption tag(QStringLiteral("tag"), QString(), QStringLiteral("T"));
    const QCommandLineOption site(QStringLiteral("site"), QString(), QStringLiteral("S"));
    const QCommandLineOption technician(QStringLiteral("technician"), QString(), QStringLiteral("N"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({port, demo, json, junit, quiet, trace, output, dryRun, yes, settingsOnly, keys, skipKeys, showCode,
                       seconds, setPoints, hold, limitsFile, from, to, rate, lag, at, stepSize, count, cycles,
                       stepTestFile, signatureFile, asFound, tag, site, technician, help, version});

    const auto usage = [&i](const QString &why) {
        i.say(why + QStringLiteral(" (trellmar-cli --help)"));
        i.errorText = why;
        return i.finish(exitcode::Usage);
    };
    // QCommandLineParser takes the first element as the program name, so one is put before the
    // arguments.
    if (!parser.parse(QStringList{QStringLiteral("trellmar-cli")} + arguments))
        return usage(parser.errorText());
    i.quiet = parser.isSet(quiet);
    i.showAccessCode = parser.isSet(showCode);
    const QStringList positional = parser.positionalArguments();
    // Help and version need no command; with --json the help text goes into the document, and
    // --version leaves the version to the document's own field.
    if (parser.isSet(help)) {
        const QString text = positional.isEmpty() ? helpText() : commandHelp(positional.first());
        if (text.isEmpty())
            return usage(QStringLiteral("unknown command \"%1\"").arg(positional.first()));
        if (i.json) {
            i.result.insert(QStringLiteral("help"), text);
            return i.finish(exitcode::Ok);
        }
        i.env.out(text.toUtf8());
        return exitcode::Ok;
    }
    if (parser.isSet(version)) {
        if (i.json)
            return i.finish(exitcode::Ok);
        i.env.out(QByteArrayLiteral("trellmar-cli " TRELLMAR_VERSION "\n"));
        return exitcode::Ok;
    }
    if (positional.isEmpty())
        return usage(QStringLiteral("a command is needed"));
    i.command = positional.first();
    const QStringList args = positional.mid(1);
    const CommandInfo *info = commandInfo(i.command);
    if (!info)
        return usage(QStringLiteral("unknown command \"%1\"").arg(i.command));
    // An option meant for another command is a mistake worth saying, not a thing to ignore.
    for (const QString &name : parser.optionNames()) {
        const QCommandLineOption *o = nullptr;
        for (const QCommandLineOption *candidate : {&output, &dryRun, &yes, &settingsOnly, &keys, &skipKeys, &showCode,
                                                    &seconds, &setPoints, &hold, &junit, &limitsFile, &from, &to, &rate,
                                                    &lag, &at, &stepSize, &count, &cycles, &stepTestFile,
                                                    &signatureFile, &asFound, &tag, &site, &technician})
            if (candidate->names().contains(name))
                o = candidate;
        if (!o || info->options.contains(o->names().constLast()))
            continue;
        QStringList with;
        for (const CommandInfo &c : commandInfos())
            if (c.options.contains(o->names().constLast()))
                with << QString::fromLatin1(c.name);
        // A misplaced --junit writes no report for this run.
        i.junit = o == &junit ? QString() : i.junit;
        return usage(QStringLiteral("--%1 goes with %2").arg(o->names().constLast(), with.join(QStringLiteral(", "))));
    }
    // compare, write, analyze and signature take one argument and the others none; signature's
    // argument must be ramp or steps.
    const int wantedArgs =
        i.command == u"compare" || i.command == u"write" || i.command == u"analyze" || i.command == u"signature" ? 1 : 0;
    if (i.command == u"signature" && (args.size() != 1 || (args.first() != u"ramp" && args.first() != u"steps")))
        return usage(QStringLiteral("signature takes ramp or steps"));
    if (args.size() != wantedArgs)
        return usage(wantedArgs ? QStringLiteral("%1 takes one FILE").arg(i.command)
                                : QStringLiteral("%1 takes no file name but -o").arg(i.command));
    i.junit = parser.value(junit);
    const QString out = parser.value(output);
    // -o - would mix a file into the JSON document on standard output.
    if (out == StandardStream && i.json)
        return usage(QStringLiteral("-o - and --json both want standard output"));
    i.selection.settingsOnly = parser.isSet(settingsOnly);
    i.selection.keys = listOption(parser.values(keys));
    i.selection.skipKeys = listOption(parser.values(skipKeys));
    // Names in --keys and --skip-keys that are not known keys stop the run before anything is
    // read.
    if (const QStringList unknown = i.selection.unknown(); !unknown.isEmpty())
        return usage(QStringLiteral("no such key: %1").arg(unknown.join(QStringLiteral(", "))));

    // Everything that can be checked without the controller is checked first.
    if (i.command == u"analyze")
        return i.analyze(args.first());
    // compare and write read their parameter file now, so a bad file stops the run before the port
    // is opened.
    std::optional<FileValues> values;
    if (i.command == u"compare" || i.command == u"write") {
        int code = 0;
        values = i.parameterFile(args.first(), code);
        if (!values)
            return code;
        if (args.first() == StandardStream)
            i.env.interactive = false; // standard input holds the file, not an answer
    }
    double recordSeconds = 0;
    std::optional<StepTestPlan> plan;
    // The default estimate of what a command writes, for checkOutput.
    qint64 outputBytes = 4096;
    if (i.command == u"record") {
        const std::optional<double> n = wholeTextNumber(parser.value(seconds));
        // --seconds must be a whole-text number above 0 and at most MaxRecordSeconds; a missing or
        // non-numeric value gives the same usage error.
        if (!parser.isSet(seconds) || !n || *n <= 0 || *n > MaxRecordSeconds)
            return usage(QStringLiteral("record needs --seconds N, more than 0 and at most %1").arg(MaxRecordSeconds));
        if (out.isEmpty())
            return usage(QStringLiteral("record needs -o FILE"));
        recordSeconds = *n;
        // The estimate allows ten samples a second plus ten, capped at Recording::Capacity, at
        // BytesPerSample each plus TrailerBytes; 60 s gives (600 + 10) × 32 + 65536 = 85056 bytes.
        outputBytes = std::min<qint64>(qint64(recordSeconds * 10) + 10, Recording::Capacity) * BytesPerSample + TrailerBytes;
    }
    if (i.command == u"step-test") {
        QString why;
        // Defaults fill in a missing list or hold; readStepTestPlan checks both and supplies the
        // usage message.
        plan = readStepTestPlan(parser.isSet(setPoints) ? parser.value(setPoints) : QString::fromLatin1(steptest::DefaultSetPoints),
                                parser.isSet(hold) ? parser.value(hold) : QString::number(steptest::DefaultHoldSeconds), &why);
        if (!plan)
            return usage(why);
        if (out.isEmpty())
            return usage(QStringLiteral("step-test needs -o FILE"));
        // Each set point is held holdSeconds at ten samples a second, plus HoldGraceSamples and
        // ten; with HoldGraceSamples G, 8 set points of 10 s give 8 × (110 + G) samples, capped at
        // Recording::Capacity.
        const qint64 samples = qint64(plan->setPoints.size()) * (plan->holdSeconds * 10 + ProcedureEngine::HoldGraceSamples + 10);
        outputBytes = std::min<qint64>(samples, Recording::Capacity) * BytesPerSample + TrailerBytes;
    }
    // The signature's plan, its options each with the procedure it belongs to.
    std::optional<SignatureRampPlan> rampPlan;
    std::optional<SignatureStepsPlan> stepsPlan;
    SignatureOptions signatureOptions;
    if (i.command == u"signature") {
        const bool ramp = args.first() == u"ramp";
        // Options of the other signature kind are refused, naming the kind they belong to; here
        // --hold belongs to steps.
        const std::vector<const QCommandLineOption *> others =
            ramp ? std::vector<const QCommandLineOption *>{&at, &stepSize, &count, &hold, &cycles}
                 : std::vector<const QCommandLineOption *>{&from, &to, &rate, &lag};
        for (const QCommandLineOption *o : others)
            if (parser.isSet(*o))
                return usage(QStringLiteral("--%1 goes with signature %2").arg(o->names().constFirst(), ramp ? u"steps" : u"ramp"));
        QString why;
        auto value = [&parser](const QCommandLineOption &o, const char *fallback) {
            return parser.isSet(o) ? parser.value(o) : QString::fromLatin1(fallback);
        };
        if (ramp) {
            rampPlan = readSignatureRampPlan(value(from, signaturetest::DefaultFrom), value(to, signaturetest::DefaultTo),
                                             value(rate, signaturetest::DefaultRate), &why);
            if (!rampPlan)
                return usage(why);
            // --lag must be a number from 0 to 60 seconds; it only sets an option for the ramp's
            // figures and leaves the plan unchanged.
            if (parser.isSet(lag)) {
                const std::optional<double> s = wholeTextNumber(parser.value(lag));
                if (!s || *s < 0 || *s > 60)
                    return usage(QStringLiteral("--lag takes Td + tau in seconds, 0 to 60"));
                signatureOptions.lagSeconds = *s;
            }
        }
        else {
            stepsPlan = readSignatureStepsPlan(value(at, signaturetest::DefaultAt), value(stepSize, signaturetest::DefaultStep),
                                               value(count, signaturetest::DefaultCount), value(hold, signaturetest::DefaultHold),
                                               value(cycles, signaturetest::DefaultCycles), &why);
            if (!stepsPlan)
                return usage(why);
        }
        if (out.isEmpty())
            return usage(QStringLiteral("signature needs -o FILE"));
        // The programme is built only to size the recording: its run time at ten samples a second,
        // plus HoldGraceSamples and ten per phase, plus 100; reaching Recording::Capacity is a
        // usage error.
        const Programme p = rampPlan ? signatureRampProgramme(*rampPlan, rampPlan->from) : signatureStepsProgramme(*stepsPlan, stepsPlan->at);
        const qint64 samples = qint64(programmeSeconds(p, 0) * 10) + qint64(p.size()) * (ProcedureEngine::HoldGraceSamples + 10) + 100;
        if (samples >= Recording::Capacity)
            return usage(QStringLiteral("the signature would record more than %1 samples; a faster rate or a shorter span keeps it "
                                        "within")
                             .arg(Recording::Capacity - 1));
        outputBytes = samples * BytesPerSample + TrailerBytes;
    }
    // A profile that cannot be read is said before anything moves.
    std::optional<LimitsProfile> profile;
    // A named --limits file is loaded now; a failure is a File error before the port is opened.
    if (parser.isSet(limitsFile)) {
        QString why;
        profile = loadLimits(parser.value(limitsFile), &why);
        if (!profile)
            return i.fail(exitcode::File, why);
    }
    // The record's files are read, and the drawing checked, before the unit is asked anything.
    CommissioningRecord record;
    if (i.command == u"commissioning-record") {
        // The record must go to a named PDF; standard output is refused.
        if (out.isEmpty() || out == StandardStream)
            return usage(QStringLiteral("commissioning-record needs -o FILE.pdf"));
        QString why;
        // Both drawing hooks must be present and paperReady must agree; when a hook is missing no
        // reason is set, and the default text says which program draws the pages.
        if (!i.env.paperReady || !i.env.writeRecord || !i.env.paperReady(&why)) {
            if (why.isEmpty())
                why = QStringLiteral("this program draws no pages: trellmar-cli-record does");
            return i.fail(exitcode::File, QStringLiteral("%1: %2").arg(out, why));
        }
        record.tag = parser.value(tag);
        record.site = parser.value(site);
        record.technician = parser.value(technician);
        // Each given file is read into the record now; any failure stops the run with File before
        // the unit is touched.
        if (parser.isSet(stepTestFile) && !addStepTestFile(record, parser.value(stepTestFile), &why))
            return i.fail(exitcode::File, why);
        if (parser.isSet(signatureFile) && !addSignatureFile(record, parser.value(signatureFile), &why))
            return i.fail(exitcode::File, why);
        if (parser.isSet(asFound) && !setAsFoundFile(record, parser.value(asFound), &why))
            return i.fail(exitcode::File, why);
        // Without --limits the shipped profile is loaded; judgeRecord then judges the record's
        // measured parts against it.
        if (!profile)
            profile = loadLimits(QString::fromLatin1(limits::DefaultName), &why);
        judgeRecord(record, *profile);
        // The PDF with its charts, and the copies beside it.
        outputBytes = 4 << 20;
        for (const RawFile &f : record.files)
            outputBytes += f.bytes.size();
    }

    // Nothing moves for a result that could not be kept.
    if (!out.isEmpty())
        if (const int code = i.checkOutput(out, outputBytes))
            return code;
    // After the main output, the JUnit report is given 1 MiB and the trace file 0 bytes, which
    // only checks that the file can be made there.
    if (!i.junit.isEmpty())
        if (const int code = i.checkOutput(i.junit, 1 << 20))
            return code;
    if (parser.isSet(trace))
        if (const int code = i.checkOutput(parser.value(trace), 0))
            return code;

    // Only now is the port opened, with the --port values, --demo and the trace path.
    if (const int code = i.connectController(parser.values(port), parser.isSet(demo), parser.value(trace)))
        return code;
    // A signal that came during the connection ends the run before the command sends anything.
    if (i.interrupted)
        return i.windUp();
    if (i.command == u"identify")
        return i.identify();
    if (i.command == u"release")
        return i.release();
    if (i.command == u"read")
        return i.read(out);
    if (i.command == u"compare")
        return i.compare(values);
    if (i.command == u"write")
        return i.write(args.first(), *values, parser.isSet(dryRun), parser.isSet(yes));
    if (i.command == u"record")
        return i.record(recordSeconds, out);
    if (i.command == u"signature")
        return i.signature(rampPlan, stepsPlan, signatureOptions, out, profile);
    if (i.command == u"commissioning-record")
        return i.commissioningRecord(record, out);
    // Every other command was dispatched above and unknown names were refused, so only step-test
    // remains here, with its plan set.
    return i.stepTest(*plan, out, profile);
}

} // namespace trellmar
