/*
 * Converts the controller's parameter block between its wire forms. DecodeParameterReply first
 * checks the length, the frame and every hex digit of a "P" reply, and unpacks the digits into a
 * byte array. It then refuses any word whose high byte reads as erased, and only after that copies
 * each field into a fresh ParameterSet. BuildParameterCommand walks the fields in block order,
 * writes each byte as two upper-case hex digits with words low byte first, and hands the text to
 * the link's command builder.
 */
#include "params/parameter_codec.h"

#include "link/commands.h"
#include "params/parameter_block.h"

#include <array>

namespace trellmar {

namespace {

// Gives 0 to 15 for a hex digit in either case and -1 for any other character; the decoder refuses
// the reply on -1.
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

bool DecodeParameterReply(ParameterSet &set, QByteArrayView line, QString *why)
{
    // Every refusal goes through here, so `why` is filled only when the caller passed one and the
    // result is always false.
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (line.size() != ParameterReplyLength)
        return refuse(QStringLiteral("the reply is %1 characters long instead of %2")
                          .arg(line.size())
                          .arg(ParameterReplyLength));
    // The length is already known to be 130 here, so index 129 is the last character.
    if (line[0] != 'P' || line[ParameterReplyLength - 1] != '\r')
        return refuse(QStringLiteral("the reply does not begin with \"P\" and end with a carriage return"));

    // Zero-filled so each byte can be built by shifting in its two digits.
    std::array<uint8_t, BlockBytes> b{};
    // Characters 1 to 2*BlockBytes are the digits, two per byte, high digit first: "E8" gives
    // 0*16+14 = 14, then 14*16+8 = 232.
    for (qsizetype at = 1; at <= 2 * BlockBytes; ++at) {
        const char c = line[at];
        const int digit = hexDigit(c);
        if (digit < 0) {
            const uchar u = uchar(c);
            // Printable ASCII is quoted as itself; anything else is shown by its code, so a
            // control character still shows up in the message. The position is counted from 1,
            // with the "P" as character 1.
            const QString shown = u > 0x20 && u < 0x7F ? QStringLiteral("\"%1\"").arg(QLatin1Char(c))
                                                       : QStringLiteral("code %1 hex").arg(QLatin1String(ByteToHex(u)));
            return refuse(QStringLiteral("character %1 of the reply, %2, is not a hex digit").arg(at + 1).arg(shown));
        }
        b[(at - 1) / 2] = uint8_t(b[(at - 1) / 2] * 16 + digit);
    }

    // Checked in block order, so the first bad word in the reply is the one named.
    for (const ParameterField *f : fieldsInBlockOrder()) {
        // Words are little-endian, so the high byte sits at offset+1. A low-byte-only field keeps
        // one byte and is not checked.
        if (f->kind == ParameterField::Kind::Word && !f->lowByteOnly && b[f->offset + 1] >= 0x80)
            return refuse(QStringLiteral("%1 reads %2 hex, at or above 8000, as erased memory does")
                              .arg(QLatin1String(f->key))
                              .arg(QString::fromLatin1(ByteToHex(b[f->offset + 1]) + ByteToHex(b[f->offset]))));
    }

    // Built in a local so that `set` keeps its old contents on every refusal above.
    ParameterSet p;
    for (const ParameterField &f : ParameterFields) {
        const int at = f.offset;
        switch (f.kind) {
        case ParameterField::Kind::Word:
            // The earlier check keeps a full word's high byte under 0x80, so the result is 0 to
            // 32767. A low-byte-only word is 0 to 255.
            p.*f.word = f.lowByteOnly ? int16_t(b[at]) : int16_t(b[at + 1] * 256 + b[at]);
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

// Values 0 to 15 get a leading "0"; 16 and above print as they are, so 232 gives "E8".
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
    // For -1000 the low part is -232 and the high part is -3, so both take ByteToHex's longer
    // negative form.
    const int high = w / 256;
    return ByteToHex(low) + ByteToHex(high);
}

QByteArray BuildParameterCommand(const ParameterSet &p, int16_t kind)
{
    QByteArray c;
    c.reserve(2 * WritableBytes + 8);
    static constexpr char Digits[] = "0123456789ABCDEF";
    // Writes one byte as two digits, high nibble first. This matches the order the decoder reads
    // them in.
    auto byte = [&](int b) {
        if (b < 0) { // no two-digit form; the longer text keeps such a command from being sent
            c += ByteToHex(b);
            return;
        }
        c += Digits[(b >> 4) & 0xF];
        c += Digits[b & 0xF];
    };
    // Block order puts each field's digits at its own place in the block. A word goes low byte,
    // then high byte, so 1000 gives "E803".
    for (const ParameterField *f : fieldsInBlockOrder()) {
        switch (f->kind) {
        case ParameterField::Kind::Word: {
            const int16_t w = p.*f->word;
            // For a negative word both parts come out negative, because division truncates toward
            // zero, and so both take the fallback branch.
            byte(w % 256);
            byte(w / 256);
            break;
        }
        case ParameterField::Kind::Byte:
            byte(p.*f->byte);
            break;
        case ParameterField::Kind::Password:
            // Each password digit fills one block byte, as the decoder reads them back.
            for (uint8_t d : p.pswd)
                byte(d);
            break;
        }
    }
    // Passes true for any kind other than ModifyKind, so any non-zero kind selects the upload
    // form.
    return cmd::parameterCommandText(kind != ModifyKind, c);
}

} // namespace trellmar
