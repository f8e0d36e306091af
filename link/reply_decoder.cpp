#include "link/reply_decoder.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>

namespace trellmar {

namespace {

constexpr qsizetype MaxReplyChars = 64 * 1024;

// 1-based, like the reply layouts; positions past the end read as empty.
QByteArrayView mid(QByteArrayView s, qsizetype pos, qsizetype len)
{
    const qsizetype start = pos - 1;
    if (start >= s.size())
        return {};
    return s.sliced(start, std::min(len, s.size() - start));
}

char at(QByteArrayView s, qsizetype pos)
{
    return pos - 1 < s.size() ? s[pos - 1] : '\0';
}

// Reading rule for SP, PV and LV: sentinels show a word and read 0; any other negative
// number reads 0 and keeps the old text.
void applyReading(int16_t raw, float &value, QString &text)
{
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
    value = float(double(raw) / 10.0);
    text = format0_0(value);
}

void decodeIdentity(ReceiveTargets &t, QByteArrayView r)
{
    t.m.VersionNo = QString::fromLatin1(mid(r, 2, 4));
    t.m.ModelNo = QString::fromLatin1(mid(r, 6, 4)) + u'-' + QString::fromLatin1(mid(r, 10, 4));
    t.m.SerialNo = QString::fromLatin1(mid(r, 14, 4));
    t.link.Connected = true;
}

void decodeLive(ReceiveTargets &t, QByteArrayView r, ReplyEffects &fx)
{
    LiveValues &v = t.live;
    int16_t raw;
    if (at(r, 7) == ',' && readField(mid(r, 2, 5), raw)) {
        v.SPRaw = raw;
        applyReading(raw, v.SPValue, v.SPText);
    }
    if (at(r, 13) == ',' && readField(mid(r, 8, 5), raw)) {
        v.PVRaw = raw;
        applyReading(raw, v.PVValue, v.PVText);
    }
    if (at(r, 19) == ',' && readField(mid(r, 14, 5), raw)) {
        v.ERRaw = raw;
        v.ERValue = float(double(raw) / 10.0);
        v.ERText = format0_0(v.ERValue);
    }
    v.UpValveOn = at(r, 20) == '1';
    v.DownValveOn = at(r, 21) == '1';

    TrendState &tr = t.trend;
    const int last = std::clamp<int>(tr.TrendLength, 0, int(tr.TrendBuffer.size()) - 1);
    std::copy(tr.TrendBuffer.begin() + 1, tr.TrendBuffer.begin() + last + 1, tr.TrendBuffer.begin());
    tr.TrendBuffer[last] = {toInt16(v.SPValue), toInt16(v.PVValue)};

    if (tr.TrendPaused)
        return;
    fx.plot = true;
    // A full buffer drops further samples; what was recorded stays.
    if (tr.Recording && t.m.RecCount < ModMain::RecCapacity) {
        t.m.RecBuffer[t.m.RecCount] = {v.SPValue, v.PVValue};
        ++t.m.RecCount;
        fx.recorded = true;
    }
}

void decodeLevel(ReceiveTargets &t, QByteArrayView r)
{
    int16_t raw;
    if (at(r, 7) == ',' && readField(mid(r, 2, 5), raw)) {
        t.live.LVRaw = raw;
        applyReading(raw, t.live.LVValue, t.live.LVText);
    }
    t.live.RelayOn = at(r, 8) == '1';
}

} // namespace

bool readField(QByteArrayView field, int16_t &out)
{
    bool fits = false;
    const int16_t v = toInt16(leadingNumber(field), &fits);
    if (!fits)
        return false;
    out = v;
    return true;
}

ReplyEffects decodeReply(ReceiveTargets t, QByteArrayView r)
{
    ReplyEffects fx;
    fx.complete = true;
    fx.kind = r.isEmpty() ? '\0' : r[0];
    switch (fx.kind) {
    case '@':
        decodeIdentity(t, r);
        fx.identity = true;
        break;
    case 'C':
        decodeLive(t, r, fx);
        break;
    case 'A':
        decodeLevel(t, r);
        break;
    case 'P':
        // A refused block leaves the set as it was and counts as no reply.
        if (t.decodeParameters && t.decodeParameters(t.m.Parameters, r))
            t.link.ParamsReceived = true;
        break;
    case 'O':
        if (r.startsWith("OK"))
            t.m.AckOK = true;
        break;
    case 'F':
        if (r.startsWith("FAIL"))
            t.m.AckFail = true;
        break;
    default:
        break;
    }
    return fx;
}

ReplyEffects receiveChars(ReceiveTargets t, QByteArrayView chars)
{
    t.m.RxBuffer.append(chars);
    // A peer that never ends a line must not grow the buffer without bound; no reply is this long.
    if (t.m.RxBuffer.size() > MaxReplyChars && !t.m.RxBuffer.endsWith('\r'))
        t.m.RxBuffer.clear();
    if (t.m.RxBuffer.isEmpty() || !t.m.RxBuffer.endsWith('\r'))
        return {};
    const ReplyEffects fx = decodeReply(t, t.m.RxBuffer);
    t.m.RxBuffer.clear();
    return fx;
}

} // namespace trellmar
