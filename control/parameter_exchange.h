#pragma once
// The parameter block with the controller: read ("?P"), and write ("*P1" for Modify, "*P2" for
// Upload) followed by a read-back that names every written value that did not arrive.

#include "link/link_session.h"
#include "params/parameter_set.h"

#include <QObject>
#include <QStringList>
#include <optional>

namespace trellmar {

class ParameterExchange : public QObject {
    Q_OBJECT
public:
    // Teaches the link to read "P" replies.
    explicit ParameterExchange(LinkSession &session, QObject *parent = nullptr);

    struct Read {
        ParameterRequest request;
        ParameterSet set; // what the controller gave, when accepted
        Identity unit;    // who gave it
        bool ok() const { return request.outcome == ParameterRequest::Outcome::Accepted; }
    };
    // "?P" and its wait.
    Read read();

    enum class Kind { Modify, Upload };
    struct Written {
        Kind kind = Kind::Modify;
        ParameterSet wanted;
        Identity unit;
        bool sent = false; // false: another exchange held the line, or refused (see `refused`)
        AckResult ack;
        QString refused; // why nothing was written, when the technician must be told
        // The block read again after the write (not after a FAIL), and the keys of the written
        // values it holds otherwise.
        std::optional<Read> readBack;
        QStringList differing;
        bool verified() const { return readBack && readBack->ok() && differing.isEmpty(); }
    };
    // The set, encoded for `kind`, with its 500 ms wait, then read back.
    Written write(const ParameterSet &set, Kind kind);

Q_SIGNALS:
    // A block was read (also the read-back of a write).
    void parametersRead(const trellmar::ParameterExchange::Read &read);
    void parametersWritten(const trellmar::ParameterExchange::Written &written);

private:
    LinkSession &session;
    ParameterSet m_decoded; // where the link's decoder puts an accepted block
};

// The keys of the fields a write carries (bytes 1 to 58) whose values differ between a and b.
QStringList writtenFieldsDiffering(const ParameterSet &a, const ParameterSet &b);

} // namespace trellmar
