// The commissioning record from the command line, against the simulated controller in virtual
// time: a step test, a signature, a parameter changed, then the record, read back as a reader
// of PDF files reads it (pdftotext, pdfinfo, pdftoppm).
#include "cli/cli_runner.h"
#include "core/file_io.h"
#include "params/parameter_block.h"
#include "print/paper.h"
#include "print/record_writer.h"
#include "support/cli_fixture.h"
#include "support/files.h"
#include "support/sim_controller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace trellmar;
using namespace trellmar::test;

namespace {

struct Bench : CliFixture {
    Bench()
    {
        // The command reaches paper and record writing only through these two environment hooks,
        // so every command run from this bench can print a record.
        env.paperReady = paperReady;
        env.writeRecord = writeCommissioningRecord;
    }
    // One command, as a bench runs one after the other on the same unit.
    int run(const QStringList &arguments)
    {
        // Both buffers are emptied first so that json() and err hold only this command's output;
        // otherwise the JSON of the previous command would still be in out and the parse would
        // fail.
        out.clear();
        err.clear();
        // A fresh runner over the same environment for each command: the simulated unit, and so
        // any stiction or parameter change, carries from one command to the next.
        CliRunner runner(env);
        return runner.run(arguments);
    }
    // When out is not JSON, QJsonDocument gives a null document whose object() is empty, so every
    // lookup on it comes back undefined.
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// A poppler tool's standard output; empty when it failed.
QByteArray tool(const QString &name, const QStringList &arguments)
{
    QProcess p;
    p.start(name, arguments);
    // A timeout after 60 s, a crash or a non-zero exit all give an empty array, so the callers'
    // contains() and match() checks fail instead of reading partial output.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

QString pageText(const QString &pdf, int page)
{
    // -layout keeps the table's columns, so a parameter's name and its values stay on one line for
    // lineOf and the regular expressions; -f and -l with the same number limit the text to that
    // one page, and "-" sends it to standard output.
    return QString::fromUtf8(tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"),
                                                                 QString::number(page), QStringLiteral("-l"),
                                                                 QString::number(page), pdf, QStringLiteral("-")}));
}

// The line of the text that starts with `name` after blanks.
QString lineOf(const QString &text, const QString &name)
{
    // Only the first match is returned, untrimmed; with no match the result is an empty string, on
    // which every later regular expression fails.
    for (const QString &line : text.split(u'\n'))
        if (line.trimmed().startsWith(name))
            return line;
    return {};
}

// Pixels of the PV trace's colour, as a rendering leaves a line's middle.
int pvPixels(const QImage &image)
{
    int n = 0;
    const Rgb pv = PaperColour::PV;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts when it is within 30 of the PV colour on red and 25 on green and
            // blue: one at (pv.r + 20, pv.g - 10, pv.b) counts, one at pv.r + 31 does not, so
            // anti-aliased edges blended with white mostly drop out.
            if (std::abs(c.red() - pv.r) <= 30 && std::abs(c.green() - pv.g) <= 25 && std::abs(c.blue() - pv.b) <= 25)
                ++n;
        }
    return n;
}

} // namespace

// initTestCase runs every command once and builds both records; each other slot only reads the
// members it leaves behind.
class TestCommissioningRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void headerOnEveryPage();
    void parametersAsFoundAndAsLeft();
    void figuresBesideTheirLimits();
    void rawFilesHashedAndCopied();
    void pdfaIdentification();
    void chartDrawnOnItsPage();
    void noSignatureSaysSo();
    void refusedOrFailedWritesNoRecord_data();
    void refusedOrFailedWritesNoRecord();

private:
    // Holds the XDG folders, the measurement files, both records, their copied files and the page
    // renderings, and is removed with the test object.
    QTemporaryDir m_dir;
    // m_pdf is the full record with step test, signature and as-found file; m_bare has the step
    // test only.
    QString m_pdf, m_bare;
    QJsonObject m_doc, m_bareDoc;
    // The full record's exit status, checked later against the verdict; -1 means the command never
    // ran.
    int m_exit = -1;
    QStringList m_pages; // the text of each page of the full record
    // Kept so that later slots can compare the record's copies with them and feed the step test to
    // the refused commands.
    QString m_step, m_found;
};

