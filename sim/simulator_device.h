#pragma once

#include "sim/controller_line.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>


class QSocketNotifier;

namespace sim {

// The controller behind a pseudo-terminal: the program opens devicePath() as its
// serial port and talks to the model with the timing of a 9600-baud line.
// Runs on the event loop of the thread that owns it; no threads of its own.
class SimulatorDevice : public QObject
{
    Q_OBJECT

public:
    static constexpr double MsPerChar = ControllerLine::MsPerChar;
    using Faults = ControllerLine::Faults;
    using Received = ControllerLine::Received;

    static constexpr int TurnaroundMs = ControllerLine::TurnaroundMs;
    static constexpr int SplitGapMs = ControllerLine::SplitGapMs;
    // Characters are handed over in batches, as a USB serial adapter does with its latency
    // timer; short replies land in one piece. Each batch costs a wake-up, so not too many.
    static constexpr int ChunkMs = 32;
    static constexpr int RetryMs = 100;
    static constexpr int HangUpLingerMs = 50;
    static inline const QByteArray StrayCharacters = ControllerLine::StrayCharacters;

    explicit SimulatorDevice(QObject *parent = nullptr);
    ~SimulatorDevice() override;

    // Opens the pseudo-terminal; with a link path, a symlink there points at it.
    // Starting again after a hang-up plugs a fresh device in.
    bool start(const QString &linkPath = {});
    void stop(); // closes the pty and removes the symlink
    bool isRunning() const { return masterFd_ >= 0; }
    QString devicePath() const { return linkPath_.isEmpty() ? slavePath_ : linkPath_; }
    QString slavePath() const { return slavePath_; }
    QString errorString() const { return error_; }

    // The model, brought up to the present first while physics runs.
    ControllerModel &model() { return line_.model(nowMs()); }
    const ControllerModel &model() const { return line_.model(); }

    const Faults &faults() const { return line_.faults(); }
    void setFaults(const Faults &faults);
    void setSilent(bool on) { line_.setSilent(on); }
    void setLateMs(int ms) { line_.setLateMs(ms); }
    void setFail(bool on) { line_.setFail(on); }
    void setSplit(bool on) { line_.setSplit(on); }
    void setStray(bool on) { line_.setStray(on); }
    void setDoubleReply(bool on) { line_.setDoubleReply(on); }
    void setCorrupt(bool on) { line_.setCorrupt(on); }
    void setHangUpAfter(int commands);

    // Like pulling the cable: the program's open port loses its device.
    void hangUp();
    // Pulls the cable without ending: the pty closes and the link path goes, the controller
    // keeps its state (remote mode included) until plugIn() opens a new pty at the same path.
    void unplug();
    bool plugIn();
    // The controller hangs: it reads and answers nothing for `ms`, then reads what queued.
    void hang(int ms);

    // Paused physics keeps the model exactly where a test put it. While running, the
    // model catches up with the clock whenever it is used, so no timer ticks for it.
    void setPhysicsRunning(bool on) { line_.setPhysicsRunning(on, nowMs()); }
    bool physicsRunning() const { return line_.physicsRunning(); }

    const QList<Received> &received() const { return line_.received(); }
    void clearReceived() { line_.clearReceived(); }

Q_SIGNALS:
    void commandReceived(const QByteArray &command);
    void wrote(const QByteArray &bytes); // each write to the line, as the program may read it
    void hungUp();

private:
    void readCommands();
    void writeDue();
    void scheduleWrite();
    void writeBytes(const char *data, int size);
    void hangUpWhenDrained();
    double nowMs() const { return clock_.isValid() ? clock_.nsecsElapsed() / 1e6 : 0.0; }

    ControllerLine line_{ChunkMs};
    int masterFd_ = -1;
    int slaveFd_ = -1;
    QString slavePath_;
    QString linkPath_;
    QString error_;
    QSocketNotifier *notifier_ = nullptr;
    QElapsedTimer clock_;
    QTimer writeTimer_;
    QTimer retryTimer_;
    QTimer hangUpTimer_;
    QTimer hangTimer_;
    QString unpluggedLink_;
};

} // namespace sim
