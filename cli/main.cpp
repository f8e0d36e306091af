// trellmar-cli: the controller from a bench or a script, with no display.

#include "cli/cli_runner.h"
#include "sim/simulator_device.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    // SIGINT, SIGTERM and SIGHUP are read on the event loop: the command hands remote control
    // back before the program ends. Blocked before any thread starts, so all inherit the mask.
    sigset_t quitting;
    sigemptyset(&quitting);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&quitting, s);
    pthread_sigmask(SIG_BLOCK, &quitting, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Trellmar"));
    QCoreApplication::setApplicationName(QStringLiteral("trellmar-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLMAR_VERSION));

    trellmar::SerialTransport transport;
    std::unique_ptr<sim::SimulatorDevice> simulator;
    trellmar::CliEnvironment env{trellmar::Clock::system(), transport};
    env.startDemo = [&simulator](QString *why) {
        simulator = std::make_unique<sim::SimulatorDevice>();
        if (!simulator->start()) {
            *why = simulator->errorString();
            return QString();
        }
        return simulator->devicePath();
    };
    env.out = [](QByteArrayView bytes) {
        fwrite(bytes.data(), 1, size_t(bytes.size()), stdout);
        fflush(stdout);
    };
    env.err = [](QByteArrayView bytes) {
        fwrite(bytes.data(), 1, size_t(bytes.size()), stderr);
        fflush(stderr);
    };
    env.interactive = isatty(STDIN_FILENO);
    env.progress = isatty(STDERR_FILENO);
    env.readLine = []() -> std::optional<QString> {
        std::string line;
        if (!std::getline(std::cin, line))
            return std::nullopt;
        return QString::fromStdString(line);
    };

    trellmar::CliRunner runner(env);
    const int fd = signalfd(-1, &quitting, SFD_CLOEXEC | SFD_NONBLOCK);
    std::unique_ptr<QSocketNotifier> notifier;
    if (fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [fd, &runner] {
            signalfd_siginfo info;
            while (read(fd, &info, sizeof info) == sizeof info)
                runner.interrupt(int(info.ssi_signo));
        });
    }
    const int code = runner.run(QCoreApplication::arguments().mid(1));
    notifier.reset();
    if (fd >= 0)
        close(fd);
    return code;
}
