#pragma once
// The wire protocol: command texts, the one timed wait and the acknowledged exchange.

#include "core/mod_main.h"
#include "link/serial_port.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace trellmar {

namespace cmd {
// Every command ends in one carriage return.
inline QByteArray line(QByteArrayView text) { return text.toByteArray() + '\r'; }
inline constexpr char Identity[] = "?";
inline constexpr char Live[] = "?C";
inline constexpr char Level[] = "?A";
inline constexpr char Parameters[] = "?P";
inline constexpr char WriteParameters[] = "*P1";
inline constexpr char UploadParameters[] = "*P2";
inline constexpr char RemoteOff[] = "%C0"; // controller gives up its own set point
inline constexpr char RemoteOn[] = "%R1";
inline constexpr char LocalControl[] = "%C1";
inline constexpr char RemoteSetPoint[] = "%RS";
inline constexpr char SerialNumber[] = "*SN";
inline constexpr char OutputTrimStart[] = "%Q-";
inline constexpr char OutputTrimEnd[] = "%Q+";
} // namespace cmd

namespace wait {
inline constexpr int Identity = 50;
inline constexpr int Request = 200;
inline constexpr int Acknowledge = 200;
inline constexpr int ParameterWrite = 500;
} // namespace wait

struct AckResult {
    bool ok = false;
    bool fail = false;
};

// The serial port `cm` with the wait timer `tmrWait` and the exchange rules that every
// sender shares.
class Link : public QObject {
    Q_OBJECT
public:
    Link(ModMain &m, PortTable table, QObject *parent = nullptr);

    SerialPort cm;
    QTimer tmrWait;

    // Blocks in the event loop, never spinning, until tmrWait has fired once; replies are
    // decoded meanwhile by the receive handler. An early reply does not shorten it.
    void timedWait(int ms);

    // Clears AckOK/AckFail, writes the command (CR included), waits, reports the flags.
    // Returns false without sending when another exchange is still waiting.
    bool acknowledgedExchange(QByteArrayView command, int ms, AckResult &result);

    // True while an exchange or request is waiting: a second sender backs off.
    bool busy() const { return m_busy; }

    // Marks a request as running for its lifetime; check `acquired` before sending.
    class Exclusive {
    public:
        explicit Exclusive(Link &l) : m_link(l), acquired(!l.m_busy) { if (acquired) l.m_busy = true; }
        ~Exclusive() { if (acquired) m_link.m_busy = false; }
        Exclusive(const Exclusive &) = delete;
        Exclusive &operator=(const Exclusive &) = delete;
    private:
        Link &m_link;
    public:
        const bool acquired;
    };

    void tmrWait_Timer();

private:
    ModMain &m_m;
    bool m_busy = false;
};

} // namespace trellmar
