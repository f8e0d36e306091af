/*
 * Implements the two clocks behind Timer, which only keeps its interval and state and asks its
 * clock to arm or disarm it. The system clock measures time with a QElapsedTimer and gives each
 * timer a QTimer of its own. The virtual clock keeps timers and one-off calls in one map ordered
 * by due time, then by booking order, and runs them one at a time, handling the posted events
 * between them.
 */
#include "core/clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <limits>

namespace trellmar {

class SystemClock final : public Clock {
public:
    SystemClock() { m_started.start(); }

    double nowMs() const override { return double(m_started.nsecsElapsed()) / 1e6; }
    QDateTime wallTime() const override { return QDateTime::currentDateTime(); }

    void waitUntil(const std::function<bool()> &done) override
    {
        // WaitForMoreEvents sleeps in the loop until something arrives, so the wait does not spin.
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    void callAfter(double ms, QObject *context, std::function<void()> fn) override
    {
        // A negative delay counts as zero, and fractions round up to whole milliseconds: 2.3 ms
        // waits 3 ms.
        QTimer::singleShot(int(std::ceil(std::max(ms, 0.0))), Qt::PreciseTimer, context, std::move(fn));
    }

protected:
    void arm(Timer &t) override
    {
        if (!t.m_qtimer) {
            // The QTimer is made on first arming, as a child of the Timer, so it goes when the
            // Timer does.
            t.m_qtimer = new QTimer(&t);
            QObject::connect(t.m_qtimer, &QTimer::timeout, &t, &Timer::fire);
        }
        t.m_qtimer->setTimerType(t.m_precise ? Qt::PreciseTimer : Qt::CoarseTimer);
        t.m_qtimer->start(t.m_interval);
    }

    void disarm(Timer &t) override
    {
        if (t.m_qtimer)
            t.m_qtimer->stop();
    }

private:
    QElapsedTimer m_started;
};

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

Timer::Timer(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

Timer::~Timer()
{
    if (m_active)
        m_clock.disarm(*this);
}

void Timer::setInterval(int ms)
{
    // A negative interval counts as zero.
    m_interval = std::max(ms, 0);
    if (m_active)
        m_clock.arm(*this);
}

void Timer::start()
{
    m_active = true;
    m_clock.arm(*this);
}

void Timer::start(int ms)
{
    m_interval = std::max(ms, 0);
    start();
}

void Timer::stop()
{
    if (!m_active)
        return;
    m_active = false;
    m_clock.disarm(*this);
}

void Timer::fire()
{
    // While this is set, fireNext skips this timer, so a wait nested in its handler does not fire
    // it again.
    m_firing = true;
    Q_EMIT timeout();
    m_firing = false;
}

QDateTime VirtualClock::wallTime() const
{
    static const QDateTime morning(QDate(2026, 3, 2), QTime(8, 0));
    return morning.addMSecs(qint64(m_now));
}

VirtualClock::~VirtualClock()
{
    // Timers that outlive the clock are marked inactive, so their destructors do not call back
    // into it.
    for (auto &[key, e] : m_queue)
        if (e.timer)
            e.timer->m_active = false;
}

void VirtualClock::arm(Timer &t)
{
    // Disarming first drops any tick already booked, so a restart moves the due time instead of
    // adding a second entry.
    disarm(t);
    t.m_dueMs = m_now + t.m_interval;
    // The sequence number orders entries due at the same time by when they were booked.
    t.m_seq = m_nextSeq++;
    m_queue.emplace(Key{t.m_dueMs, t.m_seq}, Entry{&t, false, {}, {}});
}

void VirtualClock::disarm(Timer &t)
{
    // A sequence of 0 means nothing is booked; due time and sequence together find the entry.
    if (t.m_seq)
        m_queue.erase(Key{t.m_dueMs, t.m_seq});
    t.m_seq = 0;
}

void VirtualClock::callAfter(double ms, QObject *context, std::function<void()> fn)
{
    m_queue.emplace(Key{m_now + std::max(ms, 0.0), m_nextSeq++}, Entry{nullptr, context != nullptr, context, std::move(fn)});
}

void VirtualClock::drainEvents()
{
    // Posted events may post more (a queued close, a repaint): go on until the loop is quiet.
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    QCoreApplication::sendPostedEvents();
    for (int round = 0; round < 1000; ++round) {
        // The limit of 1000 rounds stops events that keep posting more from looping for ever.
        const bool handled = dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        if (!handled)
            break;
    }
}

bool VirtualClock::fireNext(double limitMs)
{
    for (auto it = m_queue.begin(); it != m_queue.end() && it->first.first <= limitMs; ++it) {
        if (it->second.timer && it->second.timer->m_firing)
            continue; // its handler is still running further up this call stack
        const double due = it->first.first;
        // The entry is moved out and erased before anything runs, so the handler may change the
        // queue without spoiling this iteration.
        Entry e = std::move(it->second);
        m_queue.erase(it);
        // Time never goes back: an entry already overdue runs at the present time.
        m_now = std::max(m_now, due);
        if (e.timer) {
            // A zero interval still moves on 1 ms a tick (due 1000 books 1001), so such a timer
            // cannot hold simulated time still.
            Timer &t = *e.timer;
            t.m_seq = 0;
            // Periodic, as QTimer: the next tick is booked before the handler runs, so a
            // stop() in the handler cancels it. Drift-free: it counts from the due time.
            t.m_dueMs = due + std::max(t.m_interval, 1);
            t.m_seq = m_nextSeq++;
            m_queue.emplace(Key{t.m_dueMs, t.m_seq}, Entry{&t, false, {}, {}});
            t.fire();
        } else if (e.fn && (!e.guarded || e.context)) {
            e.fn();
        }
        return true;
    }
    return false;
}

void VirtualClock::waitUntil(const std::function<bool()> &done)
{
    for (;;) {
        drainEvents();
        if (done())
            return;
        // With no limit, the next entry runs however far off it is, jumping simulated time
        // straight to it.
        if (!fireNext(std::numeric_limits<double>::infinity()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // only outside events left
    }
}

void VirtualClock::advance(double ms)
{
    const double until = m_now + std::max(ms, 0.0);
    for (;;) {
        drainEvents();
        if (!fireNext(until))
            break;
    }
    // Time ends exactly at the limit: advance(250) from 1000 ends at 1250, even when the last tick
    // was at 1200.
    m_now = std::max(m_now, until);
    drainEvents();
}

bool VirtualClock::runUntil(const std::function<bool()> &cond, double maxMs)
{
    const double until = m_now + std::max(maxMs, 0.0);
    for (;;) {
        drainEvents();
        if (cond())
            return true;
        if (!fireNext(until))
            break;
    }
    m_now = std::max(m_now, until);
    drainEvents();
    // Checked once more after time reaches the limit, since cond() may only become true then.
    return cond();
}

} // namespace trellmar
