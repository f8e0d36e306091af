// Recording buttons and the report window.
#include "app/frm_main.h"
#include "core/numbers.h"
#include "report/frm_history.h"
#include "report/record_file.h"

namespace trellmar {

void frmMain::cmdRecord_Click()
{
    if (!Trend.Recording) {
        cmdRecord->setText(QStringLiteral("STOP RC"));
        Trend.Recording = true;
        lblHistory->show();
        m.RecCount = 0;
        return;
    }
    cmdRecord->setText(QStringLiteral("REC"));
    Trend.Recording = false;
    lblHistory->hide();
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
    if (!LoadRecording(m, cdia.FileName))
        return;
    if (!history) {
        // Modeless and without owner; closing it unloads it.
        auto *h = new frmHistory(m);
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