void TestCommissioningRecord::initTestCase()
{
    // QSKIP inside initTestCase skips every test function of the class, so a machine without
    // poppler-utils reports skips, not failures.
    for (const char *t : {"pdftotext", "pdfinfo", "pdftoppm"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty())
            QSKIP("poppler-utils (pdftotext, pdfinfo, pdftoppm) is not installed: scripts/deps.sh installs it");
    // On this platform QStandardPaths uses these variables, so settings and data the commands keep
    // land in the temporary folder, not in the user's home.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());

    // One bench for the whole set-up, so the stiction set here and the parameter written below are
    // what the record later reads from the unit.
    Bench b;
    // A valve that sticks: its dead band is beyond the limit that ships.
    b.sim.model().setStiction(0.4);
    b.sim.model().setHysteresis(0.3);
    m_step = m_dir.filePath(QStringLiteral("step.txt"));
    const QString sig = m_dir.filePath(QStringLiteral("sig.txt"));
    m_found = m_dir.filePath(QStringLiteral("found.txt"));
    QCOMPARE(b.run({QStringLiteral("step-test"), QStringLiteral("--set-points"), QStringLiteral("40,60,40"),
                    QStringLiteral("--hold"), QStringLiteral("10"), QStringLiteral("-o"), m_step}),
             exitcode::Ok);
    QCOMPARE(b.run({QStringLiteral("signature"), QStringLiteral("ramp"), QStringLiteral("--from"), QStringLiteral("30"),
                    QStringLiteral("--to"), QStringLiteral("50"), QStringLiteral("--rate"), QStringLiteral("1"),
                    QStringLiteral("-o"), sig}),
             exitcode::Ok);
    // As found, then one setting changed.
    QCOMPARE(b.run({QStringLiteral("read"), QStringLiteral("-o"), m_found}), exitcode::Ok);
    // The QVERIFY makes sure the replace really hits; if the unit's pulse delay were not 40, the
    // file would be written back unchanged and the CHANGED checks would fail with no clue why.
    QByteArray changed = readBytes(m_found);
    QVERIFY(changed.contains("'PulseDelay': '40'"));
    changed.replace("'PulseDelay': '40'", "'PulseDelay': '77'");
    const QString changedFile = m_dir.filePath(QStringLiteral("changed.txt"));
    QVERIFY(writeBytes(changedFile, changed));
    QCOMPARE(b.run({QStringLiteral("write"), changedFile, QStringLiteral("--settings-only")}), exitcode::Ok);

    // Shared by both records; --json makes the command print its summary object to out for json().
    const QStringList who{QStringLiteral("--tag"), QStringLiteral("FV-101"), QStringLiteral("--site"),
                          QStringLiteral("North plant"), QStringLiteral("--technician"), QStringLiteral("A. Tech"),
                          QStringLiteral("--json")};
    m_pdf = m_dir.filePath(QStringLiteral("rec.pdf"));
    // The exit status is kept, not compared here: figuresBesideTheirLimits expects Failed, because
    // the sticking valve fails the shipped limits.
    m_exit = b.run(QStringList{QStringLiteral("commissioning-record"), QStringLiteral("-o"), m_pdf, QStringLiteral("--step-test"),
                               m_step, QStringLiteral("--signature"), sig, QStringLiteral("--as-found"), m_found}
                   + who);
    m_doc = b.json();
    QVERIFY2(QFile::exists(m_pdf), b.err.constData());
    // The page count comes from the command's JSON; if it were missing, toInt() gives 0 and the
    // check below catches the empty page list.
    for (int page = 1; page <= m_doc[QStringLiteral("pages")].toInt(); ++page)
        m_pages << pageText(m_pdf, page);
    QVERIFY(m_pages.size() >= 2);

    // Same unit and identity with no signature and no as-found file, for noSignatureSaysSo.
    m_bare = m_dir.filePath(QStringLiteral("bare.pdf"));
    const int bareExit = b.run(QStringList{QStringLiteral("commissioning-record"), QStringLiteral("-o"), m_bare,
                                           QStringLiteral("--step-test"), m_step}
                               + who);
    m_bareDoc = b.json();
    // The bare record's verdict is not fixed here: the exit status must be Failed exactly when its
    // verdict is "fail", and Ok otherwise.
    QCOMPARE(bareExit, m_bareDoc[QStringLiteral("verdict")].toString() == u"fail" ? exitcode::Failed : exitcode::Ok);
}

void TestCommissioningRecord::headerOnEveryPage()
{
    const int n = m_pages.size();
    // pdfinfo pads the value after "Pages:", so the spacing is matched exactly, and the count must
    // equal the number of pages read.
    QCOMPARE(tool(QStringLiteral("pdfinfo"), {m_pdf}).contains(QStringLiteral("Pages:           %1").arg(n).toLatin1()), true);
    // A time stamp with UTC offset, whose sign may be an ASCII plus or the Unicode minus sign
    // U+2212.
    const QRegularExpression made(QStringLiteral("Made \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC[+\u2212]\\d\\d:\\d\\d"));
    for (int page = 1; page <= n; ++page) {
        const QString &t = m_pages[page - 1];
        // Every item of the header on every page, with "Page k of n" counted against the pdfinfo
        // total.
        for (const QString &want : {QStringLiteral("Commissioning record \u2014 tag FV-101"), QStringLiteral("Site: North plant"),
                                    QStringLiteral("Technician: A. Tech"),
                                    QStringLiteral("Unit: model EH40-1200, serial A107, firmware V213"),
                                    QStringLiteral("Trellmar " TRELLMAR_VERSION),
                                    QStringLiteral("Page %1 of %2").arg(page).arg(n)})
            QVERIFY2(t.contains(want), qPrintable(QStringLiteral("page %1 lacks %2").arg(page).arg(want)));
        QVERIFY2(made.match(t).hasMatch(), qPrintable(t.left(400)));
    }
}

void TestCommissioningRecord::parametersAsFoundAndAsLeft()
{
    const QString all = m_pages.join(u'\n');
    // Found at 40, left at 77: marked.
    const QString pulse = lineOf(all, QStringLiteral("Pulse Delay"));
    // Columns in order: name, as found, as left, then the mark.
    QVERIFY2(QRegularExpression(QStringLiteral("Pulse Delay\\s+40\\s+77\\s+CHANGED")).match(pulse).hasMatch(), qPrintable(pulse));
    // A setting left alone is not, in tenths as the window shows it.
    const QString coarse = lineOf(all, QStringLiteral("Coarse Control Up"));
    // The back-reference \1 forces the as-left figure to equal the as-found one, each with one
    // decimal after a % unit column.
    QVERIFY2(QRegularExpression(QStringLiteral("Coarse Control Up\\s+%\\s+(\\d+\\.\\d)\\s+\\1\\s*$")).match(coarse).hasMatch(),
             qPrintable(coarse));
    // The legend's "marked CHANGED" is taken off the count, so exactly one row is marked: one
    // legend mention plus the pulse delay row gives 2 - 1 = 1.
    QCOMPARE(all.count(QStringLiteral("CHANGED")) - all.count(QStringLiteral("marked CHANGED")), 1);
    // The calibration as it stands.
    QVERIFY(all.contains(QStringLiteral("Calibration as it stands")));
    // Calibration rows show the same number twice, matched again by back-reference.
    QVERIFY(QRegularExpression(QStringLiteral("SP zero\\s+(\\d+)\\s+\\1")).match(all).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("Output 50% = 12mA\\s+(\\d+)\\s+\\1")).match(all).hasMatch());
}

