// Calibrate mode, input and output calibration, serial-number setup.
#include "app/frm_main.h"

namespace trellmar {

void frmMain::cmdCalibrate_Click() {}
void frmMain::cmdCalib_Click(int) {}
void frmMain::cmdCalibOut_Click(int) {}
void frmMain::cmdSetup_Click() {}
void frmMain::cmdSetupSend_Click() {}
void frmMain::cmdCancelSetup_Click() {}

} // namespace trellmar
