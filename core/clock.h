#pragma once
// Time as the program sees it: the timers of the windows and the link, the timed wait, and
// "how long since". The system clock runs on Qt's timers and event loop. The virtual clock
// runs the very same timers and waits in simulated time, in order and as fast as the machine
// allows, so tests of a 200 ms wait or a 2 s silence are deterministic.

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <utility>

class QTimer;

namespace trellmar {

class Timer;

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since an arbitrary start; never goes back.
    virtual double nowMs() const = 0;
    // The date and time of day, with the local UTC offset: what files and names are stamped with.
    virtual QDateTime wallTime() const = 0;
    // Runs the event loop until done() holds. Blocks in the loop; never spins.
    virtual void waitUntil(const std::function<bool()> &done) = 0;
    // Calls fn once, ms from now (fractions count), unless context is gone by then.
    virtual void callAfter(double ms, QObject *context, std::function<void()> fn) = 0;

    // The clock of the running program.
    static Clock &system();

protected:
    friend class Timer;
    virtual void arm(Timer &t) = 0;
    virtual void disarm(Timer &t) = 0;
};

// A timer with QTimer's manners (interval, start, stop, timeout; periodic until stopped) on
// either clock. A timer whose timeout is still being handled is not fired again from a wait
// nested in that handler, as with Qt's own timers.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(Clock &clock, QObject *parent = nullptr);
    ~Timer() override;

    // An active timer starts over with the new interval.
    void setInterval(int ms);
    int interval() const { return m_interval; }
    // Fires to the millisecond instead of the system's coarse timer slack.
    void setPrecise(bool on) { m_precise = on; }
    bool isPrecise() const { return m_precise; }

    void start();
    void start(int ms);
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timeout();

private:
    friend class SystemClock;
    friend class VirtualClock;
    void fire();

    Clock &m_clock;
    int m_interval = 0;
    bool m_precise = false;
    bool m_active = false;
    bool m_firing = false;
    QTimer *m_qtimer = nullptr; // the system clock's
    double m_dueMs = 0;         // the virtual clock's
    quint64 m_seq = 0;
};

// Simulated time for tests. Nothing moves until a wait or the test drives it; then every
// timer and callback runs at its due time, in order, with the posted events between them
// handled as the real event loop would.
class VirtualClock final : public Clock {
public:
    VirtualClock() = default;
    ~VirtualClock() override;

    double nowMs() const override { return m_now; }
    // A fixed morning plus the simulated time, so stamps follow the test's clock.
    QDateTime wallTime() const override;
    void waitUntil(const std::function<bool()> &done) override;
    void callAfter(double ms, QObject *context, std::function<void()> fn) override;

    // Runs everything due in the next ms milliseconds.
    void advance(double ms);
    // Runs until cond() holds or maxMs have passed; true when cond() held.
    bool runUntil(const std::function<bool()> &cond, double maxMs);
    // Handles the posted events that are waiting, and those they post in turn.
    static void drainEvents();

protected:
    void arm(Timer &t) override;
    void disarm(Timer &t) override;

private:
    using Key = std::pair<double, quint64>;
    struct Entry {
        Timer *timer = nullptr;
        bool guarded = false; // a context was given: skip the call once it is gone
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    // Fires the earliest entry due at or before limitMs; false when there is none.
    bool fireNext(double limitMs);

    double m_now = 1000;
    quint64 m_nextSeq = 1;
    std::map<Key, Entry> m_queue;
};

} // namespace trellmar
