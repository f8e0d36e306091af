/*
 * The three quit signals are blocked at construction so none ends the process. onSignal then reads
 * them from a signalfd watched on the event loop, and each wake-up drains every waiting record
 * into handle.
 */
#include "core/quit_signals.h"

#include <QSocketNotifier>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace trellmar {

QuitSignals::QuitSignals()
{
    sigemptyset(&m_set);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&m_set, s);
    pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
}

QuitSignals::~QuitSignals()
{
    // The notifier goes first, so it never watches a closed descriptor.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void QuitSignals::onSignal(QObject *context, std::function<void(int)> handle)
{
    if (m_fd < 0)
        m_fd = signalfd(-1, &m_set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, context, [this, handle = std::move(handle)] {
        signalfd_siginfo info;
        while (::read(m_fd, &info, sizeof info) == sizeof info)
            handle(int(info.ssi_signo));
    });
}

} // namespace trellmar
