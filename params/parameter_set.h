#pragma once
// The controller's parameter block as the program holds it. Field names are also the keys of
// parameter files, so they keep the controller's own spelling.

#include <array>
#include <cstdint>

namespace trellmar {

struct ParameterSet {
    int16_t SPZero = 0, SPSpan = 0, PVZero = 0, PVSpan = 0, LVZero = 0, LVSpan = 0;
    int16_t CoarseControlUp = 0, FineControlUp = 0, OilLevelAlarm = 0, AlarmHysteresis = 0;
    std::array<uint8_t, 4> pswd{};
    int16_t CoarseControlDn = 0, FineControlDn = 0, PulseDelay = 0;
    uint8_t SPFail = 0, PVFail = 0;
    int16_t CoutZero = 0, CoutSpan = 0, Cout25 = 0, Cout50 = 0, Cout75 = 0;
    int16_t PRZero = 0, PRSpan = 0;
    int16_t LevelSwOpt = 0;
    int16_t PressureValueLow = 0, PressureValueHigh = 0, PressureLow = 0, PressurePumpOn = 0,
            PressurePumpOff = 0;

    bool operator==(const ParameterSet &) const = default;
};

} // namespace trellmar
