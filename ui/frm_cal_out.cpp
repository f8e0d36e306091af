/*
 * Builds the dialog that trims the controller's output, or its feedback when opened for that, and
 * stores the value as one of five calibration points. Up and Down pass the current value and the
 * chosen step size to the session. Only a step that went out becomes the new value shown, in hex
 * and as an estimated current. A store asks first when the line is up, then reports the session's
 * answer through showCalibrationOutcome. When a different unit answers, both frames are disabled
 * and a red notice is shown until the original unit returns.
 */
#include "ui/frm_cal_out.h"

#include "params/calibration_values.h"

#include "core/numbers.h"
#include "kit/widget_kit.h"

#include <QPainter>

namespace trellmar {

namespace {

// The step buttons carry a drawn triangle instead of a caption.
QIcon arrowIcon(bool up)
{
    // Transparent fill leaves only the triangle visible on the button face.
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(0, 0, 160));
    if (up)
        p.drawPolygon(QPolygonF({{12, 3}, {22, 20}, {2, 20}}));
    else
        p.drawPolygon(QPolygonF({{2, 4}, {22, 4}, {12, 21}}));
    return QIcon(pm);
}

QPushButton *button(QWidget *parent, const QString &name, const QString &caption, int l, int t, int w, int h)
{
    auto *b = control<QPushButton>(parent, name, l, t, w, h, caption);
    // Without this, a focused button in a dialog becomes the default and Enter would click it,
    // sending a step or a store.
    b->setAutoDefault(false);
    return b;
}

QRadioButton *option(QWidget *parent, const QString &name, const QString &caption, int l, int t, int w, int h)
{
    return control<QRadioButton>(parent, name, l, t, w, h, caption);
}

} // namespace

// A request that never went out shows only its refusal reason, and nothing when that is empty. One
// that went chooses success, failure or unconfirmed from the acknowledgement, and on success adds
// the stored change after a blank line.
void showCalibrationOutcome(Dialogs &dialogs, QWidget *parent, const ServiceExchange::Outcome &outcome,
                            const QString &stored)
{
    if (!outcome.sent) {
        if (!outcome.refused.isEmpty())
            dialogs.message(parent, outcome.refused, QStringLiteral("Settings"), MsgIcon::Exclamation);
        return;
    }
    const AckResult &r = outcome.ack;
    dialogs.outcome(parent, r.ok, r.fail, QStringLiteral("Settings"),
                    stored.isEmpty() ? QStringLiteral("Calibration successful")
                                     : QStringLiteral("Calibration successful\n\n%1").arg(stored),
                    QStringLiteral("Calibration failed"),
                    QStringLiteral("The controller did not confirm the calibration. It may or may not have taken "
                                   "it; calibrate the point again to be sure."));
}

