#pragma once
// --trace: every byte the command sends and receives, with its time, for diagnosing a failed
// unit. A transport in front of the real one writes each open, close, write and read as one
// line as it happens, so a trace is complete up to the moment a command died.

#include "core/clock.h"
#include "link/transport.h"

#include <QFile>

namespace trellmar {

class TraceTransport final : public Transport {
    Q_OBJECT
public:
    // `file` is open for writing; times are counted from `originMs` on `clock`.
    TraceTransport(Transport &inner, QFile &file, Clock &clock, double originMs, QObject *parent = nullptr);

    bool open(const QString &device, QSerialPort::SerialPortError &error) override;
    bool isOpen() const override { return m_inner.isOpen(); }
    void close() override;
    void closeKeepingLock() override;
    void releaseKeptLocks() override { m_inner.releaseKeptLocks(); }
    QString openRefusal() const override { return m_inner.openRefusal(); }
    bool refusalIsHold() const override { return m_inner.refusalIsHold(); }
    void write(QByteArrayView bytes) override;
    QByteArray readAll() override;

    // The access code travels in the parameter block; it is shown as * unless asked for.
    void setAccessCodeShown(bool on) { m_showCode = on; }

    // A line of the trace: "  12.345 > ?P\r" with the bytes shown as C escapes.
    static QByteArray line(double ms, char direction, QByteArrayView bytes);

private:
    void log(char direction, QByteArrayView bytes);

    Transport &m_inner;
    QFile &m_file;
    Clock &m_clock;
    double m_originMs;
    bool m_showCode = false;
    int m_rxColumn = 0; // characters of the present received line so far
    bool m_rxBlock = false;
};

} // namespace trellmar
