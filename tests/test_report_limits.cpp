// Limits profiles: the default one, read, refused when malformed with the line and why, and
// applied to signature and step figures by the one rule: a figure as shown against its limit,
// a "—" failing with its reason, a step's limit only on the steps of its size.
#include "core/file_io.h"
#include "report/limits.h"

#include <QTemporaryDir>
#include <QTest>

using namespace trellmar;
using F = SignatureFigures;

// Qt Test runs each private slot as a test function; a slot with a matching _data slot runs once
// for each row that slot adds, and fetches that row's columns by name.
class TestReportLimits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultProfile();
    void refused_data();
    void refused();
    void readFromFile();
    void signatureVerdict_data();
    void signatureVerdict();
    void stepVerdict();
    void nothingToJudgeFails();
};

// Loads the built-in profile by the name "default", then checks its header and every limit's key
// and text in the order the profile holds them.
void TestReportLimits::defaultProfile()
{
    // Receives the reason if loading fails, so QVERIFY2 can print it.
    QString why;
    const std::optional<LimitsProfile> p = loadLimits(QStringLiteral("default"), &why);
    QVERIFY2(p, qPrintable(why));
    QCOMPARE(p->name, QStringLiteral("default"));
    QCOMPARE(p->version, 1);
    // For the built-in profile the source is its name, whereas readFromFile expects the file path
    // here.
    QCOMPARE(p->source, QStringLiteral("default"));
    // Each entry is the limit's key, a space and its text(), so the comparison below pins both the
    // order and the wording: the ≤ sign, the % or s unit, "for steps of 10 % or more" on the step
    // limit and |x| on the absolute one.
    QStringList texts;
    for (const Limit &l : p->limits)
        texts << l.key() + u' ' + l.text();
    QCOMPARE(texts, (QStringList{QStringLiteral("dead_band_hysteresis_percent \u2264 1.0 %"),
                                 QStringLiteral("dead_band_max_percent \u2264 1.0 %"),
                                 QStringLiteral("resolution_percent \u2264 0.5 %"),
                                 QStringLiteral("t86_s \u2264 6 s for steps of 10 % or more"),
                                 QStringLiteral("overshoot_percent \u2264 5 %"),
                                 QStringLiteral("error_percent |x| \u2264 0.5 %")}));
}

void TestReportLimits::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("why");
    const QString head = QStringLiteral("name = bench\nversion = 2\n");
    // A missing name or version concerns the whole profile, so the reason carries no line number.
    QTest::newRow("no name") << "version = 1\n[signature]\ngain >= 0.9\n" << "the profile has no name (name = ...)";
    QTest::newRow("no version") << "name = a\n[signature]\ngain >= 0.9\n" << "the profile has no version (version = 1)";
    // The version must be a whole number from 1; 0 is refused at its own line.
    QTest::newRow("version 0") << "name = a\nversion = 0\n" << "line 2: the version \"0\" is not a whole number from 1";
    QTest::newRow("two names") << "name = a\nname = b\n" << "line 2: a second name";
    // A valid header with no limit after it is still refused.
    QTest::newRow("no limit") << head << "the profile names no limit";
    QTest::newRow("unknown section") << head + "[valves]\n" << "line 3: \"[valves]\" is no section: [signature] or [steps]";
    QTest::newRow("limit outside a section") << head + "gain >= 0.9\n" << "line 3: a limit before [signature] or [steps]";
    QTest::newRow("unknown figure") << head + "[signature]\nfriction_percent <= 1\n"
                                    << "line 4: \"friction_percent\" is no figure of the signature";
    // t86_s is a known figure, but not of the signature, and it gets the same reason as an unknown
    // one.
    QTest::newRow("step figure in signature") << head + "[signature]\nt86_s <= 6\n"
                                              << "line 4: \"t86_s\" is no figure of the signature";
    QTest::newRow("not a number") << head + "[steps]\nt86_s <= six\n" << "line 4: \"six\" is not a number";
    // "=" is no comparison, and the reason lists the accepted forms.
    QTest::newRow("no comparison") << head + "[steps]\nt86_s = 6\n"
                                   << "line 4: \"t86_s = 6\" is no limit: KEY <= NUMBER, |KEY| <= NUMBER, or with "
                                      "\"for steps >= SIZE\" in [steps]";
    // A name inside a section is read as a limit and refused as one, not as a second name.
    QTest::newRow("name in a section") << head + "[steps]\nname = b\n"
                                       << "line 4: \"name = b\" is no limit: KEY <= NUMBER, |KEY| <= NUMBER, or with "
                                          "\"for steps >= SIZE\" in [steps]";
    QTest::newRow("one bar") << head + "[steps]\n|error_percent <= 0.5\n" << "line 4: |error_percent| needs both bars";
    QTest::newRow("step size in signature") << head + "[signature]\ngain >= 0.9 for steps >= 10\n"
                                            << "line 4: \"for steps\" belongs to [steps]";
    // A step size must lie from 0 to 100 %.
    QTest::newRow("step size over 100") << head + "[steps]\nt86_s <= 6 for steps >= 120\n"
                                        << "line 4: \"120\" is not a step size from 0 to 100 %";
    QTest::newRow("garbage") << head + "[steps]\nt86_s <= 6 always\n"
                             << "line 4: \"t86_s <= 6 always\" is no limit: KEY <= NUMBER, |KEY| <= NUMBER, or with "
                                "\"for steps >= SIZE\" in [steps]";
    // An embedded NUL refuses the whole text as "not a text file", with no line number.
    QTest::newRow("binary") << QStringLiteral("name = a\n\u0000") << "not a text file";
}

