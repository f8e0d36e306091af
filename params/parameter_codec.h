#pragma once
// The controller's parameter block on the wire: the "P" reply and the write commands.

#include "params/parameter_set.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace trellmar {

inline constexpr qsizetype ParameterReplyLength = 130;

// Decodes a whole "P" line (the "P", 128 hex digits, the CR: 130 characters) into `set`.
// A line of another length, with a character that is not a hex digit, or with a word whose
// high byte is 80 or above is refused: `set` keeps what it held, the result is false and
// `why` (when given) says which, in words the technician can act on.
bool DecodeParameterReply(ParameterSet &set, QByteArrayView line, QString *why = nullptr);

// Two upper-case hex digits. A negative part of a word comes out as "0" and four digits, so
// a command holding one is longer than 119 characters and is never sent.
QByteArray ByteToHex(int b);
// Low byte first, then high byte: 1000 -> "E803".
QByteArray WordToHex(int16_t w);

// Kind 0 builds the modify command "*P1", any other kind the upload command "*P2".
inline constexpr int16_t ModifyKind = 0;
inline constexpr int16_t UploadKind = 1;
// Bytes 1 to 58 of the block behind the prefix; 119 characters for a set without negative words.
QByteArray BuildParameterCommand(const ParameterSet &set, int16_t kind);

inline constexpr qsizetype ParameterCommandLength = 119;

} // namespace trellmar
