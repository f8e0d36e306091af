// Record files of a full recording, the report chart at full view and zoomed, and the step
// analysis of a full recording.
#include "core/recording.h"
#include "ui/frm_history.h"
#include "report/record_file.h"
#include "report/signature_analysis.h"
#include "report/step_analysis.h"
#include "tests/support/signature_recordings.h"

#include <QApplication>
#include <QTemporaryDir>
#include "bench/bench_app.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <random>

using namespace trellmar;

namespace {

// Tenths of a percent as the controller sends them, a stroke every 200 samples.
void fillRecording(std::vector<RecSample> &buffer, int n)
{
    buffer.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const int sp = (i / 200) % 2 ? 800 : 200;
        const int pv = sp + ((i % 200) < 50 ? (50 - i % 200) * 6 * ((i / 200) % 2 ? -1 : 1) : 0);
        buffer[size_t(i)] = {float(sp / 10.0), float(pv / 10.0)};
    }
}

void BM_SaveRecording(benchmark::State &state)
{
    Recording r;
    fillRecording(r.samples, Recording::Capacity);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.txt"));
    for (auto _ : state) {
        if (!writeRecordFile(path, r))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveRecording)->Unit(benchmark::kMillisecond);

void BM_LoadRecording(benchmark::State &state)
{
    Recording r;
    fillRecording(r.samples, Recording::Capacity);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.txt"));
    if (!writeRecordFile(path, r))
        state.SkipWithError("save failed");
    for (auto _ : state) {
        if (!LoadRecording(path, r))
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadRecording)->Unit(benchmark::kMillisecond);

void BM_ReportPlot(benchmark::State &state)
{
    ensureApplication();
    QtDialogs dialogs;
    frmHistory w(dialogs);
    fillRecording(w.recording.samples, 10000);
    w.Form_Load();
    for (auto _ : state)
        w.Plot();
}
BENCHMARK(BM_ReportPlot)->Unit(benchmark::kMillisecond);

// A full recording with 100 steps: SP moves every 740 samples from 37.5 s on, PV follows as
// a first-order lag with dead time under +/- 0.2 % of noise from a seeded generator, in
// tenths of a percent. The analysis reads every figure with its uncertainty and the noise
// near each step, and PV smoothed where one reading leaves a time open (each step's settling,
// under this noise); it should stay under 5 ms.
void fillSteps(std::vector<RecSample> &buffer)
{
    buffer.resize(size_t(Recording::Capacity));
    std::mt19937 rng(1);
    double from = 20, sp = 20, pv = 20;
    int at = 0;
    for (int i = 0; i < Recording::Capacity; ++i) {
        if (i >= 375 && (i - 375) % 740 == 0 && (i - 375) / 740 < 100) {
            from = pv;
            sp = 20 + ((i - 375) / 740 * 37 + 11) % 60;
            at = i;
        }
        const double t = (i - at) * 0.1;
        pv = t < 0.4 ? from : from + (sp - from) * (1 - std::exp(-(t - 0.4) / 2.0));
        const double noise = 0.2 * (2.0 * (rng() / 4294967296.0) - 1.0);
        buffer[size_t(i)] = {float(sp), float(std::round((pv + noise) * 10) / 10)};
    }
}

void BM_StepAnalysis(benchmark::State &state)
{
    std::vector<RecSample> samples;
    fillSteps(samples);
    size_t steps = 0;
    for (auto _ : state) {
        const auto figures = analyseSteps(samples.data(), Recording::Capacity);
        steps = figures.size();
        benchmark::DoNotOptimize(figures.data());
    }
    if (steps != 100)
        state.SkipWithError("expected 100 steps");
}
BENCHMARK(BM_StepAnalysis)->Unit(benchmark::kMillisecond);

// The signature of a 30-minute ramp: 20 % to 80 % and back at 0.07 %/s after 5 s at rest, and
// the 10 % step after it, 18,000 samples; an actuator with a dead band of 0.4 % and hysteresis
// of 0.3 %, under +/- 0.1 % of noise, in tenths. Every figure and its uncertainty, the lag
// read from the step; it should stay under 5 ms.
void BM_SignatureRamp(benchmark::State &state)
{
    test::SignatureActuator a;
    a.deadBand = 0.4;
    a.hysteresis = 0.3;
    a.noise = 0.1;
    a.tau = 0.5;
    std::vector<double> sp = test::rampSetPoints(20, 80, 0.07, 5, 10);
    sp.resize(18000, sp.back());
    const std::vector<RecSample> samples = test::signatureRecording(sp, a);
    bool given = false;
    for (auto _ : state) {
        const SignatureFigures f = analyseSignature(samples.data(), int32_t(samples.size()));
        given = f.value[SignatureFigures::DeadBandHysteresis].has_value();
        benchmark::DoNotOptimize(f.value.data());
    }
    if (!given)
        state.SkipWithError("no dead band plus hysteresis");
}
BENCHMARK(BM_SignatureRamp)->Unit(benchmark::kMillisecond);

// The report chart of a full recording, at full view (arg 0) or zoomed to that many samples
// across the plot area.
void BM_ReportPlotFull(benchmark::State &state)
{
    ensureApplication();
    QtDialogs dialogs;
    frmHistory w(dialogs);
    fillSteps(w.recording.samples);
    w.Form_Load();
    const int64_t across = state.range(0);
    if (across > 0)
        w.setView(viewOf(40000, 40000 + double(across), w.fitView));
    if (across > 0 && int64_t(std::lround(w.view.span())) != across)
        state.SkipWithError("not the view asked for");
    for (auto _ : state)
        w.Plot();
}
BENCHMARK(BM_ReportPlotFull)
    ->Arg(0)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

} // namespace
