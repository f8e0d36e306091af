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

    clock_.start();
    lastPhysicsMs_ = 0;
    lineFreeMs_ = 0;
    commandCount_ = 0;
    hangUpPending_ = false;
    input_.clear();
    received_.clear();
    return true;
}

void SimulatorDevice::stop()
{
    writeTimer_.stop();
    retryTimer_.stop();
    hangUpTimer_.stop();
    output_.clear();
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

void SimulatorDevice::setFaults(const Faults &faults)
{
    faults_ = faults;
    model_.setRefuseChanges(faults.fail);
    setHangUpAfter(faults.hangUpAfter);
}

void SimulatorDevice::setSilent(bool on)
{
    faults_.silent = on;
}

void SimulatorDevice::setLateMs(int ms)
{
    faults_.lateMs = std::max(ms, 0);
}

void SimulatorDevice::setFail(bool on)
{
    faults_.fail = on;
    model_.setRefuseChanges(on);
}

void SimulatorDevice::setSplit(bool on)
{
    faults_.split = on;
}

void SimulatorDevice::setStray(bool on)
{
    faults_.stray = on;
}

void SimulatorDevice::setDoubleReply(bool on)
{
    faults_.doubleReply = on;
}

void SimulatorDevice::setCorrupt(bool on)
{
    faults_.corrupt = on;
}

void SimulatorDevice::setHangUpAfter(int commands)
{
    faults_.hangUpAfter = commands;
    if (isRunning() && commands >= 0 && commandCount_ >= commands) {
        hangUpPending_ = true;
        hangUpWhenDrained();
    }
}

void SimulatorDevice::hangUpWhenDrained()
{
    // Closing the master discards what the program has not read yet: give it a moment.
    if (output_.empty() && !hangUpTimer_.isActive())
        hangUpTimer_.start();
}

ControllerModel &SimulatorDevice::model()
{
    catchUp();
    return model_;
}

void SimulatorDevice::setPhysicsRunning(bool on)
{
    catchUp();
    physicsWanted_ = on;
    if (clock_.isValid())
        lastPhysicsMs_ = nowMs();
}

void SimulatorDevice::catchUp()
{
    if (!physicsWanted_ || !isRunning())
        return;
    const double now = nowMs();
    model_.advance(std::min((now - lastPhysicsMs_) / 1000.0, MaxCatchUpSeconds));
    lastPhysicsMs_ = now;
}

void SimulatorDevice::readCommands()
{
    if (!isRunning())
        return;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        if (n > 0) {
            input_.append(buffer, int(n));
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

    for (qsizetype cr = input_.indexOf('\r'); cr >= 0 && isRunning(); cr = input_.indexOf('\r')) {
        QByteArray line = input_.left(cr);
        input_.remove(0, cr + 1);
        line.replace('\n', QByteArray());
        handleLine(line);
    }
    // Noise without any CR must not pile up.
    if (input_.size() > 1024)
        input_.clear();
}

void SimulatorDevice::handleLine(const QByteArray &line)
{
    received_.append({clock_.elapsed(), line});
    Q_EMIT commandReceived(line);
    if (!isRunning())
        return;
    catchUp();

    const QByteArray reply = model_.handle(line);
    ++commandCount_;
    if (!reply.isEmpty() && !faults_.silent)
        queueReply(reply);
    if (faults_.hangUpAfter >= 0 && commandCount_ >= faults_.hangUpAfter) {
        hangUpPending_ = true;
        hangUpWhenDrained();
    }
}

QByteArray SimulatorDevice::corrupted(QByteArray reply) const
{
    if (reply.startsWith('C') && reply.size() > 12)
        reply[12] = ' '; // the comma after PV
    else if (reply.startsWith('A') && reply.size() > 6)
        reply[6] = ' '; // the comma after the level
    else if (reply.startsWith('P') && reply.size() > 25)
        reply[25] = 'G'; // first digit of the coarse-up band
    return reply;
}

void SimulatorDevice::queueReply(QByteArray reply)
{
    if (faults_.corrupt)
        reply = corrupted(reply);
    if (faults_.doubleReply)
        reply += model_.levelReply();
    if (faults_.stray)
        reply.prepend(StrayCharacters);

    double start = std::max(nowMs() + TurnaroundMs + faults_.lateMs, lineFreeMs_);
    if (faults_.split && reply.size() >= 3) {
        const int third = int(reply.size()) / 3;
        const QList<QByteArray> parts{reply.left(third), reply.mid(third, third), reply.mid(2 * third)};
        for (const QByteArray &part : parts) {
            output_.push_back({part, start, true});
            start += part.size() * MsPerChar + SplitGapMs;
        }
        lineFreeMs_ = start - SplitGapMs;
    } else {
        // Two replies are handed over in one write, so the program reads them together.
        output_.push_back({reply, start, faults_.doubleReply});
        lineFreeMs_ = start + reply.size() * MsPerChar;
    }
    scheduleWrite();
}

void SimulatorDevice::scheduleWrite()
{
    if (output_.empty()) {
        writeTimer_.stop();
        return;
    }
    const Segment &s = output_.front();
    const double now = nowMs();
    const double end = s.startMs + s.bytes.size() * MsPerChar;
    const double next = s.whole
        ? end
        : std::min(end, std::max(s.startMs + (s.written + 1) * MsPerChar, now + ChunkMs));
    writeTimer_.start(std::max(0, int(std::ceil(next - now))));
}

void SimulatorDevice::writeDue()
{
    const double now = nowMs();
    while (!output_.empty() && isRunning()) {
        Segment &s = output_.front();
        const int size = int(s.bytes.size());
        // A character is on the program's side once its last bit has gone over the line.
        const int due = s.whole
            ? (now >= s.startMs + size * MsPerChar ? size : 0)
            : std::clamp(int((now - s.startMs) / MsPerChar), 0, size);
        if (due > s.written) {
            writeBytes(s.bytes.constData() + s.written, due - s.written);
            s.written = due;
        }
        if (s.written < size)
            break;
        output_.pop_front();
    }
    if (!isRunning())
        return;
    if (output_.empty() && hangUpPending_) {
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
