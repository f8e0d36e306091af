#include "link/serial_port.h"

namespace trellmar {

SerialPort::SerialPort(Transport &transport, PortTable table, QObject *parent)
    : QObject(parent), m_transport(transport), m_table(std::move(table))
{
    connect(&m_transport, &Transport::readyRead, this, [this] { Q_EMIT comm(Event::Receive); });
    connect(&m_transport, &Transport::errorOccurred, this, &SerialPort::onError);
}

void SerialPort::setPortNumber(int n)
{
    m_number = n;
}

bool SerialPort::open()
{
    if (m_transport.isOpen())
        return true;
    const QString device = m_table.device(m_number);
    m_refusal.clear();
    if (device.isEmpty()) {
        // A number with no device fails as a missing one, never with an earlier port's error.
        m_lastError = QSerialPort::DeviceNotFoundError;
        return false;
    }
    m_lost = false;
    m_closePending = false;
    QSerialPort::SerialPortError error = QSerialPort::NoError;
    const bool ok = m_transport.open(device, error);
    m_lastError = error;
    if (!ok) {
        m_refusal = m_transport.openRefusal();
        m_refusalIsHold = m_transport.refusalIsHold();
    }
    return ok;
}

bool SerialPort::isOpen() const
{
    return m_transport.isOpen();
}

void SerialPort::close()
{
    m_transport.close();
}

void SerialPort::closeKeepingLock()
{
    m_transport.closeKeepingLock();
}

void SerialPort::releaseKeptLocks()
{
    m_transport.releaseKeptLocks();
}

void SerialPort::write(QByteArrayView text)
{
    if (!m_transport.isOpen() || m_lost)
        return;
    m_transport.write(text);
}

QByteArray SerialPort::readAll()
{
    return m_transport.isOpen() ? m_transport.readAll() : QByteArray();
}

void SerialPort::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    // Errors raised by a failed open are reported by open() itself.
    if (!m_transport.isOpen())
        return;
    m_lastError = error;
    if (m_closePending)
        return;
    // A vanished device makes Qt raise ReadError over and over; close from the event loop,
    // outside the notifier that is raising it.
    m_lost = true;
    m_closePending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_closePending = false;
        m_transport.closeKeepingLock();
        Q_EMIT comm(Event::Error);
        Q_EMIT lost();
    }, Qt::QueuedConnection);
}

} // namespace trellmar