void TestCommissioningRecord::figuresBesideTheirLimits()
{
    // The sticking valve fails the profile that ships; the record says so first, and the exit status.
    QCOMPARE(m_exit, exitcode::Failed);
    QCOMPARE(m_doc[QStringLiteral("verdict")].toString(), QStringLiteral("fail"));
    // The verdict line is looked for on page 1, the first 1200 characters of which are printed on
    // failure.
    QVERIFY2(QRegularExpression(QStringLiteral("FAIL\\s+\\d+ of \\d+ limits met")).match(m_pages.first()).hasMatch(),
             qPrintable(m_pages.first().left(1200)));
    QCOMPARE(m_doc[QStringLiteral("limits")].toObject()[QStringLiteral("name")].toString(), QStringLiteral("default"));
    const QString all = m_pages.join(u'\n');
    const QJsonArray checks = m_doc[QStringLiteral("checks")].toArray();
    QVERIFY(checks.size() >= 2);
    int failed = 0;
    for (const QJsonValue &v : checks) {
        const QJsonObject c = v.toObject();
        const QString name = c[QStringLiteral("name")].toString();
        const QString limit = c[QStringLiteral("limit")].toString();
        const bool passed = c[QStringLiteral("result")].toString() == u"pass";
        const QString result = passed ? QStringLiteral("PASS") : QStringLiteral("FAIL");
        failed += !passed;
        // The figure, its value, the start of its limit and its result on one line.
        const QRegularExpression number(QStringLiteral("-?\\d+(\\.\\d+)?"));
        bool found = false;
        for (const QString &line : all.split(u'\n')) {
            // A candidate line holds the check's name up to any colon, cut to 22 characters, the
            // first two space-separated words of its limit, and PASS or FAIL; a limit "<= 2.0 %"
            // is looked for as "<= 2.0".
            if (!line.contains(name.section(u':', 0, 0).left(22)) || !line.contains(limit.section(u' ', 0, 1))
                || !line.contains(result))
                continue;
            // Every number on a candidate line is compared with the JSON value to within 1e-9; a
            // check whose value is not a number can never be found, so it fails the test.
            for (auto m = number.globalMatch(line); m.hasNext();) {
                const double n = m.next().captured().toDouble();
                found = found || (c[QStringLiteral("value")].isDouble() && std::abs(n - c[QStringLiteral("value")].toDouble()) < 1e-9);
            }
        }
        QVERIFY2(found, qPrintable(QJsonDocument(c).toJson()));
    }
    // At least one check failed, matching the "fail" verdict.
    QVERIFY(failed >= 1);
    // The step table's figures with their uncertainties, and how they were measured.
    QVERIFY(all.contains(QStringLiteral("Dead band + hysteresis")));
    QVERIFY(QRegularExpression(QStringLiteral("\u00b1 \\d+\\.\\d+")).match(all).hasMatch());
    for (const QString &how : {QStringLiteral("sample period 0.1 s"), QStringLiteral("PV resolution 0.1 %"),
                               QStringLiteral("noise band"), QStringLiteral("analysis version %1").arg(steps::AnalysisVersion),
                               QStringLiteral("limits profile default, version 1")})
        QVERIFY2(all.contains(how), qPrintable(how));
}