frmCalOut::frmCalOut(bool feedback, ControllerSession &s, Dialogs &d, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_feedback(feedback), session(s), dialogs(d)
{
    setObjectName(QStringLiteral("frmCalOut"));
    setWindowTitle(QStringLiteral("Calibrate Output"));
    setFixedSize(twips(5520), twips(3690));

    Frame1 = control<QGroupBox>(this, QStringLiteral("Frame1"), 240, 120, 2415, 2895, QStringLiteral("Set Ouput"));
    cmdUp = button(Frame1, QStringLiteral("cmdUp"), QString(), 360, 360, 495, 495);
    cmdDown = button(Frame1, QStringLiteral("cmdDown"), QString(), 1200, 360, 495, 495);
    cmdUp->setIcon(arrowIcon(true));
    cmdDown->setIcon(arrowIcon(false));
    cmdUp->setIconSize(QSize(22, 22));
    cmdDown->setIconSize(QSize(22, 22));
    // Radio buttons sharing a parent form one exclusive group.
    optCoarse = option(Frame1, QStringLiteral("optCoarse"), QStringLiteral("Coarse"), 480, 1200, 1335, 255);
    optFine = option(Frame1, QStringLiteral("optFine"), QStringLiteral("Fine"), 480, 1560, 1455, 255);
    optMinute = option(Frame1, QStringLiteral("optMinute"), QStringLiteral("Minute"), 480, 1920, 1575, 195);
    optCoarse->setChecked(true);
    txtValue = control<QLineEdit>(Frame1, QStringLiteral("txtValue"), 240, 2400, 975, 285, QStringLiteral("0"));
    lblMilliamps = control<QLabel>(Frame1, QStringLiteral("lblMilliamps"), 1275, 2415, 1080, 255);
    lblMilliamps->setToolTip(QStringLiteral("The current this value gives by the unit's output calibration as read; "
                                            "the meter on the output is what counts."));
    // The box only shows the value last sent; a typed number would never reach the
    // controller, so typing is not offered.
    txtValue->setReadOnly(true);

    Frame2 = control<QGroupBox>(this, QStringLiteral("Frame2"), 2880, 120, 2415, 2895, QStringLiteral("Save Values"));
    const QString captions[5] = {QStringLiteral("0% = 4mA"), QStringLiteral("25% = 8mA"), QStringLiteral("50% = 12mA"),
                                 QStringLiteral("75% = 16mA"), QStringLiteral("100% = 20mA")};
    // Five buttons spaced 480 twips apart from the top, so the last sits at 360 + 4 × 480 = 2280.
    for (int i = 0; i < 5; ++i)
        cmdSetOut[i] = button(Frame2, QStringLiteral("cmdSetOut_%1").arg(i), captions[i], 360, 360 + 480 * i, 1575, 375);

    cmdExit = button(this, QStringLiteral("cmdExit"), QStringLiteral("Exit"), 1920, 3120, 1815, 435);
    lblOtherUnit = control<QLabel>(this, QStringLiteral("lblOtherUnit"), 240, 3660, 5040, 450);
    lblOtherUnit->setWordWrap(true);
    QPalette red = lblOtherUnit->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    lblOtherUnit->setPalette(red);
    lblOtherUnit->hide();

    connect(cmdUp, &QPushButton::clicked, this, &frmCalOut::cmdUp_Click);
    connect(cmdDown, &QPushButton::clicked, this, &frmCalOut::cmdDown_Click);
    for (int i = 0; i < 5; ++i)
        connect(cmdSetOut[i], &QPushButton::clicked, this, [this, i] { cmdSetOut_Click(i); });
    connect(cmdExit, &QPushButton::clicked, this, &frmCalOut::cmdExit_Click);

    Form_Load();
}

void frmCalOut::Form_Load()
{
    // The box and the estimate start from the same value that the first step is taken from.
    OutValue = OutStart;
    txtValue->setText(QString::number(OutValue));
    showMilliamps();
    if (m_feedback)
        setWindowTitle(QStringLiteral("Calibrate Feedback"));
}

TrimStep frmCalOut::selectedStep() const
{
    if (optCoarse->isChecked())
        return TrimStep::Coarse;
    if (optFine->isChecked())
        return TrimStep::Fine;
    // Minute is the fallback whenever neither Coarse nor Fine is checked.
    return TrimStep::Minute;
}

void frmCalOut::sendStep(int value)
{
    // A step that cannot go out is said, never dropped; the box keeps the value that went.
    const ServiceExchange::Outcome o = session.trimStep(m_feedback, value);
    if (!o.sent) {
        if (!o.refused.isEmpty())
            dialogs.message(this, o.refused, windowTitle(), MsgIcon::Exclamation);
        return;
    }
    // Reached only after a send, so a refused step leaves the value, its hex form and the estimate
    // as they were.
    OutValue = int16_t(value);
    txtValue->setText(QString::number(OutValue));
    OutHex = outHex(OutValue);
    showMilliamps();
}

void frmCalOut::showMilliamps()
{
    // The feedback's points are not in the block the controller reports.
    const std::optional<ParameterSet> &block = session.calibrationBlock();
    // Stays empty for feedback and whenever no block has been read, since the estimate is derived
    // from the block's output calibration.
    const std::optional<double> mA = !m_feedback && block ? outputMilliamps(OutValue, *block) : std::nullopt;
    lblMilliamps->setText(mA ? QStringLiteral("\u2248 %1 mA").arg(*mA, 0, 'f', 2) : QString());
}

void frmCalOut::cmdUp_Click()
{
    sendStep(trimUp(OutValue, selectedStep()));
}

void frmCalOut::cmdDown_Click()
{
    sendStep(trimDown(OutValue, selectedStep()));
}

void frmCalOut::cmdSetOut_Click(int index)
{
    OutHex = outHex(OutValue);
    const ParameterField &f = outputPointField(index);
    const std::optional<ParameterSet> before = session.calibrationBlock();
    const QString key = QString::fromLatin1(f.key);
    // This is the text shown in the question: the feedback notice, or the field's old and new
    // values such as KEY: 3200 → 3400, or a note that the old value was unreadable. When the line
    // is down no question is asked and the store goes straight to the session, which refuses it.
    const QString change = m_feedback ? QStringLiteral("The controller does not report its feedback points, so the one "
                                                       "stored now cannot be shown.")
                           : before   ? QStringLiteral("%1: %2 \u2192 %3").arg(key).arg(fieldValue(*before, f)).arg(OutValue)
                                      : QStringLiteral("%1: the value stored now could not be read \u2192 %2").arg(key).arg(OutValue);
    // Asked only when it can go: a store refused for the line says so at once.
    if (session.lineUp() && !dialogs.question(this,
                          QStringLiteral("Store the output as it is now, %1, as the %2 point of unit %3?\n\n%4")
                              .arg(OutValue)
                              .arg(cmdSetOut[index]->text(), session.activityUnit().SerialNo, change),
                          windowTitle()))
        return;
    // The point stores what the output was last set to: the box never shows anything else.
    const ServiceExchange::Outcome o = session.storeOutputPoint(m_feedback, index, OutValue);
    // Read again after the store so the success message can show the field before and after.
    // stored stays empty, giving the plain success text, unless this is the output, the store was
    // acknowledged without failure and both blocks exist.
    const std::optional<ParameterSet> &after = session.calibrationBlock();
    QString stored;
    if (!m_feedback && o.sent && o.ack.ok && !o.ack.fail && before && after)
        stored = QStringLiteral("%1: %2 \u2192 %3").arg(key).arg(fieldValue(*before, f)).arg(fieldValue(*after, f));
    showCalibrationOutcome(dialogs, this, o, stored);
}

// Compares the connected unit with the one the window was opened on, not with the previous one, so
// returning to the original unit clears the notice and re-enables both frames.
void frmCalOut::unitChanged(const Identity &before, const Identity &now)
{
    const Identity &mine = session.activityUnit();
    const bool other = now.SerialNo != mine.SerialNo;
    Q_UNUSED(before)
    lblOtherUnit->setText(other ? QStringLiteral("Opened on unit %1; unit %2 is connected now. Nothing is sent to it.")
                                      .arg(mine.SerialNo, now.SerialNo)
                                : QString());
    lblOtherUnit->setVisible(other);
    // The notice spans 3660 to 4110 twips, mostly below the normal height of 3690; growing to 4170
    // fits it and shrinking hides it again.
    setFixedSize(twips(5520), twips(other ? 3690 + 480 : 3690));
    Frame1->setEnabled(!other);
    Frame2->setEnabled(!other);
}

void frmCalOut::cmdExit_Click()
{
    close();
}

} // namespace trellmar
