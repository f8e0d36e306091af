#include "control/service_exchange.h"

#include "link/commands.h"
#include "service/calibration.h"
#include "service/serial_setup.h"

namespace trellmar {

ServiceExchange::Outcome ServiceExchange::exchange(const QByteArray &command)
{
    Outcome o;
    if (command.isEmpty())
        return o;
    m.TxCommand = command;
    o.sent = session.acknowledgedExchange(m.TxCommand, wait::Acknowledge, o.ack);
    return o;
}

ServiceExchange::Outcome ServiceExchange::calibrateInput(int index)
{
    return exchange(cmd::inputCalibration(index));
}

void ServiceExchange::startOutputTrim()
{
    session.send(cmd::outputTrimStart());
}

void ServiceExchange::endOutputTrim()
{
    session.send(cmd::outputTrimEnd());
}

void ServiceExchange::trimStep(bool feedback, int value)
{
    m.TxCommand = trimStepCommand(feedback, value);
    session.send(m.TxCommand);
}

ServiceExchange::Outcome ServiceExchange::storeOutputPoint(bool feedback, int point, int value)
{
    return exchange(trimSaveCommand(feedback, point, value));
}

ServiceExchange::Outcome ServiceExchange::writeSerialNumber(const QString &text)
{
    if (!serialNumberValid(text))
        return {};
    return exchange(serialNumberCommand(text));
}

} // namespace trellmar
