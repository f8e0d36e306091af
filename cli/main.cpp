// trellmar-cli: the controller from a bench or a script, with no display.

#include "cli/cli_runner.h"
#include "core/quit_signals.h"
#include "print/paper.h"
#include "sim/simulator_device.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

int main(int argc, char **argv)
{
    // The command hands remote control back before the program ends.
    trellmar::QuitSignals quitSignals;
    // A reader that went away is told by EPIPE, so the command still ends in order: control
    // handed back, the port let go.
    std::signal(SIGPIPE, SIG_IGN);

    // Only the commissioning record draws: it alone gets Qt Gui, on the offscreen platform.
    bool paper = false;
    for (int k = 1; k < argc; ++k)
        paper = paper || std::string_view(argv[k]) == "commissioning-record";
    const std::unique_ptr<QCoreApplication> app = trellmar::makeApplication(argc, argv, paper);
    QCoreApplication::setOrganizationName(QStringLiteral("Trellmar"));
    QCoreApplication::setApplicationName(QStringLiteral("trellmar-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLMAR_VERSION));

    trellmar::SerialTransport transport;
    trellmar::CliRunner *running = nullptr;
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
    env.out = [&running](QByteArrayView bytes) {
        fwrite(bytes.data(), 1, size_t(bytes.size()), stdout);
        if (fflush(stdout) != 0 && errno == EPIPE && running)
            running->interrupt(SIGPIPE);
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

    env.readInput = [](qint64 maxBytes) -> std::optional<QByteArray> {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = in.read(maxBytes + 1);
        if (in.error() != QFile::NoError)
            return std::nullopt;
        return bytes;
    };
    trellmar::CliRunner runner(env);
    running = &runner;
    quitSignals.onSignal(app.get(), [&runner](int signal) { runner.interrupt(signal); });
    return runner.run(QCoreApplication::arguments().mid(1));
}
