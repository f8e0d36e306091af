#pragma once
// SIGINT, SIGTERM and SIGHUP, read on the event loop from a descriptor, never in a signal
// handler: whoever handles them may hand remote control back and save before the program ends.

#include <QObject>
#include <functional>
#include <memory>

#include <csignal>

class QSocketNotifier;

namespace trellmar {

class QuitSignals {
public:
    // Blocks the signals; made before any thread starts, so every thread inherits the mask.
    QuitSignals();
    ~QuitSignals();
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // From now on each signal that arrives calls `handle` with its number, on the event loop,
    // while `context` lives.
    void onSignal(QObject *context, std::function<void(int signal)> handle);

private:
    sigset_t m_set;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace trellmar
