#pragma once
// The step test: drives the remote set point through a list of set points, each held for the
// same time, records the response ten times a second, saves it as a record file and shows the
// figures of every step. It runs while the main window has remote control; the main window
// turns its wishes (a set point, readings) into traffic on the link.

#include "core/clock.h"
#include "core/main_state.h"
#include "core/mod_main.h"
#include "core/record_info.h"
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
    frmStepTest(const ModMain &m, Dialogs &dialogs, Clock &clock, const LiveValues &live,
                const RemoteSetPoint &remote, QWidget *parent = nullptr);

    static constexpr int SampleMs = 100;
    // A set point is held from the first reading that shows it; a reading that never does
    // (a controller that clamps it, replies that do not decode) starts the hold this late.
    static constexpr int HoldGraceSamples = 10;
    // Where the last folder used for step-test files is kept between runs.
    static constexpr char FolderKey[] = "stepTest/folder";

    bool running() const { return m_running; }
    // The recording of the present (or last) test.
    const std::vector<RecSample> &samples() const { return m_samples; }
    // What the record file says of it beyond the samples.
    const RecordInfo &info() const { return m_info; }
    // The holds of the present (or last) test, and the one being held.
    const std::vector<StepTestPhase> &phases() const { return m_phases; }
    int phase() const { return m_phase; }
    // Samples recorded and not saved anywhere: a save that failed or was cancelled.
    bool unsaved() const { return m_unsaved && !m_samples.empty(); }
    // A new file name for the next run: serial number, date and time, in the last folder used.
    QString proposedFileName() const;

    // --- controls ---
    QLineEdit *txtSetPoints, *txtHold, *txtFile;
    QPushButton *cmdBrowse, *cmdStart, *cmdStop, *cmdSave, *cmdClose;
    QLabel *lblProgress;
    QTableWidget *grdSteps;

public Q_SLOTS:
    void cmdStart_Click();
    void cmdStop_Click();
    void cmdBrowse_Click();
    // Offers the save dialog for the samples until they are saved or the dialog is cancelled.
    bool cmdSave_Click();
    // The link went down: the test stops at once, and its recording goes to its file.
    void linkLost();
    // Remote control ended another way: the test stops and keeps what it recorded.
    void remoteControlEnded();
    // The program ends: a running test stops and goes to its file, with no one to ask.
    void programEnding();
    // The technician chose not to keep the unsaved samples.
    void discardUnsaved();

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
    void stop();
    void report(End how);
    bool saveTo(const QString &file, QString *why);
    void showFigures();
    void showProgress();
    void setRunningControls(bool running);
    void rememberFolder(const QString &file);
    void proposeNextFile();

    const ModMain &m;
    Dialogs &dialogs;
    Clock &clock;
    const LiveValues &live;
    const RemoteSetPoint &remote;
    Timer *tmrPhase, *tmrSample;
    StepTestPlan m_plan;
    std::vector<StepTestPhase> m_phases;
    std::vector<RecSample> m_samples;
    RecordInfo m_info;
    QString m_file;     // the file of the present (or last) run
    QString m_proposed; // the name last proposed, while the technician has not changed it
    int m_phase = -1;
    int m_sinceCommand = 0; // samples since the present set point was sent
    int m_held = -1;        // samples held at it so far; -1 until a reading shows it
    double m_phaseStartMs = 0;
    bool m_running = false;
    bool m_unsaved = false;
};

} // namespace trellmar
