// Recording buttons and the report window.
#include "app/frm_main.h"
#include "core/live_sample.h"
#include "core/numbers.h"
#include "report/frm_history.h"
#include "report/record_file.h"

#include <QAction>

namespace trellmar {

void frmMain::prepareRecording()
{
    // Room for a word after the count, up to the REC label.
    placeTwips(lblHistory, 5400, 3960, 1440, 255);
    // A recording whose save dialog was cancelled can still be saved, until the next REC.
    mnuSaveRecording = new QAction(QStringLiteral("Save recording\u2026"), cmdRecord);
    mnuSaveRecording->setObjectName(QStringLiteral("mnuSaveRecording"));
    mnuSaveRecording->setEnabled(false);
    cmdRecord->addAction(mnuSaveRecording);
    cmdRecord->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(mnuSaveRecording, &QAction::triggered, this, &frmMain::mnuSaveRecording_Click);
}

void frmMain::showRecordCount()
{
    lblHistory->setText(recordCountText(m));
    const QString tip = recordCountTip(m);
    lblHistory->setToolTip(tip);
    // Amber while the recording holds something its file cannot tell.
    QPalette pal = lblHistory->palette();
    pal.setColor(QPalette::WindowText, tip.isEmpty() ? QColor(0, 128, 0) : QColor(255, 176, 0));
    lblHistory->setPalette(pal);
}

void frmMain::cmdRecord_Click()
{
    if (!Trend.Recording) {
        cmdRecord->setText(QStringLiteral("STOP RC"));
        Trend.Recording = true;
        lblHistory->show();
        // The counter keeps its last count until the first sample, as it always has; what
        // it said about the last recording goes.
        lblHistory->setText(format00000(m.RecCount));
        m.RecCount = 0;
        m.RecInvalid = 0;
        m.RecDropped = 0;
        lblHistory->setToolTip(QString());
        QPalette pal = lblHistory->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 128, 0));
        lblHistory->setPalette(pal);
        mnuSaveRecording->setEnabled(false);
        return;
    }
    cmdRecord->setText(QStringLiteral("REC"));
    Trend.Recording = false;
    lblHistory->hide();
    mnuSaveRecording->setEnabled(true);
    saveRecordingDialog();
}

void frmMain::mnuSaveRecording_Click()
{
    if (Trend.Recording)
        return;
    saveRecordingDialog();
}

void frmMain::saveRecordingDialog()
{
    // A recording that cannot be written is not dropped in silence: the technician is told
    // and may pick another place, until it is saved or the dialog is cancelled.
    while (cdia.ShowSave(this)) {
        if (SaveRecording(m, cdia.FileName))
            return;
        dialogs.message(this, QStringLiteral("The record file could not be written:\n%1").arg(cdia.FileName),
                        QStringLiteral("Save Recording"), MsgIcon::Exclamation);
    }
}

void frmMain::cmdPause_Click()
{
    if (!Trend.TrendPaused) {
        cmdPause->setText(QStringLiteral("RESUME"));
        lblPause->show();
        Trend.TrendPaused = true;
    }
    else {
        cmdPause->setText(QStringLiteral("PAUSE"));
        lblPause->hide();
        Trend.TrendPaused = false;
    }
}

void frmMain::tmrRecLabel_Timer()
{
    if (Trend.Recording)
        lblRec->setVisible(lblRec->isHidden());
    else
        lblRec->hide();
}

void frmMain::cmdReport_Click()
{
    if (!cdia.ShowOpen(this))
        return;
    openReport(cdia.FileName);
}

void frmMain::openReport(const QString &file)
{
    RecordReadResult refused;
    if (!LoadRecording(m, file, &refused)) {
        // Say why; the window stays as it was, or closed.
        dialogs.message(this, recordRefusedMessage(refused, file), QStringLiteral("Report"), MsgIcon::Exclamation);
        return;
    }
    if (!history) {
        // Modeless and without owner; closing it unloads it.
        auto *h = new frmHistory(m, dialogs);
        h->setAttribute(Qt::WA_DeleteOnClose);
        connect(this, &QObject::destroyed, h, [h] { delete h; });
        history = h;
    }
    // An open window shows the new file at once, rather than a chart of the old one
    // under readouts of the new.
    history->Form_Load();
    history->show();
    history->raise();
    history->activateWindow();
}

} // namespace trellmar
