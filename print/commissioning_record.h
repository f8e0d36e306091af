#pragma once
// What a commissioning record holds: which unit, when and by whom, its parameters as found and
// as left, its calibration, what its step test and signature measured, each figure against
// its limit, the verdict, and the raw files it was made from with their SHA-256. The window
// and the command line gather it alike; record_writer.h puts it on paper.
//
// A part that was not measured stays empty, and the record says so: nothing old or made up
// fills it.

#include "core/recording.h"
#include "link/reply_decoder.h"
#include "params/parameter_file.h"
#include "params/parameter_set.h"
#include "report/limits.h"
#include "report/signature_analysis.h"
#include "report/step_analysis.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace trellmar {

// A file the record was made from: its bytes as read (or as made for the record), and the
// name its copy takes in the folder beside the PDF.
struct RawFile {
    QString name;   // in the folder: "step.txt"
    QString role;   // "step test recording", "parameters as found", ...
    QString source; // where it was read from; empty for a file made for the record
    QByteArray bytes;
    QString sha256() const; // lower-case hexadecimal
};

// One field of the parameter block, as found and as left, as the technician reads it.
struct ParameterRow {
    QString key;
    QString name;
    QString unit;
    std::optional<QString> asFound; // none when nothing was found to compare with
    QString asLeft;
    bool changed = false;
    bool calibration = false; // the unit's own calibration, not a setting
};

struct StepTestPart {
    QString file; // the name its copy has
    Recording recording;
    std::vector<StepFigures> figures;
    double noise = 0;      // PV's noise band over the recording, percent
    double resolution = 0; // the step PV's readings come in, percent
};

struct SignaturePart {
    QString file;
    Recording recording;
    SignatureFigures figures;
};

struct CommissioningRecord {
    QString tag, site, technician;
    Identity unit;
    bool simulated = false; // the unit is a simulated controller: every page says so
    QDateTime made; // local time with its UTC offset
    QString programVersion = QStringLiteral(TRELLMAR_VERSION);

    // As left: read from the unit for the record. As found: the session's first read of the
    // unit, or a parameter file; `asFoundSource` says which.
    std::optional<ParameterSet> asLeft;
    QString asLeftSource;
    std::optional<ParameterSet> asFound;
    std::optional<FileValues> asFoundFile;
    QString asFoundSource;

    std::optional<StepTestPart> stepTest;
    std::optional<SignaturePart> signature;

    LimitsProfile profile;
    std::optional<Verdict> stepVerdict, signatureVerdict;

    std::vector<RawFile> files;
    // The folder beside the PDF that holds the copies: "NAME.files".
    QString filesFolder;

    enum class Outcome { Pass, Fail, NoVerdict };
    // Fail when any figure missed its limit; Pass when every figure judged met it and at least
    // one was judged; otherwise no verdict.
    Outcome outcome() const;
    // "PASS", "FAIL", "NO VERDICT"
    QString outcomeWord() const;
    // One line on the whole: how many limits were met, of which profile.
    QString outcomeSummary() const;
    // Every check, the step test's first.
    std::vector<LimitCheck> checks() const;

    // The parameter block's fields in file order: settings first, then the calibration.
    std::vector<ParameterRow> parameterRows() const;
};

// "2026-12-13 10:51:05 UTC+01:00"
QString recordDateText(const QDateTime &t);

// Gathering a record. Each reads its file once, so that the hash and the copy are of the bytes
// the figures came from; false, with the reason in `why`, when the file cannot serve.
bool addStepTestFile(CommissioningRecord &r, const QString &path, QString *why);
bool addSignatureFile(CommissioningRecord &r, const QString &path, QString *why);
bool setAsFoundFile(CommissioningRecord &r, const QString &path, QString *why);
// The session's first read of the unit; `source` says when it was read.
void setAsFound(CommissioningRecord &r, const ParameterSet &set, const QString &source);
// The block read for the record; its parameter file goes with the raw files.
void setAsLeft(CommissioningRecord &r, const ParameterSet &set, const QString &source);
// Judges every part measured against `profile`.
void judgeRecord(CommissioningRecord &r, const LimitsProfile &profile);

// What writing a record made.
struct RecordWritten {
    QString pdf;
    QString folder;      // where the copies are
    QStringList copies;  // their paths
    int pages = 0;
    qint64 bytes = 0;    // of the PDF
};

} // namespace trellmar
