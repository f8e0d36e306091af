/*
 * Draws a signature's plot on a ChartCanvas. signatureFrame sets the SP and PV range from the
 * finite points of both legs, and a deviation range from their distance to the straight line.
 * drawSignatureChart maps every point through that frame. It draws the grid, the span the figures
 * are read over with its line, and the up and down legs split at their NaN points. Unless the
 * deviation is plotted, it also prints the figures from signatureChartText, where each empty
 * figure carries its reason wrapped into short lines.
 */
#include "report/signature_chart.h"

#include "core/numbers.h"
#include "report/report_chart.h"

#include <cmath>
#include <vector>

namespace trellmar {

using F = SignatureFigures;

namespace {

// Characters a line of a reason takes at most on the plot.
constexpr int ReasonWidth = 46;

// Infinite coordinates count as gaps, the same as the NaN points between runs of small steps.
bool finite(const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Splits a traced line at its NaN points and draws each piece.
template <typename Map>
void drawLine(ChartCanvas &canvas, const std::vector<QPointF> &pts, Rgb c, Map map)
{
    std::vector<QPointF> run;
    // A piece of a single point draws nothing and is dropped; run is cleared either way so the
    // next piece starts empty.
    auto flush = [&] {
        if (run.size() >= 2)
            canvas.Polyline(run.data(), qsizetype(run.size()), c);
        run.clear();
    };
    for (const QPointF &p : pts) {
        if (!finite(p)) {
            flush();
            continue;
        }
        run.push_back(map(p));
    }
    flush();
}

// Returns the multiples of step from the first at or above from to the last at or below to. The
// 1e-9 tolerances keep a bound that is off a multiple only by rounding, or by the sums of v +=
// step, on the grid.
std::vector<double> gridOf(double from, double to, double step)
{
    std::vector<double> at;
    for (double v = std::ceil(from / step - 1e-9) * step; v <= to + step * 1e-9; v += step)
        at.push_back(v);
    return at;
}

} // namespace

SignatureFrame signatureFrame(const SignatureFigures &f)
{
    SignatureFrame fr;
    // Without any finite point, hi stays below lo and the frame falls back to 0 to 100.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const std::vector<QPointF> *v : {&f.up, &f.down})
        for (const QPointF &p : *v)
            if (finite(p)) {
                lo = std::min({lo, p.x(), p.y()});
                hi = std::max({hi, p.x(), p.y()});
            }
    if (!(hi > lo)) {
        lo = 0;
        hi = 100;
    }
    // A margin, and ends on the grid.
    const double step = niceAtLeast((hi - lo) / 8);
    // Each end goes out to the grid line beyond the data, and one step further when the data come
    // within a quarter step of it, kept within 0 to 100. Example with step 5: lo 12 lies 2 above
    // 10, so low is 10; lo 11 lies 1 above 10, under 1.25, so low is 5.
    fr.low = std::max(0.0, std::floor(lo / step) * step - (lo - std::floor(lo / step) * step < step / 4 ? step : 0));
    fr.high = std::min(100.0, std::ceil(hi / step) * step + (std::ceil(hi / step) * step - hi < step / 4 ? step : 0));
    // A frame narrower than 1 % is widened to 1 %, starting half a percent below low but not under
    // 0.
    if (fr.high - fr.low < 1) {
        fr.low = std::max(0.0, fr.low - 0.5);
        fr.high = fr.low + 1;
    }
    // The deviation from the straight line, both legs, over the whole of them.
    double dlo = 0, dhi = 0;
    for (const std::vector<QPointF> *v : {&f.up, &f.down})
        for (const QPointF &p : *v)
            if (finite(p)) {
                const double d = p.y() - (f.lineOffset + f.lineSlope * p.x());
                // Only points within 5 % of SP beyond the figures' span set the deviation axis, so
                // the far ends of long legs do not stretch it.
                if (p.x() >= f.rangeLow - 5 && p.x() <= f.rangeHigh + 5) {
                    dlo = std::min(dlo, d);
                    dhi = std::max(dhi, d);
                }
            }
    // dlo and dhi start at 0, so the range always holds zero; its half height is at least 0.25 %,
    // with 20 % added to the largest distance before niceAtLeast.
    const double half = niceAtLeast(std::max({std::fabs(dlo), std::fabs(dhi), 0.25}) * 1.2);
    fr.devLow = -half;
    fr.devHigh = half;
    return fr;
}

QStringList signatureChartText(const SignatureFigures &f)
{
    QStringList out;
    for (int k = 0; k < F::FigureCount; ++k) {
        const auto which = F::Figure(k);
        if (!f.applies(which))
            continue;
        const QString unit = signatureUnit(which);
        // The uncertainty is printed with one decimal more than the figure itself.
        if (f.value[size_t(k)])
            out << QStringLiteral("%1 %2 \u00b1 %3%4")
                       .arg(signatureName(which), signatureCell(f, which),
                            QString::number(f.uncertainty[size_t(k)].value_or(0), 'f', signatureDecimals(which) + 1),
                            unit.isEmpty() ? QString() : u' ' + unit);
        else {
            // The reason under it, in lines short enough for a small plot.
            out << QStringLiteral("%1 %2").arg(signatureName(which), noFigure());
            QString line;
            // Greedy wrap at ReasonWidth characters; a word longer than that still gets a line of
            // its own. Each line is indented by four spaces.
            for (const QString &word : noSignatureText(f.why[size_t(k)]).split(u' ')) {
                if (!line.isEmpty() && line.size() + 1 + word.size() > ReasonWidth) {
                    out << QStringLiteral("    ") + line;
                    line.clear();
                }
                line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
            }
            if (!line.isEmpty())
                out << QStringLiteral("    ") + line;
        }
    }
    return out;
}

void drawSignatureChart(ChartCanvas &canvas, const SignatureFigures &f, SignaturePlot plot,
                        const SignatureChartColours &colours)
{
    canvas.Cls();
    const SignatureFrame fr = signatureFrame(f);
    // Only a ramp has a straight line to plot against; small steps always show PV against SP.
    const bool deviation = plot == SignaturePlot::Deviation && f.kind == F::Kind::Ramp;
    const double step = niceAtLeast((fr.high - fr.low) / 8);
    const double devStep = niceAtLeast((fr.devHigh - fr.devLow) / 8);
    // The grid, the plot area's edges, the numbers and the titles.
    for (double v : gridOf(fr.low, fr.high, step)) {
        canvas.Line(fr.x(v), chart::Top, fr.x(v), chart::Bottom, colours.grid);
        // The printed value is rebuilt from the rounded count of steps, so rounding in the grid's
        // sums does not show in the numbers.
        canvas.Print(fr.x(v) - 200, chart::Bottom, printedNumber(roundHalfEven(v / step) * step), colours.axisNumbers);
    }
    const std::vector<double> rows = deviation ? gridOf(fr.devLow, fr.devHigh, devStep) : gridOf(fr.low, fr.high, step);
    for (double v : rows) {
        const double y = deviation ? fr.yDev(v) : fr.y(v);
        canvas.Line(chart::Left, y, chart::Right, y, colours.grid);
        const double shown = deviation ? roundHalfEven(v / devStep) * devStep : roundHalfEven(v / step) * step;
        canvas.Print(350, y - 250, printedNumber(shown), colours.axisNumbers);
    }
    canvas.Line(chart::Left, chart::Top, chart::Right, chart::Top, colours.grid);
    canvas.Line(chart::Left, chart::Bottom, chart::Right, chart::Bottom, colours.grid);
    canvas.Line(chart::Left, chart::Top, chart::Left, chart::Bottom, colours.grid);
    canvas.Line(chart::Right, chart::Top, chart::Right, chart::Bottom, colours.grid);
    canvas.Print(5000, 11350, QStringLiteral("SP %"), colours.axisTitles);
    canvas.Print(100, 400, deviation ? QStringLiteral("PV \u2212 line %") : QStringLiteral("PV %"), colours.axisTitles);

    // The span the figures are read over, and the straight line across it.
    if (f.kind == F::Kind::Ramp && f.rangeHigh > f.rangeLow) {
        for (double sp : {f.rangeLow, f.rangeHigh})
            canvas.Line(fr.x(sp), chart::Top, fr.x(sp), chart::Bottom, colours.line);
        if (deviation)
            canvas.Line(fr.x(f.rangeLow), fr.yDev(0), fr.x(f.rangeHigh), fr.yDev(0), colours.line);
        else
            canvas.Line(fr.x(fr.low), fr.y(f.lineOffset + f.lineSlope * fr.low), fr.x(fr.high),
                        fr.y(f.lineOffset + f.lineSlope * fr.high), colours.line);
    }
    else if (!deviation)
        canvas.Line(fr.x(fr.low), fr.y(fr.low), fr.x(fr.high), fr.y(fr.high), colours.line);

    // The two legs, clipped to the plot area.
    const auto map = [&](const QPointF &p) {
        // Only y is clamped, so a point past the top or bottom draws along the edge instead of
        // outside the plot.
        const double y = deviation ? fr.yDev(p.y() - (f.lineOffset + f.lineSlope * p.x())) : fr.y(p.y());
        return QPointF(fr.x(p.x()), std::clamp(y, chart::Top, chart::Bottom));
    };
    drawLine(canvas, f.up, colours.up, map);
    drawLine(canvas, f.down, colours.down, map);

    // The figures beside the traces, top left, under the legend, where PV against SP leaves
    // room; the deviation's legs run across the whole plot, and the table beside it says them.
    double y = chart::Top + 150;
    canvas.Print(chart::Left + 200, y, QStringLiteral("up"), colours.up);
    canvas.Print(chart::Left + 900, y, QStringLiteral("down"), colours.down);
    canvas.Print(chart::Left + 1900, y, f.kind == F::Kind::Ramp ? QStringLiteral("line") : QString(), colours.line);
    // The deviation plot stops after the legend and prints no figures.
    if (deviation)
        return;
    for (const QString &line : signatureChartText(f)) {
        y += 450;
        canvas.Print(chart::Left + 200, y, line, colours.text);
    }
}

} // namespace trellmar