void TestCommissioningRecord::rawFilesHashedAndCopied()
{
    const QString all = m_pages.join(u'\n');
    const QJsonArray files = m_doc[QStringLiteral("files")].toArray();
    // The step test, the signature, the parameters as found and as left.
    QCOMPARE(files.size(), 4);
    // The copies sit beside the PDF in a folder named after it, and the text names that folder.
    const QDir folder(m_dir.filePath(QStringLiteral("rec.files")));
    QVERIFY(all.contains(QStringLiteral("rec.files")));
    for (const QJsonValue &v : files) {
        const QJsonObject f = v.toObject();
        const QByteArray copy = readBytes(folder.filePath(f[QStringLiteral("name")].toString()));
        // The hash is computed again over the copy; it must equal the JSON's and be printed in the
        // record.
        const QString sha = QString::fromLatin1(QCryptographicHash::hash(copy, QCryptographicHash::Sha256).toHex());
        QCOMPARE(f[QStringLiteral("sha256")].toString(), sha);
        QVERIFY2(all.contains(sha), qPrintable(f[QStringLiteral("name")].toString()));
        // Where a file has a source, the copy must equal it byte for byte; a null source is not
        // compared.
        if (!f[QStringLiteral("source")].isNull())
            QCOMPARE(copy, readBytes(f[QStringLiteral("source")].toString()));
    }
    // Copies keep their inputs' file names.
    QCOMPARE(readBytes(folder.filePath(QStringLiteral("step.txt"))), readBytes(m_step));
    QCOMPARE(readBytes(folder.filePath(QStringLiteral("found.txt"))), readBytes(m_found));
    // As left: the unit's block as read for the record, the change in it.
    QVERIFY(readBytes(folder.filePath(QStringLiteral("A107-as-left.txt"))).contains("'PulseDelay': '77'"));
}

void TestCommissioningRecord::pdfaIdentification()
{
    // pdfinfo -meta prints the XMP packet, in which PDF/A identification may appear as attributes
    // or as elements; both forms are accepted.
    const QByteArray meta = tool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), m_pdf});
    QVERIFY2(QRegularExpression(QStringLiteral("pdfaid:part=\"1\"|<pdfaid:part>1</pdfaid:part>"))
                 .match(QString::fromUtf8(meta))
                 .hasMatch(),
             meta.constData());
    QVERIFY2(QRegularExpression(QStringLiteral("pdfaid:conformance=\"B\"|<pdfaid:conformance>B</pdfaid:conformance>"))
                 .match(QString::fromUtf8(meta))
                 .hasMatch(),
             meta.constData());
}

