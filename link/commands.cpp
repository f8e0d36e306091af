/*
 * Builds each command line from a fixed command text, an optional payload and a trailing carriage
 * return. Numeric payloads are encoded here: 16-bit values as four hexadecimal digits with the low
 * byte first, and set points as four decimal digits clamped to 0 to 1000. An index or point out of
 * range yields an empty array, so nothing is sent.
 */
#include "link/commands.h"

#include <algorithm>

namespace trellmar::cmd {

namespace {

// Reserves the exact length, text plus payload plus the carriage return.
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

QByteArray valueDigits(int value)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    // Masks to 16 bits, so -1 becomes "FFFF"; 0x1234 becomes "3412".
    const int v = value & 0xFFFF;
    const char text[] = {Digits[(v >> 4) & 0xF], Digits[v & 0xF], Digits[(v >> 12) & 0xF], Digits[(v >> 8) & 0xF]};
    return QByteArray(text, 4);
}

QByteArray inputCalibration(int index)
{
    if (index < 0 || index > 7)
        return {};
    // Index 3 gives "#D".
    const char text[] = {'#', char('A' + index)};
    return line(QByteArrayView(text, 2));
}

QByteArray outputTrimStart() { return line("%Q-"); }
QByteArray outputTrimEnd() { return line("%Q+"); }

QByteArray trimStep(bool feedback, int value)
{
    return line(feedback ? "%US" : "%QS", valueDigits(value));
}

QByteArray trimPoint(bool feedback, int point, int value)
{
    if (point < 0 || point > 4)
        return {};
    // Point 2 with feedback gives "%U2" ahead of the value digits.
    const char text[] = {'%', feedback ? 'U' : 'Q', char('0' + point)};
    return line(QByteArrayView(text, 3), valueDigits(value));
}

QByteArray remoteOff() { return line("%C0"); }
QByteArray remoteOn() { return line("%R1"); }
QByteArray localControl() { return line("%C1"); }

QByteArray remoteSetPoint(int16_t tenths)
{
    // Out-of-range input is clamped: 1234 gives "1000" and -5 gives "0000".
    const int v = std::clamp<int>(tenths, 0, 1000);
    const char text[] = {char('0' + v / 1000), char('0' + v / 100 % 10), char('0' + v / 10 % 10), char('0' + v % 10)};
    return line("%RS", QByteArrayView(text, 4));
}

QByteArray serialNumber(QByteArrayView fourCharacters) { return line("*SN", fourCharacters); }

} // namespace trellmar::cmd
