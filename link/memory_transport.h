#pragma once
// An in-memory serial line to peers living in the same process. The peer hears every write
// and hands characters back when it likes; the program receives them as a posted event, as
// a real port's receive notification. Used by tests with a simulated controller as the peer.

#include "link/transport.h"

#include <QHash>

namespace trellmar {

class MemoryTransport;

// The device at the far end of the line.
class MemoryPeer {
public:
    virtual ~MemoryPeer() = default;
    // The program wrote these characters.
    virtual void received(QByteArrayView bytes) = 0;
    // The program opened (true) or closed (false) the port on this device.
    virtual void opened(MemoryTransport &line, bool open) { Q_UNUSED(line) Q_UNUSED(open) }
};

class MemoryTransport final : public Transport {
    Q_OBJECT
public:
    using Transport::Transport;

    // Makes a device of that name openable; `refusal` makes opening it fail for that reason
    // (a busy port, a port without access).
    void plug(const QString &device, MemoryPeer *peer, QSerialPort::SerialPortError refusal = QSerialPort::NoError);
    // The device goes away; an open port on it fails as an unplugged adapter does.
    void unplug(const QString &device);

    // Characters from a peer. Only the peer behind the open port reaches the program.
    void deliver(const MemoryPeer *from, QByteArrayView bytes);
    bool isOpenOn(const MemoryPeer *peer) const { return m_open && m_peer == peer; }

    bool open(const QString &device, QSerialPort::SerialPortError &error) override;
    bool isOpen() const override { return m_open; }
    void close() override;
    void write(QByteArrayView bytes) override;
    QByteArray readAll() override;

private:
    struct Device {
        MemoryPeer *peer = nullptr;
        QSerialPort::SerialPortError refusal = QSerialPort::NoError;
    };
    QHash<QString, Device> m_devices;
    QString m_device;
    MemoryPeer *m_peer = nullptr;
    bool m_open = false;
    bool m_notifyPending = false;
    QByteArray m_input;
};

} // namespace trellmar
