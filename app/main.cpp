// Trellmar: companion program for an electro-hydraulic actuator controller.

#include "core/quit_signals.h"
#include "kit/dialogs.h"
#include "app/frm_main.h"
#include "app/window_places.h"
#include "core/settings_keys.h"
#include "kit/frm_splash.h"
#include "kit/widget_kit.h"
#include "link/port_table.h"
#include "link/transport.h"
#include "report/record_file.h"
#include "report/step_report.h"
#include "sim/simulator_device.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>


namespace {

struct Options {
    QStringList ports;
    bool demo = false;
};

// --analyze: the step table of a record file on standard output, or why the report would
// refuse the file on standard error.
int analyze(const QString &fileName)
{
    const trellmar::FileAnalysis a = trellmar::analyseRecordFile(fileName);
    if (!a.ok()) {
        fprintf(stderr, "trellmar: %s: %s\n", qPrintable(fileName), qPrintable(trellmar::recordReadReason(a.read)));
        return 1;
    }
    if (const QString warning = trellmar::recordReadWarning(a.read); !warning.isEmpty())
        fprintf(stderr, "trellmar: %s: %s\n", qPrintable(fileName), qPrintable(warning));
    const QByteArray csv = trellmar::stepTableCsv(a.steps, nullptr, "\n");
    if (fwrite(csv.constData(), 1, size_t(csv.size()), stdout) != size_t(csv.size()) || fflush(stdout) != 0) {
        fprintf(stderr, "trellmar: cannot write the step table\n");
        return 1;
    }
    return 0;
}

// Parsed before any window system is touched, so --help, --version and --analyze work
// without a display.
std::optional<Options> parseOptions(int argc, char **argv, int &exitCode)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trellmar"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELLMAR_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Companion program for an electro-hydraulic actuator controller.\n"
                       "Without options it looks for the controller on every serial port."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Look for the controller on DEVICE only (repeatable; "
                                                 "the devices become ports 1, 2, ... in order)."),
                                  QStringLiteral("DEVICE"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Start a simulated controller and connect to it."));
    const QCommandLineOption analyzeFile(QStringLiteral("analyze"),
                                         QStringLiteral("Print the step table of the record file FILE as CSV "
                                                        "and exit; no window opens."),
                                         QStringLiteral("FILE"));
    parser.addOption(port);
    parser.addOption(demo);
    parser.addOption(analyzeFile);
    if (!parser.parse(app.arguments())) {
        fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        exitCode = 2;
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        fputs(qPrintable(parser.helpText()), stdout);
        exitCode = 0;
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        printf("trellmar %s\n", TRELLMAR_VERSION);
        exitCode = 0;
        return std::nullopt;
    }
    if (parser.isSet(analyzeFile)) {
        exitCode = analyze(parser.value(analyzeFile));
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        fprintf(stderr, "trellmar: unexpected argument %s\n", qPrintable(parser.positionalArguments().first()));
        exitCode = 2;
        return std::nullopt;
    }
    return Options{parser.values(port), parser.isSet(demo)};
}

} // namespace

int main(int argc, char **argv)
{
    int exitCode = 0;
    const std::optional<Options> options = parseOptions(argc, argv, exitCode);
    if (!options)
        return exitCode;
    // The desktop ending the session (SIGHUP), a stop request (SIGTERM) or Ctrl+C close the main
    // window like its close box, so remote control is handed back before the program ends; with
    // no one to ask, what is not saved goes to the recovery folder.
    trellmar::QuitSignals quitSignals;

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Trellmar"));
    QApplication::setApplicationName(QStringLiteral("Trellmar"));
    QApplication::setApplicationVersion(QStringLiteral(TRELLMAR_VERSION));
    // Lets desktops match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.trellmar.Trellmar"));
    QApplication::setWindowIcon(trellmar::logoIcon());
    // The windows are laid out in twips for an 8-point interface font; larger default fonts
    // would clip captions such as "Calibrate Feedback".
    QApplication::setFont(trellmar::pointFont(QStringLiteral("Sans Serif"), 8));

    QStringList devices = options->ports;
    std::unique_ptr<sim::SimulatorDevice> simulator;
    if (options->demo) {
        // The simulated controller runs on this event loop, on a pseudo-terminal of its own.
        simulator = std::make_unique<sim::SimulatorDevice>();
        if (!simulator->start()) {
            fprintf(stderr, "trellmar: cannot start the simulated controller: %s\n",
                    qPrintable(simulator->errorString()));
            return 1;
        }
        devices.prepend(simulator->devicePath());
    }

    trellmar::QtDialogs dialogs;
    trellmar::PortTable ports = devices.isEmpty() ? trellmar::PortTable::fromSystem()
                                                  : trellmar::PortTable::fromDevices(devices);
    if (simulator)
        ports.markSimulated(simulator->devicePath());
    ports.preferFirst(QSettings().value(QLatin1String(trellmar::settings::LastPort)).toString());
    trellmar::SerialTransport serialLine;
    trellmar::ControllerSession session(trellmar::Clock::system(), serialLine, ports);
    QObject::connect(&session, &trellmar::ControllerSession::connected, &session, [&session] {
        if (!session.link.simulated())
            QSettings().setValue(QLatin1String(trellmar::settings::LastPort), session.link.cm.deviceName());
    });
    trellmar::WindowPlaces places;
    trellmar::frmMain window(session, dialogs);
    window.Form_Load();
    window.show();
    quitSignals.onSignal(&window, [&window](int signal) { window.quitOnSignal(signal); });
    // Once the window is up: where recordings kept when the program last ended are.
    QTimer::singleShot(0, &window, &trellmar::frmMain::announceRecoveredRecordings);
    // The demo shows life at once: it polls as if Scan had been clicked.
    if (options->demo && window.LinkFlags.Connected)
        window.cmdRun->click();
    return app.exec();
}
