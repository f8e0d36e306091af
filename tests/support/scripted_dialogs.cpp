#include "support/scripted_dialogs.h"
