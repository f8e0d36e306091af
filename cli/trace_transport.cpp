/*
 * Sits between a command and its real transport and writes each open, close, write and read to the
 * trace file as one line, stamped with milliseconds since `originMs` on the clock and flushed at
 * once. The bytes sent and returned pass through unchanged; only the logged copy is escaped and,
 * unless the code is to be shown, has the access-code digits masked. A reply can arrive split over
 * several reads, so the read side keeps its column in the current line across calls.
 */
#include "cli/trace_transport.h"

namespace trellmar {

TraceTransport::TraceTransport(Transport &inner, QFile &file, Clock &clock, double originMs, QObject *parent)
    : Transport(parent), m_inner(inner), m_file(file), m_clock(clock), m_originMs(originMs)
{
    // Forwarded as is, so whoever listens to this transport hears data arriving on the inner one.
    connect(&m_inner, &Transport::readyRead, this, &Transport::readyRead);
    connect(&m_inner, &Transport::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Logged only for a real error while the inner port is still open; the signal is forwarded
        // either way.
        if (error != QSerialPort::NoError && m_inner.isOpen())
            log('!', QByteArray("error ") + QByteArray::number(int(error)));
        Q_EMIT errorOccurred(error);
    });
}

QByteArray TraceTransport::line(double ms, char direction, QByteArrayView bytes)
{
    // The time is given three decimals and padded to 10 columns, so 12.345 ms becomes "    12.345"
    // and the columns line up.
    QByteArray out = QByteArray::number(ms, 'f', 3).rightJustified(10) + ' ' + direction + ' ';
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // CR, LF and backslash get short escapes, any other control or non-ASCII byte becomes \x
        // with two lower-case hex digits (0x1B gives "\x1b"); the backslash is doubled so a
        // literal "\r" in the data cannot be read as a CR.
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (u < 0x20 || u >= 0x7F)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '\n';
}

void TraceTransport::log(char direction, QByteArrayView bytes)
{
    m_file.write(line(m_clock.nowMs() - m_originMs, direction, bytes));
    m_file.flush();
}

bool TraceTransport::open(const QString &device, QSerialPort::SerialPortError &error)
{
    const bool ok = m_inner.open(device, error);
    QByteArray what = "open " + device.toLocal8Bit();
    if (!ok)
        what += " failed (" + QByteArray::number(int(error)) + ") " + m_inner.openRefusal().toLocal8Bit();
    log('=', what);
    return ok;
}

void TraceTransport::close()
{
    if (m_inner.isOpen())
        log('=', "close");
    m_inner.close();
}

void TraceTransport::closeKeepingLock()
{
    if (m_inner.isOpen())
        log('=', "close, keeping the port");
    m_inner.closeKeepingLock();
}

namespace {
// Where the access code's digits stand: bytes 21 to 24 of the block, two digits a byte, behind
// "*P1" in a write and behind "P" in a reply.
constexpr int CodeInWrite = 43;
constexpr int CodeInReply = 41;
constexpr int CodeDigits = 8;
} // namespace

void TraceTransport::write(QByteArrayView bytes)
{
    QByteArray shown = bytes.toByteArray();
    // Only the logged copy is masked: the 8 bytes from offset 43 become '*', while the inner
    // transport still gets the real bytes.
    if (!m_showCode && shown.startsWith("*P") && shown.size() >= CodeInWrite + CodeDigits)
        shown.replace(CodeInWrite, CodeDigits, QByteArray(CodeDigits, '*'));
    log('>', shown);
    m_inner.write(bytes);
}

QByteArray TraceTransport::readAll()
{
    const QByteArray bytes = m_inner.readAll();
    // An empty read writes no line to the trace.
    if (bytes.isEmpty())
        return bytes;
    QByteArray shown = bytes;
    for (char &c : shown) {
        // A reply line is a parameter block when its first character is 'P'; with the column reset
        // after each CR, the digits at columns 41 to 48 are masked even when that line arrives
        // over several reads.
        if (m_rxColumn == 0)
            m_rxBlock = c == 'P';
        if (!m_showCode && m_rxBlock && m_rxColumn >= CodeInReply && m_rxColumn < CodeInReply + CodeDigits)
            c = '*';
        m_rxColumn = c == '\r' ? 0 : m_rxColumn + 1;
    }
    log('<', shown);
    return bytes;
}

} // namespace trellmar
