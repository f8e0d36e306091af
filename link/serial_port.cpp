#include "link/serial_port.h"

namespace trellmar {

SerialPort::SerialPort(PortTable table, QObject *parent)
    : QObject(parent), m_table(std::move(table))
{
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    connect(&m_port, &QSerialPort::readyRead, this, [this] { Q_EMIT comm(Event::Receive); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
}

void SerialPort::setPortNumber(int n)
{
    m_number = n;
}

bool SerialPort::open()
{
    if (m_port.isOpen())
        return true;
    const QString device = m_table.device(m_number);
    if (device.isEmpty())
        return false;
    m_port.setPortName(device);
    m_lost = false;
    m_closePending = false;
    m_lastError = QSerialPort::NoError;
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_lastError = m_port.error();
        m_port.clearError();
        return false;
    }
    // What arrived while the port was closed belongs to nobody (a late reply on a
    // pseudo-terminal, say): start clean, as a hardware port does.
    m_port.clear(QSerialPort::Input);
    return true;
}

bool SerialPort::isOpen() const
{
    return m_port.isOpen();
}

void SerialPort::close()
{
    if (m_port.isOpen())
        m_port.close();
}

void SerialPort::write(QByteArrayView text)
{
    if (!m_port.isOpen() || m_lost)
        return;
    m_port.write(text.data(), text.size());
}

QByteArray SerialPort::readAll()
{
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void SerialPort::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    // Errors raised by a failed open are reported by open() itself.
    if (error == QSerialPort::OpenError || error == QSerialPort::DeviceNotFoundError
        || error == QSerialPort::PermissionError) {
        if (!m_port.isOpen())
            return;
    }
    m_lastError = error;
    if (!m_port.isOpen() || m_closePending)
        return;
    // A vanished device makes Qt raise ReadError over and over; close from the event loop,
    // outside the notifier that is raising it.
    m_lost = true;
    m_closePending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_closePending = false;
        m_port.close();
        m_port.clearError();
        Q_EMIT comm(Event::Error);
        Q_EMIT lost();
    }, Qt::QueuedConnection);
}

} // namespace trellmar
