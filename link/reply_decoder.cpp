/*
 * Splits received characters into replies ended by a carriage return, decodes each one by its
 * first character into fixed 1-based fields, and applies the result to the link's flags or to the
 * live readings. A live reply carries SP, PV and the error as 5-character fields, each followed by
 * a comma, and then two valve characters. Reading fields are in tenths, and applyReading() turns
 * negative sentinels into words.
 */
#include "link/reply_decoder.h"

#include "core/numbers.h"

#include <algorithm>

namespace trellmar {

namespace {

constexpr qsizetype MaxReplyChars = 64 * 1024;

// 1-based, like the reply layouts; positions past the end read as empty.
QByteArrayView mid(QByteArrayView s, qsizetype pos, qsizetype len)
{
    // Position 1 is the first character, and len is cut to what remains: mid("@1234", 2, 4) is
    // "1234" and mid("@12", 2, 4) is "12".
    const qsizetype start = pos - 1;
    if (start >= s.size())
        return {};
    return s.sliced(start, std::min(len, s.size() - start));
}

char at(QByteArrayView s, qsizetype pos)
{
    // Past the end reads as NUL, which matches none of the characters the decoder tests for.
    return pos - 1 < s.size() ? s[pos - 1] : '\0';
}

std::optional<int16_t> fieldBefore(QByteArrayView r, qsizetype pos, qsizetype commaPos)
{
    int16_t raw = 0;
    // The comma must stand right after the field: for SP the field is positions 2 to 6 and the
    // comma is position 7.
    if (at(r, commaPos) == ',' && readField(mid(r, pos, 5), raw))
        return raw;
    return std::nullopt;
}

// Sentinels show a word and read 0; any other negative number reads 0 and keeps the old text.
void applyReading(int16_t raw, int16_t &rawOut, float &value, QString &text)
{
    rawOut = raw;
    // Raw -300 gives value 0 and the text OPEN; raw -5 gives value 0 and leaves the text as it
    // was; rawOut takes the raw number in every case.
    if (raw < 0) {
        value = 0;
        switch (raw) {
        case -300: text = QStringLiteral("OPEN"); break;
        case -200: text = QStringLiteral("OVR"); break;
        case -100: text = QStringLiteral("UNR"); break;
        default: break;
        }
        return;
    }
    // Raw 253 gives 25.3.
    value = float(double(raw) / 10.0);
    text = format0_0(value);
}

} // namespace

QList<QByteArray> takeReplies(QByteArray &rx, QByteArrayView chars)
{
    rx.append(chars);
    QList<QByteArray> lines;
    qsizetype from = 0;
    // Each pass cuts from `from` up to and including the next CR, so "A1\rC2\rC" yields "A1\r" and
    // "C2\r" and leaves "C" in rx.
    for (qsizetype cr = rx.indexOf('\r'); cr >= 0; cr = rx.indexOf('\r', from)) {
        lines.append(rx.mid(from, cr + 1 - from));
        from = cr + 1;
    }
    rx.remove(0, from);
    // No reply is this long: a peer that never ends a line must not grow the buffer.
    if (rx.size() > MaxReplyChars)
        rx.clear();
    return lines;
}

bool readField(QByteArrayView field, int16_t &out)
{
    bool fits = false;
    const int16_t v = toInt16(leadingNumber(field), &fits);
    // When the number does not fit, out is left untouched.
    if (!fits)
        return false;
    out = v;
    return true;
}

Reply decodeReply(QByteArrayView r)
{
    Reply reply;
    reply.line = r.toByteArray();
    // An empty reply switches on NUL and stays Other.
    switch (r.isEmpty() ? '\0' : r[0]) {
    case '@':
        reply.kind = Reply::Kind::Identity;
        reply.identity.VersionNo = QString::fromLatin1(mid(r, 2, 4));
        // Short replies give shorter or empty parts, since mid() never reads past the end; ModelNo
        // still gets its dash.
        reply.identity.ModelNo = QString::fromLatin1(mid(r, 6, 4)) + u'-' + QString::fromLatin1(mid(r, 10, 4));
        reply.identity.SerialNo = QString::fromLatin1(mid(r, 14, 4));
        break;
    case 'C':
        reply.kind = Reply::Kind::Live;
        reply.live.SP = fieldBefore(r, 2, 7);
        reply.live.PV = fieldBefore(r, 8, 13);
        reply.live.ER = fieldBefore(r, 14, 19);
        // Anything but '1' in these positions, including a reply too short to reach them, reads as
        // off.
        reply.live.UpValveOn = at(r, 20) == '1';
        reply.live.DownValveOn = at(r, 21) == '1';
        break;
    case 'A':
        reply.kind = Reply::Kind::Level;
        reply.level.LV = fieldBefore(r, 2, 7);
        reply.level.RelayOn = at(r, 8) == '1';
        break;
    case 'P':
        reply.kind = Reply::Kind::Parameters;
        // The block is not read here; applyToLink hands the whole line to the caller's decoder.
        break;
    case 'O':
        if (r.startsWith("OK"))
            reply.kind = Reply::Kind::Ok;
        break;
    case 'F':
        if (r.startsWith("FAIL"))
            reply.kind = Reply::Kind::Fail;
        break;
    default:
        break;
    }
    return reply;
}

void applyToLink(LinkState &flags, const Reply &reply,
                 const std::function<bool(QByteArrayView)> &decodeParameters)
{
    switch (reply.kind) {
    case Reply::Kind::Identity:
        flags.identity = reply.identity;
        flags.Connected = true;
        break;
    case Reply::Kind::Parameters:
        // A refused block leaves the set as it was and counts as no reply.
        if (decodeParameters && decodeParameters(reply.line))
            flags.ParamsReceived = true;
        break;
    case Reply::Kind::Ok:
        flags.AckOK = true;
        break;
    case Reply::Kind::Fail:
        flags.AckFail = true;
        break;
    case Reply::Kind::Live:
    case Reply::Kind::Level:
    case Reply::Kind::Other:
        break;
    }
}

void applyLive(LiveValues &v, const LiveReading &r)
{
    if (r.SP)
        applyReading(*r.SP, v.SPRaw, v.SPValue, v.SPText);
    if (r.PV)
        applyReading(*r.PV, v.PVRaw, v.PVValue, v.PVText);
    // The error has no sentinels: a negative error keeps its sign, so -25 reads -2.5.
    if (r.ER) {
        v.ERRaw = *r.ER;
        v.ERValue = float(double(*r.ER) / 10.0);
        v.ERText = format0_0(v.ERValue);
    }
    // The valve flags are overwritten by every live reply, even when the fields before them did
    // not decode.
    v.UpValveOn = r.UpValveOn;
    v.DownValveOn = r.DownValveOn;
}

void applyLevel(LiveValues &v, const LevelReading &r)
{
    if (r.LV)
        applyReading(*r.LV, v.LVRaw, v.LVValue, v.LVText);
    // RelayOn likewise follows every level reply.
    v.RelayOn = r.RelayOn;
}

} // namespace trellmar
