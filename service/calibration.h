#pragma once
// Commands of input and output calibration and the arithmetic of the output trim.

#include <QByteArray>
#include <QString>

namespace trellmar {

// Output calibration: the raw output setting and its limits.
inline constexpr int OutStart = 3300;
inline constexpr int OutMin = 1000;
inline constexpr int OutMax = 20000;

enum class TrimStep { Coarse = 100, Fine = 10, Minute = 1 };

// One press of up or down, held within OutMin..OutMax.
int trimUp(int value, TrimStep step);
int trimDown(int value, TrimStep step);

// The value as four upper-case hexadecimal digits (3300 -> "0CE4").
QString outHex(int value);
// The value as it travels: low byte first (3300 -> "E40C").
QByteArray valuePayload(int value);

// "%QS"/"%US" with the payload and CR: sets the output (or the feedback) live.
QByteArray trimStepCommand(bool feedback, int value);
// "%Q0".."%Q4" / "%U0".."%U4" with the payload and CR: stores calibration point 0..4.
// Empty for a point outside 0..4.
QByteArray trimSaveCommand(bool feedback, int point, int value);

} // namespace trellmar
