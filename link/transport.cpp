#include "link/transport.h"

#include "link/device_lock.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <unistd.h>

namespace trellmar {

SerialTransport::SerialTransport(QObject *parent) : Transport(parent)
{
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    connect(&m_port, &QSerialPort::readyRead, this, &Transport::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &Transport::errorOccurred);
}

SerialTransport::~SerialTransport() = default;

bool SerialTransport::open(const QString &device, QSerialPort::SerialPortError &error)
{
    m_refusal.clear();
    m_refusalIsHold = true;
    const QString key = DeviceLock::deviceKey(device);
    if (key.isEmpty()) {
        error = QSerialPort::DeviceNotFoundError;
        return false;
    }
    // A device this program kept after a loss is still its own.
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const auto &l) { return l->key() == key; });
    if (kept != m_kept.end()) {
        m_lock = std::move(*kept);
        m_kept.erase(kept);
    } else {
        DeviceLock::Refusal refused;
        m_lock = DeviceLock::take(device, &refused);
        if (!m_lock) {
            // Read after the device's name: "<device> is not lockable (...)".
            m_refusal = !refused.why.isEmpty()
                ? QStringLiteral("not lockable (lock file in %1: %2)")
                      .arg(QDir::toNativeSeparators(DeviceLock::folder()), refused.why)
                : refused.holder > 0           ? QStringLiteral("in use by process %1").arg(refused.holder)
                                               : QStringLiteral("in use by another program");
            m_refusalIsHold = refused.why.isEmpty();
            error = QSerialPort::ResourceError;
            return false;
        }
    }
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        error = m_port.error();
        m_port.clearError();
        // Qt's own lock file of another program reads as a permission error; a device this user
        // may open is in use, not forbidden.
        if (error == QSerialPort::PermissionError
            && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0)
            m_refusal = QStringLiteral("in use by another program");
        m_lock.reset();
        return false;
    }
    // What arrived while the port was closed belongs to nobody (a late reply on a
    // pseudo-terminal, say): start clean, as a hardware port does.
    m_port.clear(QSerialPort::Input);
    error = QSerialPort::NoError;
    return true;
}

void SerialTransport::close()
{
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
    m_lock.reset();
}

void SerialTransport::closeKeepingLock()
{
    if (m_lock)
        m_kept.push_back(std::move(m_lock));
    close();
}

void SerialTransport::releaseKeptLocks()
{
    m_kept.clear();
}

void SerialTransport::write(QByteArrayView bytes)
{
    m_port.write(bytes.data(), bytes.size());
}

QByteArray SerialTransport::readAll()
{
    return m_port.readAll();
}

} // namespace trellmar
