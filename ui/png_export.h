#pragma once
// A chart or plot as PNG bytes. One made from a simulated controller says so twice: in a caption
// drawn on it, which a screenshot keeps, and in a "Simulated" text chunk, which a program reads.

#include <QByteArray>

class QImage;

namespace trellmar {

QByteArray pngBytes(const QImage &image, bool simulated);

} // namespace trellmar
