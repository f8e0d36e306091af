#pragma once
// The parameter block's fields as a technician reads them: the Parameters window's captions,
// the unit a value is in, and the value shown as the window shows it. The window, the
// comparison with a file and the commissioning record all name a field alike.

#include "params/parameter_block.h"

#include <QString>

namespace trellmar {

// "Coarse Control Up", "SP Fail", "PV span"; the key for a field no window names.
QString parameterName(const ParameterField &f);
// "%" for the fields kept in tenths of a percent; empty where the controller keeps a bare
// number (calibration counts, the pulse delay, the pressure settings).
QString parameterUnit(const ParameterField &f);
// A stored value as the window shows it: tenths as "0.0", fail modes and the level option by
// name ("Up Valve ON", "Level Switch"), the rest as the number.
QString parameterText(const ParameterField &f, double stored);
// The same, with the stored number beside it where the text is not it: "4.0 (40)".
QString parameterShown(const ParameterField &f, double stored);

} // namespace trellmar
