#pragma once
// Runs a programme of set-point segments under remote control: each set point held for a time
// from the first reading that shows it, or a ramp at a rate, in 0.1 % steps. It owns the set
// point while it runs (manual input is locked out), needs the readings, samples them ten times a
// second into its recording, and on every end (done, Stop, Exit Control, a loss, a quit) saves
// the recording to the run's file at once. The step test and the signature are programmes on
// it; a window or a command starts, stops and shows them.

#include "control/poller.h"
#include "control/remote_control.h"
#include "core/clock.h"
#include "core/recording.h"

#include <QObject>
#include <vector>

namespace trellmar {

struct Segment {
    enum class Kind { Hold, Ramp };
    Kind kind = Kind::Hold;
    int16_t setPoint = 0;     // tenths of a percent: the set point held, or where the ramp ends
    int holdMs = 0;           // a hold: from the first reading that shows its set point
    double ratePerSecond = 0; // a ramp: percent a second
    // False: getting to the start before the run proper; timed from the command, not recorded.
    bool recorded = true;
    bool operator==(const Segment &) const = default;
};
using Programme = std::vector<Segment>;

class ProcedureEngine : public QObject {
    Q_OBJECT
public:
    ProcedureEngine(LinkSession &link, Clock &clock, RemoteControl &remote, Poller &poller, QObject *parent = nullptr);

    static constexpr int SampleMs = 100;
    // A set point is held from the first reading that shows it; a reading that never does
    // (a controller that clamps it, replies that do not decode) starts the hold this late.
    static constexpr int HoldGraceSamples = 10;

    // Stopped: by the technician; RemoteEnded: remote control was switched off under it;
    // Closing: the program ends.
    enum class End { Completed, Stopped, RemoteEnded, LinkLost, Closing };

    // Starts the programme, recording to `file` (written when the run ends). False when remote
    // control is not streaming, a run is going on or another owner holds the set point.
    bool start(const Programme &programme, const QString &file, const QString &origin,
               const QList<std::pair<QString, QString>> &settings = {});
    // Ends the run at once where the set point stands, and saves what it recorded.
    void stop(End how = End::Stopped);
    bool running() const { return m_running; }

    const Programme &programme() const { return m_programme; }
    // Where the set point stands now: where a programme starts from.
    int16_t remoteSetPoint() const { return remote.setPoint(); }
    int segment() const { return m_segment; }
    // Time left in the run, with the present segment.
    double leftMs() const;
    const Recording &recording() const { return m_recording; }
    // The run's file, and whether the samples are in it (or in another chosen since).
    const QString &file() const { return m_file; }
    bool unsaved() const { return m_unsaved && !m_recording.empty(); }
    bool save(const QString &file, QString *why);
    void discard() { m_unsaved = false; }
    // Why the last end left the samples unsaved, when a save failed.
    const QString &saveError() const { return m_saveError; }

Q_SIGNALS:
    void runningChanged(bool running);
    // A sample was taken or a segment began.
    void progressed();
    // The run ended; its samples went to its file unless `saved` is false (saveError() says
    // why, and an empty recording is never written).
    void ended(trellmar::ProcedureEngine::End how, bool saved);

private:
    // Stops and saves; the end is told at once, or once the hand-back is over.
    bool halt();
    void tmrPhase_Timer();
    void tmrSample_Timer();
    void nextSegment();
    double segmentLeftMs(size_t i) const;

    LinkSession &link;
    Clock &clock;
    RemoteControl &remote;
    Poller &poller;
    Timer tmrPhase, tmrSample;
    Programme m_programme;
    Recording m_recording;
    QString m_file;
    QString m_saveError;
    int m_segment = -1;
    int m_sinceCommand = 0; // samples since the present segment began
    int m_held = -1;        // a hold's samples at its set point so far; -1 until a reading shows it
    int16_t m_rampFrom = 0;
    bool m_rampDone = false;
    int m_unreadSeen = 0; // the poller's unread readings at the last sample
    double m_segmentStartMs = 0;
    bool m_running = false;
    bool m_unsaved = false;
};

} // namespace trellmar
