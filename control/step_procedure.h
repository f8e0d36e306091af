#pragma once
// The step test as a procedure: under remote control it drives the set point through a plan's
// set points, each held for the same time from the first reading that shows it, records the
// response ten times a second, and saves it with its trailer to the run's file. While it runs
// it owns the set point and needs the readings. A window or a command starts, stops and shows
// it.

#include "control/poller.h"
#include "control/remote_control.h"
#include "control/step_plan.h"
#include "core/clock.h"
#include "core/record_info.h"
#include "report/step_analysis.h"

#include <QObject>
#include <vector>

namespace trellmar {

class StepProcedure : public QObject {
    Q_OBJECT
public:
    StepProcedure(const ModMain &m, Clock &clock, RemoteControl &remote, Poller &poller, QObject *parent = nullptr);

    static constexpr int SampleMs = 100;
    // A set point is held from the first reading that shows it; a reading that never does
    // (a controller that clamps it, replies that do not decode) starts the hold this late.
    static constexpr int HoldGraceSamples = 10;

    // Stopped: by the technician; RemoteEnded: remote control was switched off under it;
    // Closing: the program ends.
    enum class End { Completed, Stopped, RemoteEnded, LinkLost, Closing };

    // Starts the plan, recording to `file` (written when the run ends). False when remote
    // control is not streaming or a run is going on.
    bool start(const StepTestPlan &plan, const QString &file, const QString &origin = QStringLiteral("step test"));
    // Ends the run at once where the set point stands, and saves what it recorded.
    void stop(End how = End::Stopped);
    bool running() const { return m_running; }

    const StepTestPlan &plan() const { return m_plan; }
    const std::vector<StepTestPhase> &phases() const { return m_phases; }
    int phase() const { return m_phase; }
    // Time left in the run, with the present hold.
    double leftMs() const;
    const std::vector<RecSample> &samples() const { return m_samples; }
    const RecordInfo &info() const { return m_info; }
    std::vector<StepFigures> figures() const;
    // The run's file, and whether the samples are in it (or in another chosen since).
    const QString &file() const { return m_file; }
    bool unsaved() const { return m_unsaved && !m_samples.empty(); }
    bool save(const QString &file, QString *why);
    void discard() { m_unsaved = false; }

    // Why the last end left the samples unsaved, when a save failed.
    const QString &saveError() const { return m_saveError; }

Q_SIGNALS:
    void runningChanged(bool running);
    // A sample was taken or a hold began.
    void progressed();
    // The run ended; its samples went to its file unless saved() is false (saveError() says why,
    // and an empty recording is never written).
    void ended(trellmar::StepProcedure::End how, bool saved);

private:
    // Stops and saves; the end is told at once, or once the hand-back is over.
    bool halt();
    void tmrPhase_Timer();
    void tmrSample_Timer();
    void nextPhase();

    const ModMain &m;
    Clock &clock;
    RemoteControl &remote;
    Poller &poller;
    Timer tmrPhase, tmrSample;
    StepTestPlan m_plan;
    std::vector<StepTestPhase> m_phases;
    std::vector<RecSample> m_samples;
    RecordInfo m_info;
    QString m_file;
    QString m_saveError;
    int m_phase = -1;
    int m_sinceCommand = 0; // samples since the present set point was sent
    int m_held = -1;        // samples held at it so far; -1 until a reading shows it
    double m_phaseStartMs = 0;
    bool m_running = false;
    bool m_unsaved = false;
};

} // namespace trellmar
