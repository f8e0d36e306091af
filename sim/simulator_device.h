#pragma once

#include "sim/controller_model.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class QSocketNotifier;

namespace sim {

// The controller behind a pseudo-terminal: the program opens devicePath() as its
// serial port and talks to the model with the timing of a 9600-baud line.
// Runs on the event loop of the thread that owns it; no threads of its own.
class SimulatorDevice : public QObject
{
    Q_OBJECT

public:
    // At 9600 baud a character (start, 8 data, stop bit) takes 10/9600 s.
    static constexpr double MsPerChar = 10000.0 / 9600.0;

    struct Faults
    {
        bool silent = false; // take commands, never answer
        int lateMs = 0; // extra delay before every reply
        bool fail = false; // FAIL instead of OK, nothing changes
        bool split = false; // each reply in three writes with gaps between them
        bool stray = false; // noise characters ahead of every reply
        bool doubleReply = false; // an extra "A" reply in the same write
        bool corrupt = false; // "C"/"A": a comma goes missing; "P": one digit is not hex
        int hangUpAfter = -1; // vanish after answering this many commands (-1: never)
    };

    struct Received
    {
        qint64 msSinceStart;
        QByteArray command;
    };

    static constexpr int TurnaroundMs = 3;
    static constexpr int SplitGapMs = 6;
    // Time the model may catch up in one go; longer gaps (a stopped debugger) are skipped.
    static constexpr double MaxCatchUpSeconds = 60;
    // Characters are handed over in batches, as a USB serial adapter does with its latency
    // timer; short replies land in one piece. Each batch costs a wake-up, so not too many.
    static constexpr int ChunkMs = 32;
    static constexpr int RetryMs = 100;
    static constexpr int HangUpLingerMs = 50;
    static inline const QByteArray StrayCharacters = "~x";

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
    ControllerModel &model();
    const ControllerModel &model() const { return model_; }

    const Faults &faults() const { return faults_; }
    void setFaults(const Faults &faults);
    void setSilent(bool on);
    void setLateMs(int ms);
    void setFail(bool on);
    void setSplit(bool on);
    void setStray(bool on);
    void setDoubleReply(bool on);
    void setCorrupt(bool on);
    void setHangUpAfter(int commands);

    // Like pulling the cable: the program's open port loses its device.
    void hangUp();

    // Paused physics keeps the model exactly where a test put it. While running, the
    // model catches up with the clock whenever it is used, so no timer ticks for it.
    void setPhysicsRunning(bool on);
    bool physicsRunning() const { return physicsWanted_; }

    const QList<Received> &received() const { return received_; }
    void clearReceived() { received_.clear(); }

Q_SIGNALS:
    void commandReceived(const QByteArray &command);
    void wrote(const QByteArray &bytes); // each write to the line, as the program may read it
    void hungUp();

private:
    struct Segment
    {
        QByteArray bytes;
        double startMs; // when its first character goes on the line
        bool whole; // written at once when its last character is due
        int written = 0;
    };

    void readCommands();
    void handleLine(const QByteArray &line);
    void queueReply(QByteArray reply);
    QByteArray corrupted(QByteArray reply) const;
    void writeDue();
    void scheduleWrite();
    void writeBytes(const char *data, int size);
    void catchUp();
    void hangUpWhenDrained();
    double nowMs() const { return clock_.nsecsElapsed() / 1e6; }

    ControllerModel model_;
    Faults faults_;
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
    double lastPhysicsMs_ = 0;
    double lineFreeMs_ = 0;
    std::deque<Segment> output_;
    QByteArray input_;
    QList<Received> received_;
    int commandCount_ = 0;
    bool hangUpPending_ = false;
    bool physicsWanted_ = true;
};

} // namespace sim
