#pragma once
// The Parameters window's entries: how the set is shown and how Modify checks what was typed.

#include "params/parameter_set.h"
#include "core/numbers.h"
#include "params/parameter_block.h"

#include <QString>
#include <QStringView>
#include <array>
#include <optional>
#include <vector>

namespace trellmar {

constexpr std::array<int16_t, ParaCount> paraLimits(bool upper)
{
    std::array<int16_t, ParaCount> limits{};
    for (const ParameterField &f : ParameterFields)
        if (f.para >= 0)
            limits[f.para] = upper ? f.max : f.min;
    return limits;
}
// Stored-value limits of txtPara(0) to (11).
inline constexpr std::array<int16_t, ParaCount> ParaMinLimits = paraLimits(false);
inline constexpr std::array<int16_t, ParaCount> ParaMaxLimits = paraLimits(true);

// The twelve stored values in txtPara order.
std::array<int16_t, ParaCount> ParaFields(const ParameterSet &p);
// The texts the boxes show for them: tenths as "0.0", the rest as "0"; "." whatever the locale.
std::array<QString, ParaCount> ParaTexts(const ParameterSet &p);
// The password box: the four digits side by side.
QString PasswordText(const ParameterSet &p);

struct EntryMessage {
    QString text;
    QString title;
    int entry = -1; // the txtPara index it belongs to; -1 for the password
    bool operator==(const EntryMessage &) const = default;
};

struct EntryCheck {
    std::array<QString, ParaCount> rewritten;            // what each box shows afterwards
    std::array<std::optional<int16_t>, ParaCount> value; // the stored value of each entry in range
    std::array<uint8_t, 4> pswd{};
    std::vector<EntryMessage> messages; // in the order they are shown
    bool ok() const { return messages.empty(); }
};

// Modify's checks: every entry read, rounded, rewritten and held against its limits, then the
// password. `titles` are the captions of the entries' labels. A value that leaves the 16-bit
// range is out of range; so is a text that is not one number, which is left as typed.
EntryCheck CheckEntries(const std::array<QString, ParaCount> &texts, const QString &password,
                        const std::array<QString, ParaCount> &titles,
                        const std::array<int16_t, ParaCount> &min = ParaMinLimits,
                        const std::array<int16_t, ParaCount> &max = ParaMaxLimits);

// Commits checked entries: the twelve values, the password, the fail modes and the level option.
// Calibration values are untouched.
void CommitEntries(ParameterSet &p, const std::array<int16_t, ParaCount> &values, const std::array<uint8_t, 4> &pswd,
                   uint8_t spFail, uint8_t pvFail, bool levelSwitch);

} // namespace trellmar
