// Live path: a "C" reply from the port's characters to the trend step, the commands a poll
// builds, and the live chart redraw.
#include "core/live_sample.h"
#include "core/main_state.h"
#include "kit/widget_kit.h"
#include "link/commands.h"
#include "link/reply_decoder.h"
#include "kit/picture_canvas.h"
#include "view/trend_chart.h"

#include <QApplication>
#include "bench/bench_app.h"

#include <benchmark/benchmark.h>

using namespace trellmar;

static void BM_DecodeLiveReply(benchmark::State &state)
{
    QByteArray rx;
    Recording recording;
    LiveValues live;
    TrendState trend;
    trend.Recording = true;
    const QByteArray reply = "C01234,00567,00667,10\r";
    for (auto _ : state) {
        const Reply r = decodeReply(takeReplies(rx, reply).constFirst());
        applyLive(live, r.live);
        const SampleEffects fx = takeLiveSample(trend, &recording, live.SPValue, live.PVValue);
        benchmark::DoNotOptimize(fx);
        // A long run would fill the recording and stop appending.
        if (recording.full())
            recording.samples.clear();
    }
}
BENCHMARK(BM_DecodeLiveReply);

// The commands polling builds: live values and level by turns, and the remote set point.
static void BM_BuildPollCommands(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(cmd::liveValues());
        benchmark::DoNotOptimize(cmd::level());
        benchmark::DoNotOptimize(cmd::remoteSetPoint(450));
    }
}
BENCHMARK(BM_BuildPollCommands);

static void BM_PlotLiveChart(benchmark::State &state)
{
    ensureApplication();
    PictureBox pic;
    pic.resize(twips(8175), twips(3615)); // the chart's designed size
    pic.setBackground(Qt::black);
    pic.setScale(chart::Scale, chart::Scale);
    TrendState trend;
    for (int i = 0; i <= trend.TrendLength; ++i)
        trend.TrendBuffer[i] = {int16_t(50 + (i * 7) % 40), int16_t(40 + (i * 3) % 50), true, true};
    PictureCanvas canvas(pic);
    for (auto _ : state) {
        PictureBox::Batch batch(pic);
        drawTrendChart(canvas, trend);
    }
}
BENCHMARK(BM_PlotLiveChart)->Unit(benchmark::kMicrosecond);
