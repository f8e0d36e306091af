#pragma once
// The arithmetic of the output trim.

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

} // namespace trellmar
