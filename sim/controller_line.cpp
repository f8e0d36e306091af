/*
 * Simulates a controller on a serial line in timed characters. Bytes written in are stamped with
 * when each would have arrived, cut into lines at CR and handed to the model. Each reply is queued
 * as segments with start times, shaped by the configured faults. `takeDue` releases the bytes
 * whose last bit has crossed the line by a given time, and `nextDueMs` says when to call it again.
 * The model's physics advance lazily, through `catchUp`, whenever time is read or a line is
 * handled.
 */
#include "sim/controller_line.h"

#include <algorithm>
#include <cmath>

namespace sim {

void ControllerLine::restart(double nowMs)
{
    // The model, its physics switch and the faults are kept; only timing, counters and buffers
    // start over.
    originMs_ = nowMs;
    lastPhysicsMs_ = nowMs;
    lineFreeMs_ = nowMs;
    commandCount_ = 0;
    hangUpPending_ = false;
    hungUntilMs_ = -1;
    output_.clear();
    input_.clear();
    inputAt_.clear();
    inputFreeMs_ = nowMs;
    received_.clear();
}

ControllerModel &ControllerLine::model(double nowMs)
{
    catchUp(nowMs);
    return model_;
}

void ControllerLine::setPhysicsRunning(bool on, double nowMs)
{
    // Catching up first applies the time already run; resetting the clock means time spent
    // switched off is never applied later.
    catchUp(nowMs);
    physicsWanted_ = on;
    lastPhysicsMs_ = nowMs;
}

void ControllerLine::catchUp(double nowMs)
{
    if (!physicsWanted_)
        return;
    // A clock going backwards gives no advance, and a long gap is capped at MaxCatchUpSeconds.
    model_.advance(std::clamp((nowMs - lastPhysicsMs_) / 1000.0, 0.0, MaxCatchUpSeconds));
    lastPhysicsMs_ = nowMs;
}

void ControllerLine::setFaults(const Faults &faults)
{
    faults_ = faults;
    model_.setRefuseChanges(faults.fail);
    setHangUpAfter(faults.hangUpAfter);
}

void ControllerLine::setFail(bool on)
{
    faults_.fail = on;
    model_.setRefuseChanges(on);
}

void ControllerLine::setHangUpAfter(int commands)
{
    faults_.hangUpAfter = commands;
    // A limit lowered below the commands already handled makes the hang-up pending at once.
    if (commands >= 0 && commandCount_ >= commands)
        hangUpPending_ = true;
}

void ControllerLine::hang(double nowMs, double ms)
{
    // A hang only ever extends, and a negative duration counts as none.
    hungUntilMs_ = std::max(hungUntilMs_, nowMs + std::max(ms, 0.0));
}

QList<QByteArray> ControllerLine::input(QByteArrayView bytes, double nowMs)
{
    input_.append(bytes);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Each byte arrives one character time after the one before it, or after now when the line
        // was idle: three bytes written at once at t arrive at t+1, t+2 and t+3 character times.
        inputFreeMs_ = std::max(inputFreeMs_, nowMs) + MsPerChar;
        inputAt_.push_back(inputFreeMs_);
    }
    QList<QByteArray> lines;
    if (hung(nowMs)) {
        // Held as an unread UART buffer would be: bounded, the oldest kept.
        if (input_.size() > 4096) {
            input_.truncate(4096);
            inputAt_.resize(4096);
        }
        return lines;
    }
    for (qsizetype cr = input_.indexOf('\r'); cr >= 0; cr = input_.indexOf('\r')) {
        QByteArray line = input_.left(cr);
        // A line counts as received when its CR arrived, never earlier than now.
        const double in = std::max(inputAt_[size_t(cr)], nowMs);
        input_.remove(0, cr + 1);
        inputAt_.erase(inputAt_.begin(), inputAt_.begin() + cr + 1);
        // LF is dropped wherever it stands, so CR LF and LF CR endings both give the bare line.
        line.replace('\n', QByteArray());
        handleLine(line, nowMs, in);
        lines << line;
    }
    // Noise without any CR must not pile up.
    if (input_.size() > 1024) {
        input_.clear();
        inputAt_.clear();
    }
    return lines;
}

