#pragma once
// The commissioning record on paper: A4 pages in PDF/A-1b, a header on every page (tag, site,
// technician, unit, date with its UTC offset, program version, page n of N), the verdict on
// the first, then the parameters, the calibration, the step test, the signature and the raw
// files. Drawn with QPdfWriter and QPainter, the charts as vectors by the report's own chart
// code in the paper's colours. Needs a QGuiApplication (see paper.h).

#include "core/chart_canvas.h"
#include "print/commissioning_record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace trellmar {

// The paper's colours: the screen's black background would not do.
namespace PaperColour {
inline constexpr Rgb Background{255, 255, 255};
inline constexpr Rgb Grid{200, 200, 200};
inline constexpr Rgb Text{0, 0, 0};
inline constexpr Rgb AxisTitles{60, 60, 60};
inline constexpr Rgb SP{30, 70, 200};
inline constexpr Rgb PV{220, 20, 20};
inline constexpr Rgb Break{230, 120, 0};
inline constexpr Rgb Down{0, 150, 60};
inline constexpr Rgb Line{120, 120, 120};
} // namespace PaperColour

// The record's PDF, whole. `pages` is set to how many pages it has.
QByteArray commissioningRecordPdf(const CommissioningRecord &record, int *pages = nullptr);

// "rec.pdf" keeps its copies in "rec.files".
QString recordFilesFolder(const QString &pdfPath);

// Writes the copies of the raw files into the folder beside `pdfPath`, then the PDF, each
// through the one atomic writer: a PDF that is there has its copies beside it. False, with
// what could not be written and the system's reason in `why`.
bool writeCommissioningRecord(CommissioningRecord record, const QString &pdfPath, RecordWritten *written, QString *why);

} // namespace trellmar
