// The dial, the arrow buttons and remote control.
#include "app/frm_main.h"

#include "core/numbers.h"
#include "report/frm_step_test.h"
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
// A set point read this recently is the present one.
constexpr double SetPointFreshMs = 2000;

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
    placeKnob(shpKnob, Remote.RemoteSP);
    txtRSP->setText(dial::rspText(Remote.RemoteSP));
    Remote.RemoteSPText = dial::remoteSPText(Remote.RemoteSP);
}

void frmMain::picDial_MouseMove(Qt::MouseButtons button, double x, double y)
{
    const dial::Box disc{shpDial->left(), shpDial->top(), shpDial->width(), shpDial->height()};
    const dial::Drag d = dial::dragStep(disc, Remote.DialDragX, x, y, button, Remote.RemoteSP);
    if (!d.counted)
        return;
    Remote.RemoteSP = d.RemoteSP;
    Remote.DialDragX = d.DialDragX;
    UpdateDial();
}

bool frmMain::takePresentSetPoint(QString &why)
{
    // A reading of the last 2 s is the present one; otherwise ask for one.
    if (clock.nowMs() - m_setPointReadMs >= SetPointFreshMs) {
        if (!session.requestLiveValues() || clock.nowMs() - m_setPointReadMs >= SetPointFreshMs) {
            why = QStringLiteral("the controller did not report its present set point.");
            return false;
        }
    }
    if (Live.SPRaw < 0) {
        why = QStringLiteral("the controller's set point reads %1.").arg(Live.SPText);
        return false;
    }
    Remote.RemoteSP = int16_t(std::clamp<int>(toInt16(double(Live.SPValue) * 10.0), 0, dial::MaxSP));
    UpdateDial();
    return true;
}

void frmMain::txtRSP_KeyPress()
{
    const std::optional<double> typed = wholeTextNumber(txtRSP->text());
    if (typed && *typed >= 0.0 && *typed <= 100.0)
        Remote.RemoteSP = int16_t(std::clamp<int>(toInt16(*typed * 10.0), 0, dial::MaxSP));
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
    Remote.RemoteSP = int16_t(std::min(Remote.RemoteSP + 1, int(dial::MaxSP)));
    UpdateDial();
}

void frmMain::cmdDown_Click()
{
    Remote.RemoteSP = int16_t(std::max(Remote.RemoteSP - 1, 0));
    UpdateDial();
}

void frmMain::cmdRemoteControl_Click()
{
    // A click that lands while one of the mode exchanges is still waiting is ignored:
    // it would share that exchange's flags and wait.
    if (session.busy())
        return;

    const auto exchange = [this](const QByteArray &command, AckResult &r) {
        m.TxCommand = command;
        return session.acknowledgedExchange(m.TxCommand, wait::Acknowledge, r);
    };
    QWidget *const locked[] = {cmdCalibrate, cmdParameters, cmdMonitor, cmdSetup, FrameConnect};

    if (mode != Mode::RemoteControl) {
        // Bumpless: the stream starts from where the controller stands, not from the dial.
        QString why;
        if (!takePresentSetPoint(why)) {
            dialogs.message(this, QStringLiteral("Remote control was not started: %1").arg(why), RemoteTitle,
                            MsgIcon::Exclamation);
            return;
        }
        mode = Mode::RemoteControl;
        cmdRemoteControl->setText(ExitCaption);
        for (QWidget *w : locked)
            w->setEnabled(false);
        AckResult r;
        exchange(cmd::remoteOff(), r); // its answer is superseded by the next one
        if (m_closeWanted || !exchange(cmd::remoteOn(), r) || m_closeWanted)
            return; // a quit came meanwhile: it hands control back
        if (r.ok) {
            dialogs.message(this, QStringLiteral("Remote Control Mode ON"), RemoteTitle, MsgIcon::Information);
            if (!m_closing && mode == Mode::RemoteControl) {
                session.watchSilence();
                tmrRScan->start();
                cmdStepTest->setEnabled(true);
            }
        }
        if (r.fail)
            dialogs.message(this, QStringLiteral("Remote Control failed"), RemoteTitle, MsgIcon::Exclamation);
        return;
    }

    // A step test ends with remote control, where its set point stands.
    if (stepTest)
        stepTest->remoteControlEnded();
    // Stop the stream first, so no set-point message can be taken for the answer.
    tmrRScan->stop();
    tmrRPoll->stop();
    cmdStepTest->setEnabled(false);
    AckResult r;
    if (exchange(cmd::localControl(), r)) {
        dialogs.outcome(this, r.ok, r.fail, RemoteTitle, QStringLiteral("Remote Control Mode OFF"), QStringLiteral("Main Control failed"));
    }
    mode = Mode::Ready;
    cmdRemoteControl->setText(RemoteCaption);
    for (QWidget *w : locked)
        w->setEnabled(true);
}

void frmMain::tmrRScan_Timer()
{
    session.send(cmd::remoteSetPoint(Remote.RemoteSPText.toLatin1()));
    shpTx->setFill(TxLit);
    tmrTx->start();
    if (chkReadValues->isChecked())
        tmrRPoll->start(ReadValuesDelayMs);
}

void frmMain::tmrRPoll_Timer()
{
    tmrRPoll->stop();
    // Half way between two set-point messages, as a poll of Monitor mode.
    if (!tmrRScan->isActive() || !session.poll(cmd::liveValues()))
        return;
    shpTx->setFill(TxLit);
    tmrTx->start();
}

void frmMain::cmdStepTest_Click()
{
    if (!stepTest) {
        auto *t = new frmStepTest(dialogs, clock, Live, Remote, this);
        connect(t, &frmStepTest::setPointWanted, this, [this](int16_t tenths) {
            Remote.RemoteSP = tenths;
            UpdateDial();
        });
        // The test reads the controller between set points; Read values is as it was afterwards.
        connect(t, &frmStepTest::readingsWanted, this, [this](bool on) {
            if (on)
                m_readValuesBefore = chkReadValues->isChecked();
            chkReadValues->setChecked(on || m_readValuesBefore);
        });
        connect(t, &frmStepTest::openReportWanted, this, &frmMain::openReport);
        stepTest = t;
    }
    stepTest->show();
    stepTest->raise();
    stepTest->activateWindow();
}

void frmMain::chkReadValues_Click()
{
    QSettings().setValue(QLatin1String(ReadValuesKey), chkReadValues->isChecked());
    if (chkReadValues->isChecked())
        session.watchSilence(); // the silence counts from the first poll
    else
        tmrRPoll->stop();
}

} // namespace trellmar