void ControllerLine::handleLine(const QByteArray &line, double nowMs, double inMs)
{
    received_.append({qint64(nowMs - originMs_), line});
    catchUp(nowMs);
    const QByteArray reply = model_.handle(line);
    // Every line counts toward the hang-up, even one that gets no reply or whose reply is
    // silenced.
    ++commandCount_;
    if (!reply.isEmpty() && !faults_.silent)
        queueReply(reply, inMs);
    if (faults_.hangUpAfter >= 0 && commandCount_ >= faults_.hangUpAfter)
        hangUpPending_ = true;
}

QByteArray ControllerLine::corrupted(QByteArray reply) const
{
    // Replies too short for the offset pass through unchanged.
    if (reply.startsWith('C') && reply.size() > 12)
        reply[12] = ' '; // the comma after PV
    else if (reply.startsWith('A') && reply.size() > 6)
        reply[6] = ' '; // the comma after the level
    else if (reply.startsWith('P') && reply.size() > 25)
        reply[25] = 'G'; // first digit of the coarse-up band
    return reply;
}

void ControllerLine::queueReply(QByteArray reply, double inMs)
{
    if (faults_.corrupt)
        reply = corrupted(reply);
    // The extra level reply goes after any corruption, so only the first reply is damaged.
    if (faults_.doubleReply)
        reply += model_.levelReply();
    if (faults_.stray)
        reply.prepend(StrayCharacters);

    // A reply starts a turnaround, plus any lateness, after its command's CR, but never while an
    // earlier reply still occupies the line.
    double start = std::max(inMs + TurnaroundMs + faults_.lateMs, lineFreeMs_);
    if (faults_.split && reply.size() >= 3) {
        // A 10-byte reply splits into 3, 3 and 4 bytes, since mid(2 * third) takes the rest. Each
        // piece is sent whole, separated by SplitGapMs.
        const int third = int(reply.size()) / 3;
        const QList<QByteArray> parts{reply.left(third), reply.mid(third, third), reply.mid(2 * third)};
        for (const QByteArray &part : parts) {
            output_.push_back({part, start, true});
            start += part.size() * MsPerChar + SplitGapMs;
        }
        lineFreeMs_ = start - SplitGapMs;
    } else {
        // Two replies are handed over in one write, so the program reads them together.
        output_.push_back({reply, start, faults_.doubleReply});
        lineFreeMs_ = start + reply.size() * MsPerChar;
    }
}

QByteArray ControllerLine::takeDue(double nowMs)
{
    QByteArray out;
    if (hung(nowMs))
        return out;
    while (!output_.empty()) {
        Segment &s = output_.front();
        // A piece handed over whole goes in a write of its own, even when the writer is late:
        // a split reply stays split.
        if (s.whole && !out.isEmpty())
            break;
        const bool whole = s.whole;
        const int size = int(s.bytes.size());
        // A character is on the program's side once its last bit has gone over the line.
        const int due = s.whole
            ? (nowMs >= s.startMs + size * MsPerChar ? size : 0)
            : std::clamp(int((nowMs - s.startMs) / MsPerChar + 1e-9), 0, size);
        if (due > s.written) {
            out.append(s.bytes.constData() + s.written, due - s.written);
            s.written = due;
        }
        if (s.written < size)
            break;
        output_.pop_front();
        // Stopping after a whole segment keeps it alone in its write.
        if (whole)
            break;
    }
    return out;
}

std::optional<double> ControllerLine::nextDueMs(double nowMs) const
{
    // While hung, anything pending is next due when the hang ends.
    if (hung(nowMs))
        return output_.empty() && input_.isEmpty() ? std::nullopt : std::optional<double>(hungUntilMs_);
    if (output_.empty())
        return std::nullopt;
    const Segment &s = output_.front();
    const double end = s.startMs + s.bytes.size() * MsPerChar;
    if (s.whole)
        return end;
    const double nextChar = s.startMs + (s.written + 1) * MsPerChar;
    // Streamed characters are batched: the next call comes no sooner than chunkMs_ from now, and
    // no later than the segment's end.
    return std::min(end, std::max(nextChar, nowMs + chunkMs_));
}

} // namespace sim
