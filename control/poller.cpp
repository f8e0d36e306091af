#include "control/poller.h"

#include "link/commands.h"

#include <utility>

namespace trellmar {

Poller::Poller(LinkSession &s, Clock &c, QObject *parent)
    : QObject(parent), tmrScan(c, this), session(s), clock(c)
{
    tmrScan.setObjectName(QStringLiteral("tmrScan"));
    tmrScan.setInterval(PollMs);
    connect(&tmrScan, &Timer::timeout, this, &Poller::tmrScan_Timer);
}

void Poller::linkBack()
{
    m_breakPending = true;
    m_liveOutstanding = false; // what was asked before the loss is the loss's, not a missing sample
    m_backAtMs = clock.nowMs();
}

void Poller::start(Mode mode)
{
    m_liveOutstanding = false;
    m_breakPending = true; // nothing was read since polling last stopped
    m_mode = mode;
    if (mode == Mode::Off) {
        stop();
        return;
    }
    ScanPhase = 0;
    session.watchSilence();
    tmrScan.start();
}

void Poller::stop()
{
    m_mode = Mode::Off;
    tmrScan.stop();
}

void Poller::setStreaming(bool on)
{
    m_liveOutstanding = false;
    m_breakPending = m_breakPending || on;
    m_streaming = on;
}

void Poller::tmrScan_Timer()
{
    const bool live = ScanPhase == 0;
    // The reading asked for a period ago never came: its sample is missing, and in Scan mode
    // the held one that would have followed it too.
    const int missing = m_liveOutstanding ? (live ? 1 : 2) : 0;
    if (!session.poll(live ? cmd::liveValues() : cmd::level()))
        return;
    if (missing > 0) {
        m_liveOutstanding = false;
        m_unread += missing;
        Q_EMIT missed(missing);
    }
    Q_EMIT polled();
    if (live)
        m_liveOutstanding = true;
    // A tick that asks for the level brings no reading: the last one is held, so the trend
    // and the recording run at 10 samples a second in Scan mode as in Monitor mode.
    else if (missing == 0 && Live.SPText != u"---")
        m_lastLiveRead ? takeSample() : takeHole();
    if (m_mode == Mode::Scan)
        ScanPhase = ScanPhase + 1 == 2 ? 0 : ScanPhase + 1;
}

void Poller::livePolled()
{
    if (m_liveOutstanding) {
        ++m_unread;
        Q_EMIT missed(1);
    }
    m_liveOutstanding = true;
}

void Poller::take(const Reply &reply)
{
    switch (reply.kind) {
    case Reply::Kind::Live: {
        if (!m_liveAccepted)
            return;
        // While polling, a sample a poll: replies to polls already counted missing (a
        // controller that answers what queued after a stall) update the readings but add no
        // samples, so the recording's time stays true.
        const bool answer = m_liveOutstanding || (m_mode == Mode::Off && !m_streaming);
        m_liveOutstanding = false;
        applyLive(Live, reply.live);
        const double now = clock.nowMs();
        const bool decoded[3] = {bool(reply.live.SP), bool(reply.live.PV), bool(reply.live.ER)};
        for (int i = 0; i < 3; ++i) {
            m_undecoded[size_t(i)] = !decoded[i];
            if (decoded[i])
                m_refreshedMs[size_t(i)] = now;
        }
        m_lastLiveRead = reply.live.SP && reply.live.PV;
        if (answer)
            m_lastLiveRead ? takeSample() : takeHole();
        break;
    }
    case Reply::Kind::Level:
        applyLevel(Live, reply.level);
        m_undecoded[LV] = !reply.level.LV;
        if (reply.level.LV)
            m_refreshedMs[LV] = clock.nowMs();
        break;
    case Reply::Kind::Other:
        // The answer to a poll that cannot be read at all is a hole, not the last reading again.
        if (m_liveOutstanding && (m_mode != Mode::Off || m_streaming) && m_liveAccepted) {
            m_liveOutstanding = false;
            m_lastLiveRead = false;
            takeHole();
        }
        break;
    default:
        break;
    }
}

void Poller::takeSample()
{
    if (std::exchange(m_breakPending, false))
        breakTrend(Trend);
    Q_EMIT sampled(takeLiveSample(Trend, m_recording, Live));
}

void Poller::takeHole()
{
    ++m_unread;
    if (std::exchange(m_breakPending, false))
        breakTrend(Trend);
    Q_EMIT sampled(trellmar::takeHole(Trend, m_recording));
}

bool Poller::isStale(Field f) const
{
    // Whatever the reason nothing refreshed it (polling stopped, the link lost, a mode without
    // it), an old reading is not a present one; nor is one from before a loss.
    const double refreshed = m_refreshedMs[size_t(f)];
    return session.isDown() || m_undecoded[size_t(f)] || refreshed < m_backAtMs
        || clock.nowMs() - refreshed > StaleAfterMs;
}

} // namespace trellmar
