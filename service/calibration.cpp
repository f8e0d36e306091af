/*
 * Moves the raw output setting up or down by a trim step, clamped to OutMin..OutMax, and shows a
 * value as four hexadecimal digits.
 */
#include "service/calibration.h"

#include <algorithm>

namespace trellmar {

int trimUp(int value, TrimStep step)
{
    return std::min(value + int(step), OutMax);
}

int trimDown(int value, TrimStep step)
{
    return std::max(value - int(step), OutMin);
}

QString outHex(int value)
{
    return QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace trellmar
