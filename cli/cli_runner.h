#pragma once
// trellmar-cli's commands, for a bench or a script: the same link, remote control, polling,
// recording, parameter exchange and step test as the window, with no display. Data goes to
// standard output, progress and messages to standard error; the exit code says how it went.

#include "core/clock.h"
#include "link/port_table.h"
#include "link/transport.h"
#include "print/commissioning_record.h"

#include <QByteArrayView>
#include <QStringList>

#include <functional>
#include <optional>

namespace trellmar {

namespace exitcode {
inline constexpr int Ok = 0;            // success, or pass
inline constexpr int Failed = 1;        // a unit that failed or differs
inline constexpr int Usage = 2;         // wrong usage
inline constexpr int File = 3;          // a file that cannot be read or written
inline constexpr int NotFound = 4;      // no controller found
inline constexpr int Lost = 5;          // the link was lost
inline constexpr int Permission = 6;    // no permission on the port
inline constexpr int InUse = 7;         // the port is another program's
inline constexpr int Interrupted = 128; // plus the signal: 129 SIGHUP, 130 SIGINT, 141 SIGPIPE, 143 SIGTERM
} // namespace exitcode

// Where the commands meet the world: the line, the time, the streams and the terminal.
struct CliEnvironment {
    CliEnvironment(Clock &c, Transport &t) : clock(c), transport(t) {}

    Clock &clock;
    Transport &transport;
    // The serial ports to look on when no --port is given.
    std::function<PortTable()> systemPorts = [] { return PortTable::fromSystem(); };
    // Starts the simulated controller for --demo; its device, or empty (why in the string).
    std::function<QString(QString *why)> startDemo;
    std::function<void(QByteArrayView)> out;
    std::function<void(QByteArrayView)> err;
    // Standard input is a terminal: a question can be asked and answered.
    bool interactive = false;
    // Standard error is a terminal: progress is shown there.
    bool progress = false;
    // Reads one answer from standard input (after the question went to standard error).
    std::function<std::optional<QString>()> readLine;
    // All of standard input, for a file named "-" (at most `maxBytes` and one more); nullopt
    // when it cannot be read.
    std::function<std::optional<QByteArray>(qint64 maxBytes)> readInput;
    // Bytes free for this user in a folder; -1 when it cannot be told.
    std::function<qint64(const QString &folder)> freeBytes;
    // A --port path that reaches nothing is said as such, not as a silent controller.
    std::function<bool(const QString &device)> deviceExists;
    QString hostname;
    // The commissioning record's pages, where Qt Gui is linked in: whether they can be drawn
    // now (why not in the string), and the writer of the PDF and its copies.
    std::function<bool(QString *why)> paperReady;
    std::function<bool(const CommissioningRecord &, const QString &pdf, RecordWritten *, QString *why)> writeRecord;
};

class CliRunner {
public:
    explicit CliRunner(CliEnvironment &env);
    ~CliRunner();

    // Runs one command line (without the program's name); returns the exit code.
    int run(const QStringList &arguments);

    // SIGINT, SIGTERM or SIGHUP arrived: the command winds up, remote control is handed back,
    // and run() returns 128 plus the signal.
    void interrupt(int signal);
    // Standard output could not take what was written (`error` is the errno, as ENOSPC): the
    // command goes on, but does not end in success.
    void outputFailed(int error);

    static QString helpText();
    // `trellmar-cli COMMAND --help`: the command's options and their limits; empty for an
    // unknown command.
    static QString commandHelp(const QString &command);

private:
    int runCommand(const QStringList &arguments);
    struct Impl;
    Impl *d;
};

} // namespace trellmar
