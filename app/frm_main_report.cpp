// Recording buttons and the report window.
#include "app/frm_main.h"

namespace trellmar {

void frmMain::cmdRecord_Click() {}
void frmMain::cmdPause_Click() {}
void frmMain::tmrRecLabel_Timer() {}
void frmMain::cmdReport_Click() {}

} // namespace trellmar
