#pragma once
// The service exchanges: calibrating an input's zero or span, trimming the 4-20 mA outputs and
// storing their five points, and writing a new serial number. Each acknowledged exchange is
// told by a signal, so a log can follow.

#include "link/link_session.h"

#include <QObject>
#include <QString>

namespace trellmar {

class ServiceExchange : public QObject {
    Q_OBJECT
public:
    explicit ServiceExchange(LinkSession &session, QObject *parent = nullptr) : QObject(parent), session(session) {}

    struct Outcome {
        bool sent = false; // false: nothing was sent (another exchange held the line, or a bad argument)
        AckResult ack;
        QString refused;   // why nothing was sent, when the technician must be told
    };

    // "#A" to "#H": the zero or span of SP, PV, level or pressure (index 0 to 7).
    Outcome calibrateInput(int index);

    // "%Q-" before output calibration, "%Q+" after it; not awaited.
    void startOutputTrim();
    void endOutputTrim();
    // The output (or the feedback) set live to a raw value; not awaited. False when the line
    // could not take it.
    bool trimStep(bool feedback, int value);
    // Stores calibration point 0..4 of the output (or the feedback) at a raw value.
    Outcome storeOutputPoint(bool feedback, int point, int value);

    // "*SN" with four printable characters; nothing is sent for another text.
    Outcome writeSerialNumber(const QString &text);

Q_SIGNALS:
    void inputCalibrated(int index, const trellmar::ServiceExchange::Outcome &outcome);
    void outputPointStored(bool feedback, int point, int value, const trellmar::ServiceExchange::Outcome &outcome);
    void serialNumberWritten(const QString &text, const trellmar::ServiceExchange::Outcome &outcome);

private:
    Outcome exchange(const QByteArray &command);

    LinkSession &session;
};

} // namespace trellmar
