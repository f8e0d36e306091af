/*
 * Gathers a commissioning record from raw files and parameter sets. Each file is read once, parsed
 * or analysed, and only after it passes is its copy added to `files` under a free name, so a
 * refused file leaves no copy. The as-found and as-left sets also produce generated parameter
 * files with the access code hidden. judgeRecord fills the verdicts from the parts present, and
 * outcome, outcomeSummary and parameterRows are all derived from what the record holds. So r.unit
 * should be set before setAsFound or setAsLeft, and judgeRecord should run after the parts are
 * added.
 */
#include "print/commissioning_record.h"

#include "core/file_io.h"
#include "core/numbers.h"
#include "params/json_reader.h"
#include "params/parameter_block.h"
#include "params/parameter_compare.h"
#include "params/parameter_entries.h"
#include "params/parameter_names.h"
#include "report/record_file.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <cmath>

namespace trellmar {

QString RawFile::sha256() const
{
    // The hash covers the bytes exactly as stored in the copy, as lower-case hex.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

namespace {

// The name a file's copy takes: its own, unless another copy has it already.
QString freeName(const CommissioningRecord &r, const QString &wanted)
{
    QString name = wanted;
    // Tries the wanted name first, then prefixes a counter: if "step.txt" is taken, "2-step.txt"
    // is tried, then "3-step.txt". The loop ends because `files` is finite.
    for (int n = 2;; ++n) {
        const bool taken = std::any_of(r.files.begin(), r.files.end(), [&](const RawFile &f) { return f.name == name; });
        if (!taken)
            return name;
        name = QStringLiteral("%1-%2").arg(n).arg(wanted);
    }
}

QString addFile(CommissioningRecord &r, const QString &wanted, const QString &role, const QString &source,
                const QByteArray &bytes)
{
    RawFile f;
    f.name = freeName(r, wanted);
    f.role = role;
    f.source = source;
    f.bytes = bytes;
    r.files.push_back(f);
    // Returns the name actually used, which callers store as the part's `file`.
    return f.name;
}

// A record file read once: its bytes and its recording.
bool readRecordBytes(const QString &path, QByteArray *bytes, Recording *rec, QString *why)
{
    // The bytes read here are the ones parsed and copied, so the hash matches the figures; each
    // failure reason is prefixed with the path.
    if (!readRegularFile(path, MaxRecordFileBytes, bytes, why)) {
        *why = QStringLiteral("%1: %2").arg(path, *why);
        return false;
    }
    RecordReadResult detail;
    if (parseRecordFile(*bytes, rec->samples, &detail, &rec->info) != RecordReadError::None) {
        *why = QStringLiteral("%1: %2").arg(path, recordReadReason(detail));
        return false;
    }
    // `file` is set only once parsing succeeded.
    rec->file = path;
    return true;
}

// A parameter file as the program saves it, with the access code hidden: the record is for
// filing, the code is not.
QByteArray parameterFileOf(const Identity &unit, const ParameterSet &set)
{
    QByteArray text = ParameterFileRecord(ParameterFileText(unit.ModelNo, unit.SerialNo, unit.VersionNo, set));
    // Replaces the exact key/value text that ParameterFileText wrote for the password, so only
    // that member changes.
    text.replace("'pswd': '" + PasswordText(set).toLatin1() + "'", "'pswd': '" + HiddenAccessCode.toLatin1() + "'");
    return text;
}

QString fileStem(const Identity &unit)
{
    // An empty serial gives names like "unit-as-found.txt".
    return unit.SerialNo.isEmpty() ? QStringLiteral("unit") : unit.SerialNo;
}

} // namespace

QString recordDateText(const QDateTime &t)
{
    // Offset is in seconds: 3600 gives "+01:00", and -19800 gives 330 minutes, shown as "−05:30"
    // with a Unicode minus sign.
    const int offset = t.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1 UTC%2%3:%4")
        .arg(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), offset < 0 ? QStringLiteral("\u2212") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool addStepTestFile(CommissioningRecord &r, const QString &path, QString *why)
{
    StepTestPart part;
    QByteArray bytes;
    if (!readRecordBytes(path, &bytes, &part.recording, why))
        return false;
    const Recording &rec = part.recording;
    part.figures = analyseSteps(rec.data(), rec.count(), &rec.info);
    // No step found means no figures to judge, so the file is refused and the record is left
    // unchanged.
    if (part.figures.empty()) {
        *why = QStringLiteral("%1: the recording holds no step").arg(path);
        return false;
    }
    const PvReadings readings(rec.data(), rec.count(), &rec.info);
    part.noise = readings.noise;
    part.resolution = readings.resolution;
    part.file = addFile(r, QFileInfo(path).fileName(), QStringLiteral("step test recording"), path, bytes);
    r.stepTest = std::move(part);
    return true;
}

bool addSignatureFile(CommissioningRecord &r, const QString &path, QString *why)
{
    SignaturePart part;
    QByteArray bytes;
    if (!readRecordBytes(path, &bytes, &part.recording, why))
        return false;
    const Recording &rec = part.recording;
    // Checked before analysis, so a recording without a ramp or small steps is never analysed.
    if (!isSignatureRecording(rec)) {
        *why = QStringLiteral("%1: the recording holds no ramp and no small steps").arg(path);
        return false;
    }
    part.figures = analyseSignature(rec.data(), rec.count(), &rec.info);
    part.file = addFile(r, QFileInfo(path).fileName(), QStringLiteral("signature recording"), path, bytes);
    r.signature = std::move(part);
    return true;
}

bool setAsFoundFile(CommissioningRecord &r, const QString &path, QString *why)
{
    QByteArray bytes;
    if (!readRegularFile(path, MaxParameterFileBytes, &bytes, why)) {
        *why = QStringLiteral("%1: %2").arg(path, *why);
        return false;
    }
    JsonReader reader;
    // Parse errors are prefixed with the path like the read errors above.
    std::optional<FileValues> values = ParameterFileValues(bytes, reader, why);
    if (!values) {
        *why = QStringLiteral("%1: %2").arg(path, *why);
        return false;
    }
    // parameterRows prefers `asFound` over `asFoundFile`, so the set is cleared here for the file
    // to be used.
    r.asFound.reset();
    r.asFoundFile = values;
    const QString name = addFile(r, QFileInfo(path).fileName(), QStringLiteral("parameters as found"), path, bytes);
    const QString serial = (*values)[size_t(fileValueIndex("SerialNo"))];
    // The serial comes from the file itself; an empty one shows as "?".
    r.asFoundSource = QStringLiteral("the parameter file %1, saved from unit %2").arg(name, serial.isEmpty() ? QStringLiteral("?") : serial);
    return true;
}

void setAsFound(CommissioningRecord &r, const ParameterSet &set, const QString &source)
{
    // The mirror of setAsFoundFile: clearing the file values lets this set win, and its generated
    // file has no source.
    r.asFoundFile.reset();
    r.asFound = set;
    r.asFoundSource = source;
    addFile(r, fileStem(r.unit) + QStringLiteral("-as-found.txt"), QStringLiteral("parameters as found"), {},
            parameterFileOf(r.unit, set));
}

void setAsLeft(CommissioningRecord &r, const ParameterSet &set, const QString &source)
{
    r.asLeft = set;
    r.asLeftSource = source;
    addFile(r, fileStem(r.unit) + QStringLiteral("-as-left.txt"), QStringLiteral("parameters as left"), {},
            parameterFileOf(r.unit, set));
}

void judgeRecord(CommissioningRecord &r, const LimitsProfile &profile)
{
    r.profile = profile;
    // Both verdicts are cleared first, so a part not measured carries no old verdict.
    r.stepVerdict.reset();
    r.signatureVerdict.reset();
    if (r.stepTest)
        r.stepVerdict = judgeSteps(profile, r.stepTest->figures);
    if (r.signature)
        r.signatureVerdict = judgeSignature(profile, r.signature->figures);
}

std::vector<LimitCheck> CommissioningRecord::checks() const
{
    std::vector<LimitCheck> all;
    // Step test checks come first, then signature checks.
    for (const std::optional<Verdict> *v : {&stepVerdict, &signatureVerdict})
        if (*v)
            all.insert(all.end(), (*v)->checks.begin(), (*v)->checks.end());
    return all;
}

CommissioningRecord::Outcome CommissioningRecord::outcome() const
{
    const std::vector<LimitCheck> all = checks();
    // No checks at all means NoVerdict, even when parts were measured but no limit applied.
    if (all.empty())
        return Outcome::NoVerdict;
    return std::all_of(all.begin(), all.end(), [](const LimitCheck &c) { return c.passed; }) ? Outcome::Pass
                                                                                             : Outcome::Fail;
}

QString CommissioningRecord::outcomeWord() const
{
    switch (outcome()) {
    case Outcome::Pass:
        return QStringLiteral("PASS");
    case Outcome::Fail:
        return QStringLiteral("FAIL");
    case Outcome::NoVerdict:
        break;
    }
    // NoVerdict leaves the switch and lands here.
    return QStringLiteral("NO VERDICT");
}

QString CommissioningRecord::outcomeSummary() const
{
    const std::vector<LimitCheck> all = checks();
    const QString profileText = QStringLiteral("%1, version %2").arg(profile.name).arg(profile.version);
    // Tells apart a record with nothing measured from one whose figures met no limit of the
    // profile.
    if (all.empty())
        return !stepTest && !signature
            ? QStringLiteral("Nothing was measured for this record: no figure could be judged.")
            : QStringLiteral("No limit of the profile %1 applies to the figures measured.").arg(profileText);
    // For example, "7 of 9 limits met (limits profile ...)".
    const auto met = std::count_if(all.begin(), all.end(), [](const LimitCheck &c) { return c.passed; });
    return QStringLiteral("%1 of %2 limits met (limits profile %3).").arg(met).arg(all.size()).arg(profileText);
}

std::vector<ParameterRow> CommissioningRecord::parameterRows() const
{
    std::vector<ParameterRow> settings, calibration;
    // Without an as-left set there are no rows, even if an as-found set exists.
    if (!asLeft)
        return {};
    for (const ParameterField &f : ParameterFields) {
        ParameterRow row;
        row.key = QString::fromLatin1(f.key);
        row.name = parameterName(f);
        row.unit = parameterUnit(f);
        row.calibration = f.calibration();
        // The code is never printed. A file value of "****" shows "(hidden in the file)" and is
        // never marked changed. Otherwise any value shows masked, an empty one shows "(no value)",
        // and `changed` compares the texts.
        if (f.kind == ParameterField::Kind::Password) {
            // Never printed; only whether it changed.
            row.asLeft = HiddenAccessCode.toString();
            std::optional<QString> found;
            if (asFound)
                found = PasswordText(*asFound);
            else if (asFoundFile)
                found = (*asFoundFile)[size_t(f.fileValue)];
            if (found && *found == HiddenAccessCode) {
                row.asFound = QStringLiteral("(hidden in the file)");
            } else if (found) {
                row.asFound = found->isEmpty() ? QStringLiteral("(no value)") : HiddenAccessCode.toString();
                row.changed = *found != PasswordText(*asLeft);
            }
        } else {
            const int left = fieldValue(*asLeft, f);
            row.asLeft = parameterText(f, left);
            if (asFound) {
                const int found = fieldValue(*asFound, f);
                row.asFound = parameterText(f, found);
                row.changed = found != left;
            } else if (asFoundFile) {
                const QString &v = (*asFoundFile)[size_t(f.fileValue)];
                // A file value that is not whole-number text is shown as written and counted as
                // changed. A number of magnitude 1e15 or more is also shown raw, but it is still
                // compared after roundHalfEven against the as-left integer.
                const std::optional<double> n = wholeTextNumber(v);
                if (v.isEmpty())
                    row.asFound = QStringLiteral("(no value)");
                else if (!n || std::fabs(*n) >= 1e15)
                    row.asFound = v;
                else
                    row.asFound = parameterText(f, roundHalfEven(*n));
                row.changed = !n || roundHalfEven(*n) != left;
            }
        }
        (row.calibration ? calibration : settings).push_back(row);
    }
    // Settings come first, then calibration, each in ParameterFields order.
    settings.insert(settings.end(), calibration.begin(), calibration.end());
    return settings;
}

} // namespace trellmar
