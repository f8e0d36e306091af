// Calibrate mode, input and output calibration, serial-number setup.
#include "app/frm_main.h"

#include "params/calibration_values.h"
#include "params/parameter_compare.h"
#include "service/calibration.h"
#include "ui/frm_cal_out.h"
#include "service/serial_setup.h"

namespace trellmar {

// Toggles calibration mode. Entering takes effect only if session.enterCalibration() succeeds;
// leaving always calls leaveService(). The other service and polling buttons and the connect frame
// are switched off while calibrating, and Restore as Found is offered only when an as-found
// calibration was kept.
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
    cmdRestoreFound->setEnabled(enter && session.calibrationAsFound().has_value());
}

namespace {
const QString CalibrationTitle = QStringLiteral("Settings");
} // namespace

// Builds the confirmation text for an input calibration button. Each input has two buttons: input
// = index / 2, and an odd index sets 100 %, an even one 0 %. For example, index 3 gives input 1
// (PV) at 100 %.
QString frmMain::calibrationQuestion(int index) const
{
    const ParameterField &f = inputCalibrationField(index);
    const QString name = inputCalibrationName(index);
    // The boxes show SP, PV and the level; pressure has no box.
    const Poller::Field boxes[3] = {Poller::SP, Poller::PV, Poller::LV};
    const int16_t raws[3] = {Live.SPRaw, Live.PVRaw, Live.LVRaw};
    const QString texts[3] = {Live.SPText, Live.PVText, Live.LVText};
    const int input = index / 2;
    // Only inputs 0 to 2 have boxes on this screen, so an index of 6 or more says the input is not
    // read here.
    const bool shown = input < 3;
    // The shown test comes first so that raws[input] is read only for an index inside the
    // three-element arrays; a stale field or a negative raw value counts as no present reading.
    const bool present = shown && !poller.isStale(boxes[input]) && raws[input] >= 0;
    // The first word of the calibration name stands for the input in the sentences below.
    const QString input_ = name.section(u' ', 0, 0);
    QStringList lines;
    lines << QStringLiteral("%1 on unit %2: the input as it is now becomes %3.")
                 .arg(name, session.activityUnit().SerialNo, index % 2 ? QStringLiteral("100 %") : QStringLiteral("0 %"));
    lines << QString();
    if (present)
        lines << QStringLiteral("%1 reads %2 % now.").arg(input_, texts[input]);
    else if (shown)
        lines << QStringLiteral("%1 has no present reading.").arg(input_);
    else
        lines << QStringLiteral("%1 is not read on this screen.").arg(input_);
    const std::optional<ParameterSet> &block = session.calibrationBlock();
    const QString key = QString::fromLatin1(f.key);
    // With no stored block only the key is named; with a present reading the expected raw result
    // is shown; otherwise the input's raw value is named as the new value.
    if (!block)
        lines << QStringLiteral("%1: the value stored now could not be read.").arg(key);
    else if (present)
        lines << QStringLiteral("%1: %2 \u2192 about %3").arg(key).arg(fieldValue(*block, f)).arg(expectedRaw(index, raws[input], *block));
    else
        lines << QStringLiteral("%1: %2 \u2192 the input's raw value").arg(key).arg(fieldValue(*block, f));
    lines << QString() << QStringLiteral("Calibrate?");
    return lines.join(u'\n');
}

void frmMain::cmdCalib_Click(int index)
{
    // Clicks during another exchange or outside calibration mode are ignored.
    if (link.busy() || activity() != Activity::Calibration)
        return;
    if (!dialogs.question(this, calibrationQuestion(index), CalibrationTitle))
        return;
    const ParameterField &f = inputCalibrationField(index);
    // Held by value, so the old block survives whatever calibrateInput does to the session's
    // block; after is only a reference.
    const std::optional<ParameterSet> before = session.calibrationBlock();
    const ServiceExchange::Outcome o = session.calibrateInput(index);
    const std::optional<ParameterSet> &after = session.calibrationBlock();
    QString stored;
    // The before → after line is shown only for a sent, acknowledged and not failed write with
    // both blocks readable; otherwise the outcome is shown without it.
    if (o.sent && o.ack.ok && !o.ack.fail && before && after)
        stored = QStringLiteral("%1: %2 \u2192 %3").arg(QString::fromLatin1(f.key)).arg(fieldValue(*before, f)).arg(fieldValue(*after, f));
    showCalibrationOutcome(dialogs, this, o, stored);
}

