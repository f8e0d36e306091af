// Live path: decoding a "C" reply with its trend step, and the live chart redraw.
#include "app/frm_main.h"
#include "core/main_state.h"
#include "kit/widget_kit.h"
#include "link/reply_decoder.h"
#include "view/trend_chart.h"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace trellmar;

static void BM_DecodeLiveReply(benchmark::State &state)
{
    ModMain m;
    LiveValues live;
    LinkState link;
    TrendState trend;
    const QByteArray reply = "C01234,00567,00667,10\r";
    for (auto _ : state) {
        const ReplyEffects fx = receiveChars({m, live, link, trend, nullptr}, reply);
        benchmark::DoNotOptimize(fx);
    }
}
BENCHMARK(BM_DecodeLiveReply);

static void BM_PlotLiveChart(benchmark::State &state)
{
    if (!qApp) {
        static int argc = 1;
        static char arg0[] = "trellmar-bench";
        static char *argv[] = {arg0, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
    PictureBox pic;
    pic.resize(twips(8175), twips(3615)); // the chart's designed size
    pic.setBackground(Qt::black);
    pic.setScale(chart::Scale, chart::Scale);
    TrendState trend;
    for (int i = 0; i <= trend.TrendLength; ++i)
        trend.TrendBuffer[i] = {int16_t(50 + (i * 7) % 40), int16_t(40 + (i * 3) % 50)};
    for (auto _ : state)
        drawTrendChart(pic, trend);
}
BENCHMARK(BM_PlotLiveChart)->Unit(benchmark::kMicrosecond);
