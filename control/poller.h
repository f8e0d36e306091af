#pragma once
// Polling and the live readings: Scan ("?C" and "?A" in turn) and Monitor ("?C" only), the
// readings each reply brings, the trend and, while recording, the recording; and what says a
// reading is no longer a present one. The window shows Live and draws the trend.

#include "core/clock.h"
#include "core/live_sample.h"
#include "core/main_state.h"
#include "core/recording.h"
#include "link/link_session.h"

#include <QObject>
#include <array>

namespace trellmar {

class Poller : public QObject {
    Q_OBJECT
public:
    Poller(LinkSession &session, Clock &clock, QObject *parent = nullptr);

    static constexpr int PollMs = 100;
    // A reading polling has not refreshed for this long is not a present one.
    static constexpr int StaleAfterMs = 1000;

    enum class Mode { Off, Scan, Monitor };
    void start(Mode mode);
    void stop();
    Mode mode() const { return m_mode; }

    // A reply from the link: readings go into Live, and a live reading into the trend and
    // the recording. Under remote control without Read values, live replies are not taken.
    void take(const Reply &reply);
    void setLiveAccepted(bool on) { m_liveAccepted = on; }
    // Remote control streams: readings are expected as when polling.
    void setStreaming(bool on);
    // Remote control asked for a reading it takes (Read values): its reply is due within a period.
    void livePolled();
    // The controller is back after a loss: readings count as fresh from now, not from before.
    void linkBack();

    // Where a reading goes while Trend.Recording is set.
    void recordInto(Recording *recording) { m_recording = recording; }

    // The readings as the controller gave them last.
    LiveValues Live;
    TrendState Trend;
    int16_t ScanPhase = 0; // 0: the next poll is "?C", 1: "?A"
    Timer tmrScan;

    // When a reply last carried the set point (milliseconds on the clock), or never.
    double setPointReadMs() const { return m_refreshedMs[SP]; }

    enum Field { SP, PV, ER, LV };
    // A reading is stale when the link is down, its field did not decode in the latest reply,
    // nothing has refreshed it for StaleAfterMs, or it is from before the link came back.
    bool isStale(Field f) const;
    // Readings that were due and did not come or could not be read, so far: whoever samples the
    // readings on its own clock marks a hole where this has grown.
    int unreadReadings() const { return m_unread; }

public Q_SLOTS:
    void tmrScan_Timer();

Q_SIGNALS:
    // A poll went out (the transmit lamp).
    void polled();
    // A reading entered the trend: the chart wants drawing, the recording may have grown.
    void sampled(const trellmar::SampleEffects &effects);
    // A reading asked for did not come within its period: `samples` samples are missing.
    void missed(int samples);

private:
    void takeSample();
    void takeHole();

    LinkSession &session;
    Clock &clock;
    Recording *m_recording = nullptr;
    Mode m_mode = Mode::Off;
    bool m_liveAccepted = true;
    bool m_streaming = false;
    bool m_liveOutstanding = false; // a "?C" whose reading is taken awaits its reply
    bool m_lastLiveRead = true;     // the last live reply could be read
    bool m_breakPending = true;     // the trend breaks before the next sample
    int m_unread = 0;
    std::array<double, 4> m_refreshedMs{-1e300, -1e300, -1e300, -1e300};
    std::array<bool, 4> m_undecoded{};
    double m_backAtMs = -1e300; // readings from before this return are not present ones
};

} // namespace trellmar
