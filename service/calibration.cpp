#include "service/calibration.h"

#include <algorithm>

namespace trellmar {

QByteArray inputCalibrationCommand(int index)
{
    if (index < 0 || index >= InputCalibrationCount)
        return {};
    return QByteArray("#") + char('A' + index);
}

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

QByteArray valuePayload(int value)
{
    const QByteArray hex = outHex(value).toLatin1();
    return hex.mid(2, 2) + hex.left(2);
}

QByteArray trimStepCommand(bool feedback, int value)
{
    return (feedback ? QByteArray("%US") : QByteArray("%QS")) + valuePayload(value) + '\r';
}

QByteArray trimSaveCommand(bool feedback, int point, int value)
{
    if (point < 0 || point > 4)
        return {};
    return QByteArray(feedback ? "%U" : "%Q") + char('0' + point) + valuePayload(value) + '\r';
}

} // namespace trellmar
