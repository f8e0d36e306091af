#include "service/calibration.h"

#include "link/commands.h"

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

QByteArray valuePayload(int value)
{
    const QByteArray hex = outHex(value).toLatin1();
    return hex.mid(2, 2) + hex.left(2);
}

QByteArray trimStepCommand(bool feedback, int value)
{
    return cmd::trimStep(feedback, valuePayload(value));
}

QByteArray trimSaveCommand(bool feedback, int point, int value)
{
    return cmd::trimPoint(feedback, point, valuePayload(value));
}

} // namespace trellmar
