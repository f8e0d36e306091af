/*
 * Turns a JunitReport into JUnit XML. The unit's name (serial, else port, else "no-unit") names
 * the suite and, cleaned of punctuation, the class name of every case. One testsuite inside
 * testsuites repeats the same counts and time, followed by a properties block with only the
 * non-empty fields and one testcase per case in order. Failures and errors get a child carrying
 * the type and message; skips get a message only.
 */
#include "cli/junit_report.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <algorithm>

namespace trellmar {

// Serial first, so reports from many slots stay apart; port only when the unit was never reached.
QString JunitReport::unitName() const
{
    if (!serial.isEmpty())
        return serial;
    if (!port.isEmpty())
        return port;
    return QStringLiteral("no-unit");
}

QByteArray JunitReport::xml() const
{
    // Counts the cases with outcome o, as a string ready for an attribute.
    const auto count = [this](JunitCase::Outcome o) {
        return QString::number(std::count_if(cases.begin(), cases.end(), [o](const JunitCase &c) { return c.outcome == o; }));
    };
    // A class name is dotted like a package: the unit's name keeps no dot of its own.
    QString unit = unitName();
    // Each run of other characters becomes one underscore: "AB.12 3" gives "AB_12_3". The suite
    // name below keeps the raw unitName().
    unit.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
    const QString suiteName = QStringLiteral("trellmar-cli %1 %2").arg(command, unitName());
    const QString classname = QStringLiteral("trellmar.%1.%2").arg(command, unit);
    const QString time = QString::number(seconds, 'f', 3);
    // Written without a zone suffix; the timestamp_utc property adds the 'Z'.
    const QString timestamp = start.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));

    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), suiteName);
    w.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
    w.writeAttribute(QStringLiteral("failures"), count(JunitCase::Outcome::Failed));
    w.writeAttribute(QStringLiteral("errors"), count(JunitCase::Outcome::Error));
    w.writeAttribute(QStringLiteral("skipped"), count(JunitCase::Outcome::Skipped));
    w.writeAttribute(QStringLiteral("time"), time);
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), suiteName);
    w.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
    w.writeAttribute(QStringLiteral("failures"), count(JunitCase::Outcome::Failed));
    w.writeAttribute(QStringLiteral("errors"), count(JunitCase::Outcome::Error));
    w.writeAttribute(QStringLiteral("skipped"), count(JunitCase::Outcome::Skipped));
    w.writeAttribute(QStringLiteral("time"), time);
    w.writeAttribute(QStringLiteral("timestamp"), timestamp);
    // An empty hostname is written as "localhost".
    w.writeAttribute(QStringLiteral("hostname"), hostname.isEmpty() ? QStringLiteral("localhost") : hostname);
    w.writeStartElement(QStringLiteral("properties"));
    for (const auto &[name, value] : {std::pair{QStringLiteral("model"), model}, std::pair{QStringLiteral("serial"), serial},
                                      std::pair{QStringLiteral("firmware"), firmware}, std::pair{QStringLiteral("port"), port},
                                      std::pair{QStringLiteral("timestamp_utc"), timestamp + u'Z'},
                                      std::pair{QStringLiteral("simulated"), simulated ? QStringLiteral("yes") : QString()}}) {
        // Empty fields write no property; simulated=false yields an empty string, so only a
        // simulated run shows it.
        if (value.isEmpty())
            continue;
        w.writeStartElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeAttribute(QStringLiteral("value"), value);
        w.writeEndElement();
    }
    w.writeEndElement();
    for (const JunitCase &c : cases) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), classname);
        w.writeAttribute(QStringLiteral("name"), c.name);
        // Cases carry no time of their own; only the suite and testsuites hold the run's seconds.
        w.writeAttribute(QStringLiteral("time"), QStringLiteral("0.000"));
        switch (c.outcome) {
        case JunitCase::Outcome::Passed:
            break;
        case JunitCase::Outcome::Failed:
        case JunitCase::Outcome::Error:
            // Failed and Error share one path and differ only in the element name; the message
            // goes in both the attribute and the text.
            w.writeStartElement(c.outcome == JunitCase::Outcome::Failed ? QStringLiteral("failure") : QStringLiteral("error"));
            w.writeAttribute(QStringLiteral("type"), c.type);
            w.writeAttribute(QStringLiteral("message"), c.message);
            w.writeCharacters(c.message);
            w.writeEndElement();
            break;
        case JunitCase::Outcome::Skipped:
            w.writeStartElement(QStringLiteral("skipped"));
            w.writeAttribute(QStringLiteral("message"), c.message);
            w.writeEndElement();
            break;
        }
        w.writeEndElement();
    }
    // Closes testsuite, then testsuites.
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace trellmar
