#pragma once
// The variables the main window holds, as plain structs so that the decoder, the chart and
// the cylinder geometry can work on them without the window.

#include <QString>
#include <array>
#include <cstdint>

namespace trellmar {

struct LiveValues {
    int16_t SPRaw = 0;
    float SPValue = 0;
    QString SPText = QStringLiteral("---");
    int16_t PVRaw = 0;
    float PVValue = 0;
    QString PVText = QStringLiteral("---");
    int16_t ERRaw = 0;
    float ERValue = 0;
    QString ERText = QStringLiteral("---");
    int16_t LVRaw = 0;
    float LVValue = 0;
    QString LVText = QStringLiteral("---");
    bool UpValveOn = false;
    bool DownValveOn = false;
    bool RelayOn = false;
};

struct TrendSample {
    int16_t SP = 0; // whole percent
    int16_t PV = 0;
    // A reading: false for a sensor reading, a reply that could not be read, a break where
    // nothing was read, and the history before the first reading. The chart draws no line to it.
    bool spRead = false;
    bool pvRead = false;
    bool operator==(const TrendSample &) const = default;
};

struct TrendState {
    std::array<TrendSample, 201> TrendBuffer{};
    int16_t TrendLength = 100; // index of the newest sample
    bool TrendPaused = false;
    bool Recording = false;
};

// Measured once from the cylinder pictures, in twips.
struct CylinderGeometry {
    int32_t SPMarkerSpan = 0;
    int32_t SPMarkerTop = 0;
    int32_t PistonSpan = 0;
    int32_t PistonTop = 0;
    int32_t OilSpan = 0;
};

} // namespace trellmar
