#pragma once
// Every command the program sends, built here and nowhere else: the command letters, the
// payload placed behind them and the one carriage return that ends each line.

#include <QByteArray>
#include <QByteArrayView>

namespace trellmar {

namespace cmd {
QByteArray identity();         // "?"
QByteArray liveValues();       // "?C"
QByteArray level();            // "?A"
QByteArray parameterRequest(); // "?P"

// The parameter command as it is kept until it is sent: "*P1" (modify) or "*P2" (upload)
// followed by the block's hexadecimal digits, without the carriage return.
QByteArray parameterCommandText(bool upload, QByteArrayView blockHex);
// A kept parameter command as it goes on the wire.
QByteArray parameterWrite(QByteArrayView commandText);

// "#A" to "#H" for the zero and span buttons 0 to 7; empty for another index.
QByteArray inputCalibration(int index);
QByteArray outputTrimStart(); // "%Q-"
QByteArray outputTrimEnd();   // "%Q+"
// "%QS" (output) or "%US" (feedback) with the trim value's four digits, low byte first.
QByteArray trimStep(bool feedback, QByteArrayView payload);
// "%Q0".."%Q4" or "%U0".."%U4" with the value's four digits; empty for a point outside 0..4.
QByteArray trimPoint(bool feedback, int point, QByteArrayView payload);

QByteArray remoteOff();    // "%C0": the controller gives up its own set point
QByteArray remoteOn();     // "%R1"
QByteArray localControl(); // "%C1"
// "%RS" with the set point's four digits.
QByteArray remoteSetPoint(QByteArrayView fourDigits);
// "*SN" with the four characters of the new serial number.
QByteArray serialNumber(QByteArrayView fourCharacters);
} // namespace cmd

// How long each kind of exchange waits, in milliseconds. Every wait but the identity query's
// runs its full length.
namespace wait {
// tmrWait's interval between waits.
inline constexpr int Tick = 50;
// The identity query ends as soon as a whole identity reply is in, and waits no longer than
// this: a controller behind a slow adapter or a busy machine answers late, not never.
inline constexpr int Identity = 250;
inline constexpr int Request = 200;
inline constexpr int Acknowledge = 200;
inline constexpr int ParameterWrite = 500;
} // namespace wait

} // namespace trellmar
