#pragma once
// The output-calibration window: trims the output (or the feedback) live with up and down
// steps and stores the five calibration points. Opened modally by the main window, which
// sends the bracketing commands around it. The box shows only a value that went out.

#include "control/controller_session.h"
#include "kit/dialogs.h"
#include "service/calibration.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <cstdint>

namespace trellmar {

// What an acknowledged calibration exchange (an input's zero or span, an output point) came to:
// "Calibration successful", then, independently, "Calibration failed"; with neither, that it
// was not confirmed. Nothing when nothing was sent. `stored`, when known, follows the success
// ("SPZero: 800 → 1921").
void showCalibrationOutcome(Dialogs &dialogs, QWidget *parent, const ServiceExchange::Outcome &outcome,
                            const QString &stored = {});

class frmCalOut : public QDialog {
    Q_OBJECT
public:
    // `feedback`: the feedback output is trimmed, else the control output.
    frmCalOut(bool feedback, ControllerSession &session, Dialogs &dialogs, QWidget *parent = nullptr);

    // Runs once when the window is created: start value, and the caption of the variant.
    void Form_Load();

    int16_t OutValue = 0; // the raw setting last sent on a live line (or the start value)
    QString OutHex;       // OutValue as four hex digits, rebuilt before every send

    QGroupBox *Frame1, *Frame2;
    QLabel *lblMilliamps; // the current the value gives by the unit's calibration as read
    QPushButton *cmdUp, *cmdDown;
    QRadioButton *optCoarse, *optFine, *optMinute;
    QLineEdit *txtValue;
    std::array<QPushButton *, 5> cmdSetOut;
    QPushButton *cmdExit;
    QLabel *lblOtherUnit; // shown when another unit is connected than the window was opened on

    // Another unit answers now: the window says so and trims nothing until its own is back.
    void unitChanged(const Identity &before, const Identity &now);

public Q_SLOTS:
    void cmdUp_Click();
    void cmdDown_Click();
    void cmdSetOut_Click(int index);
    void cmdExit_Click();

private:
    TrimStep selectedStep() const;
    void showMilliamps();
    void sendStep(int value);

    const bool m_feedback;
    ControllerSession &session;
    Dialogs &dialogs;
};

} // namespace trellmar
