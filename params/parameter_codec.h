#pragma once
// The controller's parameter block on the wire: the "P" reply and the write commands.

#include "app/mod_main.h"

#include <QByteArray>
#include <QByteArrayView>

namespace trellmar {

// Decodes a whole "P" line (the "P", 128 hex digits, the CR: 130 characters) into `set`.
// A line of another length, with a character that is not a hex digit, or with a word whose
// high byte is 80 or above is refused: `set` keeps what it held and the result is false.
bool DecodeParameterReply(ParameterSet &set, QByteArrayView line);

} // namespace trellmar
