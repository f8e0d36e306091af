/*
 * Converts between the parameter set and the texts of the Parameters window's twelve entries and
 * its password box. ParaFields and ParaTexts read the set through paraField for display.
 * CheckEntries parses, rounds, rewrites and range-checks what was typed, collecting every message
 * rather than stopping at the first. CommitEntries writes values that passed those checks back
 * into a set.
 */
#include "params/parameter_entries.h"

#include "core/numbers.h"

#include <cmath>

namespace trellmar {

std::array<int16_t, ParaCount> ParaFields(const ParameterSet &p)
{
    std::array<int16_t, ParaCount> v{};
    for (int i = 0; i < ParaCount; ++i)
        v[i] = p.*paraField(i).word;
    return v;
}

std::array<QString, ParaCount> ParaTexts(const ParameterSet &p)
{
    const auto f = ParaFields(p);
    std::array<QString, ParaCount> t;
    for (int i = 0; i < ParaCount; ++i)
        t[i] = paraField(i).tenths ? format0_0(double(float(f[i] / 10.0))) : format0(f[i]);
    return t;
}

QString PasswordText(const ParameterSet &p)
{
    QString s;
    for (uint8_t d : p.pswd)
        s += QString::number(d);
    return s;
}

EntryCheck CheckEntries(const std::array<QString, ParaCount> &texts, const QString &password,
                        const std::array<QString, ParaCount> &titles, const std::array<int16_t, ParaCount> &min,
                        const std::array<int16_t, ParaCount> &max)
{
    EntryCheck c;
    for (int i = 0; i < ParaCount; ++i) {
        const bool tenths = paraField(i).tenths;
        const std::optional<double> typed = wholeTextNumber(texts[i]);
        // Scaled before rounding: "3.46" in a tenths entry becomes 34.6, then 35, and is rewritten
        // as "3.5". Text that is not a number gives 0 and is reported below.
        const double stored = typed ? roundHalfEven(*typed * (tenths ? 10.0 : 1.0)) : 0;
        // What was not a number, or is too large to write out sensibly, stays as typed.
        const bool rewrite = typed && std::fabs(stored) < 1e15;
        c.rewritten[i] = !rewrite ? texts[i] : tenths ? format0_0(stored / 10.0) : format0(stored);
        bool fits = false;
        // A value outside 16 bits clears `fits` and is reported even if the limits would allow it.
        // c.value stays empty for every reported entry.
        const int16_t v = toInt16(stored, &fits);
        if (!typed || !fits || v > max[i] || v < min[i])
            c.messages.push_back({QStringLiteral("Parameter Out of Range"), titles[i], i});
        else
            c.value[i] = v;
    }
    // Each non-digit adds its own message, so "ab12" gives two. A password of any length other
    // than four gives a single message.
    if (password.size() == 4) {
        for (int k = 0; k < 4; ++k) {
            const char16_t ch = password[k].unicode();
            if (ch < u'0' || ch > u'9')
                c.messages.push_back({QStringLiteral("Password has to be numeric"), QStringLiteral("Invalid Password")});
            else
                c.pswd[k] = uint8_t(ch - u'0');
        }
    } else {
        c.messages.push_back({QStringLiteral("Password has to be of 4 numericals"), QStringLiteral("Invalid Password")});
    }
    return c;
}

void CommitEntries(ParameterSet &p, const std::array<int16_t, ParaCount> &v, const std::array<uint8_t, 4> &pswd,
                   uint8_t spFail, uint8_t pvFail, bool levelSwitch)
{
    for (int i = 0; i < ParaCount; ++i)
        p.*paraField(i).word = v[i];
    p.SPFail = spFail;
    p.PVFail = pvFail;
    p.pswd = pswd;
    p.LevelSwOpt = levelSwitch ? 1 : 0;
}

} // namespace trellmar
