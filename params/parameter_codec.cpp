#include "params/parameter_codec.h"

#include "link/commands.h"
#include "params/parameter_block.h"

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
    constexpr qsizetype ReplyChars = 2 + 2 * BlockBytes;
    if (line.size() != ReplyChars || line[0] != 'P' || line[ReplyChars - 1] != '\r')
        return false;

    std::array<uint8_t, BlockBytes> b{};
    for (int i = 0; i < BlockBytes; ++i) {
        const int hi = hexDigit(line[1 + 2 * i]);
        const int lo = hexDigit(line[2 + 2 * i]);
        if (hi < 0 || lo < 0)
            return false;
        b[i] = uint8_t(hi * 16 + lo);
    }

    ParameterSet p;
    for (const ParameterField &f : ParameterFields) {
        const int at = f.offset;
        switch (f.kind) {
        case ParameterField::Kind::Word:
            if (f.lowByteOnly) {
                p.*f.word = b[at];
            } else {
                if (b[at + 1] >= 0x80)
                    return false; // no 16-bit value; erased memory reads like this
                p.*f.word = int16_t(b[at + 1] * 256 + b[at]);
            }
            break;
        case ParameterField::Kind::Byte:
            p.*f.byte = b[at];
            break;
        case ParameterField::Kind::Password:
            for (int d = 0; d < 4; ++d)
                p.pswd[d] = b[at + d];
            break;
        }
    }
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
    c.reserve(2 * WritableBytes + 8);
    static constexpr char Digits[] = "0123456789ABCDEF";
    auto byte = [&](int b) {
        if (b < 0) { // no two-digit form; the longer text keeps such a command from being sent
            c += ByteToHex(b);
            return;
        }
        c += Digits[(b >> 4) & 0xF];
        c += Digits[b & 0xF];
    };
    for (const ParameterField *f : fieldsInBlockOrder()) {
        switch (f->kind) {
        case ParameterField::Kind::Word: {
            const int16_t w = p.*f->word;
            byte(w % 256);
            byte(w / 256);
            break;
        }
        case ParameterField::Kind::Byte:
            byte(p.*f->byte);
            break;
        case ParameterField::Kind::Password:
            for (uint8_t d : p.pswd)
                byte(d);
            break;
        }
    }
    return cmd::parameterCommandText(kind != ModifyKind, c);
}

void BuildParameterCommand(ModMain &m, int16_t kind)
{
    m.ParameterCommand = BuildParameterCommand(m.Parameters, kind);
}

} // namespace trellmar
