// The dial, the arrow buttons and remote control.
#include "app/frm_main.h"

namespace trellmar {

void frmMain::prepareDialFace() {}
void frmMain::UpdateDial() {}
void frmMain::picDial_MouseMove(Qt::MouseButtons, double, double) {}
void frmMain::cmdUp_Click() {}
void frmMain::cmdDown_Click() {}
void frmMain::cmdRemoteControl_Click() {}
void frmMain::tmrRScan_Timer() {}

} // namespace trellmar
