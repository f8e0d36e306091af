/*
 * Builds a commissioning record as a PDF/A-1b document and writes it to disk, with copies of its
 * raw files in a folder beside it. Each part (verdict, parameters, step test, valve signature and
 * raw files) appends measured blocks to a Flow. A block holds its height and a closure that paints
 * it later. commissioningRecordPdf then splits the blocks into pages, keeping headings with what
 * follows, dropping spacers at a page top and repeating a table's header row. Only after that does
 * it paint every page, so each page header can give the page count. writeCommissioningRecord makes
 * the folder, writes the raw files and then the PDF, and stops at the first failure.
 */
#include "print/record_writer.h"

#include "core/file_io.h"
#include "core/numbers.h"
#include "print/painter_canvas.h"
#include "report/report_chart.h"
#include "report/signature_chart.h"
#include "report/signature_report.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>

#include <functional>

namespace trellmar {

namespace {

// Device units: fine enough that text metrics are not rounded to whole points.
constexpr int Dpi = 600;
// Converts millimetres to device units at Dpi: 25.4 mm gives 600 units, and 1 mm gives about 23.6.
double mm(double v) { return v * Dpi / 25.4; }

const QColor Ink(0, 0, 0);
const QColor Muted(80, 80, 80);
const QColor Rule(150, 150, 150);
const QColor PassInk(0, 120, 40);
// Darker than the PV trace, so that a mark is never taken for the trace.
const QColor FailInk(160, 0, 0);
// This fill marks a parameter row whose as-found and as-left values differ.
const QColor ChangedFill(255, 236, 170);
const QColor HeaderFill(232, 232, 232);

// Every font in the record is made here. The style hint picks a similar face when the named family
// is not installed.
QFont font(double points, bool bold = false, bool mono = false)
{
    QFont f(mono ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    f.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    // Any letter spacing turns ligatures off: "fi" stays two letters that a reader can search.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
    return f;
}

// A block is the unit of layout. The pager moves it whole to a new page and never splits it,
// judging only by height. paint draws it with its top at the given y.
struct Block {
    double height = 0;
    bool keepWithNext = false; // a heading stays with what it heads
    bool spacer = false;       // left out at the top of a page
    // paint runs only after all blocks are built and paginated, so whatever it captures must still
    // be valid then.
    std::function<void(QPainter &, double top)> paint;
    // This is an index into Flow::blocks, not a pointer, because the vector keeps growing and may
    // reallocate while rows are added.
    int header = -1; // a table's row: its header's block, repeated atop a new page
};

struct Column {
    QString title;
    // Shares are fractions of the flow width, and a table is as wide as the sum of its shares.
    double share; // of the width
    Qt::Alignment align = Qt::AlignLeft;
    bool mono = false;
};

struct Row {
    QStringList cells;
    // A default QColor is invalid, so a row that sets no fill is drawn unshaded.
    QColor fill;                 // none when invalid
    std::vector<QColor> inks;    // per cell; Ink where missing
};

// Blocks laid one under the other, measured before they are placed so that every page's
// header can say how many pages there are.
class Flow {
public:
    // The painter is used only for its device's font metrics until the pages are painted.
    // Measuring on the same device keeps the measured heights equal to the painted ones.
    Flow(QPainter &p, double width) : m_p(p), m_width(width) {}

    std::vector<Block> blocks;
    const QFont body = font(8.5), small = font(7), smallBold = font(7, true), bold = font(8.5, true),
                heading = font(12, true), mono = font(6.5, false, true);

    // The 1e9 height is only a bound, so the wrapped text is never cut while it is measured. The
    // result is the height of the text word-wrapped at width.
    double textHeight(const QString &text, const QFont &f, double width) const
    {
        const QFontMetricsF fm(f, m_p.device());
        return fm.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap, text).height();
    }

    void space(double h)
    {
        // The block is marked as a spacer, which the pager drops when it would open a page.
        blocks.push_back({h, false, true, [](QPainter &, double) {}});
    }

    void paragraph(const QString &text, const QFont &f = {}, QColor ink = Ink, bool keep = false)
    {
        // A default-constructed QFont stands for "use body", so a caller cannot ask for a font
        // equal to QFont() itself.
        const QFont use = f == QFont() ? body : f;
        // 1.2 mm of space is added below every paragraph.
        const double h = textHeight(text, use, m_width) + mm(1.2);
        const double w = m_width;
        // The closure captures by value because it runs after this call has returned.
        blocks.push_back({h, keep, false, [=](QPainter &p, double top) {
                              p.setFont(use);
                              p.setPen(ink);
                              p.drawText(QRectF(0, top, w, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
                          }});
    }

    void headingLine(const QString &text)
    {
        space(mm(3));
        // The spacer before a heading is chained to it, so the pager weighs spacer, heading and
        // the first block under it together.
        blocks.back().keepWithNext = true;
        const double h = textHeight(text, heading, m_width) + mm(1.5);
        const double w = m_width;
        const QFont f = heading;
        blocks.push_back({h, true, false, [=](QPainter &p, double top) {
                              p.setFont(f);
                              p.setPen(Ink);
                              p.drawText(QRectF(0, top, w, h), Qt::AlignLeft | Qt::AlignTop, text);
                              p.setPen(QPen(Rule, mm(0.2)));
                              // The rule sits 0.6 mm above the block's bottom, inside the 1.5 mm
                              // added to the heading's height.
                              p.drawLine(QPointF(0, top + h - mm(0.6)), QPointF(w, top + h - mm(0.6)));
                          }});
    }

    void table(const std::vector<Column> &columns, const std::vector<Row> &rows)
    {
        const double pad = mm(0.8);
        // x holds each column's left edge and w its width. For example, shares 0.5 and 0.08 on
        // width W give x = 0 and 0.5W, and w = 0.5W and 0.08W.
        std::vector<double> x, w;
        double at = 0;
        for (const Column &c : columns) {
            x.push_back(at);
            w.push_back(c.share * m_width);
            at += c.share * m_width;
        }
        // This is taken before the header row is pushed, so it equals the header block's index.
        const int headerIndex = int(blocks.size());
        // The lambda borrows columns by reference only while the blocks are built. The block
        // closure copies x, w, at, columns and row, so it outlives this call.
        auto rowBlock = [&](const Row &row, bool header) {
            double h = 0;
            for (size_t k = 0; k < columns.size(); ++k) {
                const QFont &f = header ? smallBold : columns[k].mono ? mono : small;
                // A row's height is its tallest cell, each cell wrapped in its own font at the
                // cell width minus the padding on both sides.
                h = std::max(h, textHeight(row.cells.value(qsizetype(k)), f, w[k] - 2 * pad));
            }
            h += 2 * pad;
            const QFont cellFont = small, headFont = smallBold, monoFont = mono;
            blocks.push_back({h, header, false, [=](QPainter &p, double top) {
                                  if (header || row.fill.isValid())
                                      p.fillRect(QRectF(0, top, at, h), header ? HeaderFill : row.fill);
                                  for (size_t k = 0; k < columns.size(); ++k) {
                                      p.setFont(header ? headFont : columns[k].mono ? monoFont : cellFont);
                                      // An inks list shorter than the columns, or an invalid entry
                                      // in it, falls back to Ink.
                                      p.setPen(k < row.inks.size() && row.inks[k].isValid() ? row.inks[k] : Ink);
                                      p.drawText(QRectF(x[k] + pad, top + pad, w[k] - 2 * pad, h - 2 * pad),
                                                 Qt::TextWordWrap | Qt::AlignTop | columns[k].align,
                                                 row.cells.value(qsizetype(k)));
                                  }
                                  p.setPen(QPen(Rule, mm(0.1)));
                                  p.drawLine(QPointF(0, top + h), QPointF(at, top + h));
                              }});
            // Only data rows point at the header. The header itself has keepWithNext set, so it
            // never ends a page without its first row.
            if (!header)
                blocks.back().header = headerIndex;
        };
        Row head;
        for (const Column &c : columns)
            head.cells << c.title;
        rowBlock(head, true);
        for (const Row &r : rows)
            rowBlock(r, false);
    }

    // The caller gives the height itself, and paint is expected to stay inside it.
    void custom(double h, std::function<void(QPainter &, double top)> paint)
    {
        blocks.push_back({h, false, false, std::move(paint)});
    }

    double width() const { return m_width; }

private:
    QPainter &m_p;
    double m_width;
};

QString resultWord(bool passed) { return passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"); }
QColor resultInk(bool passed) { return passed ? PassInk : FailInk; }

QString limitsText(const LimitsProfile &p)
{
    return QStringLiteral("limits profile %1, version %2 (%3)").arg(p.name).arg(p.version).arg(p.source);
}

QString twoDecimals(double v) { return QString::number(v, 'f', 2); }

// --- the parts ---

void verdictPart(Flow &flow, const CommissioningRecord &r)
{
    const CommissioningRecord::Outcome o = r.outcome();
    // Any outcome other than Pass or Fail is drawn in Muted.
    const QColor ink = o == CommissioningRecord::Outcome::Pass ? PassInk
        : o == CommissioningRecord::Outcome::Fail              ? FailInk
                                                               : Muted;
    const QString word = r.outcomeWord(), summary = r.outcomeSummary();
    const QFont big = font(22, true), body = flow.body;
    const double w = flow.width();
    // The verdict box has a fixed height of 20 mm. The word gets a 60 mm strip, and the wrapped
    // summary starts at 62 mm.
    const double h = mm(20);
    flow.custom(h, [=](QPainter &p, double top) {
        p.setPen(QPen(ink, mm(0.6)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(mm(0.3), top + mm(0.3), w - mm(0.6), h - mm(0.6)));
        p.setFont(body);
        p.setPen(Muted);
        p.drawText(QRectF(mm(4), top + mm(2), w, mm(5)), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Verdict"));
        p.setFont(big);
        p.setPen(ink);
        p.drawText(QRectF(mm(4), top + mm(6), mm(60), mm(12)), Qt::AlignLeft | Qt::AlignVCenter, word);
        p.setFont(body);
        p.setPen(Ink);
        p.drawText(QRectF(mm(62), top + mm(6), w - mm(66), mm(12)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   summary);
    });
    flow.space(mm(3));

    QStringList holds;
    // With no as-left parameters, the line carries only the reason given in asLeftSource.
    if (!r.asLeft)
        holds << QStringLiteral("Parameters: not read for this record. %1").arg(r.asLeftSource);
    else
        holds << QStringLiteral("Parameters as found (%1) and as left (%2), with the calibration as it stands.")
                     .arg(r.asFound || r.asFoundFile ? r.asFoundSource : QStringLiteral("none to compare with"),
                          r.asLeftSource);
    holds << (r.stepTest ? QStringLiteral("Step test: %1, %2 steps.").arg(r.stepTest->file).arg(r.stepTest->figures.size())
                         : QStringLiteral("Step test: not measured in this run."));
    holds << (r.signature ? QStringLiteral("Valve signature: %1.").arg(r.signature->file)
                          : QStringLiteral("Valve signature: not measured in this run."));
    // filesFolder holds only the folder's name, as set by writeCommissioningRecord.
    holds << QStringLiteral("Raw files: %1, with their SHA-256; copies in the folder %2 beside this record.")
                 .arg(r.files.size())
                 .arg(r.filesFolder);
    flow.paragraph(QStringLiteral("This record holds:"), flow.bold);
    for (const QString &line : holds)
        flow.paragraph(QStringLiteral("\u2022 ") + line);
}

void parameterTable(Flow &flow, const CommissioningRecord &r, bool calibration)
{
    // Whether an as-found set exists decides the table's shape.
    const bool found = r.asFound || r.asFoundFile;
    // The shares sum to 1.0 in both shapes. With as-found values they are 0.34 + 0.08 + 0.2 + 0.2
    // + 0.18, and without them 0.5 + 0.08 + 0.42.
    std::vector<Column> columns{{QStringLiteral("Parameter"), found ? 0.34 : 0.5},
                                {QStringLiteral("Unit"), 0.08}};
    if (found)
        columns.push_back({QStringLiteral("As found"), 0.2, Qt::AlignRight});
    columns.push_back({QStringLiteral("As left"), found ? 0.2 : 0.42, Qt::AlignRight});
    if (found)
        columns.push_back({QString(), 0.18});
    std::vector<Row> rows;
    for (const ParameterRow &p : r.parameterRows()) {
        // The same parameter rows feed two tables, split by the calibration flag.
        if (p.calibration != calibration)
            continue;
        Row row;
        row.cells << p.name << p.unit;
        if (found)
            row.cells << p.asFound.value_or(QString());
        row.cells << p.asLeft;
        if (found) {
            row.cells << (p.changed ? QStringLiteral("CHANGED") : QString());
            if (p.changed) {
                row.fill = ChangedFill;
                // Index 4 is the fifth column, the CHANGED mark, which exists only when as-found
                // values exist.
                row.inks = {{}, {}, {}, {}, FailInk};
            }
        }
        rows.push_back(row);
    }
    flow.table(columns, rows);
}

void parametersPart(Flow &flow, const CommissioningRecord &r)
{
    flow.headingLine(QStringLiteral("Parameters"));
    if (!r.asLeft) {
        flow.paragraph(QStringLiteral("The parameters could not be read for this record: %1").arg(r.asLeftSource));
        return;
    }
    const bool found = r.asFound || r.asFoundFile;
    flow.paragraph(found ? QStringLiteral("As found: %1. As left: %2. A value that differs is marked CHANGED.")
                               .arg(r.asFoundSource, r.asLeftSource)
                         : QStringLiteral("No parameters as found: %1. As left: %2.")
                               .arg(r.asFoundSource.isEmpty() ? QStringLiteral("none were read before this record and no "
                                                                               "parameter file was given")
                                                              : r.asFoundSource,
                                    r.asLeftSource));
    parameterTable(flow, r, false);
    flow.headingLine(QStringLiteral("Calibration as it stands"));
    flow.paragraph(QStringLiteral("Input calibration (zero and span of SP, PV, level and pressure) and the output "
                                  "calibration points, as the unit stores them (counts)."));
    parameterTable(flow, r, true);
}

void checksTable(Flow &flow, const Verdict &v)
{
    std::vector<Row> rows;
    for (const LimitCheck &c : v.checks) {
        Row row;
        // The reason is shown only for a failed check.
        row.cells << c.name << c.shown << c.limit << resultWord(c.passed) << (c.passed ? QString() : c.reason);
        // Index 3 is the Result column, inked green or red.
        row.inks = {{}, {}, {}, resultInk(c.passed)};
        rows.push_back(row);
    }
    // The shares sum to 1.0: 0.32 + 0.08 + 0.27 + 0.08 + 0.25.
    flow.table({{QStringLiteral("Figure"), 0.32},
                {QStringLiteral("Value"), 0.08, Qt::AlignRight},
                {QStringLiteral("Limit"), 0.27},
                {QStringLiteral("Result"), 0.08},
                {QStringLiteral("Why"), 0.25}},
               rows);
}

void recordingLine(Flow &flow, const QString &file, const Recording &rec)
{
    QString line = QStringLiteral("Recording %1: %2 samples (%3)").arg(file).arg(rec.count()).arg(recordTimeText(rec));
    if (rec.info.start.isValid())
        line += QStringLiteral(", started %1").arg(recordDateText(rec.info.start));
    if (!rec.info.origin.isEmpty())
        line += QStringLiteral(", made by %1").arg(rec.info.origin);
    if (rec.info.simulated)
        line += QStringLiteral(", from a simulated controller");
    // keep is set, so the recording line stays on the page with the chart below it.
    flow.paragraph(line + u'.', {}, Ink, true);
}

void stepPart(Flow &flow, const CommissioningRecord &r)
{
    flow.headingLine(QStringLiteral("Step test"));
    if (!r.stepTest) {
        flow.paragraph(QStringLiteral("No step test was measured for this record."));
        return;
    }
    const StepTestPart &s = *r.stepTest;
    recordingLine(flow, s.file, s.recording);

    const double w = flow.width(), h = mm(85);
    const QFont chartFont = font(6.5);
    // s is captured by reference. That is enough because every page is painted inside
    // commissioningRecordPdf while the record is still alive.
    flow.custom(h, [&s, w, h, chartFont](QPainter &p, double top) {
        const QRectF area(0, top, w, h);
        p.save();
        // The clip keeps the chart inside its block. save and restore return the painter's state
        // to the one later blocks expect.
        p.setClipRect(area);
        // The frame is drawn 0.15 mm wide, and the SP and PV traces 0.35 mm.
        PainterCanvas canvas(p, area, PaperColour::Background, chartFont, mm(0.15));
        canvas.setWidth(PaperColour::SP, mm(0.35));
        canvas.setWidth(PaperColour::PV, mm(0.35));
        // trace keeps a pointer to holes, so holes must stay alive until plotReport returns.
        const std::vector<int32_t> holes = recordingHoles(s.recording.info);
        ReportTrace trace{s.recording.data(), s.recording.count()};
        trace.sp = PaperColour::SP;
        trace.pv = PaperColour::PV;
        trace.gaps = &s.recording.info.gaps;
        trace.holes = &holes;
        const ReportChartColours colours{PaperColour::Grid, PaperColour::Text, PaperColour::AxisTitles,
                                         PaperColour::Break};
        // As fine as the page shows: a column a quarter of a millimetre wide.
        plotReport(canvas, fullView(s.recording.count()), &trace, 1, int(w / mm(0.25)), colours);
        p.restore();
    });
    flow.paragraph(QStringLiteral("SP in blue, PV in red, percent against seconds."), flow.small, Muted);

    // The step table: each figure over its uncertainty.
    std::vector<Column> columns{{QStringLiteral("Step"), 0.05, Qt::AlignRight}};
    const QStringList headers = stepHeaders();
    for (const QString &hd : headers)
        columns.push_back({QString(hd).replace(u'\n', u' ').trimmed(), 0.95 / headers.size(), Qt::AlignRight});
    std::vector<Row> rows;
    QStringList notes;
    int n = 0;
    for (const StepFigures &f : s.figures) {
        ++n;
        Row row;
        row.cells << QString::number(n);
        const QStringList cells = stepCells(f);
        for (int c = 0; c < cells.size(); ++c) {
            // The figures are the last FigureCount of the StepColumns cells. k counts them from 0
            // and is negative for the cells before them, which get no ±.
            const int k = c - (StepColumns - StepFigures::FigureCount);
            QString cell = cells[c];
            // The ± goes on a new line under the figure, and only when an uncertainty is known and
            // the cell holds a figure.
            if (k >= 0 && f.uncertainty[size_t(k)] && cell != noFigure())
                cell += QStringLiteral("\n\u00b1 %1").arg(QString::number(*f.uncertainty[size_t(k)], 'f',
                                                                          uncertaintyDecimals(StepFigures::Figure(k))));
            row.cells << cell;
        }
        rows.push_back(row);
        if (const QStringList why = f.notes(); !why.isEmpty())
            notes << QStringLiteral("Step %1: %2.").arg(n).arg(why.join(QStringLiteral("; ")));
    }
    flow.space(mm(1));
    flow.table(columns, rows);
    for (const QString &note : notes)
        flow.paragraph(note, flow.small, Muted);

    QStringList near;
    n = 0;
    for (const StepFigures &f : s.figures)
        near << QStringLiteral("%1: %2 %").arg(++n).arg(twoDecimals(f.noise));
    flow.paragraph(QStringLiteral("How measured: sample period %1 s; PV resolution %2 %; PV noise band %3 % over the "
                                  "recording (near each step %4); analysis version %5; %6. Each figure is given with how "
                                  "far PV's noise and resolution may have moved it (\u00b1).")
                       .arg(QString::number(s.recording.info.samplePeriodSeconds, 'g', 3))
                       .arg(QString::number(s.resolution, 'g', 3))
                       .arg(twoDecimals(s.noise))
                       .arg(near.join(QStringLiteral(", ")))
                       .arg(s.figures.empty() ? steps::AnalysisVersion : s.figures.front().analysis)
                       .arg(limitsText(r.profile)),
                   flow.small);
    if (r.stepVerdict) {
        flow.paragraph(QStringLiteral("Against their limits:"), flow.bold, Ink, true);
        // A verdict with no checks gets a sentence, not an empty table.
        if (r.stepVerdict->checks.empty())
            flow.paragraph(QStringLiteral("No limit of the profile applies to the step figures."));
        else
            checksTable(flow, *r.stepVerdict);
    }
}

void signaturePart(Flow &flow, const CommissioningRecord &r)
{
    flow.headingLine(QStringLiteral("Valve signature"));
    if (!r.signature) {
        flow.paragraph(QStringLiteral("No signature was measured for this record."));
        return;
    }
    const SignaturePart &s = *r.signature;
    const SignatureFigures &f = s.figures;
    recordingLine(flow, s.file, s.recording);

    std::vector<Row> rows;
    for (int k = 0; k < SignatureFigures::FigureCount; ++k) {
        const auto which = SignatureFigures::Figure(k);
        // A figure that does not apply to this signature gets no row.
        if (!f.applies(which))
            continue;
        Row row;
        const QString unit = signatureUnit(which);
        const std::optional<double> &pm = f.uncertainty[size_t(k)];
        // The ± is shown only when both a value and an uncertainty exist, with one more decimal
        // than the value.
        row.cells << signatureName(which) << signatureCell(f, which) + (unit.isEmpty() ? QString() : u' ' + unit)
                  << (f.value[size_t(k)] && pm ? QStringLiteral("\u00b1 %1").arg(QString::number(*pm, 'f', signatureDecimals(which) + 1))
                                               : QString());
        // The check is looked up by the figure's signatureKey. No verdict, or no matching check,
        // leaves check null.
        const LimitCheck *check = r.signatureVerdict ? checkOf(*r.signatureVerdict, QString::fromLatin1(signatureKey(which)))
                                                     : nullptr;
        if (check) {
            row.cells << check->limit << resultWord(check->passed) << (check->passed ? QString() : check->reason);
            // Index 4 is the Result column: Figure, Value, ±, Limit, Result.
            row.inks = {{}, {}, {}, {}, resultInk(check->passed)};
        } else {
            // Without a check, the Why cell explains only a missing value.
            row.cells << QStringLiteral("no limit") << QString()
                      << (f.value[size_t(k)] ? QString() : noSignatureText(f.why[size_t(k)]));
        }
        rows.push_back(row);
    }
    // The shares sum to 1.0: 0.3 + 0.1 + 0.09 + 0.15 + 0.08 + 0.28.
    flow.table({{QStringLiteral("Figure"), 0.3},
                {QStringLiteral("Value"), 0.1, Qt::AlignRight},
                {QStringLiteral("\u00b1"), 0.09, Qt::AlignRight},
                {QStringLiteral("Limit"), 0.15},
                {QStringLiteral("Result"), 0.08},
                {QStringLiteral("Why"), 0.28}},
               rows);
    flow.space(mm(2));

    const double w = flow.width(), side = mm(105);
    const QFont chartFont = font(6.5);
    // f is captured by reference, which holds for the same reason as the step chart.
    flow.custom(side, [&f, w, side, chartFont](QPainter &p, double top) {
        // The chart is 1.3 times as wide as it is tall and centred. With side 105 mm it is 136.5
        // mm wide and starts 21.75 mm in on a 180 mm width.
        const QRectF area((w - side * 1.3) / 2, top, side * 1.3, side);
        p.save();
        p.setClipRect(area);
        PainterCanvas canvas(p, area, PaperColour::Background, chartFont, mm(0.15));
        SignatureChartColours colours;
        colours.background = PaperColour::Background;
        colours.grid = PaperColour::Grid;
        colours.axisNumbers = PaperColour::Text;
        colours.axisTitles = PaperColour::AxisTitles;
        colours.up = PaperColour::PV;
        colours.down = PaperColour::Down;
        colours.line = PaperColour::Line;
        colours.text = PaperColour::Text;
        // The up and down traces get the heavier pen, and the grid and line keep 0.15 mm.
        canvas.setWidth(colours.up, mm(0.35));
        canvas.setWidth(colours.down, mm(0.35));
        drawSignatureChart(canvas, f, SignaturePlot::PvAgainstSp, colours);
        p.restore();
    });
    flow.paragraph(QStringLiteral("PV against SP: the way up in red, the way down in green, the straight line in grey."),
                   flow.small, Muted);
    flow.paragraph(QStringLiteral("How measured: %1; %2.")
                       .arg(signatureMethod(f).join(QStringLiteral("; ")), limitsText(r.profile)),
                   flow.small);
}

void filesPart(Flow &flow, const CommissioningRecord &r)
{
    flow.headingLine(QStringLiteral("Raw files"));
    flow.paragraph(QStringLiteral("A PDF/A-1b file holds no attachments: copies of the files this record was made from "
                                  "are in the folder %1 beside it. A file belongs to this record when its SHA-256 is "
                                  "the one below.")
                       .arg(r.filesFolder));
    std::vector<Row> rows;
    for (const RawFile &f : r.files)
        rows.push_back({{f.name, f.role, QString::number(f.bytes.size()), f.sha256()}, {}, {}});
    // The shares sum to 1.0. The hash is set in the monospace font.
    flow.table({{QStringLiteral("File"), 0.2},
                {QStringLiteral("What"), 0.17},
                {QStringLiteral("Bytes"), 0.08, Qt::AlignRight},
                {QStringLiteral("SHA-256"), 0.55, Qt::AlignLeft, true}},
               rows);
}

// Draws three lines of text at 0, 6 and 10 mm, then a rule 1.5 mm above the bottom of the header
// band.
void paintHeader(QPainter &p, const CommissioningRecord &r, double width, int page, int pages, double height)
{
    const QFont title = font(11, true), line = font(7.5);
    p.setPen(Ink);
    p.setFont(title);
    p.drawText(QRectF(0, 0, width, mm(6)), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Commissioning record \u2014 tag %1").arg(r.tag.isEmpty() ? QStringLiteral("(none)") : r.tag));
    p.setFont(line);
    // pages is known here because pagination finishes before any page is painted.
    p.drawText(QRectF(0, 0, width, mm(6)), Qt::AlignRight | Qt::AlignTop, QStringLiteral("Page %1 of %2").arg(page).arg(pages));
    const auto orNone = [](const QString &s) { return s.isEmpty() ? QStringLiteral("(not given)") : s; };
    p.drawText(QRectF(0, mm(6), width, mm(4)), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Site: %1    Technician: %2").arg(orNone(r.site), orNone(r.technician)));
    p.drawText(QRectF(0, mm(6), width, mm(4)), Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("Made %1").arg(recordDateText(r.made)));
    p.drawText(QRectF(0, mm(10), width, mm(4)), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Unit: model %1, serial %2, firmware %3%4")
                   .arg(orNone(r.unit.ModelNo), orNone(r.unit.SerialNo), orNone(r.unit.VersionNo),
                        r.simulated ? QStringLiteral(" \u2014 SIMULATED CONTROLLER, not a unit in the field")
                                    : QString()));
    p.drawText(QRectF(0, mm(10), width, mm(4)), Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("Trellmar %1").arg(r.programVersion));
    p.setPen(QPen(Ink, mm(0.3)));
    p.drawLine(QPointF(0, height - mm(1.5)), QPointF(width, height - mm(1.5)));
}

} // namespace

QByteArray commissioningRecordPdf(const CommissioningRecord &r, int *pageCount)
{
    QBuffer buffer;
    // The writer and painter live in the inner scope, so both are gone before buffer.data() is
    // returned.
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        // The resolution matches Dpi, so mm() gives the device units the painter draws in.
        writer.setResolution(Dpi);
        // The margins are 15 mm left and right and 12 mm top and bottom, so the body of an A4 page
        // is 180 mm wide.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 15, 12),
                                         QPageLayout::Millimeter));
        writer.setTitle(QStringLiteral("Commissioning record %1 %2").arg(r.tag, r.unit.SerialNo).trimmed());
        writer.setCreator(QStringLiteral("Trellmar %1").arg(r.programVersion));

        QPainter p(&writer);
        p.setRenderHint(QPainter::Antialiasing);
        const double width = writer.width(), height = writer.height();
        // Every page reserves 16 mm at the top for paintHeader, and blocks start below it.
        const double header = mm(16);

        Flow flow(p, width);
        // The order of these calls is the order of the parts in the PDF.
        verdictPart(flow, r);
        parametersPart(flow, r);
        stepPart(flow, r);
        signaturePart(flow, r);
        filesPart(flow, r);

        // Pages: a block that does not fit starts the next, a heading with what it heads.
        const double room = height - header;
        std::vector<std::vector<std::pair<const Block *, double>>> pages(1);
        double y = 0;
        for (size_t i = 0; i < flow.blocks.size(); ++i) {
            const Block &b = flow.blocks[i];
            double need = b.height;
            // need adds every block chained by keepWithNext. For a spacer, a heading and a
            // paragraph, it is all three heights.
            for (size_t j = i; j + 1 < flow.blocks.size() && flow.blocks[j].keepWithNext; ++j)
                need += flow.blocks[j + 1].height;
            // A block at the top of a page (y = 0) is always placed, even if it is taller than a
            // page, so there is never an endless run of new pages. The min lets a chain taller
            // than a page start on a fresh page rather than be tested against room it can never
            // fit.
            if (y > 0 && y + std::min(need, room) > room) {
                pages.emplace_back();
                y = 0;
                // A spacer that would open the page is dropped, and y stays 0.
                if (b.spacer)
                    continue;
                // A table row that opens a page is preceded by a repeat of its header row.
                if (b.header >= 0) {
                    const Block &head = flow.blocks[size_t(b.header)];
                    pages.back().emplace_back(&head, y);
                    y += head.height;
                }
            }
            pages.back().emplace_back(&b, y);
            y += b.height;
        }

        // The page count is final before painting, so every header can say "Page k of n".
        const int n = int(pages.size());
        for (int k = 0; k < n; ++k) {
            // The writer starts with one page, so a new page is needed only from the second on.
            if (k > 0)
                writer.newPage();
            paintHeader(p, r, width, k + 1, n, header);
            for (const auto &[block, top] : pages[size_t(k)])
                block->paint(p, header + top);
        }
        p.end();
        // pageCount is optional and may be null.
        if (pageCount)
            *pageCount = n;
    }
    return buffer.data();
}

// Names the raw-files folder after the PDF. "out/rec.pdf" gives "out/rec.files", and "rec.PDF"
// gives "rec.files". A bare file name stays a bare relative name unless the path itself begins
// with a dot.
QString recordFilesFolder(const QString &pdfPath)
{
    const QFileInfo info(pdfPath);
    QString name = info.fileName();
    if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        name.chop(4);
    name += QStringLiteral(".files");
    return info.path() == u"." && !pdfPath.startsWith(u'.') ? name : info.dir().filePath(name);
}

// record is taken by value so that its filesFolder can be set on this copy alone. why is written
// without a check, so a caller must pass one. written is optional.
bool writeCommissioningRecord(CommissioningRecord record, const QString &pdfPath, RecordWritten *written, QString *why)
{
    RecordWritten out;
    out.pdf = pdfPath;
    out.folder = recordFilesFolder(pdfPath);
    // Only the folder's name goes into the PDF, because the PDF describes the folder as lying
    // beside it.
    record.filesFolder = QFileInfo(out.folder).fileName();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(out.folder)) {
        *why = QStringLiteral("%1: the folder for the raw files cannot be made").arg(out.folder);
        // When a file stands where the folder should be, a more precise message is given.
        if (QFileInfo(out.folder).exists() && !QFileInfo(out.folder).isDir())
            *why = QStringLiteral("%1: it is not a folder").arg(out.folder);
        return false;
    }
    // The raw files are written before the PDF. A failure stops there and leaves any copies
    // already written in place.
    for (const RawFile &f : record.files) {
        const QString path = QDir(out.folder).filePath(f.name);
        QString reason;
        if (!writeFileAtomically(path, f.bytes, &reason)) {
            *why = QStringLiteral("%1: %2").arg(path, reason);
            return false;
        }
        out.copies << path;
    }
    const QByteArray pdf = commissioningRecordPdf(record, &out.pages);
    QString reason;
    // An empty buffer is taken to mean the PDF could not be drawn.
    if (pdf.isEmpty()) {
        *why = QStringLiteral("%1: the record could not be drawn").arg(pdfPath);
        return false;
    }
    if (!writeFileAtomically(pdfPath, pdf, &reason)) {
        *why = QStringLiteral("%1: %2").arg(pdfPath, reason);
        return false;
    }
    out.bytes = pdf.size();
    // written is filled only when every file and the PDF were written.
    if (written)
        *written = out;
    return true;
}

} // namespace trellmar
