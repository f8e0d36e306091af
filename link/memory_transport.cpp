/*
 * Implements the in-memory line. plug() registers named devices, each with a peer and an optional
 * refusal. open() binds the one port to a device's peer, and write() hands the program's
 * characters straight to that peer. deliver() queues the peer's characters in m_input and posts
 * one readyRead for them. Only one device can be open at a time, and the posted notifications
 * check m_open again when they run, so a port closed before they run raises nothing.
 */
#include "link/memory_transport.h"

namespace trellmar {

void MemoryTransport::plug(const QString &device, MemoryPeer *peer, QSerialPort::SerialPortError refusal)
{
    m_devices.insert(device, Device{peer, refusal});
}

void MemoryTransport::unplug(const QString &device)
{
    m_devices.remove(device);
    if (m_open && m_device == device) {
        // An adapter that vanished keeps raising errors until the port is closed.
        QMetaObject::invokeMethod(this, [this] {
            if (m_open)
                Q_EMIT errorOccurred(QSerialPort::ResourceError);
        }, Qt::QueuedConnection);
    }
}

bool MemoryTransport::open(const QString &device, QSerialPort::SerialPortError &error)
{
    // A second open fails even for the same device, since the transport holds one line.
    if (m_open) {
        error = QSerialPort::OpenError;
        return false;
    }
    const auto it = m_devices.constFind(device);
    if (it == m_devices.constEnd()) {
        error = QSerialPort::DeviceNotFoundError;
        return false;
    }
    if (it->refusal != QSerialPort::NoError) {
        error = it->refusal;
        return false;
    }
    m_device = device;
    m_peer = it->peer;
    m_open = true;
    m_input.clear();
    error = QSerialPort::NoError;
    if (m_peer)
        m_peer->opened(*this, true);
    return true;
}

void MemoryTransport::close()
{
    if (!m_open)
        return;
    // The peer is kept aside so that opened(false) runs with the transport already marked closed
    // and empty.
    MemoryPeer *peer = m_peer;
    m_open = false;
    m_peer = nullptr;
    m_device.clear();
    m_input.clear();
    if (peer)
        peer->opened(*this, false);
}

void MemoryTransport::write(QByteArrayView bytes)
{
    if (m_open && m_peer)
        m_peer->received(bytes);
}

QByteArray MemoryTransport::readAll()
{
    return std::exchange(m_input, {});
}

void MemoryTransport::deliver(const MemoryPeer *from, QByteArrayView bytes)
{
    if (!isOpenOn(from) || bytes.isEmpty())
        return;
    m_input.append(bytes);
    // Characters arriving before the posted notification runs join m_input and share its one
    // readyRead; readAll() then takes them all together.
    if (m_notifyPending)
        return;
    m_notifyPending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_notifyPending = false;
        if (m_open && !m_input.isEmpty())
            Q_EMIT readyRead();
    }, Qt::QueuedConnection);
}

} // namespace trellmar
