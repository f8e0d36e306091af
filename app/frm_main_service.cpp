// Calibrate mode, input and output calibration, serial-number setup.
#include "app/frm_main.h"

#include "service/calibration.h"
#include "ui/frm_cal_out.h"
#include "service/serial_setup.h"

namespace trellmar {

void frmMain::cmdCalibrate_Click()
{
    const bool enter = activity() != Activity::Calibration;
    if (enter && !session.enterCalibration())
        return;
    if (!enter)
        session.leaveService();
    cmdCalibrate->setText(enter ? QStringLiteral("Exit Calibrate") : QStringLiteral("Calibrate"));
    for (QWidget *b : {static_cast<QWidget *>(cmdParameters), static_cast<QWidget *>(cmdMonitor),
                       static_cast<QWidget *>(cmdRemoteControl), static_cast<QWidget *>(cmdSetup)})
        b->setEnabled(!enter);
    FrameCalib->setEnabled(enter);
    FrameConnect->setEnabled(!enter);
}

void frmMain::cmdCalib_Click(int index)
{
    showCalibrationOutcome(dialogs, this, session.calibrateInput(index));
}

void frmMain::cmdCalibOut_Click(int index)
{
    // Opened from inside another exchange's wait, the window's saves would all be refused
    // until it closed: ignore the click, as a second exchange is ignored.
    if (link.busy() || activity() != Activity::Calibration)
        return;
    session.startOutputTrim();
    {
        frmCalOut window(index != 0, session, dialogs, this);
        window.exec();
    }
    // Every way out of the window (Exit, close box, Escape) ends here; a unit out of reach gets
    // its "%Q+" when it answers again.
    session.endOutputTrim();
}

void frmMain::cmdSetup_Click()
{
    const QString answer = dialogs.inputBox(this, QStringLiteral("Enter Password"), QStringLiteral("Setup"),
                                            QStringLiteral("0")).value_or(QString());
    if (!accessCodeAccepted(answer) || !session.enterSetup())
        return;
    FrameSetup->show();
    FrameConnect->setEnabled(false);
    FrameControlPanel->setEnabled(false);
}

void frmMain::cmdSetupSend_Click()
{
    const QString text = txtSetup->text();
    if (!serialNumberValid(text)) {
        dialogs.message(this, QStringLiteral("Invalid Serial Number"), QStringLiteral("Edit SN"), MsgIcon::Exclamation);
        return;
    }
    const ServiceExchange::Outcome written = session.writeSerialNumber(text);
    if (!written.sent) {
        if (!written.refused.isEmpty())
            dialogs.message(this, written.refused, QStringLiteral("Edit SN"), MsgIcon::Exclamation);
        return;
    }
    const AckResult &r = written.ack;
    dialogs.outcome(this, r.ok, r.fail, QStringLiteral("Edit SN"), QStringLiteral("Serial Number Modified"),
                    QStringLiteral("Modification Failed"),
                    QStringLiteral("The controller did not confirm the new serial number. It may or may not have "
                                   "taken it; the Serial No. it reports shows the next time the program connects."));
}

void frmMain::cmdCancelSetup_Click()
{
    session.leaveService();
    FrameSetup->hide();
    FrameConnect->setEnabled(true);
    FrameControlPanel->setEnabled(true);
}

} // namespace trellmar
