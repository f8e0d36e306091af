// trellmar-cli: the controller from a bench or a script, with no display.

#include "cli/cli_runner.h"
#include "core/quit_signals.h"
#include "sim/simulator_device.h"
#ifdef TRELLMAR_PAPER
#include "print/paper.h"
#include "print/record_writer.h"
#endif

#include <QCoreApplication>
#include <QFile>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

#ifndef TRELLMAR_PAPER
// The commissioning record is drawn by trellmar-cli-record, which has Qt Gui linked in: beside
// this program (a build tree), else where the package puts it. Returns only when it cannot run.
int runRecordProgram(char **argv)
{
    std::string here;
    char self[PATH_MAX];
    if (const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1); n > 0) {
        self[n] = 0;
        here = self;
        here = here.substr(0, here.rfind('/') + 1);
    }
    for (const std::string &program : {here + "trellmar-cli-record", std::string(TRELLMAR_LIBEXECDIR) + "/trellmar-cli-record"}) {
        if (access(program.c_str(), X_OK) == 0) {
            execv(program.c_str(), argv);
            break;
        }
    }
    fprintf(stderr, "trellmar-cli: cannot run trellmar-cli-record, which draws the commissioning record: %s\n",
            strerror(errno));
    return 3; // a file the command needs cannot be used
}
#endif

} // namespace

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
#ifdef TRELLMAR_PAPER
    const std::unique_ptr<QCoreApplication> app = trellmar::makeApplication(argc, argv, paper);
#else
    if (paper)
        return runRecordProgram(argv);
    const auto app = std::make_unique<QCoreApplication>(argc, argv);
#endif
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
        errno = 0;
        const bool written = fwrite(bytes.data(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
            && fflush(stdout) == 0;
        if (written || !running)
            return;
        if (errno == EPIPE)
            running->interrupt(SIGPIPE);
        else
            running->outputFailed(errno ? errno : EIO);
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
#ifdef TRELLMAR_PAPER
    env.paperReady = trellmar::paperReady;
    env.writeRecord = trellmar::writeCommissioningRecord;
#endif
    trellmar::CliRunner runner(env);
    running = &runner;
    quitSignals.onSignal(app.get(), [&runner](int signal) { runner.interrupt(signal); });
    return runner.run(QCoreApplication::arguments().mid(1));
}
