#pragma once
// A JUnit report of one run on one unit, for a bench's test server: the suite and every case
// named by the unit's serial number, so the files of many slots merge without a clash; the
// time, the start and the host; a run that never reached its unit is an error, never a pass.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace trellmar {

struct JunitCase {
    enum class Outcome { Passed, Failed, Skipped, Error };
    QString name;
    Outcome outcome = Outcome::Passed;
    QString type;    // of a failure or an error ("ValueDiffers", "NotFound")
    QString message; // why it failed, erred or was skipped
};

struct JunitReport {
    QString command;  // "write"
    QString serial;   // the unit's, or empty when it was never reached
    QString model, firmware;
    QString port;     // the port of the unit, or the ports it was looked for on
    bool simulated = false; // a simulated controller, not a unit in the field
    QDateTime start;  // UTC
    double seconds = 0;
    QString hostname;
    QList<JunitCase> cases;

    // The name that sets this unit apart: its serial number, else its port.
    QString unitName() const;
    QByteArray xml() const;
};

} // namespace trellmar
