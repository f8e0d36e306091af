/*
 * Builds the splash window and the maker's logo. The logo is painted with QPainter, scaled to the
 * area it is given, so one routine serves both the widget and every icon size. It draws a ring, a
 * filled body with a band across it, and a rod above the body. The labels and the logo are placed
 * in twips through the widget kit's helpers. The splash sizes itself in twips and centres on the
 * primary screen.
 */
#include "kit/frm_splash.h"

#include "core/numbers.h"
#include "kit/widget_kit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace trellmar {

LogoWidget::LogoWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("imgLogo"));
}

namespace {
// A cylinder with its piston rod inside a ring: the product in one glance.
void paintLogo(QPainter &p, const QRectF &area)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = area.adjusted(2, 2, -2, -2);
    // The logo fills a square of the shorter side, centred, so it is not stretched. For example, a
    // 100×60 area gives r as 96×56 and d as 56.
    const double d = std::min(r.width(), r.height());
    const QRectF c(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
    p.setPen(QPen(QColor(0, 0, 128), d * 0.06));
    p.setBrush(QColor(230, 240, 255));
    p.drawEllipse(c);
    const QRectF body(c.center().x() - d * 0.16, c.top() + d * 0.36, d * 0.32, d * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawRoundedRect(body, d * 0.03, d * 0.03);
    p.setBrush(QColor(0, 192, 192));
    p.drawRect(QRectF(body.left(), body.top() + d * 0.08, body.width(), d * 0.06));
    // The rod runs from 0.14d to 0.38d below the ring's top, overlapping the body, which starts at
    // 0.36d, so no gap shows between them.
    p.drawRect(QRectF(c.center().x() - d * 0.035, c.top() + d * 0.14, d * 0.07, d * 0.24));
}
} // namespace

void LogoWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintLogo(p, QRectF(rect()));
}

QIcon logoIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        QPixmap pm(size, size);
        // A transparent fill leaves the icon's corners outside the ring see-through.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paintLogo(p, QRectF(0, 0, size, size));
        // Painting is ended before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void addMakerLabels(QWidget *panel, int left, int top)
{
    auto *logo = new LogoWidget(panel);
    placeTwips(logo, left, top, 1335, 1335);
    const char *lines[] = {"Trellmar Hydraulics", "Workshop Road, Lindenfeld",
                           "support@trellmar.example"};
    for (int i = 0; i < 3; ++i) {
        auto *l = new QLabel(QString::fromLatin1(lines[i]), panel);
        l->setObjectName(QStringLiteral("lblMaker_%1").arg(i));
        l->setFont(pointFont(QStringLiteral("Sans Serif"), i == 0 ? 12 : 9, i == 0));
        // The title sits at top+120. The other two labels sit at top+600 and top+960 (240+360·i),
        // 1575 twips right of the logo's 1335-twip square.
        placeTwips(l, left + 1575, top + (i == 0 ? 120 : 240 + 360 * i), 4800, 375);
    }
}

frmSplash::frmSplash(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(twips(7515), twips(2595));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    addMakerLabels(this, 360, 240);
    auto *version = new QLabel(QStringLiteral("Version: 3.1.0"), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    placeTwips(version, 1935, 1920, 3000, 375);
    // With no primary screen the window keeps its default position. Otherwise its centre is moved
    // onto the centre of the screen's available area.
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

} // namespace trellmar
