// The receive path: bytes from the port, split into chunks as reads deliver them.
// Input: a flag byte, then repeated [length byte][that many bytes (length & 63)].

#include "fuzz/fuzz_check.h"
#include "link/reply_decoder.h"
#include "params/parameter_codec.h"

#include <algorithm>
#include <cstdint>

using namespace trellmar;

namespace {

// Mirrors the decoder's private bound on an unterminated reply.
constexpr qsizetype MaxReplyChars = 64 * 1024;

void checkState(const ModMain &m, const LiveValues &live)
{
    FUZZ_CHECK(!m.RxBuffer.endsWith('\r'));
    FUZZ_CHECK(m.RxBuffer.size() <= MaxReplyChars);
    // A NaN fails these as well.
    FUZZ_CHECK(live.SPValue >= 0);
    FUZZ_CHECK(live.PVValue >= 0);
    FUZZ_CHECK(live.LVValue >= 0);
    FUZZ_CHECK(m.RecCount >= 0 && m.RecCount <= ModMain::RecCapacity);
    FUZZ_CHECK(m.RecBuffer.size() == size_t(ModMain::RecCapacity));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // One module for the process: its two sample buffers are too large to build per input.
    static ModMain m;
    m.RxBuffer.clear();
    m.Parameters = {};
    m.AckOK = m.AckFail = false;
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
    m.RecCount = (flags & 4) ? ModMain::RecCapacity - 2 : 0;
    // Out-of-range lengths too: the decoder has to clamp them.
    trend.TrendLength = int16_t(trendLength);
    const ReceiveTargets t{m, live, link, trend, &DecodeParameterReply};

    if (flags & 8) {
        // A peer that never ends a line: the buffer must be dropped, not grow.
        receiveChars(t, QByteArray(MaxReplyChars, 'C'));
        checkState(m, live);
    }

    size_t i = 0;
    while (i < size) {
        const size_t len = std::min<size_t>(data[i] & 63, size - i - 1);
        const QByteArrayView chunk(reinterpret_cast<const char *>(data + i + 1), qsizetype(len));
        i += 1 + len;
        const int32_t before = m.RecCount;
        const ReplyEffects fx = receiveChars(t, chunk);
        checkState(m, live);
        if (fx.recorded) {
            FUZZ_CHECK(trend.Recording && !trend.TrendPaused);
            FUZZ_CHECK(m.RecCount == before + 1);
        } else {
            FUZZ_CHECK(m.RecCount == before);
        }
        if (!fx.complete)
            FUZZ_CHECK(!fx.recorded && !fx.identity && !fx.plot);
    }
    return 0;
}
