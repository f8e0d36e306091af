#pragma once
// Reply reception: characters are collected in RxBuffer until a carriage return ends a reply,
// which is then read by its first character. The decoder only says what the reply holds;
// applying it to the readings, the flags and the trend is the caller's.

#include "core/main_state.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace trellmar {

// Appends received characters to rx and takes out every complete reply it then holds, in order,
// each with its carriage return; what follows the last one stays in rx for the next read. Two
// replies that arrive in one read are two replies. A peer that never ends a line cannot grow rx
// without bound.
QList<QByteArray> takeReplies(QByteArray &rx, QByteArrayView chars);

struct Identity {
    QString VersionNo, ModelNo, SerialNo;
    bool operator==(const Identity &) const = default;
};

// The link's flags and what the replies told it.
struct LinkState {
    bool Connected = false;
    std::array<bool, 261> PortFound{}; // only 1..255 are used
    bool ParamsReceived = false;
    bool AckOK = false;
    bool AckFail = false;
    Identity identity; // as the last identity reply gave it
};

// A reading field that was decoded; nullopt when its comma is missing or it holds no 16-bit number.
struct LiveReading {
    std::optional<int16_t> SP, PV, ER;
    bool UpValveOn = false;
    bool DownValveOn = false;
};

struct LevelReading {
    std::optional<int16_t> LV;
    bool RelayOn = false;
};

struct Reply {
    enum class Kind { Other, Identity, Live, Level, Parameters, Ok, Fail };
    Kind kind = Kind::Other;
    QByteArray line; // the whole reply, CR included
    Identity identity;
    LiveReading live;
    LevelReading level;
};

// Reads one complete reply by its first character (case-sensitive). An "O" or "F" reply that
// does not spell "OK" or "FAIL", and any unknown kind, read as Other.
Reply decodeReply(QByteArrayView line);

// One 5-character reading field: the number at its start, rounded half to even.
// Returns false when the field does not hold a number that fits 16 bits.
bool readField(QByteArrayView field, int16_t &out);

// What a reply tells the link itself: the controller's identity (and that it answered), an
// accepted parameter block (decodeParameters reads it; true when accepted), OK and FAIL.
void applyToLink(LinkState &flags, const Reply &reply,
                 const std::function<bool(QByteArrayView line)> &decodeParameters);

// The reading rule: SP, PV and the error, then the valve flags. A field not decoded keeps
// its previous reading.
void applyLive(LiveValues &v, const LiveReading &r);
// The level and the relay flag.
void applyLevel(LiveValues &v, const LevelReading &r);

} // namespace trellmar