void TestCommissioningRecord::chartDrawnOnItsPage()
{
    // The last page with the caption wins; requiring it to be above 1 also means the chart is not
    // on the first page.
    int chartPage = 0;
    for (int k = 0; k < m_pages.size(); ++k)
        if (m_pages[k].contains(QStringLiteral("SP in blue, PV in red")))
            chartPage = k + 1;
    QVERIFY(chartPage > 1);
    auto render = [this](int page) {
        const QString prefix = m_dir.filePath(QStringLiteral("page%1").arg(page));
        // At 150 dpi and -singlefile, pdftoppm writes prefix.png with no page suffix; if it fails,
        // the QImage is null and the check below catches it.
        tool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"),
                                          QString::number(page), QStringLiteral("-l"), QString::number(page),
                                          QStringLiteral("-singlefile"), m_pdf, prefix});
        return QImage(prefix + QStringLiteral(".png"));
    };
    const QImage chart = render(chartPage), first = render(1);
    QVERIFY(!chart.isNull() && !first.isNull());
    // A trace across the chart's width is hundreds of pixels; page 1 holds no chart.
    QVERIFY2(pvPixels(chart) > 500, qPrintable(QString::number(pvPixels(chart))));
    // Zero on page 1 also means no other ink there comes within the colour tolerance.
    QCOMPARE(pvPixels(first), 0);
}

void TestCommissioningRecord::noSignatureSaysSo()
{
    // Read without -layout, as a whole document.
    const QString text = QString::fromUtf8(tool(QStringLiteral("pdftotext"), {m_bare, QStringLiteral("-")}));
    QVERIFY(text.contains(QStringLiteral("No signature was measured for this record.")));
    QVERIFY(text.contains(QStringLiteral("Valve signature: not measured in this run.")));
    // No file as found was given: none is made up.
    QVERIFY(text.contains(QStringLiteral("No parameters as found")));
    // No row ends in the mark, so no parameter is shown as changed.
    QVERIFY(!text.contains(QStringLiteral("CHANGED\n")));
    // Only the step test appears among the measurements.
    QCOMPARE(m_bareDoc[QStringLiteral("measured")].toArray(), QJsonArray{QStringLiteral("step_test")});
    QCOMPARE(m_bareDoc[QStringLiteral("files")].toArray().size(), 2);
}

void TestCommissioningRecord::refusedOrFailedWritesNoRecord_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("diskFull");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("asked"); // the controller was asked anything
    // The @ arguments are placeholders resolved in the test function; the exit column is the
    // status the command must return.
    QTest::newRow("no -o") << QStringList{} << false << 2 << "commissioning-record needs -o FILE.pdf" << false;
    QTest::newRow("no such record file") << QStringList{"-o", "@r.pdf", "--step-test", "@none.txt"} << false << 3
                                         << "No such file or directory" << false;
    QTest::newRow("a signature file with no signature") << QStringList{"-o", "@r.pdf", "--signature", "@step"} << false << 3
                                                        << "holds no ramp and no small steps" << false;
    // The only row where the controller is asked anything: the file arguments are valid, so the
    // write fault is reached only after the unit is read.
    QTest::newRow("disk full") << QStringList{"-o", "@r.pdf", "--step-test", "@step"} << true << 3
                               << "No space left on device" << true;
}

void TestCommissioningRecord::refusedOrFailedWritesNoRecord()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, diskFull);
    QFETCH(int, exit);
    QFETCH(QString, why);
    QFETCH(bool, asked);
    QTemporaryDir scratch;
    for (QString &a : arguments)
        a = a == u"@step" ? m_step : a.startsWith(u'@') ? scratch.filePath(a.mid(1)) : a;
    // A fresh bench per row, so the simulator's commands hold only this command's exchanges.
    Bench b;
    std::optional<ScopedFileWriteFault> full;
    // A write failing with ENOSPC is installed for the life of full, which ends with this
    // function.
    if (diskFull)
        full.emplace(FileWriteFault{FileWriteFault::Step::Write, 1, ENOSPC, FileWriteFault::Kind::Fails});
    QCOMPARE(b.run(QStringList{QStringLiteral("commissioning-record"), QStringLiteral("--json")} + arguments), exit);
    QVERIFY2(b.json()[QStringLiteral("error")].toString().contains(why), qPrintable(b.json()[QStringLiteral("error")].toString()));
    QCOMPARE(!b.sim.commands().isEmpty(), asked);
    // Whatever the reason, no PDF is left behind at the output path.
    QVERIFY(!QFile::exists(scratch.filePath(QStringLiteral("r.pdf"))));
}

QTEST_MAIN(TestCommissioningRecord)
#include "test_commissioning_record.moc"
