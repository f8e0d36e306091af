/*
 * Checks a typed access code against the built-in one, and builds the serial-number command only
 * from text that passes validation.
 */
#include "service/serial_setup.h"

#include "link/commands.h"

#include <algorithm>

namespace trellmar {

namespace {
const QString AccessCode = QStringLiteral("1862");
}

bool accessCodeAccepted(const QString &answer)
{
    return answer == AccessCode;
}

bool serialNumberValid(const QString &text)
{
    return text.size() == 4
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; });
}

QByteArray serialNumberCommand(const QString &text)
{
    // Invalid text gives an empty array, which a caller can test before sending anything.
    if (!serialNumberValid(text))
        return {};
    return cmd::serialNumber(text.toLatin1());
}

} // namespace trellmar
