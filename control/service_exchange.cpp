/*
 * Sends the service commands over the link session. Input calibrations, output-point stores and
 * serial-number writes go through exchange(), which waits for an acknowledgement; each one that
 * was sent is announced by a signal carrying its outcome. The trim start, end and step commands
 * are sent without waiting.
 */
#include "control/service_exchange.h"

#include "link/commands.h"
#include "service/serial_setup.h"

namespace trellmar {

ServiceExchange::Outcome ServiceExchange::exchange(const QByteArray &command)
{
    Outcome o;
    // An empty command is not put on the line: the outcome stays not sent, so no signal follows.
    if (command.isEmpty())
        return o;
    o.sent = session.acknowledgedExchange(command, wait::Acknowledge, o.ack);
    return o;
}

ServiceExchange::Outcome ServiceExchange::calibrateInput(int index)
{
    const Outcome o = exchange(cmd::inputCalibration(index));
    if (o.sent)
        Q_EMIT inputCalibrated(index, o);
    return o;
}

void ServiceExchange::startOutputTrim()
{
    session.send(cmd::outputTrimStart());
}

void ServiceExchange::endOutputTrim()
{
    session.send(cmd::outputTrimEnd());
}

bool ServiceExchange::trimStep(bool feedback, int value)
{
    // The step is refused without sending while another exchange holds the line, the link is down
    // or the port is closed.
    if (session.busy() || session.isDown() || !session.cm.isOpen())
        return false;
    session.send(cmd::trimStep(feedback, value));
    return true;
}

ServiceExchange::Outcome ServiceExchange::storeOutputPoint(bool feedback, int point, int value)
{
    const Outcome o = exchange(cmd::trimPoint(feedback, point, value));
    if (o.sent)
        Q_EMIT outputPointStored(feedback, point, value, o);
    return o;
}

ServiceExchange::Outcome ServiceExchange::writeSerialNumber(const QString &text)
{
    const Outcome o = exchange(serialNumberCommand(text));
    if (o.sent)
        Q_EMIT serialNumberWritten(text, o);
    return o;
}

} // namespace trellmar
