#pragma once
// Number and text helpers shared by every subsystem.

#include <QString>
#include <QByteArrayView>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace trellmar {

// Nearest whole number, halves to the even neighbour (37.5 -> 38, 36.5 -> 36).
double roundHalfEven(double x);

// roundHalfEven, then clamped into the 16-bit range; `fits` tells whether it was in range.
int16_t toInt16(double x, bool *fits = nullptr);

// The number at the start of a text: blanks skipped, optional sign, digits with an
// optional "." and fraction. Reading stops at the first character that cannot continue
// the number; a text with no number reads as 0.
double leadingNumber(QStringView text);
double leadingNumber(QByteArrayView latin1);

// The number a text holds when the whole text is one: blanks around it, an optional sign,
// digits with an optional "." and fraction, an optional exponent read in full. Anything else
// (trailing characters, an empty text, a group separator) is no number; nor is a result too
// large to be finite.
std::optional<double> wholeTextNumber(QStringView text);

// "0.0": at least one digit before the point and exactly one after it.
QString format0_0(double x);
// "0": the whole number, halves to even.
QString format0(double x);
// Whole numbers with leading zeros to a fixed width ("0000", "00000").
QString formatDigits(qint64 n, int width);
inline QString format0000(qint64 n) { return formatDigits(n, 4); }
inline QString format00000(qint64 n) { return formatDigits(n, 5); }

// A number as a picture box prints it: plain decimal, no fixed decimals, and one blank in
// front of a non-negative number where its sign would stand (" 10", "-2.5").
QString printedNumber(double v);

// The shortest decimal text that reads back as the same float ("45.3", "100", "0.5").
QString shortestFloat(float x);

// Twips to device-independent pixels: windows are laid out in twips, 15 to a pixel.
constexpr int twips(int t) { return t / 15; }

} // namespace trellmar
