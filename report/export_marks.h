#pragma once
// Exports made from a simulated controller's recording say so in the data itself, so that a
// copied CSV file cannot pass for a unit's.

#include <QByteArray>
#include <QByteArrayView>

namespace trellmar {

// `csv` with a last column "simulated" holding "yes" on every row; comment lines ("# ...") and
// empty lines stay as they are.
QByteArray csvMarkedSimulated(const QByteArray &csv, QByteArrayView eol);

} // namespace trellmar
