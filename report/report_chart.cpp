#include "report/report_chart.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trellmar {

PlotClass plotClass(int32_t reportCount)
{
    const int32_t n = std::max<int32_t>(reportCount, 0);
    if (n <= 100)
        return {100, n};
    if (n <= 1000)
        return {10, n};
    if (n <= 5000)
        return {2, n};
    return {1, std::min(n, ReportMaxPoints)};
}

PlotClass plotReport(ChartCanvas &canvas, const RecSample *samples, int32_t count)
{
    const PlotClass pc = plotClass(count);
    TimeLabels labels{};
    for (int i = 0; i <= 10; ++i)
        labels[size_t(i)] = 100.0 * i / pc.PlotStep;
    canvas.Frame(labels);

    // x in whole units, y in single precision, as the chart has always placed them.
    std::vector<QPointF> sp(size_t(pc.PlotPoints)), pv(size_t(pc.PlotPoints));
    for (int32_t i = 0; i < pc.PlotPoints; ++i) {
        const double x = 1000 + pc.PlotStep * i;
        sp[size_t(i)] = {x, double(11000.0f - 100.0f * samples[i].SP)};
        pv[size_t(i)] = {x, double(11000.0f - 100.0f * samples[i].PV)};
    }
    canvas.Polyline(sp.data(), qsizetype(sp.size()), ChartColour::SPTrace);
    canvas.Polyline(pv.data(), qsizetype(pv.size()), ChartColour::PVTrace);
    return pc;
}

bool insidePlot(float x, float y)
{
    return x > 1000 && x < 11000 && y > 1000 && y < 11000;
}

int32_t sampleIndexAt(float x, int32_t plotStep)
{
    const double i = roundHalfEven((double(x) - 1000.0) / std::max<int32_t>(plotStep, 1));
    return int32_t(std::clamp(i, -1.0, double(ModMain::RecCapacity)));
}

const RecSample *reportSampleAt(const ModMain &m, int32_t i)
{
    const int32_t count = std::min<int32_t>(m.ReportCount, int32_t(m.ReportBuffer.size()));
    if (i < 0 || i >= count)
        return nullptr;
    return &m.ReportBuffer[size_t(i)];
}

QString positionText(float x, float y, int32_t plotStep)
{
    const float seconds = (x - 1000.0f) / float(std::max<int32_t>(plotStep, 1) * 10);
    const float percent = (11000.0f - y) / 100.0f;
    return format0_0(seconds) + QStringLiteral(", ") + format0_0(percent);
}

QString valueText(const RecSample &s)
{
    return QStringLiteral("SP=") + format0_0(s.SP) + QStringLiteral(", PV=") + format0_0(s.PV);
}

QString sampleText(const RecSample &s)
{
    const float error = s.SP - s.PV;
    return QStringLiteral("Input Signal: ") + format0_0(s.SP) + QStringLiteral("\r\nFeedback Signal: ")
        + format0_0(s.PV) + QStringLiteral("\r\nError: ") + format0_0(error);
}

float travelTime(float x1, float x2, int32_t plotStep)
{
    return std::fabs(x1 - x2) / float(std::max<int32_t>(plotStep, 1) * 10);
}

QString travelCaption(bool up)
{
    return up ? QStringLiteral("Travel Time (0% to 100%) :") : QStringLiteral("Travel Time (100% to 0%) :");
}

QString travelText(bool up, float seconds)
{
    return travelCaption(up) + u' ' + format0_0(seconds) + u's';
}

CursorChange pressMark(Marks &marks, bool leftButton, float x, float y)
{
    if (!leftButton) {
        marks.MarkPending = false;
        marks.MarkDone = false;
        return CursorChange::Hide;
    }
    if (!marks.MarkPending) {
        marks.MarkX1 = x;
        marks.MarkY1 = y;
        marks.MarkPending = true;
        marks.MarkDone = false;
        return CursorChange::StartAt;
    }
    marks.MarkX2 = x;
    marks.MarkY2 = y;
    marks.MarkPending = false;
    marks.MarkDone = true;
    return CursorChange::Keep;
}

} // namespace trellmar
