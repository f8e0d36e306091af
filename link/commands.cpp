#include "link/commands.h"

namespace trellmar::cmd {

namespace {

QByteArray line(QByteArrayView text, QByteArrayView payload = {})
{
    QByteArray l;
    l.reserve(text.size() + payload.size() + 1);
    l.append(text);
    l.append(payload);
    l.append('\r');
    return l;
}

} // namespace

QByteArray identity() { return line("?"); }
QByteArray liveValues() { return line("?C"); }
QByteArray level() { return line("?A"); }
QByteArray parameterRequest() { return line("?P"); }

QByteArray parameterCommandText(bool upload, QByteArrayView blockHex)
{
    QByteArray c;
    c.reserve(3 + blockHex.size());
    c.append(upload ? "*P2" : "*P1");
    c.append(blockHex);
    return c;
}

QByteArray parameterWrite(QByteArrayView commandText) { return line(commandText); }

QByteArray inputCalibration(int index)
{
    if (index < 0 || index > 7)
        return {};
    const char text[] = {'#', char('A' + index)};
    return line(QByteArrayView(text, 2));
}

QByteArray outputTrimStart() { return line("%Q-"); }
QByteArray outputTrimEnd() { return line("%Q+"); }

QByteArray trimStep(bool feedback, QByteArrayView payload)
{
    return line(feedback ? "%US" : "%QS", payload);
}

QByteArray trimPoint(bool feedback, int point, QByteArrayView payload)
{
    if (point < 0 || point > 4)
        return {};
    const char text[] = {'%', feedback ? 'U' : 'Q', char('0' + point)};
    return line(QByteArrayView(text, 3), payload);
}

QByteArray remoteOff() { return line("%C0"); }
QByteArray remoteOn() { return line("%R1"); }
QByteArray localControl() { return line("%C1"); }
QByteArray remoteSetPoint(QByteArrayView fourDigits) { return line("%RS", fourDigits); }
QByteArray serialNumber(QByteArrayView fourCharacters) { return line("*SN", fourCharacters); }

} // namespace trellmar::cmd
