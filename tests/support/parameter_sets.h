#pragma once
// A parameter set as a commissioned controller holds it: every field set, none at a limit.

#include "params/parameter_set.h"

namespace trellmar::test {

inline ParameterSet typicalParameterSet()
{
    ParameterSet p;
    p.SPZero = 812;
    p.SPSpan = 4010;
    p.PVZero = 798;
    p.PVSpan = 3995;
    p.LVZero = 800;
    p.LVSpan = 4000;
    p.CoarseControlUp = 35;
    p.CoarseControlDn = 30;
    p.FineControlUp = 5;
    p.FineControlDn = 4;
    p.OilLevelAlarm = 200;
    p.AlarmHysteresis = 50;
    p.PulseDelay = 40;
    p.SPFail = 0;
    p.PVFail = 2;
    p.pswd = {0, 4, 0, 9};
    p.CoutZero = 3300;
    p.CoutSpan = 16500;
    p.Cout25 = 6600;
    p.Cout50 = 9900;
    p.Cout75 = 13200;
    p.PRZero = 801;
    p.PRSpan = 3999;
    p.LevelSwOpt = 1;
    p.PressureValueLow = 0;
    p.PressureValueHigh = 160;
    p.PressureLow = 10;
    p.PressurePumpOn = 60;
    p.PressurePumpOff = 120;
    return p;
}

} // namespace trellmar::test
