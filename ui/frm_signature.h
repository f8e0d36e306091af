#pragma once
// The signature's window: the ramp or the small steps and their settings, the limits profile
// and the file; starts and stops the procedure, shows its progress, and at the end the figures
// beside their limits with the verdict, the plot, and what became of the recording.

#include "control/controller_session.h"
#include "kit/dialogs.h"
#include "ui/run_file.h"
#include "report/limits.h"

#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace trellmar {

class SignaturePanel;

class frmSignature : public QWidget {
    Q_OBJECT
public:
    frmSignature(ControllerSession &session, Dialogs &dialogs, QWidget *parent = nullptr);

    ControllerSession &session;
    SignatureTest &signature;
    ProcedureEngine &procedure;
    bool running() const { return procedure.running(); }
    const Recording &recording() const { return procedure.recording(); }
    bool unsaved() const { return procedure.unsaved(); }
    // A new file name for the next run, in the field.
    void proposeNextFile() { m_file->proposeNext(); }
    // The profile the last run was judged by, when one was named.
    const std::optional<LimitsProfile> &profile() const { return m_profile; }

    // --- controls ---
    QComboBox *cboProcedure; // 0: ramp, 1: small steps
    QGroupBox *fraRamp, *fraSteps;
    QLineEdit *txtFrom, *txtTo, *txtRate;
    QLineEdit *txtAt, *txtStep, *txtCount, *txtHold, *txtCycles;
    QLineEdit *txtLimits, *txtFile;
    QPushButton *cmdLimits, *cmdBrowse, *cmdStart, *cmdStop, *cmdSave, *cmdClose;
    QLabel *lblProgress;
    SignaturePanel *panel;

public Q_SLOTS:
    void cmdStart_Click();
    void cmdStop_Click();
    void cmdBrowse_Click();
    void cmdLimits_Click();
    bool cmdSave_Click();
    void discardUnsaved();
    void cboProcedure_Change(int index);

Q_SIGNALS:
    void openReportWanted(const QString &file);

protected:
    // Closing the window stops a running signature first; what it recorded goes to its file.
    void closeEvent(QCloseEvent *e) override;

private:
    void showProgress();
    void showFigures();
    void setRunningControls(bool running);
    void report(ProcedureEngine::End how, bool saved);

    Dialogs &dialogs;
    std::unique_ptr<RunFile> m_file; // once the file box exists
    std::optional<LimitsProfile> m_profile;
    bool m_mine = false;     // the engine's run is this window's
    bool m_starting = false; // this window is starting one
};

} // namespace trellmar
