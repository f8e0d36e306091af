/*
 * Reads and writes the controller's parameter block over the link session. The constructor gives
 * the session a decoder that fills m_decoded, so read() only copies that block once the session
 * reports the request accepted. write() encodes the set and sends it with an acknowledged
 * exchange. Unless it went unsent, got a FAIL or the link is down, write() reads the block back
 * and lists the writable fields that differ, and only then emits parametersWritten.
 */
#include "control/parameter_exchange.h"

#include "params/parameter_block.h"
#include "params/parameter_codec.h"

namespace trellmar {

ParameterExchange::ParameterExchange(LinkSession &s, QObject *parent) : QObject(parent), session(s)
{
    session.setParameterDecoder(
        [this](QByteArrayView line, QString *why) { return DecodeParameterReply(m_decoded, line, why); });
}

ParameterExchange::Read ParameterExchange::read()
{
    Read r;
    r.request = session.requestParameters();
    r.unit = session.identity();
    if (r.ok()) {
        // m_decoded holds what the decoder last accepted, so it is copied only on an accepted
        // outcome; a refused or unanswered request leaves set at its default.
        r.set = m_decoded;
        Q_EMIT parametersRead(r);
    }
    return r;
}

ParameterExchange::Written ParameterExchange::write(const ParameterSet &set, Kind kind)
{
    Written w;
    w.kind = kind;
    w.wanted = set;
    w.unit = session.identity();
    const QByteArray command = BuildParameterCommand(set, kind == Kind::Upload ? UploadKind : ModifyKind);
    // A word out of range has no two-digit form; such a command is never sent.
    if (command.size() != ParameterCommandLength)
        return w;
    w.sent = session.acknowledgedExchange(cmd::parameterWrite(command), wait::ParameterWrite, w.ack,
                                          wait::AfterParameterWrite);
    if (!w.sent || w.ack.fail || session.isDown())
        return w;
    // Every write is read back: an acknowledgement does not say each value arrived.
    w.readBack = read();
    if (w.readBack->ok())
        w.differing = writtenFieldsDiffering(set, w.readBack->set);
    Q_EMIT parametersWritten(w);
    return w;
}

QStringList writtenFieldsDiffering(const ParameterSet &a, const ParameterSet &b)
{
    QStringList keys;
    for (const ParameterField &f : ParameterFields) {
        // Fields at or past WritableBytes are not carried by a write, so a difference there is
        // never reported.
        if (f.offset >= WritableBytes)
            continue;
        bool same = true;
        switch (f.kind) {
        case ParameterField::Kind::Word:
            same = a.*f.word == b.*f.word;
            break;
        case ParameterField::Kind::Byte:
            same = a.*f.byte == b.*f.byte;
            break;
        case ParameterField::Kind::Password:
            same = a.pswd == b.pswd;
            break;
        }
        if (!same)
            keys << QString::fromLatin1(f.key);
    }
    return keys;
}

} // namespace trellmar
