// The dial, the arrow buttons and remote control.
#include "app/frm_main.h"

#include "core/numbers.h"
#include "core/settings_keys.h"
#include "ui/frm_signature.h"
#include "ui/frm_step_response.h"
#include "view/dial.h"

#include <QCheckBox>
#include <QSettings>

#include <algorithm>

namespace trellmar {

namespace {

const QColor TxLit(255, 255, 0);
const QColor ScaleColour(0, 0, 0);
const QString RemoteTitle = QStringLiteral("Remote Control");
const QString RemoteCaption = QStringLiteral("Remote Control");
const QString ExitCaption = QStringLiteral("Exit Control");
const QString RemoteOnUnconfirmedText = QStringLiteral(
    "The controller did not confirm remote control. It may or may not have taken it; Exit Control hands "
    "control back.");
const QString RemoteOffUnconfirmedText = QStringLiteral(
    "The controller did not confirm that it took control back. It may still follow the remote set point; "
    "switch Remote Control on and off again to hand it back.");

// Shapes are laid out in twips until the dial has its scale; from then on they live in
// dial units, so the knob and the mouse speak the same coordinates.
void toDialUnits(Shape *s, double unitsPerPixel)
{
    const double k = unitsPerPixel / 15.0;
    const double l = s->left() * k, t = s->top() * k, w = s->width() * k, h = s->height() * k;
    s->setUnitsPerPixel(unitsPerPixel);
    s->setTwips(l, t, w, h);
}

void placeKnob(Shape *knob, int16_t remoteSP)
{
    const dial::Point at = dial::knobTopLeft(remoteSP, knob->width(), knob->height());
    knob->setTop(at.y);
    knob->setLeft(at.x);
}

} // namespace

void frmMain::prepareDialFace()
{
    picDial->resize(picDial->width(), picDial->width());
    shpDial->setHeight(shpDial->width());
    const double boxTwips = picDial->width() * 15.0;
    shpDial->setTop((boxTwips - shpDial->height()) / 2);
    shpDial->setLeft((boxTwips - shpDial->width()) / 2);

    picDial->setScale(dial::Scale, dial::Scale);
    // The box has just changed size: start its drawing afresh at the new size.
    picDial->Cls();
    const double unitsPerPixel = dial::Scale / picDial->width();
    toDialUnits(shpDial, unitsPerPixel);
    toDialUnits(shpKnob, unitsPerPixel);

    {
        PictureBox::Batch batch(*picDial);
        for (const dial::ScaleLine &l : dial::scaleLines())
            picDial->Line(l.from.x, l.from.y, l.to.x, l.to.y, ScaleColour);
        const dial::Point zero = dial::zeroLabelAt();
        picDial->Print(zero.x, zero.y, printedNumber(0), ScaleColour);
        const dial::Point hundred = dial::hundredLabelAt();
        picDial->Print(hundred.x, hundred.y, printedNumber(100), ScaleColour);
    }

    // At 0 %; txtRSP and RemoteSPText keep their load-time texts.
    placeKnob(shpKnob, 0);
}

void frmMain::UpdateDial()
{
    const int16_t sp = remoteControl.setPoint();
    placeKnob(shpKnob, sp);
    txtRSP->setText(dial::rspText(sp));
    showRspEdited(false);
}

void frmMain::picDial_MouseMove(Qt::MouseButtons button, double x, double y)
{
    if (remoteControl.locked())
        return;
    const dial::Box disc{shpDial->left(), shpDial->top(), shpDial->width(), shpDial->height()};
    const dial::Drag d = dial::dragStep(disc, DialDragX, x, y, button, remoteControl.setPoint());
    if (!d.counted)
        return;
    DialDragX = d.DialDragX;
    remoteControl.setSetPoint(d.RemoteSP);
}

void frmMain::txtRSP_KeyPress()
{
    if (remoteControl.locked()) {
        UpdateDial();
        return;
    }
    const std::optional<double> typed = wholeTextNumber(txtRSP->text());
    if (typed && *typed >= 0.0 && *typed <= 100.0)
        remoteControl.setSetPoint(int16_t(std::clamp<int>(toInt16(*typed * 10.0), 0, dial::MaxSP)));
    UpdateDial(); // also restores the box when the text was refused
}

void frmMain::txtRSP_LostFocus()
{
    UpdateDial();
}

void frmMain::startRepeat(int direction)
{
    m_repeatDirection = direction;
    m_repeatSinceMs = clock.nowMs();
    direction > 0 ? cmdUp_Click() : cmdDown_Click();
    tmrRepeat->start(RepeatDelayMs);
}

void frmMain::stopRepeat()
{
    m_repeatDirection = 0;
    tmrRepeat->stop();
}

void frmMain::tmrRepeat_Timer()
{
    if (m_repeatDirection == 0) {
        tmrRepeat->stop();
        return;
    }
    const int next = clock.nowMs() - m_repeatSinceMs >= FastAfterMs ? FastRepeatMs : RepeatMs;
    if (tmrRepeat->interval() != next)
        tmrRepeat->setInterval(next);
    m_repeatDirection > 0 ? cmdUp_Click() : cmdDown_Click();
}

void frmMain::cmdUp_Click()
{
    remoteControl.setSetPoint(int16_t(std::min(remoteControl.setPoint() + 1, int(dial::MaxSP))));
}

void frmMain::cmdDown_Click()
{
    remoteControl.setSetPoint(int16_t(std::max(remoteControl.setPoint() - 1, 0)));
}

void frmMain::cmdRemoteControl_Click()
{
    // A click that lands while one of the mode exchanges is still waiting is ignored:
    // it would share that exchange's flags and wait.
    if (link.busy())
        return;
    // The polling a recording started for itself gives way: remote control reads for it now.
    if (activity() == Activity::Monitor && m_recordingPolls) {
        m_recordingPolls = false;
        leaveMonitor(false);
    }

    if (activity() != Activity::RemoteControl) {
        cmdRemoteControl->setText(ExitCaption);
        for (QWidget *w : {static_cast<QWidget *>(cmdCalibrate), static_cast<QWidget *>(cmdParameters),
                           static_cast<QWidget *>(cmdMonitor), static_cast<QWidget *>(cmdSetup),
                           static_cast<QWidget *>(FrameConnect)})
            w->setEnabled(false);
        // What was said about the last loss no longer holds.
        if (m_notice.startsWith(RemoteEndedText))
            hideNotice(m_notice);
        // Bumpless: the stream starts from where the controller stands, not from the dial.
        const RemoteControl::Outcome r = session.startRemoteControl([this] { return m_closeWanted; });
        if (!r.refused.isEmpty()) {
            showRemoteOff();
            dialogs.message(this, QStringLiteral("Remote control was not started: %1").arg(r.refused), RemoteTitle,
                            MsgIcon::Exclamation);
            return;
        }
        if (!r.sent) {
            // Lost meanwhile (the loss has reset the window) or a quit came (it hands back).
            if (!remoteControl.isOn() && !m_closeWanted)
                showRemoteOff();
            return;
        }
        if (r.ack.ok) {
            dialogs.message(this, QStringLiteral("Remote Control Mode ON"), RemoteTitle, MsgIcon::Information);
            if (!m_closing && remoteControl.state() == RemoteControl::State::On) {
                remoteControl.startStream();
                showManualInput();
                cmdStepTest->setEnabled(true);
                cmdSignature->setEnabled(true);
                showReadValues(); // a recording running already needs the readings
            }
        }
        if (r.ack.fail)
            dialogs.message(this, QStringLiteral("Remote Control failed"), RemoteTitle, MsgIcon::Exclamation);
        if (!r.ack.ok && !r.ack.fail)
            dialogs.message(this, RemoteOnUnconfirmedText, RemoteTitle, MsgIcon::Exclamation);
        return;
    }

    // A step test ends with remote control, where its set point stands: switchOff stops it.
    cmdStepTest->setEnabled(false);
    cmdSignature->setEnabled(false);
    const RemoteControl::Outcome r = session.stopRemoteControl();
    if (r.sent)
        dialogs.outcome(this, r.ack.ok, r.ack.fail, RemoteTitle, QStringLiteral("Remote Control Mode OFF"),
                        QStringLiteral("Main Control failed"), RemoteOffUnconfirmedText);
    showRemoteOff();
}

void frmMain::tmrRScan_Timer()
{
    remoteControl.tmrRScan_Timer();
}

void frmMain::tmrRPoll_Timer()
{
    remoteControl.tmrRPoll_Timer();
}

void frmMain::cmdStepTest_Click()
{
    if (!stepTest) {
        auto *t = new frmStepResponse(session, dialogs, this);
        connect(t, &frmStepResponse::openReportWanted, this, &frmMain::openReport);
        stepTest = t;
    }
    stepTest->show();
    stepTest->raise();
    stepTest->activateWindow();
}

void frmMain::cmdSignature_Click()
{
    if (!signatureTest) {
        auto *t = new frmSignature(session, dialogs, this);
        connect(t, &frmSignature::openReportWanted, this, &frmMain::openReport);
        signatureTest = t;
    }
    signatureTest->show();
    signatureTest->raise();
    signatureTest->activateWindow();
}

void frmMain::chkReadValues_Click()
{
    if (m_showingReadValues)
        return; // the box follows what is in force; it is not the technician's choice
    QSettings().setValue(QLatin1String(settings::ReadValues), chkReadValues->isChecked());
    remoteControl.setReadValues(chkReadValues->isChecked());
}

void frmMain::showReadValues()
{
    // On, and locked on, while a step test runs or a recording is made under remote control;
    // otherwise as the technician left it.
    const bool forced = remoteControl.readingsNeeded() && activity() == Activity::RemoteControl;
    m_showingReadValues = true;
    chkReadValues->setChecked(forced || remoteControl.readValues());
    m_showingReadValues = false;
    chkReadValues->setEnabled(!forced);
    chkReadValues->setToolTip(forced ? QStringLiteral("On while a step test runs or a recording is made.") : QString());
}

void frmMain::onSetPointLocked(bool locked)
{
    showManualInput();
    if (locked)
        showNotice(LockedNotice);
    else
        hideNotice(LockedNotice);
}

} // namespace trellmar
