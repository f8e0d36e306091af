// trellmar-sim: a software controller on a pseudo-terminal, for demos and manual work.

#include "sim/simulator_device.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <cstdio>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The two ends of the socket pair that carries caught signals into the event loop: onSignal writes
// to index 1 and the notifier in main reads from index 0.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop does the rest.
void onSignal(int signal)
{
    // The signal number travels as one byte; the notifier's handler maps SIGUSR1 and SIGUSR2 to
    // unplug and plug and treats any other byte as a request to quit. The result of the write is
    // only kept to silence the unused-result warning.
    const char byte = char(signal);
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

// A line typed (or piped) on standard input while the simulator runs.
QString runCommand(sim::SimulatorDevice &device, const QString &line)
{
    // simplified() trims and collapses runs of whitespace, so "  late   200 " splits into "late"
    // and "200"; a blank line gives no words and an empty reply, which the standard-input handler
    // does not print.
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    const QString &what = words[0];
    bool ok = true;
    // value(1) is an empty string when there is no second word, so toInt fails and ok is false;
    // "hang" and "late" then fall through to the usage text. For example, "hang 3" gives number 3
    // and hangs for 3000 ms.
    const int number = words.value(1).toInt(&ok);
    // Anything but exactly "off" counts as on, a missing word included: "stray" and "stray yes"
    // both turn stray on.
    const bool on = words.value(1) != u"off";
    if (what == u"unplug") {
        device.unplug();
        return QStringLiteral("unplugged");
    }
    if (what == u"plug") {
        // plugIn returns true at once when already running; otherwise it starts again at the link
        // path that unplug remembered, and on failure the device's error string says why.
        if (!device.plugIn())
            return QStringLiteral("cannot plug in: %1").arg(device.errorString());
        return QStringLiteral("plugged in at %1").arg(device.devicePath());
    }
    // A negative or unparsable number fails this test and ends at the usage text instead of
    // reaching hang.
    if (what == u"hang" && ok && number >= 0) {
        device.hang(number * 1000);
        return QStringLiteral("hung for %1 s").arg(number);
    }
    if (what == u"late" && ok && number >= 0) {
        device.setLateMs(number);
        return QStringLiteral("answers %1 ms late").arg(number);
    }
    // These five toggles share the on/off parsing above; the double reply and the hang-up count
    // have no command here and are set only by options at startup.
    if (what == u"silent" || what == u"corrupt" || what == u"fail" || what == u"split" || what == u"stray") {
        if (what == u"silent")
            device.setSilent(on);
        else if (what == u"corrupt")
            device.setCorrupt(on);
        else if (what == u"fail")
            device.setFail(on);
        else if (what == u"split")
            device.setSplit(on);
        else
            device.setStray(on);
        return QStringLiteral("%1 %2").arg(what, on ? QStringLiteral("on") : QStringLiteral("off"));
    }
    // Any unknown word, or hang or late with a missing or negative number, ends here with the list
    // of commands.
    return QStringLiteral("commands: unplug, plug, hang SECONDS, late MS, silent|corrupt|fail|split|stray on|off");
}

// Ends the process with status 2 straight away; std::exit does not run the destructors of main's
// local objects.
void fail(const QString &message)
{
    std::fprintf(stderr, "trellmar-sim: %s\n", qPrintable(message));
    std::exit(2);
}

} // namespace

