/*
 * Holds the port `cm` and the wait timer for ModMain. timedWait() runs the event loop until
 * tmrWait_Timer() sets ModMain's WaitDone. acknowledgedExchange() puts that wait between clearing
 * AckOK and AckFail and reading them back.
 */
#include "link/protocol.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace trellmar {

Link::Link(ModMain &m, PortTable table, QObject *parent)
    : QObject(parent), cm(std::move(table), this), tmrWait(this), m_m(m)
{
    cm.setObjectName(QStringLiteral("cm"));
    tmrWait.setObjectName(QStringLiteral("tmrWait"));
    tmrWait.setInterval(50);
    tmrWait.setTimerType(Qt::PreciseTimer);
    connect(&tmrWait, &QTimer::timeout, this, &Link::tmrWait_Timer);
}

void Link::tmrWait_Timer()
{
    m_m.WaitDone = true;
    tmrWait.stop();
}

void Link::timedWait(int ms)
{
    // 50 ms is the resting interval and is restored after every wait, so a 50 ms wait needs no
    // change.
    if (ms != 50)
        tmrWait.setInterval(ms);
    m_m.WaitDone = false;
    tmrWait.start();
    while (!m_m.WaitDone)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tmrWait.setInterval(50);
}

bool Link::acknowledgedExchange(QByteArrayView command, int ms, AckResult &result)
{
    Exclusive guard(*this);
    if (!guard.acquired)
        return false;
    m_m.AckOK = false;
    m_m.AckFail = false;
    cm.write(command);
    timedWait(ms);
    result = {m_m.AckOK, m_m.AckFail};
    return true;
}

} // namespace trellmar
