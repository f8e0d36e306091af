// Writing the commissioning record: four pages with the step test's chart and the signature's
// plot, the copies of its raw files beside it. Goal: under 300 ms and under 300 kB.
#include "bench/bench_app.h"
#include "params/parameter_set.h"
#include "print/commissioning_record.h"
#include "print/record_writer.h"
#include "report/record_file.h"
#include "tests/support/signature_recordings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cmath>

using namespace trellmar;

namespace {

// A step test of fourteen steps, each held 10 s: PV a first-order lag of 1 s after 0.3 s, in tenths.
Recording stepRecording()
{
    // Fifteen set points of 100 samples each make 1500 samples, and the lag of 1 s assumes samples
    // 0.1 s apart. After each change the first three samples hold PV still. From 40 to 25, for
    // example, samples 100 to 102 stay at 40. Sample 103 moves PV by (25 - 40) x (1 - e^-0.1) =
    // -1.43, to 38.57, which is stored as 38.6.
    Recording r;
    r.info.model = QStringLiteral("EH40-1200");
    r.info.serial = QStringLiteral("A107");
    r.info.origin = QStringLiteral("step test");
    const double setPoints[] = {40, 25, 75, 25, 50, 60, 50, 40, 50, 30, 70, 50, 20, 80, 50};
    double pv = setPoints[0];
    int i = 0;
    for (double sp : setPoints)
        for (int k = 0; k < 100; ++k, ++i) {
            const double target = k < 3 && i >= 100 ? pv : sp; // dead time
            pv += (target - pv) * (1 - std::exp(-0.1));
            r.append(float(sp), float(std::round(pv * 10) / 10));
        }
    return r;
}

void BM_WriteCommissioningRecord(benchmark::State &state)
{
    ensureApplication();
    QTemporaryDir dir;
    Recording step = stepRecording();
    Recording sig;
    test::SignatureActuator valve;
    valve.deadBand = 0.6;
    valve.hysteresis = 0.3;
    valve.tau = 1;
    valve.noise = 0.05;
    sig.samples = test::signatureRecording(test::rampSetPoints(20, 80, 0.5, 5, 10), valve);
    const QString stepFile = dir.filePath(QStringLiteral("step.txt")), sigFile = dir.filePath(QStringLiteral("sig.txt"));
    QString why;
    // The record takes its step test and signature from files, so both recordings are first
    // written into the temporary directory.
    if (!writeRecordFile(stepFile, step, &why) || !writeRecordFile(sigFile, sig, &why)) {
        state.SkipWithError("the recordings could not be written");
        return;
    }
    CommissioningRecord record;
    record.tag = QStringLiteral("FV-101");
    record.site = QStringLiteral("North plant");
    record.technician = QStringLiteral("A. Tech");
    record.unit = {QStringLiteral("V213"), QStringLiteral("EH40-1200"), QStringLiteral("A107")};
    record.made = QDateTime::currentDateTime();
    ParameterSet found;
    found.CoarseControlUp = 30;
    found.PulseDelay = 40;
    // The as-left set differs from the as-found one only in PulseDelay, 40 against 77.
    ParameterSet left = found;
    left.PulseDelay = 77;
    if (!addStepTestFile(record, stepFile, &why) || !addSignatureFile(record, sigFile, &why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    setAsFound(record, found, QStringLiteral("the session's first read"));
    setAsLeft(record, left, QStringLiteral("read for the record"));
    QString profileWhy;
    // The record is judged before the timed loop, so each iteration only writes the PDF.
    judgeRecord(record, *loadLimits(QStringLiteral("default"), &profileWhy));

    const QString pdf = dir.filePath(QStringLiteral("rec.pdf"));
    RecordWritten written;
    // Every iteration overwrites the same PDF, and written keeps what the last write reported.
    for (auto _ : state)
        if (!writeCommissioningRecord(record, pdf, &written, &why))
            state.SkipWithError(qPrintable(why));
    // When TRELLMAR_BENCH_KEEP is set, it names a path where a copy of the last PDF is kept for
    // inspection.
    if (qEnvironmentVariableIsSet("TRELLMAR_BENCH_KEEP"))
        QFile::copy(pdf, qEnvironmentVariable("TRELLMAR_BENCH_KEEP"));
    if (written.pages != 4)
        state.SkipWithError(qPrintable(QStringLiteral("the record has %1 pages, not four").arg(written.pages)));
    state.counters["pages"] = written.pages;
    // The size is reported in kilobytes of 1000 bytes, to match the 300 kB goal.
    state.counters["kB"] = double(QFileInfo(pdf).size()) / 1000;
}
BENCHMARK(BM_WriteCommissioningRecord)->Unit(benchmark::kMillisecond);

} // namespace
