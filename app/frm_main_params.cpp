// The Parameters button.
#include "app/frm_main.h"

namespace trellmar {

void frmMain::cmdParameters_Click() {}

} // namespace trellmar
