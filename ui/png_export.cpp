/*
 * Copies the image and, when the source is simulated, paints an amber caption box in its top-left
 * corner and adds a "Simulated" text entry before encoding the result as PNG into a byte array.
 */
#include "ui/png_export.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace trellmar {

QByteArray pngBytes(const QImage &image, bool simulated)
{
    QImage out = image;
    if (simulated) {
        out = out.convertToFormat(QImage::Format_ARGB32);
        QPainter p(&out);
        QFont font = p.font();
        font.setBold(true);
        // The caption grows with the image: a 1000-pixel-high image gets a 25-pixel font, while
        // anything under 480 pixels high stays at 12.
        font.setPixelSize(std::max(12, out.height() / 40));
        p.setFont(font);
        const QString caption = QStringLiteral("Simulated controller");
        const QFontMetrics m(font);
        const QRect box(0, 0, m.horizontalAdvance(caption) + m.height(), m.height() + m.height() / 2);
        p.fillRect(box, QColor(255, 191, 0));
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignCenter, caption);
        p.end();
        out.setText(QStringLiteral("Simulated"), QStringLiteral("yes"));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    out.save(&buffer, "PNG");
    return png;
}

} // namespace trellmar
