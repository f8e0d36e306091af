/*
 * Parses JUnit XML into suites and their cases in one forward pass with QXmlStreamReader, so a
 * test can check the report a program wrote. Each testsuite element opens a new suite, each
 * testcase joins the last suite opened, and a failure, error or skipped element sets the outcome
 * of the last case read; end tags are ignored, so nesting follows from order alone. A misplaced
 * case or outcome stops parsing with an error, and an XML error is recorded at the end. A suite
 * can then be checked for counts that match its cases and searched by case name.
 */
#pragma once
// Reads a JUnit file as a test server does: every suite and case with its outcome, and whether
// the counts a suite claims are the counts of the cases it holds.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

namespace trellmar::test {

struct JunitFileCase {
    QString classname, name;
    // Stays "passed" unless an outcome element follows the case; a later outcome element
    // overwrites an earlier one.
    QString outcome = QStringLiteral("passed"); // passed, failure, error, skipped
    QString type, message;
    QString time;
};

struct JunitFileSuite {
    QString name, timestamp, hostname, time;
    // -1 when the attribute is missing or not an integer, which makes consistent() false, since a
    // case count is never negative.
    int tests = -1, failures = -1, errors = -1, skipped = -1;
    QList<JunitFileCase> cases;

    int count(const QString &outcome) const
    {
        return int(std::count_if(cases.begin(), cases.end(), [&](const JunitFileCase &c) { return c.outcome == outcome; }));
    }
    // The counts it claims are the counts of its cases.
    bool consistent() const
    {
        // For example, tests="3" failures="1" errors="0" skipped="1" over cases that passed,
        // failed and were skipped is consistent.
        return tests == cases.size() && failures == count(QStringLiteral("failure")) && errors == count(QStringLiteral("error"))
            && skipped == count(QStringLiteral("skipped"));
    }
    // Returns the first case with that name, or nullptr; the pointer points into cases and holds
    // only while that list is unchanged.
    const JunitFileCase *find(const QString &caseName) const
    {
        for (const JunitFileCase &c : cases)
            if (c.name == caseName)
                return &c;
        return nullptr;
    }
};

struct JunitFile {
    QList<JunitFileSuite> suites;
    QString error; // why the file is not JUnit; empty when it reads
    // A document without any testsuite element is not ok even when it parsed without error.
    bool ok() const { return error.isEmpty() && !suites.isEmpty(); }
};

inline JunitFile readJunit(const QByteArray &xml)
{
    JunitFile f;
    QXmlStreamReader r(xml);
    const auto number = [&r](const char *name) {
        bool ok = false;
        const int n = r.attributes().value(QLatin1String(name)).toInt(&ok);
        return ok ? n : -1;
    };
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement())
            continue;
        if (r.name() == u"testsuite") {
            JunitFileSuite s;
            s.name = r.attributes().value(QLatin1String("name")).toString();
            s.timestamp = r.attributes().value(QLatin1String("timestamp")).toString();
            s.hostname = r.attributes().value(QLatin1String("hostname")).toString();
            s.time = r.attributes().value(QLatin1String("time")).toString();
            s.tests = number("tests");
            s.failures = number("failures");
            s.errors = number("errors");
            s.skipped = number("skipped");
            f.suites.append(s);
        } else if (r.name() == u"testcase") {
            // Parsing stops at the first structural error, returning the suites read so far with
            // the reason.
            if (f.suites.isEmpty()) {
                f.error = QStringLiteral("a test case outside a suite");
                return f;
            }
            JunitFileCase c;
            c.classname = r.attributes().value(QLatin1String("classname")).toString();
            c.name = r.attributes().value(QLatin1String("name")).toString();
            c.time = r.attributes().value(QLatin1String("time")).toString();
            f.suites.last().cases.append(c);
        } else if (r.name() == u"failure" || r.name() == u"error" || r.name() == u"skipped") {
            if (f.suites.isEmpty() || f.suites.last().cases.isEmpty()) {
                f.error = QStringLiteral("an outcome outside a test case");
                return f;
            }
            JunitFileCase &c = f.suites.last().cases.last();
            // The outcome is the element's own name, matching the values listed for
            // JunitFileCase::outcome.
            c.outcome = r.name() == u"failure" ? QStringLiteral("failure") : r.name().toString();
            c.type = r.attributes().value(QLatin1String("type")).toString();
            c.message = r.attributes().value(QLatin1String("message")).toString();
        }
    }
    // Malformed XML leaves the suites read before the error in place, alongside the reason.
    if (r.hasError())
        f.error = r.errorString();
    return f;
}

} // namespace trellmar::test