void TestReportLimits::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, why);
    QString reason;
    // The row's text goes in as UTF-8 bytes; the profile must be refused, with the reason written
    // through the pointer.
    QVERIFY(!readLimits(text.toUtf8(), &reason));
    QCOMPARE(reason, why);
}

void TestReportLimits::readFromFile()
{
    // QTemporaryDir deletes the directory and the file in it when it goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.limits"));
    QString why;
    // The text has a whole-line # comment, a name with a space, a strict < limit with a trailing #
    // comment, an absolute limit and a "for steps <" limit. These forms are accepted along with
    // the <= forms that refused_data lists.
    QVERIFY(writeFileAtomically(path,
                                "# bench 3\nname = bench 3\nversion = 7\n[signature]\n"
                                "dead_band_hysteresis_corrected_percent < 0.8  # tighter\n"
                                "|zero_error_percent| <= 0.25\n[steps]\nsettling_s <= 10 for steps < 10\n",
                                &why));
    const std::optional<LimitsProfile> p = loadLimits(path, &why);
    QVERIFY2(p, qPrintable(why));
    QCOMPARE(p->name, QStringLiteral("bench 3"));
    QCOMPARE(p->version, 7);
    QCOMPARE(p->source, path);
    // Three limits: the comment line adds none.
    QCOMPARE(int(p->limits.size()), 3);
    // The text keeps the strict <, adds the figure's % unit and drops the trailing comment.
    QCOMPARE(p->limits[0].text(), QStringLiteral("< 0.8 %"));
    QCOMPARE(p->limits[0].line, 5);
    QVERIFY(p->limits[1].absolute);
    // "< 10" reads "of less than 10 %", where the default's limit reads "of 10 % or more".
    QCOMPARE(p->limits[2].text(), QStringLiteral("\u2264 10 s for steps of less than 10 %"));
    // A path with no file fails, and the reason starts with that path and ": ".
    QVERIFY(!loadLimits(dir.filePath(QStringLiteral("none")), &why));
    QVERIFY2(why.startsWith(dir.filePath(QStringLiteral("none")) + QStringLiteral(": ")), qPrintable(why));
}

void TestReportLimits::signatureVerdict_data()
{
    // An empty reason is expected for a pass.
    QTest::addColumn<double>("deadBand"); // < 0: "—"
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");
    QTest::newRow("well within") << 0.70 << "pass" << "";
    // Judged as shown: 1.004 shows as 1.00, which meets 1.0.
    QTest::newRow("as shown") << 1.004 << "pass" << "";
    // 1.006 shows as 1.01, which is above 1.0, and the reason quotes the shown figure and the
    // limit's text.
    QTest::newRow("beyond") << 1.006 << "fail" << "1.01 is beyond \u2264 1.0 %";
    // A dash fails, and its reason is the text of its NoSignature reason, here TooNoisy.
    QTest::newRow("a dash fails") << -1.0 << "fail" << "PV too noisy to read it";
}

