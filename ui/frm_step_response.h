#pragma once
// The step test's window: edits the plan and the file, starts and stops the procedure, shows
// its progress, the figures of every step and what became of the recording.

#include "control/controller_session.h"
#include "kit/dialogs.h"
#include "ui/run_file.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace trellmar {

class frmStepResponse : public QWidget {
    Q_OBJECT
public:
    frmStepResponse(ControllerSession &session, Dialogs &dialogs, QWidget *parent = nullptr);

    ControllerSession &session;
    StepTest &stepTest;
    ProcedureEngine &procedure;
    bool running() const { return procedure.running(); }
    const Recording &recording() const { return procedure.recording(); }
    bool unsaved() const { return procedure.unsaved(); }
    // A new file name for the next run, in the field: serial number, date and time, in the last
    // folder used.
    void proposeNextFile() { m_file->proposeNext(); }

    // --- controls ---
    QLineEdit *txtSetPoints, *txtHold, *txtFile;
    QPushButton *cmdBrowse, *cmdStart, *cmdStop, *cmdSave, *cmdClose;
    QLabel *lblProgress;
    QLabel *lblVerdict; // pass or fail of the last run, by the same rule as the command line
    QTableWidget *grdSteps;

public Q_SLOTS:
    void cmdStart_Click();
    void cmdStop_Click();
    void cmdBrowse_Click();
    // Offers the save dialog for the samples until they are saved or the dialog is cancelled.
    bool cmdSave_Click();
    // The technician chose not to keep the unsaved samples.
    void discardUnsaved();

Q_SIGNALS:
    void openReportWanted(const QString &file);

protected:
    // Closing the window stops a running test first; what it recorded goes to its file.
    void closeEvent(QCloseEvent *e) override;

private:
    void showProgress();
    void showFigures();
    void setRunningControls(bool running);
    void report(ProcedureEngine::End how, bool saved);

    Dialogs &dialogs;
    std::unique_ptr<RunFile> m_file; // once the file box exists
    // The engine is shared with the signature's window: only a run this window started is its own.
    bool m_mine = false;
    bool m_starting = false;
};

} // namespace trellmar
