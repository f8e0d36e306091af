// trellmar-sim: a software controller on a pseudo-terminal, for demos and manual work.

#include "sim/simulator_device.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop does the rest.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

void fail(const QString &message)
{
    std::fprintf(stderr, "trellmar-sim: %s\n", qPrintable(message));
    std::exit(2);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trellmar-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLMAR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated actuator controller on a pseudo-terminal. Prints the device path on the "
        "first line and runs until terminated."));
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
    parser.addOptions({link, model, serial, firmware, setPoint, silent, late, refuse, split, stray,
                       twice, corrupt, hangUp, log});
    parser.process(app);

    auto number = [&parser](const QCommandLineOption &option) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < 0)
            fail(QStringLiteral("--%1 needs a whole number >= 0").arg(option.names().constFirst()));
        return value;
    };

    sim::SimulatorDevice device;
    sim::ControllerModel &controller = device.model();
    if (parser.isSet(model) && !controller.setModelNumber(parser.value(model).toLatin1()))
        fail(QStringLiteral("--model takes XXXX-YYYY"));
    if (parser.isSet(serial) && !controller.setSerialNumber(parser.value(serial).toLatin1()))
        fail(QStringLiteral("--serial takes four characters"));
    if (parser.isSet(firmware) && !controller.setFirmware(parser.value(firmware).toLatin1()))
        fail(QStringLiteral("--firmware takes four characters"));
    if (parser.isSet(setPoint))
        controller.setSetPoint(number(setPoint));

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
        QObject::connect(&device, &sim::SimulatorDevice::commandReceived, [](const QByteArray &command) {
            std::fprintf(stderr, "%s\n", command.constData());
        });
    }
    QObject::connect(&device, &sim::SimulatorDevice::hungUp, &app, [] {
        std::fprintf(stderr, "trellmar-sim: hung up\n");
        QCoreApplication::quit();
    });

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        fail(QStringLiteral("cannot create the signal pipe"));
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action{};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &action, nullptr);

    if (!device.start(parser.value(link)))
        fail(device.errorString());
    std::printf("%s\n", qPrintable(device.devicePath()));
    std::fflush(stdout);

    const int status = app.exec();
    device.stop(); // removes the symlink
    return status;
}
