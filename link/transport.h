#pragma once
// What the serial port component stands on: a line to a device, opened by name. One
// implementation is a real serial port; the other an in-memory line to a peer in the same
// process, for tests.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSerialPort>
#include <QString>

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
    virtual void write(QByteArrayView bytes) = 0;
    // Everything received since the last read.
    virtual QByteArray readAll() = 0;

Q_SIGNALS:
    void readyRead();
    // Raised for every error of the device, as QSerialPort raises them.
    void errorOccurred(QSerialPort::SerialPortError error);
};

// A real serial port through QSerialPort.
class SerialTransport final : public Transport {
    Q_OBJECT
public:
    explicit SerialTransport(QObject *parent = nullptr);
    bool open(const QString &device, QSerialPort::SerialPortError &error) override;
    bool isOpen() const override { return m_port.isOpen(); }
    void close() override;
    void write(QByteArrayView bytes) override;
    QByteArray readAll() override;

private:
    QSerialPort m_port;
};

} // namespace trellmar
