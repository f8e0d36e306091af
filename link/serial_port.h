#pragma once
// The serial port component `cm`: exactly the operations the program uses (set the port
// number, open, ask whether open, close, write, read all, the receive event), over a
// transport. Nothing here throws; a failed open leaves the port closed.

#include "link/port_table.h"
#include "link/transport.h"

#include <QByteArray>
#include <QObject>

namespace trellmar {

class SerialPort : public QObject {
    Q_OBJECT
public:
    enum class Event { Receive, Error };

    SerialPort(Transport &transport, PortTable table, QObject *parent = nullptr);

    void setPortNumber(int n);
    int portNumber() const { return m_number; }
    QString deviceName() const { return m_table.device(m_number); }
    const PortTable &table() const { return m_table; }
    void setTable(PortTable table) { m_table = std::move(table); }

    bool open();
    bool isOpen() const;
    void close();
    // After a loss: the device stays this program's until it is found again or let go.
    void closeKeepingLock();
    void releaseKeptLocks();
    // Why the last open failed beyond its error ("in use by process 1234"); empty otherwise.
    QString openRefusal() const { return m_refusal; }
    bool refusalIsHold() const { return m_refusalIsHold; }
    // Writes a whole command; does nothing while the port is closed.
    void write(QByteArrayView text);
    QByteArray readAll();

    // Set when the open device failed under us (unplugged, hung up); cleared by the next open.
    bool linkLost() const { return m_lost; }
    QSerialPort::SerialPortError lastError() const { return m_lastError; }

Q_SIGNALS:
    void comm(trellmar::SerialPort::Event event);
    void lost();

private:
    void onError(QSerialPort::SerialPortError error);

    Transport &m_transport;
    PortTable m_table;
    int m_number = 0;
    bool m_lost = false;
    bool m_closePending = false;
    QSerialPort::SerialPortError m_lastError = QSerialPort::NoError;
    QString m_refusal;
    bool m_refusalIsHold = true;
};

} // namespace trellmar
