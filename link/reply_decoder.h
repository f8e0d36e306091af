#pragma once
// Reply reception: characters are collected in RxBuffer until a carriage return ends a
// reply, which is then decoded by its first character into the shared state.

#include "core/main_state.h"
#include "core/mod_main.h"

#include <QByteArrayView>

namespace trellmar {

// Decodes a "P" line into the parameter set; false when the line is refused.
using ParameterReplyDecoder = bool (*)(ParameterSet &, QByteArrayView line);

struct ReceiveTargets {
    ModMain &m;
    LiveValues &live;
    LinkState &link;
    TrendState &trend;
    ParameterReplyDecoder decodeParameters = nullptr;
};

// What a call changed that the window has to show.
struct ReplyEffects {
    bool complete = false;  // a reply ended: light the receive lamp
    char kind = 0;          // first character of the completed reply
    bool identity = false;  // identity labels need new captions
    bool plot = false;      // the live chart needs a redraw
    bool recorded = false;  // a sample was appended to RecBuffer
};

// Appends received characters; decodes when the buffer ends with a carriage return.
ReplyEffects receiveChars(ReceiveTargets t, QByteArrayView chars);

// Decodes one complete reply (RxBuffer's content). Exposed for the fuzzer and tests.
ReplyEffects decodeReply(ReceiveTargets t, QByteArrayView reply);

// One 5-character reading field: the number at its start, rounded half to even.
// Returns false when the field does not hold a number that fits 16 bits.
bool readField(QByteArrayView field, int16_t &out);

} // namespace trellmar
