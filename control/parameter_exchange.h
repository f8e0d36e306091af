#pragma once
// The parameter block with the controller: read ("?P"), write ("*P1" for Modify, "*P2" for
// Upload) and a read-back that says whether every written value arrived.

#include "core/mod_main.h"
#include "link/link_session.h"

#include <QStringList>

namespace trellmar {

class ParameterExchange {
public:
    // Teaches the session to read "P" replies into m.Parameters.
    ParameterExchange(ModMain &m, LinkSession &session);

    // "?P" and its wait; an accepted block is in m.Parameters.
    ParameterRequest read();

    struct Written {
        bool sent = false; // false: another exchange held the line
        AckResult ack;
    };
    // A kept command ("*P1..." or "*P2..." without its CR) with its 500 ms wait.
    Written write(const QByteArray &commandText);

    // Reads the block again and names each writable field that differs from `expected`
    // (empty when every one arrived). `read` says whether the block could be read at all.
    struct Verified {
        ParameterRequest read;
        QStringList differing;
        bool ok() const { return read.outcome == ParameterRequest::Outcome::Accepted && differing.isEmpty(); }
    };
    Verified verify(const ParameterSet &expected);

private:
    ModMain &m;
    LinkSession &session;
};

// The keys of the fields a write carries (bytes 1 to 58) whose values differ between a and b.
QStringList writtenFieldsDiffering(const ParameterSet &a, const ParameterSet &b);

} // namespace trellmar
