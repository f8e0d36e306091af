#pragma once
// Every command the program sends, built here and nowhere else from typed values: the command
// letters, the payload placed behind them and the one carriage return that ends each line.

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

namespace trellmar {

namespace cmd {
QByteArray identity();         // "?"
QByteArray liveValues();       // "?C"
QByteArray level();            // "?A"
QByteArray parameterRequest(); // "?P"

// The parameter command without its carriage return: "*P1" (modify) or "*P2" (upload)
// followed by the block's hexadecimal digits, as the parameter block encodes them.
QByteArray parameterCommandText(bool upload, QByteArrayView blockHex);
// That command as it goes on the wire.
QByteArray parameterWrite(QByteArrayView commandText);

// A 16-bit value as it travels: four upper-case hexadecimal digits, low byte first
// (1000 -> "E803").
QByteArray valueDigits(int value);

// "#A" to "#H" for the zero and span buttons 0 to 7; empty for another index.
QByteArray inputCalibration(int index);
QByteArray outputTrimStart(); // "%Q-"
QByteArray outputTrimEnd();   // "%Q+"
// "%QS" (output) or "%US" (feedback) with the raw trim value.
QByteArray trimStep(bool feedback, int value);
// "%Q0".."%Q4" or "%U0".."%U4" with the raw value; empty for a point outside 0..4.
QByteArray trimPoint(bool feedback, int point, int value);

QByteArray remoteOff();    // "%C0": the controller gives up its own set point
QByteArray remoteOn();     // "%R1"
QByteArray localControl(); // "%C1"
// "%RS" with the set point in tenths of a percent as four digits ("0450"), 0 to 1000.
QByteArray remoteSetPoint(int16_t tenths);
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
// The next command goes no sooner than this after a parameter write was written, however soon
// it was acknowledged: the window has always left the controller its full 500 ms wait here,
// and that spacing is the one known to work on the controllers in the field.
inline constexpr int AfterParameterWrite = ParameterWrite;
} // namespace wait

} // namespace trellmar
