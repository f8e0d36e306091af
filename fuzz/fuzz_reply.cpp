// The receive path: bytes from the port, split into chunks as reads deliver them, framed,
// decoded and applied as the link session and the main window apply them.
// Input: a flag byte, a trend length byte, then repeated [length byte][that many bytes (length & 63)].

#include "core/live_sample.h"
#include "fuzz/fuzz_check.h"
#include "link/reply_decoder.h"
#include "params/parameter_codec.h"

#include <algorithm>
#include <cstdint>

using namespace trellmar;

namespace {

// Mirrors the decoder's private bound on an unterminated reply.
constexpr qsizetype MaxReplyChars = 64 * 1024;

void checkState(const QByteArray &rx, const Recording &rec, const LiveValues &live)
{
    FUZZ_CHECK(!rx.endsWith('\r'));
    FUZZ_CHECK(rx.size() <= MaxReplyChars);
    // A NaN fails these as well.
    FUZZ_CHECK(live.SPValue >= 0);
    FUZZ_CHECK(live.PVValue >= 0);
    FUZZ_CHECK(live.LVValue >= 0);
    FUZZ_CHECK(rec.count() >= 0 && rec.count() <= Recording::Capacity);
}

void checkReading(const std::optional<int16_t> &field, QByteArrayView line, qsizetype commaPos)
{
    // A field is only read when its comma stands where the layout puts it.
    if (field)
        FUZZ_CHECK(line.size() >= commaPos && line[commaPos - 1] == ',');
}

// What the reply says, checked against the line it was read from.
void checkReply(const Reply &r, QByteArrayView line)
{
    FUZZ_CHECK(r.line == line);
    const char first = line.isEmpty() ? '\0' : line[0];
    switch (r.kind) {
    case Reply::Kind::Identity: FUZZ_CHECK(first == '@'); break;
    case Reply::Kind::Live: FUZZ_CHECK(first == 'C'); break;
    case Reply::Kind::Level: FUZZ_CHECK(first == 'A'); break;
    case Reply::Kind::Parameters: FUZZ_CHECK(first == 'P'); break;
    case Reply::Kind::Ok: FUZZ_CHECK(line.startsWith("OK")); break;
    case Reply::Kind::Fail: FUZZ_CHECK(line.startsWith("FAIL")); break;
    case Reply::Kind::Other: FUZZ_CHECK(first != '@' && first != 'C' && first != 'A' && first != 'P'); break;
    }
    checkReading(r.live.SP, line, 7);
    checkReading(r.live.PV, line, 13);
    checkReading(r.live.ER, line, 19);
    checkReading(r.level.LV, line, 7);
    if (r.kind != Reply::Kind::Live)
        FUZZ_CHECK(!r.live.SP && !r.live.PV && !r.live.ER && !r.live.UpValveOn && !r.live.DownValveOn);
    if (r.kind != Reply::Kind::Level)
        FUZZ_CHECK(!r.level.LV && !r.level.RelayOn);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // One recording for the process: its buffer is too large to build per input.
    static Recording rec;
    QByteArray rx;
    ParameterSet parameters;
    LiveValues live;
    LinkState link;
    TrendState trend;

    const uint8_t flags = data[0];
    const uint8_t trendLength = data[1];
    data += 2;
    size -= 2;
    trend.Recording = flags & 1;
    trend.TrendPaused = flags & 2;
    // Start next to a full recording so the capacity edge is reachable in a short input.
    rec.samples.resize((flags & 4) ? size_t(Recording::Capacity - 2) : 0);
    rec.info.sensorSamples.clear();
    // Out-of-range lengths too: the trend step has to clamp them.
    trend.TrendLength = int16_t(trendLength);

    if (flags & 8) {
        // A peer that never ends a line: the buffer must be dropped, not grow.
        FUZZ_CHECK(takeReplies(rx, QByteArray(MaxReplyChars + 1, 'C')).isEmpty() && rx.isEmpty());
        checkState(rx, rec, live);
    }

    size_t i = 0;
    while (i < size) {
        const size_t len = std::min<size_t>(data[i] & 63, size - i - 1);
        const QByteArrayView chunk(reinterpret_cast<const char *>(data + i + 1), qsizetype(len));
        i += 1 + len;
        const int32_t before = rec.count();
        const QByteArray heldBefore = rx;
        const QList<QByteArray> lines = takeReplies(rx, chunk);
        // What went in comes out: the complete replies, then what waits for the next read
        // (unless an overlong unended line was dropped).
        QByteArray joined;
        for (const QByteArray &l : lines) {
            FUZZ_CHECK(l.endsWith('\r'));
            FUZZ_CHECK(l.count('\r') == 1);
            joined += l;
        }
        FUZZ_CHECK(!rx.contains('\r'));
        const QByteArray all = heldBefore + QByteArray(chunk.data(), chunk.size());
        FUZZ_CHECK(all.startsWith(joined));
        FUZZ_CHECK(rx.isEmpty() || joined + rx == all);
        checkState(rx, rec, live);
        if (lines.isEmpty()) {
            FUZZ_CHECK(rec.count() == before);
            continue;
        }
        int32_t expected = before;
        for (const QByteArray &line : lines) {
            const Reply reply = decodeReply(line);
            checkReply(reply, line);
            const ParameterSet held = parameters;
            bool accepted = false;
            applyToLink(link, reply, [&](QByteArrayView l) { return accepted = DecodeParameterReply(parameters, l); });
            if (reply.kind == Reply::Kind::Parameters && !accepted)
                FUZZ_CHECK(parameters == held); // a refused block changes nothing
            if (reply.kind == Reply::Kind::Identity)
                FUZZ_CHECK(link.Connected);
            SampleEffects fx;
            if (reply.kind == Reply::Kind::Live) {
                applyLive(live, reply.live);
                fx = takeLiveSample(trend, &rec, live.SPValue, live.PVValue);
            } else if (reply.kind == Reply::Kind::Level) {
                applyLevel(live, reply.level);
            }
            checkState(rx, rec, live);
            if (fx.recorded) {
                FUZZ_CHECK(trend.Recording && !trend.TrendPaused);
                ++expected;
            }
            FUZZ_CHECK(rec.count() == expected);
            if (reply.kind != Reply::Kind::Live)
                FUZZ_CHECK(!fx.recorded && !fx.plot);
            FUZZ_CHECK(fx.plot == (reply.kind == Reply::Kind::Live && !trend.TrendPaused));
        }
    }
    return 0;
}