void TestReportLimits::signatureVerdict()
{
    QFETCH(double, deadBand);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    // No reason pointer; defaultProfile already proves that "default" loads.
    const std::optional<LimitsProfile> p = loadLimits(QStringLiteral("default"), nullptr);
    F f;
    f.kind = F::Kind::Ramp;
    if (deadBand >= 0) {
        f.value[F::DeadBandHysteresis] = deadBand;
        f.uncertainty[F::DeadBandHysteresis] = 0.1;
    }
    else
        f.why[F::DeadBandHysteresis] = NoSignature::TooNoisy;
    // The steps' figures are not the ramp's: their limits do not apply.
    f.why[F::DeadBandMax] = NoSignature::NoStaircase;
    const Verdict v = judgeSignature(*p, f);
    // Only one check is expected, so the dead_band_max_percent limit (its figure empty for
    // NoStaircase) and the resolution_percent limit yield none. The TooNoisy dash in the last row
    // is still checked, and it fails.
    QCOMPARE(int(v.checks.size()), 1);
    QCOMPARE(v.word(), verdict);
    QCOMPARE(v.checks[0].key, QStringLiteral("dead_band_hysteresis_percent"));
    QCOMPARE(v.checks[0].name, QStringLiteral("Dead band + hysteresis"));
    QCOMPARE(v.checks[0].reason, reason);
    // The shown text is the value to two decimals, or the noFigure() dash when the figure is
    // empty.
    QCOMPARE(v.checks[0].shown, deadBand >= 0 ? QString::number(deadBand, 'f', 2) : noFigure());
    // The verdict names its profile as "name, version N".
    QCOMPARE(v.profile, QStringLiteral("default, version 1"));
    // The summary starts with the verdict word in upper case.
    QVERIFY(v.summary().startsWith(verdict.toUpper()));
}

void TestReportLimits::stepVerdict()
{
    const std::optional<LimitsProfile> p = loadLimits(QStringLiteral("default"), nullptr);
    // Builds one step's figures: a T86 given as nullopt stays empty, with TooSlow as its reason.
    auto step = [](float sp0, float sp1, std::optional<double> t86, double error) {
        StepFigures s;
        s.span.SP0 = sp0;
        s.span.SP1 = sp1;
        // dSP is signed: the second step, 75 to 65, gives −10. Its T86 limit still applies, so its
        // size is 10, which meets "10 % or more".
        s.dSP = sp1 - sp0;
        s.t86 = t86;
        if (!t86)
            s.why[StepFigures::T86] = NoFigure::TooSlow;
        s.overshoot = 0;
        s.error = error;
        return s;
    };
    // A 50 % step in 5.2 s, a 10 % one whose T86 is "—", a 1 % one that T86 does not apply to
    // and whose error is below -0.5 %.
    const Verdict v = judgeSteps(*p, {step(25, 75, 5.2, 0.1), step(75, 65, std::nullopt, -0.2), step(50, 51, 9.0, -0.6)});
    QStringList lines;
    for (const LimitCheck &c : v.checks)
        lines << QStringLiteral("%1 %2 %3 %4").arg(c.name, c.shown, c.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"), c.reason);
    // Checks come grouped by limit in profile order (T86, overshoot, error) and by step within
    // each group. Step 3's 1 % step gets no T86 check, so only two T86 lines appear. Its error
    // fails with the magnitude shown in bars.
    QCOMPARE(lines, (QStringList{
                        QStringLiteral("step 1 (25.0 % to 75.0 %): T86 5.2 PASS "),
                        QStringLiteral("step 2 (75.0 % to 65.0 %): T86 \u2014 FAIL PV passed too slowly for its noise to time it"),
                        QStringLiteral("step 1 (25.0 % to 75.0 %): Overshoot 0.0 PASS "),
                        QStringLiteral("step 2 (75.0 % to 65.0 %): Overshoot 0.0 PASS "),
                        QStringLiteral("step 3 (50.0 % to 51.0 %): Overshoot 0.0 PASS "),
                        QStringLiteral("step 1 (25.0 % to 75.0 %): Error 0.1 PASS "),
                        QStringLiteral("step 2 (75.0 % to 65.0 %): Error -0.2 PASS "),
                        QStringLiteral("step 3 (50.0 % to 51.0 %): Error -0.6 FAIL |-0.6| is beyond |x| \u2264 0.5 %"),
                    }));
    QCOMPARE(v.word(), QStringLiteral("fail"));
    // Step numbers start at 1: checks[1] is the second step's T86 check.
    QCOMPARE(v.checks[1].step, 2);
}

void TestReportLimits::nothingToJudgeFails()
{
    // A ramp judged by a profile of small-step limits only: nothing met, nothing passed.
    std::optional<LimitsProfile> p = readLimits("name = steps only\nversion = 1\n[signature]\nresolution_percent <= 0.2\n", nullptr);
    QVERIFY(p);
    F f;
    f.kind = F::Kind::Ramp;
    const Verdict v = judgeSignature(*p, f);
    // No limit of the profile applies to the ramp's figures, so no check is made.
    QVERIFY(v.checks.empty());
    // A verdict with no check does not pass.
    QVERIFY(!v.passed());
    QCOMPARE(v.summary(), QStringLiteral("FAIL: no limit of the profile steps only, version 1 applies to these figures"));
}

QTEST_GUILESS_MAIN(TestReportLimits)
#include "test_report_limits.moc"
