#pragma once
// What the serial port component stands on: a line to a device, opened by name. One
// implementation is a real serial port; the other an in-memory line to a peer in the same
// process, for tests.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <memory>
#include <vector>

namespace trellmar {

class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the device at 9600 8N1 without flow control; characters that arrived before the
    // open are not received. On failure the reason goes to `error` (missing, busy, no access).
    virtual bool open(const QString &device, QSerialPort::SerialPortError &error) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Closes after a loss, keeping the device for this program: no other program may take the
    // port while this one waits for its controller to come back.
    virtual void closeKeepingLock() { close(); }
    // Lets go of the devices kept after losses.
    virtual void releaseKeptLocks() {}
    // Why the last open failed, when the error alone does not say it ("in use by process
    // 1234"); empty otherwise.
    virtual QString openRefusal() const { return QString(); }
    // Whether that refusal is another program holding the device, rather than a lock file that
    // could not be made.
    virtual bool refusalIsHold() const { return true; }
    virtual void write(QByteArrayView bytes) = 0;
    // Everything received since the last read.
    virtual QByteArray readAll() = 0;

Q_SIGNALS:
    void readyRead();
    // Raised for every error of the device, as QSerialPort raises them.
    void errorOccurred(QSerialPort::SerialPortError error);
};

class DeviceLock;

// A real serial port through QSerialPort, one program's at a time: the device is locked while
// it is open (see DeviceLock), and after a loss until it is let go.
class SerialTransport final : public Transport {
    Q_OBJECT
public:
    explicit SerialTransport(QObject *parent = nullptr);
    ~SerialTransport() override;
    bool open(const QString &device, QSerialPort::SerialPortError &error) override;
    bool isOpen() const override { return m_port.isOpen(); }
    void close() override;
    void closeKeepingLock() override;
    void releaseKeptLocks() override;
    QString openRefusal() const override { return m_refusal; }
    bool refusalIsHold() const override { return m_refusalIsHold; }
    void write(QByteArrayView bytes) override;
    QByteArray readAll() override;

private:
    QSerialPort m_port;
    std::unique_ptr<DeviceLock> m_lock;              // the open device's
    std::vector<std::unique_ptr<DeviceLock>> m_kept; // devices closed by a loss
    QString m_refusal;
    bool m_refusalIsHold = true;
};

} // namespace trellmar
