#include "params/parameter_codec.h"

#include "link/commands.h"

#include <array>

namespace trellmar {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool DecodeParameterReply(ParameterSet &set, QByteArrayView line)
{
    constexpr qsizetype ReplyChars = 130;
    if (line.size() != ReplyChars || line[0] != 'P' || line[ReplyChars - 1] != '\r')
        return false;

    std::array<uint8_t, 65> b{}; // 1-based, like the block layout
    for (int i = 1; i <= 64; ++i) {
        const int hi = hexDigit(line[2 * i - 1]);
        const int lo = hexDigit(line[2 * i]);
        if (hi < 0 || lo < 0)
            return false;
        b[i] = uint8_t(hi * 16 + lo);
    }

    bool fits = true;
    auto word = [&](int low) -> int16_t {
        if (b[low + 1] >= 0x80)
            fits = false;
        return int16_t(b[low + 1] * 256 + b[low]);
    };

    ParameterSet p;
    p.SPZero = word(1);
    p.SPSpan = word(3);
    p.PVZero = word(5);
    p.PVSpan = word(7);
    p.LVZero = word(9);
    p.LVSpan = word(11);
    p.CoarseControlUp = word(13);
    p.FineControlUp = word(15);
    p.OilLevelAlarm = word(17);
    p.AlarmHysteresis = word(19);
    p.pswd = {b[21], b[22], b[23], b[24]};
    p.CoarseControlDn = word(25);
    p.FineControlDn = word(27);
    p.PulseDelay = word(29);
    p.SPFail = b[31];
    p.PVFail = b[32];
    p.CoutZero = word(33);
    p.CoutSpan = word(35);
    p.Cout25 = word(37);
    p.Cout50 = word(39);
    p.Cout75 = word(41);
    p.PRZero = word(43);
    p.PRSpan = word(45);
    p.LevelSwOpt = b[47]; // the high byte is not part of the option
    p.PressureValueLow = word(49);
    p.PressureValueHigh = word(51);
    p.PressureLow = word(53);
    p.PressurePumpOn = word(55);
    p.PressurePumpOff = word(57);
    if (!fits)
        return false;
    set = p;
    return true;
}

} // namespace trellmar

namespace trellmar {

QByteArray ByteToHex(int b)
{
    // A negative part shows as its 16-bit two's complement behind the leading "0".
    const QByteArray digits = QByteArray::number(b < 0 ? uint(uint16_t(b)) : uint(b), 16).toUpper();
    return b >= 16 ? digits : '0' + digits;
}

QByteArray WordToHex(int16_t w)
{
    // Both parts keep the sign of w: C++ division truncates toward zero.
    const int low = w % 256;
    const int high = w / 256;
    return ByteToHex(low) + ByteToHex(high);
}

QByteArray BuildParameterCommand(const ParameterSet &p, int16_t kind)
{
    QByteArray c;
    c.reserve(ParameterCommandLength + 8);
    static constexpr char Digits[] = "0123456789ABCDEF";
    auto byte = [&](int b) {
        if (b < 0) { // no two-digit form; the longer text keeps such a command from being sent
            c += ByteToHex(b);
            return;
        }
        c += Digits[(b >> 4) & 0xF];
        c += Digits[b & 0xF];
    };
    auto word = [&](int16_t w) {
        byte(w % 256);
        byte(w / 256);
    };
    for (int16_t w : {p.SPZero, p.SPSpan, p.PVZero, p.PVSpan, p.LVZero, p.LVSpan, p.CoarseControlUp,
                      p.FineControlUp, p.OilLevelAlarm, p.AlarmHysteresis})
        word(w);
    for (uint8_t d : p.pswd)
        byte(d);
    for (int16_t w : {p.CoarseControlDn, p.FineControlDn, p.PulseDelay})
        word(w);
    byte(p.SPFail);
    byte(p.PVFail);
    for (int16_t w : {p.CoutZero, p.CoutSpan, p.Cout25, p.Cout50, p.Cout75, p.PRZero, p.PRSpan, p.LevelSwOpt,
                      p.PressureValueLow, p.PressureValueHigh, p.PressureLow, p.PressurePumpOn,
                      p.PressurePumpOff})
        word(w);
    return cmd::parameterCommandText(kind != ModifyKind, c);
}

void BuildParameterCommand(ModMain &m, int16_t kind)
{
    m.ParameterCommand = BuildParameterCommand(m.Parameters, kind);
}

} // namespace trellmar
