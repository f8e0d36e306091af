#pragma once
// The step test's window: edits the plan and the file, starts and stops the procedure, shows
// its progress, the figures of every step and what became of the recording.

#include "control/step_procedure.h"
#include "core/mod_main.h"
#include "kit/dialogs.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace trellmar {

class frmStepResponse : public QWidget {
    Q_OBJECT
public:
    frmStepResponse(const ModMain &m, Dialogs &dialogs, StepProcedure &procedure, QWidget *parent = nullptr);

    // Where the last folder used for step-test files is kept between runs.
    static constexpr char FolderKey[] = "stepTest/folder";

    StepProcedure &procedure;
    bool running() const { return procedure.running(); }
    const std::vector<RecSample> &samples() const { return procedure.samples(); }
    const RecordInfo &info() const { return procedure.info(); }
    bool unsaved() const { return procedure.unsaved(); }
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
    void rememberFolder(const QString &file);
    void proposeNextFile();
    void report(StepProcedure::End how, bool saved);

    const ModMain &m;
    Dialogs &dialogs;
    QString m_proposed; // the name last proposed, while the technician has not changed it
};

} // namespace trellmar
