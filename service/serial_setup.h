#pragma once
// The serial-number service function: its access code and the "*SN" command.

#include <QByteArray>
#include <QString>

namespace trellmar {

// The typed answer must match the built-in code exactly: no trimming, case-sensitive.
bool accessCodeAccepted(const QString &answer);

// Exactly four characters, each one printable ASCII. A control character (a CR above all)
// or a character outside ASCII would break the command's framing on the wire.
bool serialNumberValid(const QString &text);

// "*SN", the four characters and CR; empty when the text is not valid.
QByteArray serialNumberCommand(const QString &text);

} // namespace trellmar