// Sets up the model and the faults from the options, installs the signal and standard-input
// handlers, and only then opens the pty and prints its path as the first line of standard output,
// where a caller reads it.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trellmar-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLMAR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated actuator controller on a pseudo-terminal. Prints the device path on the "
        "first line and runs until terminated.\n\n"
        "Faults of the field while it runs: SIGUSR1 unplugs it (the pty closes and the link path "
        "goes) and SIGUSR2 plugs it in again at the same link path, the controller's state kept. "
        "Lines on standard input: unplug, plug, hang SECONDS (reads and answers nothing, then "
        "reads what queued), late MS, and silent, corrupt, fail, split or stray with on or off."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption link(QStringLiteral("link"),
        QStringLiteral("Also reach the device through a symlink at <path>."), QStringLiteral("path"));
    const QCommandLineOption model(QStringLiteral("model"),
        QStringLiteral("Model number, two groups of four characters."), QStringLiteral("XXXX-YYYY"));
    const QCommandLineOption serial(QStringLiteral("serial"),
        QStringLiteral("Serial number, four characters."), QStringLiteral("XXXX"));
    const QCommandLineOption firmware(QStringLiteral("firmware"),
        QStringLiteral("Firmware version, four characters."), QStringLiteral("XXXX"));
    const QCommandLineOption setPoint(QStringLiteral("setpoint"),
        QStringLiteral("Hold the local set point at <tenths> of a percent instead of sweeping."),
        QStringLiteral("tenths"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption late(QStringLiteral("late"),
        QStringLiteral("Answer <ms> milliseconds late."), QStringLiteral("ms"));
    const QCommandLineOption refuse(QStringLiteral("fail"),
        QStringLiteral("Answer FAIL to every command that changes something."));
    const QCommandLineOption split(QStringLiteral("split"),
        QStringLiteral("Send each reply in three writes with gaps."));
    const QCommandLineOption stray(QStringLiteral("stray"),
        QStringLiteral("Put noise characters before each reply."));
    const QCommandLineOption twice(QStringLiteral("double"),
        QStringLiteral("Follow each reply with a level reply in the same write."));
    const QCommandLineOption corrupt(QStringLiteral("corrupt"),
        QStringLiteral("Drop a comma from live and level replies, spoil a digit of the parameter reply."));
    const QCommandLineOption hangUp(QStringLiteral("hangup-after"),
        QStringLiteral("Vanish after answering <n> commands."), QStringLiteral("n"));
    const QCommandLineOption log(QStringLiteral("log"),
        QStringLiteral("Print every command received to stderr."));
    const QCommandLineOption word(QStringLiteral("word"),
        QStringLiteral("Start with this word of the parameter block (repeatable), for units with "
                       "calibration of their own: SPZero=804."),
        QStringLiteral("NAME=VALUE"));
    const QCommandLineOption stiction(QStringLiteral("stiction"),
        QStringLiteral("The actuator's own dead band, <percent> of travel (0 to 10): after a reversal it "
                       "stays put until the set point has come back that far."),
        QStringLiteral("percent"));
    const QCommandLineOption hysteresis(QStringLiteral("hysteresis"),
        QStringLiteral("The actuator's own hysteresis, <percent> of travel (0 to 10): beyond the dead band "
                       "it lags the set point by half of it either way, built up over the first 2 % of "
                       "travel after a reversal."),
        QStringLiteral("percent"));
    parser.addOptions({link, model, serial, firmware, setPoint, silent, late, refuse, split, stray,
                       twice, corrupt, hangUp, log, word, stiction, hysteresis});
    // process() handles --help and --version itself and exits, and also exits with a message on an
    // unknown option.
    parser.process(app);

    // Shared by --setpoint, --late and --hangup-after: text that is not an integer, or is
    // negative, ends the program; names().constFirst() gives the option's name, so "--late x"
    // reports "--late needs a whole number >= 0".
    auto number = [&parser](const QCommandLineOption &option) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < 0)
            fail(QStringLiteral("--%1 needs a whole number >= 0").arg(option.names().constFirst()));
        return value;
    };

    sim::SimulatorDevice device;
    sim::ControllerModel &controller = device.model();
    // Each identity setter returns false for a value of the wrong shape, which ends the program
    // before the device opens.
    if (parser.isSet(model) && !controller.setModelNumber(parser.value(model).toLatin1()))
        fail(QStringLiteral("--model takes XXXX-YYYY"));
    if (parser.isSet(serial) && !controller.setSerialNumber(parser.value(serial).toLatin1()))
        fail(QStringLiteral("--serial takes four characters"));
    if (parser.isSet(firmware) && !controller.setFirmware(parser.value(firmware).toLatin1()))
        fail(QStringLiteral("--firmware takes four characters"));
    // The value is in tenths of a percent: 400 holds the set point at 40.0 %.
    if (parser.isSet(setPoint))
        controller.setSetPoint(number(setPoint));
    // The words of the block by the names the controller's description gives them.
    using namespace sim::block;
    // Maps each name --word accepts to its index in the parameter block; static, so the table is
    // built once.
    static const QHash<QString, int> words{
        {QStringLiteral("SPZero"), SPZero}, {QStringLiteral("SPSpan"), SPSpan}, {QStringLiteral("PVZero"), PVZero},
        {QStringLiteral("PVSpan"), PVSpan}, {QStringLiteral("LVZero"), LVZero}, {QStringLiteral("LVSpan"), LVSpan},
        {QStringLiteral("CoarseControlUp"), CoarseControlUp}, {QStringLiteral("FineControlUp"), FineControlUp},
        {QStringLiteral("OilLevelAlarm"), OilLevelAlarm}, {QStringLiteral("AlarmHysteresis"), AlarmHysteresis},
        {QStringLiteral("CoarseControlDn"), CoarseControlDn}, {QStringLiteral("FineControlDn"), FineControlDn},
        {QStringLiteral("PulseDelay"), PulseDelay}, {QStringLiteral("CoutZero"), CoutZero},
        {QStringLiteral("CoutSpan"), CoutSpan}, {QStringLiteral("Cout25"), Cout25}, {QStringLiteral("Cout50"), Cout50},
        {QStringLiteral("Cout75"), Cout75}, {QStringLiteral("PRZero"), PRZero}, {QStringLiteral("PRSpan"), PRSpan},
        {QStringLiteral("LevelSwOpt"), LevelSwOpt}, {QStringLiteral("PressureValueLow"), PressureValueLow},
        {QStringLiteral("PressureValueHigh"), PressureValueHigh}, {QStringLiteral("PressureLow"), PressureLow},
        {QStringLiteral("PressurePumpOn"), PressurePumpOn}, {QStringLiteral("PressurePumpOff"), PressurePumpOff}};
    // For "SPZero=804" the name is "SPZero" and the value "804". section(u'=', 1) keeps everything
    // after the first '=', so "SPZero=8=1" fails toInt and is rejected; a word with no '=' gives
    // an empty value and is rejected too.
    for (const QString &w : parser.values(word)) {
        bool ok = false;
        const int value = w.section(u'=', 1).toInt(&ok);
        const auto at = words.constFind(w.section(u'=', 0, 0));
        // An unknown name, an unparsable value or one outside 0 to 32767 ends the program and
        // echoes the offending word.
        if (at == words.constEnd() || !ok || value < 0 || value > 32767)
            fail(QStringLiteral("--word takes NAME=VALUE, a word of the parameter block and 0 to 32767: %1").arg(w));
        controller.setWord(*at, value);
    }

    auto percent = [&parser](const QCommandLineOption &option) {
        bool ok = false;
        const double value = parser.value(option).toDouble(&ok);
        // NaN compares false with everything, so !(value >= 0) rejects it where value < 0 would
        // let it through.
        if (!ok || !(value >= 0) || value > 10)
            fail(QStringLiteral("--%1 needs a percentage from 0 to 10").arg(option.names().constFirst()));
        return value;
    };
    if (parser.isSet(stiction))
        controller.setStiction(percent(stiction));
    if (parser.isSet(hysteresis))
        controller.setHysteresis(percent(hysteresis));

    // The faults are gathered whole and applied in one setFaults call; an absent --late gives 0
    // and an absent --hangup-after gives -1.
    sim::SimulatorDevice::Faults faults;
    faults.silent = parser.isSet(silent);
    faults.lateMs = parser.isSet(late) ? number(late) : 0;
    faults.fail = parser.isSet(refuse);
    faults.split = parser.isSet(split);
    faults.stray = parser.isSet(stray);
    faults.doubleReply = parser.isSet(twice);
    faults.corrupt = parser.isSet(corrupt);
    faults.hangUpAfter = parser.isSet(hangUp) ? number(hangUp) : -1;
    device.setFaults(faults);

    if (parser.isSet(log)) {
        // Connected only with --log: each received command is printed raw on its own line.
        QObject::connect(&device, &sim::SimulatorDevice::commandReceived, [](const QByteArray &command) {
            std::fprintf(stderr, "%s\n", command.constData());
        });
    }
    // Only hangUp() emits hungUp, so a hang-up from --hangup-after ends the process while an
    // unplug leaves it running.
    QObject::connect(&device, &sim::SimulatorDevice::hungUp, &app, [] {
        std::fprintf(stderr, "trellmar-sim: hung up\n");
        QCoreApplication::quit();
    });

    // Created before sigaction installs the handlers, so the write end is open by the time
    // onSignal can run; SOCK_CLOEXEC keeps both ends out of child processes.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        fail(QStringLiteral("cannot create the signal pipe"));
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    // Any byte other than SIGUSR1 or SIGUSR2 (from SIGTERM, SIGINT or SIGHUP) quits the event loop
    // and stops reading.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&device] {
        char signal = 0;
        while (::read(signalPipe[0], &signal, 1) == 1) {
            if (signal == SIGUSR1) {
                std::fprintf(stderr, "trellmar-sim: %s\n", qPrintable(runCommand(device, QStringLiteral("unplug"))));
            } else if (signal == SIGUSR2) {
                std::fprintf(stderr, "trellmar-sim: %s\n", qPrintable(runCommand(device, QStringLiteral("plug"))));
            } else {
                QCoreApplication::quit();
                return;
            }
            // The read end is blocking, so FIONREAD is asked how many bytes wait and the handler
            // returns when none do, rather than blocking the event loop on the next read.
            int pending = 0;
            if (::ioctl(signalPipe[0], FIONREAD, &pending) != 0 || pending == 0)
                return;
        }
    });
    // Value-initialised, so sa_flags is zero; the mask is emptied below and one handler serves all
    // five signals.
    struct sigaction action{};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
        ::sigaction(s, &action, nullptr);

    // Commands on standard input, when there is one to read. Started in the background of a
    // terminal, a read must fail rather than stop the simulator.
    ::signal(SIGTTIN, SIG_IGN);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray typed;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false); // end of input: the simulator runs on
            return;
        }
        // Bytes gather across reads until a newline completes a command, so a command split over
        // two reads runs once its newline arrives.
        typed.append(buffer, int(n));
        for (qsizetype nl = typed.indexOf('\n'); nl >= 0; nl = typed.indexOf('\n')) {
            // left(nl) excludes the newline; a carriage return before it stays in the text, but
            // simplified() in runCommand strips it as whitespace.
            const QString reply = runCommand(device, QString::fromLocal8Bit(typed.left(nl)));
            typed.remove(0, nl + 1);
            if (!reply.isEmpty())
                std::fprintf(stderr, "trellmar-sim: %s\n", qPrintable(reply));
        }
        // A partial line longer than 1024 bytes with no newline yet is dropped whole, which bounds
        // the buffer.
        if (typed.size() > 1024)
            typed.clear();
    });

    // An empty link value means no symlink; on failure nothing is printed on standard output and
    // the exit status is 2.
    if (!device.start(parser.value(link)))
        fail(device.errorString());
    // devicePath() is the link path when --link was given, otherwise the pty's own path; the flush
    // makes the line visible to a caller reading through a pipe right away.
    std::printf("%s\n", qPrintable(device.devicePath()));
    std::fflush(stdout);

    const int status = app.exec();
    // Reached after quit() from a terminating signal or a hang-up, never after fail(), which exits
    // directly.
    device.stop(); // removes the symlink
    return status;
}
