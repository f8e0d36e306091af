#include "sim/simulator_device.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

SimulatorDevice::SimulatorDevice(QObject *parent)
    : QObject(parent)
{
    writeTimer_.setSingleShot(true);
    writeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&writeTimer_, &QTimer::timeout, this, &SimulatorDevice::writeDue);

    retryTimer_.setInterval(RetryMs);
    connect(&retryTimer_, &QTimer::timeout, this, &SimulatorDevice::readCommands);

    hangUpTimer_.setSingleShot(true);
    hangUpTimer_.setInterval(HangUpLingerMs);
    connect(&hangUpTimer_, &QTimer::timeout, this, &SimulatorDevice::hangUp);

    hangTimer_.setSingleShot(true);
    hangTimer_.setTimerType(Qt::PreciseTimer);
    connect(&hangTimer_, &QTimer::timeout, this, [this] {
        if (!isRunning())
            return;
        // The hang is over: what the program wrote meanwhile is read now.
        for (const QByteArray &command : line_.input({}, nowMs())) {
            Q_EMIT commandReceived(command);
            if (!isRunning())
                return;
        }
        scheduleWrite();
    });
}

SimulatorDevice::~SimulatorDevice()
{
    stop();
}

bool SimulatorDevice::start(const QString &linkPath)
{
    stop();
    error_.clear();

    // A new pty is in cooked mode: it would echo commands back and turn CR into LF.
    termios raw{};
    ::cfmakeraw(&raw);
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        error_ = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::tcsetattr(master, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Our own handle on the slave stays open for the device's life: without it the master
    // reads EIO (and polls as readable forever) whenever the program has its port closed.
    masterFd_ = master;
    slaveFd_ = slave;
    slavePath_ = QString::fromLocal8Bit(name);

    if (!linkPath.isEmpty()) {
        if (QFileInfo(linkPath).isSymLink())
            QFile::remove(linkPath);
        if (!QFile::link(slavePath_, linkPath)) {
            error_ = QStringLiteral("cannot create the link %1").arg(linkPath);
            stop();
            return false;
        }
        linkPath_ = linkPath;
    }

    notifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SimulatorDevice::readCommands);

    // Physics ran on the old clock up to now; the new one goes on from there.
    line_.model(nowMs());
    const bool physics = line_.physicsRunning();
    clock_.start();
    line_.restart(0);
    line_.setPhysicsRunning(physics, 0);
    return true;
}

void SimulatorDevice::stop()
{
    writeTimer_.stop();
    retryTimer_.stop();
    hangUpTimer_.stop();
    hangTimer_.stop();
    if (notifier_) {
        notifier_->setEnabled(false);
        // We may be inside its activated() signal.
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (masterFd_ >= 0)
        ::close(masterFd_);
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    masterFd_ = -1;
    slaveFd_ = -1;
    if (!linkPath_.isEmpty() && QFileInfo(linkPath_).isSymLink())
        QFile::remove(linkPath_);
    linkPath_.clear();
}

void SimulatorDevice::hangUp()
{
    if (!isRunning())
        return;
    stop();
    Q_EMIT hungUp();
}

void SimulatorDevice::unplug()
{
    if (!isRunning())
        return;
    unpluggedLink_ = linkPath_;
    stop();
}

bool SimulatorDevice::plugIn()
{
    if (isRunning())
        return true;
    return start(unpluggedLink_);
}

void SimulatorDevice::hang(int ms)
{
    if (!isRunning())
        return;
    line_.hang(nowMs(), ms);
    hangTimer_.start(std::max(ms, 0));
}

void SimulatorDevice::setFaults(const Faults &faults)
{
    line_.setFaults(faults);
    if (isRunning() && line_.hangUpPending())
        hangUpWhenDrained();
}

void SimulatorDevice::setHangUpAfter(int commands)
{
    line_.setHangUpAfter(commands);
    if (isRunning() && line_.hangUpPending())
        hangUpWhenDrained();
}

void SimulatorDevice::hangUpWhenDrained()
{
    // Closing the master discards what the program has not read yet: give it a moment.
    if (line_.drained() && !hangUpTimer_.isActive())
        hangUpTimer_.start();
}

void SimulatorDevice::readCommands()
{
    if (!isRunning())
        return;
    char buffer[256];
    QByteArray input;
    for (;;) {
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        if (n > 0) {
            input.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (!notifier_->isEnabled()) {
                notifier_->setEnabled(true);
                retryTimer_.stop();
            }
            break;
        }
        // No one holds the slave: the master would poll readable without end, so look
        // again now and then instead of spinning.
        notifier_->setEnabled(false);
        if (!retryTimer_.isActive())
            retryTimer_.start();
        break;
    }

    if (input.isEmpty())
        return;
    const QList<QByteArray> lines = line_.input(input, nowMs());
    for (const QByteArray &command : lines) {
        Q_EMIT commandReceived(command);
        if (!isRunning())
            return;
    }
    scheduleWrite();
    if (line_.hangUpPending())
        hangUpWhenDrained();
}

void SimulatorDevice::scheduleWrite()
{
    const double now = nowMs();
    const std::optional<double> next = line_.nextDueMs(now);
    if (!next) {
        writeTimer_.stop();
        return;
    }
    writeTimer_.start(std::max(0, int(std::ceil(*next - now))));
}

void SimulatorDevice::writeDue()
{
    const QByteArray due = line_.takeDue(nowMs());
    if (!due.isEmpty())
        writeBytes(due.constData(), int(due.size()));
    if (!isRunning())
        return;
    if (line_.drained() && line_.hangUpPending()) {
        hangUpWhenDrained();
        return;
    }
    scheduleWrite();
}

void SimulatorDevice::writeBytes(const char *data, int size)
{
    Q_EMIT wrote(QByteArray(data, size));
    while (size > 0) {
        const ssize_t n = ::write(masterFd_, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the program is not reading: like a UART overrun, the rest is lost
        data += n;
        size -= int(n);
    }
}

} // namespace sim
