// Record files of a full recording, and the report chart of 10000 samples.
#include "core/mod_main.h"
#include "report/frm_history.h"
#include "report/record_file.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace trellmar;

namespace {

void ensureApplication()
{
    if (!qApp) {
        static int argc = 1;
        static char arg0[] = "trellmar-bench";
        static char *argv[] = {arg0, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

// Tenths of a percent as the controller sends them, a stroke every 200 samples.
void fillRecording(std::vector<RecSample> &buffer, int n)
{
    for (int i = 0; i < n; ++i) {
        const int sp = (i / 200) % 2 ? 800 : 200;
        const int pv = sp + ((i % 200) < 50 ? (50 - i % 200) * 6 * ((i / 200) % 2 ? -1 : 1) : 0);
        buffer[size_t(i)] = {float(sp / 10.0), float(pv / 10.0)};
    }
}

void BM_SaveRecording(benchmark::State &state)
{
    auto m = std::make_unique<ModMain>();
    fillRecording(m->RecBuffer, ModMain::RecCapacity);
    m->RecCount = ModMain::RecCapacity;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.txt"));
    for (auto _ : state) {
        if (!SaveRecording(*m, path))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveRecording)->Unit(benchmark::kMillisecond);

void BM_LoadRecording(benchmark::State &state)
{
    auto m = std::make_unique<ModMain>();
    fillRecording(m->RecBuffer, ModMain::RecCapacity);
    m->RecCount = ModMain::RecCapacity;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.txt"));
    if (!SaveRecording(*m, path))
        state.SkipWithError("save failed");
    for (auto _ : state) {
        if (!LoadRecording(*m, path))
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadRecording)->Unit(benchmark::kMillisecond);

void BM_ReportPlot(benchmark::State &state)
{
    ensureApplication();
    auto m = std::make_unique<ModMain>();
    fillRecording(m->ReportBuffer, 10000);
    m->ReportCount = 10000;
    QtDialogs dialogs;
    frmHistory w(*m, dialogs);
    w.Form_Load();
    for (auto _ : state)
        w.Plot();
}
BENCHMARK(BM_ReportPlot)->Unit(benchmark::kMillisecond);

} // namespace
