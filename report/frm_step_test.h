#pragma once
// The step test: drives the remote set point through a list of set points, each held for the
// same time, records the response ten times a second, saves it as a record file and shows the
// figures of every step. It runs while the main window has remote control; the main window
// turns its wishes (a set point, readings) into traffic on the link.

#include "core/clock.h"
#include "core/main_state.h"
#include "core/mod_main.h"
#include "kit/dialogs.h"
#include "report/step_test.h"

#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace trellmar {

class frmStepTest : public QWidget {
    Q_OBJECT
public:
    frmStepTest(Dialogs &dialogs, Clock &clock, const LiveValues &live, const RemoteSetPoint &remote,
                QWidget *parent = nullptr);

    static constexpr int SampleMs = 100;

    bool running() const { return m_running; }
    // The recording of the present (or last) test.
    const std::vector<RecSample> &samples() const { return m_samples; }
    // The holds of the present (or last) test, and the one being held.
    const std::vector<StepTestPhase> &phases() const { return m_phases; }
    int phase() const { return m_phase; }

    // --- controls ---
    QLineEdit *txtSetPoints, *txtHold, *txtFile;
    QPushButton *cmdBrowse, *cmdStart, *cmdStop, *cmdClose;
    QLabel *lblProgress;
    QTableWidget *grdSteps;

public Q_SLOTS:
    void cmdStart_Click();
    void cmdStop_Click();
    void cmdBrowse_Click();
    // The link went down: the test stops and what it recorded is offered for saving.
    void linkLost();
    // Remote control ended another way: the test stops and keeps what it recorded.
    void remoteControlEnded();

Q_SIGNALS:
    void setPointWanted(int16_t tenths);
    // On for the run, off when it ends.
    void readingsWanted(bool on);
    void openReportWanted(const QString &file);
    void runningChanged(bool running);

protected:
    // Closing the window stops a running test first; what it recorded goes to its file.
    void closeEvent(QCloseEvent *e) override;

private:
    enum class End { Completed, Stopped, LinkLost, Closing };
    void tmrPhase_Timer();
    void tmrSample_Timer();
    void nextPhase();
    void finish(End how);
    // Stops sampling and driving at once; what the end means for the recording comes after.
    void stop(End how);
    void report(End how);
    bool saveTo(const QString &file, QString *why) const;
    void showFigures();
    void showProgress();
    void setRunningControls(bool running);

    Dialogs &dialogs;
    Clock &clock;
    const LiveValues &live;
    const RemoteSetPoint &remote;
    Timer *tmrPhase, *tmrSample;
    StepTestPlan m_plan;
    std::vector<StepTestPhase> m_phases;
    std::vector<RecSample> m_samples;
    int m_phase = -1;
    double m_phaseStartMs = 0;
    bool m_running = false;
};

} // namespace trellmar
