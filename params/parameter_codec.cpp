#include "params/parameter_codec.h"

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
