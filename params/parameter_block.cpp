/*
 * Builds lookup tables from ParameterFields at compile time, from a box number and from a
 * FileValue place to a table row, plus a view of the fields in byte order, and reads and writes a
 * field's value in a ParameterSet through its member pointer.
 */
#include "params/parameter_block.h"

#include <utility>

namespace trellmar {

namespace {

constexpr std::array<int, ParaCount> paraRows()
{
    std::array<int, ParaCount> rows{};
    for (int r = 0; r < int(ParameterFields.size()); ++r)
        if (ParameterFields[r].para >= 0)
            rows[ParameterFields[r].para] = r;
    return rows;
}

constexpr std::array<int, FileValueCount> fileValueRows()
{
    std::array<int, FileValueCount> rows{};
    // Places no field claims keep -1; those are the identity strings 16 to 18, which
    // fileValueField turns into nullptr.
    for (int &r : rows)
        r = -1;
    for (int r = 0; r < int(ParameterFields.size()); ++r)
        if (ParameterFields[r].fileValue >= 0)
            rows[ParameterFields[r].fileValue] = r;
    return rows;
}

constexpr std::array<int, ParameterFields.size()> blockRows()
{
    std::array<int, ParameterFields.size()> rows{};
    for (int r = 0; r < int(rows.size()); ++r)
        rows[r] = r;
    // An insertion sort on offset that can run in constant evaluation: CoarseControlDn at 24 moves
    // past FineControlUp 14, OilLevelAlarm 16, AlarmHysteresis 18 and pswd 20.
    for (int i = 1; i < int(rows.size()); ++i)
        for (int j = i; j > 0 && ParameterFields[rows[j]].offset < ParameterFields[rows[j - 1]].offset; --j)
            std::swap(rows[j], rows[j - 1]);
    return rows;
}

constexpr auto ParaRows = paraRows();
constexpr auto FileValueRows = fileValueRows();

} // namespace

const std::array<const ParameterField *, ParameterFields.size()> &fieldsInBlockOrder()
{
    // Built on the first call; the pointers refer into the constant ParameterFields table.
    static const auto fields = [] {
        std::array<const ParameterField *, ParameterFields.size()> out{};
        constexpr auto rows = blockRows();
        for (size_t i = 0; i < rows.size(); ++i)
            out[i] = &ParameterFields[rows[i]];
        return out;
    }();
    return fields;
}

const ParameterField &paraField(int i)
{
    // i must be 0 to ParaCount - 1; the twelve boxes 0 to 11 each have one field in the table.
    return ParameterFields[ParaRows[i]];
}

const ParameterField *fileValueField(int k)
{
    return FileValueRows[k] >= 0 ? &ParameterFields[FileValueRows[k]] : nullptr;
}

int fieldValue(const ParameterSet &p, const ParameterField &f)
{
    // A word reads with its sign, a byte as 0 to 255, and the password, having neither pointer, as
    // 0.
    return f.kind == ParameterField::Kind::Word ? int(p.*f.word) : f.kind == ParameterField::Kind::Byte ? int(p.*f.byte) : 0;
}

void setFieldValue(ParameterSet &p, const ParameterField &f, int value)
{
    // Values are cut to the field's width: 300 stored in a byte gives 44, and 40000 in a word
    // wraps to a negative; the password stores nothing.
    if (f.kind == ParameterField::Kind::Word)
        p.*f.word = int16_t(value);
    else if (f.kind == ParameterField::Kind::Byte)
        p.*f.byte = uint8_t(value);
}

} // namespace trellmar
