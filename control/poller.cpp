#include "control/poller.h"

#include "link/commands.h"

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
    m_pollingSinceMs = clock.nowMs();
}

void Poller::start(Mode mode)
{
    m_mode = mode;
    if (mode == Mode::Off) {
        stop();
        return;
    }
    ScanPhase = 0;
    m_pollingSinceMs = clock.nowMs();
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
    if (on && !m_streaming)
        m_pollingSinceMs = clock.nowMs();
    m_streaming = on;
}

void Poller::tmrScan_Timer()
{
    if (!session.poll(ScanPhase == 0 ? cmd::liveValues() : cmd::level()))
        return;
    Q_EMIT polled();
    // A tick that asks for the level brings no reading: the last one is held, so the trend
    // and the recording run at 10 samples a second in Scan mode as in Monitor mode.
    if (ScanPhase == 1 && Live.SPText != u"---")
        takeSample();
    if (m_mode == Mode::Scan)
        ScanPhase = ScanPhase + 1 == 2 ? 0 : ScanPhase + 1;
}

void Poller::take(const Reply &reply)
{
    switch (reply.kind) {
    case Reply::Kind::Live: {
        if (!m_liveAccepted)
            return;
        applyLive(Live, reply.live);
        const double now = clock.nowMs();
        const bool decoded[3] = {bool(reply.live.SP), bool(reply.live.PV), bool(reply.live.ER)};
        for (int i = 0; i < 3; ++i) {
            m_undecoded[size_t(i)] = !decoded[i];
            if (decoded[i])
                m_refreshedMs[size_t(i)] = now;
        }
        takeSample();
        break;
    }
    case Reply::Kind::Level:
        applyLevel(Live, reply.level);
        m_undecoded[LV] = !reply.level.LV;
        if (reply.level.LV)
            m_refreshedMs[LV] = clock.nowMs();
        break;
    default:
        break;
    }
}

void Poller::takeSample()
{
    Q_EMIT sampled(takeLiveSample(Trend, m_recording, Live));
}

bool Poller::isStale(Field f) const
{
    const bool polling = m_mode != Mode::Off || m_streaming;
    const double fresh = std::max(m_refreshedMs[size_t(f)], m_pollingSinceMs);
    return session.isDown() || m_undecoded[size_t(f)] || (polling && clock.nowMs() - fresh > StaleAfterMs);
}

} // namespace trellmar
