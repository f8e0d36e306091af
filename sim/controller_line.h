#pragma once

#include "sim/controller_model.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <deque>
#include <optional>

namespace sim {

// The controller's end of a 9600-baud line, without any I/O or clock of its own: characters
// go in with the time they arrived, and reply characters come out once their last bit is
// over the line. The fault switches act here, so every way of reaching the simulated
// controller (a pseudo-terminal, an in-memory line) misbehaves alike.
class ControllerLine
{
public:
    // At 9600 baud a character (start, 8 data, stop bit) takes 10/9600 s.
    static constexpr double MsPerChar = 10000.0 / 9600.0;
    static constexpr int TurnaroundMs = 3;
    static constexpr int SplitGapMs = 6;
    // Time the model may catch up in one go; longer gaps (a stopped debugger) are skipped.
    static constexpr double MaxCatchUpSeconds = 60;
    static inline const QByteArray StrayCharacters = "~x";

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

    // chunkMs: characters due within this long of each other are handed over together, as a
    // USB serial adapter does with its latency timer (0: each character on its own).
    explicit ControllerLine(int chunkMs = 0) : chunkMs_(chunkMs) {}

    // A fresh start of the line at nowMs: times are counted from here, nothing is queued.
    void restart(double nowMs);

    // The model, brought up to nowMs first while physics runs.
    ControllerModel &model(double nowMs);
    const ControllerModel &model() const { return model_; }
    // Paused physics keeps the model exactly where a test put it.
    void setPhysicsRunning(bool on, double nowMs);
    bool physicsRunning() const { return physicsWanted_; }

    const Faults &faults() const { return faults_; }
    void setFaults(const Faults &faults);
    void setSilent(bool on) { faults_.silent = on; }
    void setLateMs(int ms) { faults_.lateMs = std::max(ms, 0); }
    void setFail(bool on);
    void setSplit(bool on) { faults_.split = on; }
    void setStray(bool on) { faults_.stray = on; }
    void setDoubleReply(bool on) { faults_.doubleReply = on; }
    void setCorrupt(bool on) { faults_.corrupt = on; }
    void setHangUpAfter(int commands);

    // Characters the program wrote at nowMs. They cross the line one character time each, so
    // a command is answered only once its last character is in. Returns the command lines they
    // completed, each already answered (its reply queued). While hung, characters only queue;
    // the first call after the hang (with or without new characters) reads them.
    QList<QByteArray> input(QByteArrayView bytes, double nowMs);

    // A hung controller: from nowMs it reads and answers nothing for `ms`, then reads what
    // queued meanwhile. Replies already on their way wait too.
    void hang(double nowMs, double ms);
    bool hung(double nowMs) const { return nowMs < hungUntilMs_; }
    double hungUntilMs() const { return hungUntilMs_; }
    // Characters wait to be read once the hang is over.
    bool inputPending() const { return !input_.isEmpty(); }

    // The reply characters due by nowMs, in order; they leave the queue.
    QByteArray takeDue(double nowMs);
    // When characters should next be taken; nullopt when nothing is queued.
    std::optional<double> nextDueMs(double nowMs) const;
    bool drained() const { return output_.empty(); }
    // The hang-up fault has struck: the device should vanish once drained.
    bool hangUpPending() const { return hangUpPending_; }

    const QList<Received> &received() const { return received_; }
    void clearReceived() { received_.clear(); }

private:
    struct Segment
    {
        QByteArray bytes;
        double startMs; // when its first character goes on the line
        bool whole; // handed over at once when its last character is due
        int written = 0;
    };

    void handleLine(const QByteArray &line, double nowMs, double inMs);
    void queueReply(QByteArray reply, double inMs);
    QByteArray corrupted(QByteArray reply) const;
    void catchUp(double nowMs);

    ControllerModel model_;
    Faults faults_;
    int chunkMs_;
    double originMs_ = 0;
    double lastPhysicsMs_ = 0;
    double lineFreeMs_ = 0;
    bool physicsWanted_ = true;
    std::deque<Segment> output_;
    QByteArray input_;
    std::deque<double> inputAt_; // when each character of input_ was in
    double inputFreeMs_ = 0;     // when the line from the program is free again
    QList<Received> received_;
    int commandCount_ = 0;
    bool hangUpPending_ = false;
    double hungUntilMs_ = -1;
};

} // namespace sim
