#include "control/parameter_exchange.h"

#include "params/parameter_block.h"
#include "params/parameter_codec.h"

namespace trellmar {

ParameterExchange::ParameterExchange(ModMain &mod, LinkSession &s) : m(mod), session(s)
{
    session.setParameterDecoder(
        [this](QByteArrayView line, QString *why) { return DecodeParameterReply(m.Parameters, line, why); });
}

ParameterRequest ParameterExchange::read()
{
    return session.requestParameters();
}

ParameterExchange::Written ParameterExchange::write(const QByteArray &commandText)
{
    Written w;
    w.sent = session.acknowledgedExchange(cmd::parameterWrite(commandText), wait::ParameterWrite, w.ack);
    return w;
}

ParameterExchange::Verified ParameterExchange::verify(const ParameterSet &expected)
{
    Verified v;
    v.read = read();
    if (v.read.outcome == ParameterRequest::Outcome::Accepted)
        v.differing = writtenFieldsDiffering(expected, m.Parameters);
    return v;
}

QStringList writtenFieldsDiffering(const ParameterSet &a, const ParameterSet &b)
{
    QStringList keys;
    for (const ParameterField &f : ParameterFields) {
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
