// The "P" reply decoder, and the command built from what it accepted.

#include "fuzz/fuzz_check.h"
#include "params/parameter_codec.h"

#include <cstdint>

using namespace trellmar;

namespace {

// Hex digits 95 and 96 hold the high byte of LevelSwOpt, which the decoder drops on purpose;
// the command always sends it as zero.
constexpr qsizetype LevelSwOptHighDigit = 94;
constexpr qsizetype BlockDigits = ParameterCommandLength - 3;

ParameterSet marked()
{
    ParameterSet p;
    p.SPZero = 11;
    p.PVSpan = 22;
    p.pswd = {1, 2, 3, 4};
    p.SPFail = 5;
    p.PressurePumpOff = 33;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView line(reinterpret_cast<const char *>(data), qsizetype(size));
    ParameterSet set = marked();
    QString why;
    if (!DecodeParameterReply(set, line, &why)) {
        FUZZ_CHECK(set == marked());
        FUZZ_CHECK(!why.isEmpty()); // a refusal always says why
        return 0;
    }
    FUZZ_CHECK(why.isEmpty());
    FUZZ_CHECK(line.size() == 130 && line.front() == 'P' && line.back() == '\r');

    const QByteArray replyDigits = line.sliced(1, BlockDigits).toByteArray().toUpper();
    for (int16_t kind : {ModifyKind, UploadKind}) {
        const QByteArray cmd = BuildParameterCommand(set, kind);
        FUZZ_CHECK(cmd.size() == ParameterCommandLength);
        FUZZ_CHECK(cmd.startsWith(kind == ModifyKind ? "*P1" : "*P2"));
        const QByteArray cmdDigits = cmd.sliced(3);
        for (qsizetype i = 0; i < BlockDigits; ++i) {
            if (i == LevelSwOptHighDigit || i == LevelSwOptHighDigit + 1)
                FUZZ_CHECK(cmdDigits[i] == '0');
            else
                FUZZ_CHECK(cmdDigits[i] == replyDigits[i]);
        }
        // The command's block read back as a reply gives the same set.
        QByteArray again = "P" + cmdDigits + line.sliced(1 + BlockDigits).toByteArray();
        ParameterSet back;
        FUZZ_CHECK(DecodeParameterReply(back, again));
        FUZZ_CHECK(back == set);
    }
    return 0;
}
