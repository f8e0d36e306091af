#pragma once
// Process-wide state shared by every subsystem. One instance lives as long as the program;
// main() creates it and hands it to the windows by reference. Tests make a fresh one per case.

#include "core/record_info.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace trellmar {

// The controller's parameter block as held by the program. Field names are also the keys of
// parameter files, so they keep the controller's own spelling.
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

// One sample of a recording or a record file: SP and PV in percent.
struct RecSample {
    float SP = 0;
    float PV = 0;
};

struct ModMain {
    static constexpr int RecCapacity = 75001; // indices 0..75000

    QString ModelNo, SerialNo, VersionNo;
    QByteArray RxBuffer; // characters since the last complete reply, one byte a character
    QByteArray TxCommand;
    bool AckOK = false;
    bool AckFail = false;
    bool WaitDone = false;

    std::vector<RecSample> RecBuffer = std::vector<RecSample>(RecCapacity);
    int32_t RecCount = 0;
    // What the record file cannot say about the current recording: samples recorded as 0
    // from a sensor sentinel, and samples that came after RecBuffer was full.
    int32_t RecInvalid = 0;
    int32_t RecDropped = 0;
    // Where the current recording came from, its sensor samples and its gaps.
    RecordInfo RecInfo;

    ParameterSet Parameters; // the module's `ParameterSet`
    QByteArray ParameterCommand;
    bool ParameterCommandReady = false;

    std::vector<RecSample> ReportBuffer = std::vector<RecSample>(RecCapacity);
    int32_t ReportCount = 0;
    // What the loaded record file says of itself (its trailer), and its name.
    RecordInfo ReportInfo;
    QString ReportFileName;

    int16_t CalFeedback = 0; // which output the output calibration trims: 0 output, 1 feedback
};

} // namespace trellmar
