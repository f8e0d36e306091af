/*
 * Maps calibration indexes and output points to their parameter-table entries, derives the raw
 * count an input calibration would store and the output current at a trim value, and copies
 * calibration words from one parameter set into another. Each field lookup scans ParameterFields
 * by key, so a key missing from that table ends at the unreachable mark.
 */
#include "params/calibration_values.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace trellmar {

namespace {

const ParameterField &field(std::string_view key)
{
    for (const ParameterField &f : ParameterFields)
        if (key == f.key)
            return f;
    Q_UNREACHABLE();
}

} // namespace

const ParameterField &inputCalibrationField(int index)
{
    static constexpr std::string_view keys[8] = {"SPZero", "SPSpan", "PVZero", "PVSpan",
                                                 "LVZero", "LVSpan", "PRZero", "PRSpan"};
    // Out-of-range indexes clamp to the ends, so -1 reads as SPZero and 9 as PRSpan.
    return field(keys[std::clamp(index, 0, 7)]);
}

const ParameterField &outputPointField(int point)
{
    static constexpr std::string_view keys[5] = {"CoutZero", "Cout25", "Cout50", "Cout75", "CoutSpan"};
    return field(keys[std::clamp(point, 0, 4)]);
}

QString inputCalibrationName(int index)
{
    static const char *const inputs[4] = {"SP", "PV", "Level", "Pressure"};
    return QStringLiteral("%1 %2").arg(QLatin1String(inputs[std::clamp(index, 0, 7) / 2]),
                                       index % 2 ? QStringLiteral("Span") : QStringLiteral("Zero"));
}

int expectedRaw(int index, int readingTenths, const ParameterSet &block)
{
    // Clearing and setting the low bit picks the pair's zero and span: index 3 uses PVZero (2) and
    // PVSpan (3).
    const int zero = fieldValue(block, inputCalibrationField(index & ~1));
    const int span = fieldValue(block, inputCalibrationField(index | 1));
    // The reading's place between zero and span, rounded: zero 100, span 900, reading 500 tenths
    // gives 100 + 500 * 800 / 1000 = 500.
    return int(std::lround(zero + readingTenths * double(span - zero) / 1000.0));
}

std::optional<double> outputMilliamps(int value, const ParameterSet &block)
{
    const int at4 = block.CoutZero, at20 = block.CoutSpan;
    if (at20 == at4)
        return std::nullopt;
    // Linear between the two points: 4 mA point 200, 20 mA point 1000 and value 600 give 4 + 16 *
    // 400 / 800 = 12 mA.
    return 4.0 + 16.0 * (value - at4) / double(at20 - at4);
}

ParameterSet withCalibrationOf(const ParameterSet &now, const ParameterSet &found)
{
    ParameterSet out = now;
    // Only words with no entry limits count as calibration, so settings, fail modes and the
    // password keep `now`'s values.
    for (const ParameterField &f : ParameterFields)
        if (f.calibration())
            setFieldValue(out, f, fieldValue(found, f));
    return out;
}

} // namespace trellmar
