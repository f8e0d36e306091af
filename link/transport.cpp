#include "link/transport.h"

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

bool SerialTransport::open(const QString &device, QSerialPort::SerialPortError &error)
{
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite)) {
        error = m_port.error();
        m_port.clearError();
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
