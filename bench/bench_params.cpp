// Parameter block and parameter files: decoding a reply, building a command, loading a file.
#include "params/json_reader.h"
#include "params/parameter_codec.h"
#include "params/parameter_file.h"
#include "support/parameter_sets.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace trellmar;

namespace {

void BM_DecodeParameterReply(benchmark::State &state)
{
    // The reply is built from a command: BuildParameterCommand's output without its first three
    // characters, with "P" in front and a fixed tail and carriage return after, so the decoder
    // reads the typical set's fields.
    const QByteArray line = "P" + BuildParameterCommand(test::typicalParameterSet(), ModifyKind).mid(3) + "0000000000A0\r";
    ParameterSet p;
    for (auto _ : state) {
        // The same set is decoded into on every iteration; passing both the result and p to
        // DoNotOptimize keeps the decode from being optimised away.
        benchmark::DoNotOptimize(DecodeParameterReply(p, line));
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_DecodeParameterReply);

void BM_BuildParameterCommand(benchmark::State &state)
{
    const ParameterSet p = test::typicalParameterSet();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildParameterCommand(p, ModifyKind));
}
BENCHMARK(BM_BuildParameterCommand);

// What Load does short of the widgets: read the file, take its record, read the 24 keys.
void BM_LoadParameterFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("controller.txt");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the file");
            return;
        }
        // The file is written once, outside the timed loop.
        f.write(ParameterFileRecord(ParameterFileText(u"EH40-1200", u"A107", u"V213", test::typicalParameterSet())));
    }
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot read the file");
        // The read is capped one byte above MaxParameterFileBytes.
        const QByteArray bytes = f.read(MaxParameterFileBytes + 1);
        // A file with no delimited item gives an empty text, and the key lookups still run on it.
        const QString text = ReadDelimitedItem(bytes).value_or(QString());
        JsonReader reader;
        FileValues values;
        // Each key of FileValueKeys fills the entry of values at the same index.
        for (int k = 0; k < int(values.size()); ++k)
            values[k] = reader.JsonGet(QString::fromLatin1(FileValueKeys[k]), text, QStringLiteral("."));
        benchmark::DoNotOptimize(DisplayOfFile(values));
    }
}
BENCHMARK(BM_LoadParameterFile);

} // namespace
