// trellmar-cli: the controller from a bench or a script, with no display.

#include "cli/cli_runner.h"
#include "core/quit_signals.h"
#include "sim/simulator_device.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    // The command hands remote control back before the program ends.
    trellmar::QuitSignals quitSignals;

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
    quitSignals.onSignal(&app, [&runner](int signal) { runner.interrupt(signal); });
    return runner.run(QCoreApplication::arguments().mid(1));
}