void frmMain::cmdRestoreFound_Click()
{
    if (link.busy() || activity() != Activity::Calibration)
        return;
    const std::optional<ParameterSet> found = session.calibrationAsFound();
    if (!found)
        return;
    // The block is read again rather than trusted from memory, so only the calibration fields are
    // put back onto what the controller holds now.
    const ParameterExchange::Read now = session.readCalibrationBlock();
    if (!now.ok()) {
        dialogs.message(this, QStringLiteral("The controller's parameters could not be read, so the calibration as it "
                                             "stands is not known; nothing was written."),
                        CalibrationTitle, MsgIcon::Exclamation);
        return;
    }
    // withCalibrationOf puts the found calibration onto the current block, and SetChanges lists
    // what differs. An empty list means nothing would change, so nothing is written.
    const ParameterSet set = withCalibrationOf(now.set, *found);
    const std::vector<ValueChange> changes = SetChanges(now.set, set, false);
    if (changes.empty()) {
        dialogs.message(this, QStringLiteral("The calibration is as it was found; nothing was written."),
                        CalibrationTitle, MsgIcon::Information);
        return;
    }
    QStringList lines;
    for (const ValueChange &c : changes)
        lines << QStringLiteral("%1: %2 \u2192 %3").arg(QString::fromLatin1(c.field->key), c.before, c.after);
    if (!dialogs.question(this,
                          QStringLiteral("Restore as Found writes the calibration unit %1 had when it was first read:"
                                         "\n\n%2\n\nWrite it?")
                              .arg(session.activityUnit().SerialNo, lines.join(u'\n')),
                          CalibrationTitle))
        return;
    // Outcomes are checked in this order: a refusal is shown as given; an unsent write says
    // nothing more; a failed ack; a verified read-back; then either the differing fields or a note
    // that it could not be read back.
    const ParameterExchange::Written w = session.restoreCalibration(set);
    if (!w.refused.isEmpty()) {
        dialogs.message(this, w.refused, CalibrationTitle, MsgIcon::Exclamation);
        return;
    }
    if (!w.sent)
        return;
    if (w.ack.fail) {
        dialogs.message(this, QStringLiteral("Calibration failed"), CalibrationTitle, MsgIcon::Exclamation);
        return;
    }
    if (w.verified()) {
        dialogs.message(this, QStringLiteral("The calibration as found was written, and read back it holds every value."),
                        CalibrationTitle, MsgIcon::Information);
        return;
    }
    dialogs.message(this,
                    w.readBack && w.readBack->ok()
                        ? QStringLiteral("The controller holds other values than were written: %1.").arg(w.differing.join(QStringLiteral(", ")))
                        : QStringLiteral("The calibration as found was sent, but it could not be read back to check."),
                    CalibrationTitle, MsgIcon::Exclamation);
}

void frmMain::cmdCalibOut_Click(int index)
{
    // Opened from inside another exchange's wait, the window's saves would all be refused
    // until it closed: ignore the click, as a second exchange is ignored.
    if (link.busy() || activity() != Activity::Calibration)
        return;
    // The trim starts before the modal window opens, and the inner scope destroys the window
    // before endOutputTrim runs. Index 0 opens the window with false, and any other index with
    // true.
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
    // A cancelled box becomes an empty string, and the default text offered is "0".
    const QString answer = dialogs.inputBox(this, QStringLiteral("Enter Password"), QStringLiteral("Setup"),
                                            QStringLiteral("0")).value_or(QString());
    // Both the access code and the controller's entry into setup must succeed before the setup
    // frame appears.
    if (!accessCodeAccepted(answer) || !session.enterSetup())
        return;
    FrameSetup->show();
    // The connect and control panel frames stay disabled until cmdCancelSetup_Click enables them
    // again.
    FrameConnect->setEnabled(false);
    FrameControlPanel->setEnabled(false);
}

void frmMain::cmdSetupSend_Click()
{
    const QString text = txtSetup->text();
    // An invalid serial number is rejected here without any exchange.
    if (!serialNumberValid(text)) {
        dialogs.message(this, QStringLiteral("Invalid Serial Number"), QStringLiteral("Edit SN"), MsgIcon::Exclamation);
        return;
    }
    const ServiceExchange::Outcome written = session.writeSerialNumber(text);
    // When nothing was sent, a refusal reason is shown if there is one; otherwise the click ends
    // silently.
    if (!written.sent) {
        if (!written.refused.isEmpty())
            dialogs.message(this, written.refused, QStringLiteral("Edit SN"), MsgIcon::Exclamation);
        return;
    }
    const AckResult &r = written.ack;
    // dialogs.outcome chooses among success, failure and the unconfirmed text, using the ack's ok
    // and fail flags.
    dialogs.outcome(this, r.ok, r.fail, QStringLiteral("Edit SN"), QStringLiteral("Serial Number Modified"),
                    QStringLiteral("Modification Failed"),
                    QStringLiteral("The controller did not confirm the new serial number. It may or may not have "
                                   "taken it; the Serial No. it reports shows the next time the program connects."));
}

void frmMain::cmdCancelSetup_Click()
{
    // Undoes cmdSetup_Click: leaves service mode, hides the setup frame and enables the two frames
    // again.
    session.leaveService();
    FrameSetup->hide();
    FrameConnect->setEnabled(true);
    FrameControlPanel->setEnabled(true);
}

} // namespace trellmar
