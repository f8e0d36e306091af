#include "report/report_chart.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>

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

QString chartNumber(double v)
{
    const QString s = QString::number(v, 'g', 7);
    return v < 0 ? s : u' ' + s;
}

PlotClass plotReport(ChartCanvas &canvas, const RecSample *samples, int32_t count)
{
    const PlotClass pc = plotClass(count);
    canvas.Cls();
    for (int i = 0; i <= 10; ++i) {
        canvas.Line(1000, 1000 + 1000 * i, 11000, 1000 + 1000 * i, ReportColour::Grid);
        canvas.Line(1000 + 1000 * i, 1000, 1000 + 1000 * i, 11000, ReportColour::Grid);
    }
    for (int i = 0; i <= 10; ++i)
        canvas.Print(500, 10750 - 1000 * i, chartNumber(10 * i), ReportColour::AxisNumbers);
    for (int i = 0; i <= 10; ++i)
        canvas.Print(800 + 1000 * i, 11000, chartNumber(100.0 * i / pc.PlotStep), ReportColour::AxisNumbers);
    canvas.Print(250, 5500, QStringLiteral("%"), ReportColour::AxisTitles);
    canvas.Print(6250, 11350, QStringLiteral("Time"), ReportColour::AxisTitles);

    for (int32_t i = 0; i + 1 < pc.PlotPoints; ++i) {
        const int32_t x1 = 1000 + pc.PlotStep * i;
        const int32_t x2 = x1 + pc.PlotStep;
        const RecSample &a = samples[i];
        const RecSample &b = samples[i + 1];
        canvas.Line(x1, 11000.0f - 100.0f * a.SP, x2, 11000.0f - 100.0f * b.SP, ReportColour::SPTrace);
        canvas.Line(x1, 11000.0f - 100.0f * a.PV, x2, 11000.0f - 100.0f * b.PV, ReportColour::PVTrace);
    }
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
