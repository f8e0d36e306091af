/*
 * Maps each parameter block field to the caption a technician reads and formats its stored value
 * for display. Captions come from a fixed key/name table, and the field's own key is used when the
 * table has no entry. Values in tenths become one-decimal percentages, fail modes and the level
 * option become names, and everything else stays a plain number. parameterShown puts the stored
 * number beside any text that differs from it.
 */
#include "params/parameter_names.h"

#include "core/numbers.h"

#include <cstring>

namespace trellmar {

namespace {

struct Name {
    const char *key;
    const char *name;
};

// The Parameters and output calibration windows' captions; input calibration words by what
// they calibrate.
constexpr Name Names[] = {
    {"SPZero", "SP zero"},
    {"SPSpan", "SP span"},
    {"PVZero", "PV zero"},
    {"PVSpan", "PV span"},
    {"LVZero", "Level zero"},
    {"LVSpan", "Level span"},
    {"CoarseControlUp", "Coarse Control Up"},
    {"CoarseControlDn", "Coarse Control Down"},
    {"FineControlUp", "Fine Control Up"},
    {"FineControlDn", "Fine Control Down"},
    {"OilLevelAlarm", "Oil Level Alarm"},
    {"AlarmHysteresis", "Alarm Hysteresis"},
    {"PulseDelay", "Pulse Delay"},
    {"SPFail", "SP Fail"},
    {"PVFail", "PV Fail"},
    {"pswd", "Password"},
    {"CoutZero", "Output 0% = 4mA"},
    {"CoutSpan", "Output 100% = 20mA"},
    {"Cout25", "Output 25% = 8mA"},
    {"Cout50", "Output 50% = 12mA"},
    {"Cout75", "Output 75% = 16mA"},
    {"PRZero", "Pressure zero"},
    {"PRSpan", "Pressure span"},
    {"LevelSwOpt", "Level Switch Option"},
    {"PressureValueLow", "Pressure @4mA"},
    {"PressureValueHigh", "Pressure @20mA"},
    {"PressureLow", "Pressure Low"},
    {"PressurePumpOn", "Pressure Pump ON"},
    {"PressurePumpOff", "Pressure Pump OFF"},
};

// Indexed by the fail mode value itself, so position 0 to 2 must match the controller's codes.
const char *const FailModeNames[] = {"Stay Put", "Up Valve ON", "Down Valve ON"};

} // namespace

QString parameterName(const ParameterField &f)
{
    // Linear search comparing the key strings by content, so a field only needs its key spelled as
    // in the table.
    for (const Name &n : Names)
        if (std::strcmp(n.key, f.key) == 0)
            return QString::fromLatin1(n.name);
    return QString::fromLatin1(f.key);
}

QString parameterUnit(const ParameterField &f)
{
    return f.tenths ? QStringLiteral("%") : QString();
}

QString parameterText(const ParameterField &f, double v)
{
    // The quotient goes through float before formatting, so the text shows the single-precision
    // value: 40 gives "4.0".
    if (f.tenths)
        return format0_0(double(float(v / 10.0)));
    if (f.byte == &ParameterSet::SPFail || f.byte == &ParameterSet::PVFail) {
        // Only the whole values 0, 1 and 2 index FailModeNames; 3 or 1.5 fall through and show as
        // the number.
        if (v >= 0 && v <= 2 && v == int(v))
            return QLatin1String(FailModeNames[int(v)]);
    } else if (f.word == &ParameterSet::LevelSwOpt) {
        // Only 1 and 0 have names; any other stored option shows as the bare number.
        if (v == 1)
            return QStringLiteral("Level Switch");
        if (v == 0)
            return QStringLiteral("Level Transmitter");
    }
    return format0(v);
}

QString parameterShown(const ParameterField &f, double v)
{
    const QString stored = format0(v);
    const QString text = parameterText(f, v);
    // A tenths field storing 40 gives "4.0 (40)"; a pulse delay of 5 gives just "5", because text
    // and number agree.
    return text == stored ? text : QStringLiteral("%1 (%2)").arg(text, stored);
}

} // namespace trellmar
