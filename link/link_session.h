#pragma once
// The link to the controller for the whole run: the serial port `cm`, the timed wait
// `tmrWait` and the acknowledged exchange, discovery, the watch for a controller that falls
// silent and the search for it afterwards. Windows show what it tells them by its signals;
// they do not run the link.

#include "core/clock.h"
#include "link/commands.h"
#include "link/port_table.h"
#include "link/reply_decoder.h"
#include "link/serial_port.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace trellmar {

struct AckResult {
    bool ok = false;
    bool fail = false;
};

// What came of asking for the parameter block.
struct ParameterRequest {
    enum class Outcome {
        Accepted, // a reply was decoded into the set
        Refused,  // a reply came but the decoder would not take it; `why` says what was wrong
        NoReply,  // nothing usable arrived, or another exchange held the line and nothing was sent
    };
    Outcome outcome = Outcome::NoReply;
    QString why;
};

// A port that exists but could not be opened: another program has it, this user may not, or
// its lock file cannot be made.
struct PortProblem {
    enum Kind { NoAccess, InUse, NotLockable };
    QString device;
    QString why; // "in use by process 1234", or the system's reason ("Permission denied")
    Kind kind = NoAccess;
    bool operator==(const PortProblem &) const = default;
};

class LinkSession : public QObject {
    Q_OBJECT
public:
    LinkSession(Clock &clock, Transport &transport, PortTable ports, QObject *parent = nullptr);

    // A controller that answers no poll for this long counts as lost.
    static constexpr int SilenceLimitMs = 2000;
    // A lost controller is looked for again this often.
    static constexpr int ReconnectMs = 2000;

    Clock &clock;
    SerialPort cm;
    Timer tmrWait;
    Timer tmrReconnect;
    LinkState LinkFlags;

    // Discovery: pass 1 finds the ports that open, pass 2 asks each for its identity until one
    // answers. Ends with connected() or notFound(); after notFound() the search goes on every
    // ReconnectMs, and a controller that turns up later is reported by connected().
    void Connect();

    // Blocks in the event loop, never spinning, until tmrWait has fired once; replies are
    // decoded meanwhile. An early reply does not shorten it, unless `endsEarly` says so.
    void timedWait(int ms, const std::function<bool()> &endsEarly = {});

    // Clears AckOK/AckFail, writes the command, waits, reports the flags. Returns false
    // without sending when another exchange is still waiting. When replies end waits, the
    // line is still held until `settleMs` after the command was written.
    bool acknowledgedExchange(QByteArrayView command, int ms, AckResult &result, int settleMs = 0);

    // A command has no time to lose: a complete expected reply ends its wait (the window keeps
    // every wait at its full length).
    void setRepliesEndWaits(bool on) { m_repliesEndWaits = on; }
    bool repliesEndWaits() const { return m_repliesEndWaits; }

    // Looks for a lost controller now instead of at the next tick of tmrReconnect.
    void lookNow() { tmrReconnect_Timer(); }

    // "?P" and its 200 ms wait. A reply accepted meanwhile wins over one refused; without
    // either, or when another exchange is waiting (nothing is sent then), there was no reply.
    ParameterRequest requestParameters();

    // "?C" and a 200 ms wait, for a reading wanted now; true when a live reply arrived meanwhile.
    // False without sending when another exchange is waiting.
    bool requestLiveValues();

    // A command that is not awaited ("%RS", "%Q-", "%Q+", a trim step).
    void send(QByteArrayView command);

    // A poll: written unless the link is down or an exchange is waiting (a poll's reply must
    // not be taken for the exchange's). A controller silent for SilenceLimitMs since the last
    // reply (or since watchSilence()) is declared lost instead; false then.
    bool poll(QByteArrayView command);
    // Polling starts: the silence is counted from now.
    void watchSilence();

    // How an incoming "P" reply is read: true when it was accepted; when refused, the decoder
    // may say why.
    using ParameterDecoder = std::function<bool(QByteArrayView line, QString *why)>;
    void setParameterDecoder(ParameterDecoder decoder);
    void setParameterDecoder(std::function<bool(QByteArrayView line)> decoder);

    // Characters received since the last complete reply.
    const QByteArray &pending() const { return RxBuffer; }
    // The last timed wait has run its length.
    bool waitDone() const { return WaitDone; }

    // True while an exchange or request is waiting: a second sender backs off.
    bool busy() const { return m_busy; }
    // The controller was lost and is being looked for.
    bool isDown() const { return m_down; }
    // No controller was found at start and one is being looked for.
    bool isSearching() const { return m_searching; }
    // Replies that could not be read in full: an unknown kind, or a reading field that did
    // not decode.
    int garbledReplies() const { return m_garbled; }

    // Marks a request as running for its lifetime; check `acquired` before sending.
    class Exclusive {
    public:
        explicit Exclusive(LinkSession &s) : m_session(s), acquired(!s.m_busy) { if (acquired) s.m_busy = true; }
        ~Exclusive()
        {
            if (!acquired)
                return;
            m_session.m_busy = false;
            Q_EMIT m_session.idle();
        }
        Exclusive(const Exclusive &) = delete;
        Exclusive &operator=(const Exclusive &) = delete;
    private:
        LinkSession &m_session;
    public:
        const bool acquired;
    };

    // As the last identity reply gave it.
    const Identity &identity() const { return LinkFlags.identity; }
    // The controller on the line is a simulated one.
    bool simulated() const { return cm.table().isSimulated(cm.portNumber()); }

Q_SIGNALS:
    void connected(int port, const trellmar::Identity &identity);
    // No controller answered; `problems` are the devices that exist but could not be opened.
    void notFound(const QList<trellmar::PortProblem> &problems);
    void lost();
    void back(int port, const trellmar::Identity &identity);
    // Every complete reply, after the link's own flags have taken it in.
    void replyReceived(const trellmar::Reply &reply);
    // An exchange or request has ended; another may start.
    void idle();

private:
    void cm_OnComm(SerialPort::Event event);
    void takeLine(const QByteArray &line);
    void tmrWait_Timer();
    void tmrReconnect_Timer();
    void onLinkLost();
    bool probeForController(int n, bool keepLock);
    void identityWait();

    QByteArray RxBuffer; // characters since the last complete reply, one byte a character
    bool WaitDone = false;
    std::function<bool(QByteArrayView)> m_decodeParameters;
    std::optional<QString> m_parameterRefusal; // why the last refused "P" reply was refused
    double m_lastReplyMs = 0;
    bool m_liveSeen = false;
    bool m_busy = false;
    bool m_repliesEndWaits = false;
    bool m_down = false;
    bool m_searching = false;
    int m_garbled = 0;
};

} // namespace trellmar
