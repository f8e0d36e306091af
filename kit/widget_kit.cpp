/*
 * Places widgets at positions given in twips and supplies two drawing widgets. Shape keeps its
 * geometry in fractional units, turns it into pixels through its units-per-pixel, and paints a
 * rectangle, rounded rectangle or circle. In cached mode it captures the ancestors' pixels beneath
 * it once and keeps up to four finished pictures keyed by fill colour, dropping them on a move,
 * resize or change of look. PictureBox draws into a persistent RGB32 image, through a painter
 * opened per call or held open by a Batch, and maps between its user scale and pixels both for
 * drawing and for mouse reports.
 */
#include "kit/widget_kit.h"

#include "core/numbers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVarLengthArray>
#include <cmath>

namespace trellmar {

void placeTwips(QWidget *w, int left, int top, int width, int height)
{
    w->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

QFont pointFont(const QString &family, double points, bool bold)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

Shape::Shape(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    // Transparent to the mouse, so clicks reach whatever lies beneath the shape.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::setFill(const QColor &c)
{
    // Pictures are keyed by fill colour, so a new colour needs no dropping: picture() draws or
    // finds it.
    if (c == m_fill)
        return;
    m_fill = c;
    update();
}

void Shape::setBorder(const QColor &c, bool visible)
{
    m_border = c;
    m_borderVisible = visible;
    // Each cached picture has the border baked in but is keyed only by fill, so all of them go.
    m_pictures.clear();
    update();
}

void Shape::setCachedBackdrop(bool on)
{
    if (on == m_cached)
        return;
    m_cached = on;
    // Opaque: Qt then repaints none of the parents when the shape changes.
    setAttribute(Qt::WA_OpaquePaintEvent, on);
    dropPictures();
    update();
}

void Shape::dropPictures()
{
    m_backdrop = QPixmap();
    m_pictures.clear();
}

void Shape::changeEvent(QEvent *e)
{
    switch (e->type()) {
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ActivationChange:
    case QEvent::ParentChange:
        dropPictures();
        break;
    default:
        break;
    }
    QWidget::changeEvent(e);
}

void Shape::moveEvent(QMoveEvent *)
{
    dropPictures();
    // Qt moves an opaque widget by copying its pixels, old backdrop and all.
    if (m_cached)
        update();
}

void Shape::resizeEvent(QResizeEvent *)
{
    dropPictures();
}

void Shape::setTwips(double left, double top, double width, double height)
{
    // m_placed makes the first call apply geometry even when every value equals the zero defaults.
    if (m_placed && left == m_left && top == m_top && width == m_width && height == m_height)
        return;
    m_placed = true;
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    applyGeometry();
}

void Shape::setUnitsPerPixel(double unitsPerPixel)
{
    m_unitsPerPixel = unitsPerPixel;
    applyGeometry();
}

// Edges are rounded rather than sizes, so shapes that abut in units abut in pixels: with k 15, a
// shape at 0 wide 22 ends at lround(1.47) = 1, and one at 22 starts at lround(1.47) = 1.
void Shape::applyGeometry()
{
    const double k = m_unitsPerPixel;
    const int x = int(std::lround(m_left / k));
    const int y = int(std::lround(m_top / k));
    const int w = std::max(0, int(std::lround((m_left + m_width) / k)) - x);
    const int h = std::max(0, int(std::lround((m_top + m_height) / k)) - y);
    setGeometry(x, y, w, h);
}

void Shape::paintEvent(QPaintEvent *)
{
    if (m_cached) {
        const QPixmap &pm = picture(); // before the painter opens: it may render the parents
        QPainter p(this);
        p.drawPixmap(0, 0, pm);
        return;
    }
    QPainter p(this);
    draw(p);
}

const QPixmap &Shape::picture()
{
    for (const auto &[colour, pm] : m_pictures)
        if (colour == m_fill)
            return pm;
    // A missing backdrop or a new screen scale means every picture was drawn over stale pixels.
    if (m_backdrop.isNull() || m_backdrop.devicePixelRatio() != devicePixelRatioF()) {
        dropPictures();
        m_backdrop = captureBackdrop();
    }
    // Drops the oldest colour; m_pictures never holds more than four.
    if (m_pictures.size() == 4) // a shape that cycles through colours keeps the latest few
        m_pictures.erase(m_pictures.begin());
    QPixmap pm = m_backdrop;
    // QPixmap is implicitly shared; detaching keeps the drawing below out of m_backdrop.
    pm.detach();
    {
        QPainter p(&pm);
        draw(p);
    }
    m_pictures.emplace_back(m_fill, std::move(pm));
    // The reference holds until m_pictures next changes; paintEvent uses it at once.
    return m_pictures.back().second;
}

QPixmap Shape::captureBackdrop()
{
    const qreal dpr = devicePixelRatioF();
    QPixmap pm(size() * dpr);
    pm.setDevicePixelRatio(dpr);
    // Black gives a defined colour wherever no ancestor paints.
    pm.fill(Qt::black);
    // From the window down the branch that holds this shape: each ancestor's own painting,
    // then those of its children that lie beneath the branch. The shape itself is never
    // rendered here: rendering it from its own paint event would undo its redirection.
    std::vector<QWidget *> branch;
    for (QWidget *w = this; w; w = w->isWindow() ? nullptr : w->parentWidget())
        branch.insert(branch.begin(), w);
    // Stops one short of the end, so the shape itself is excluded.
    for (size_t i = 0; i + 1 < branch.size(); ++i) {
        QWidget *a = branch[i];
        // The shape's rectangle in ancestor a's coordinates.
        const QRect area(mapTo(a, QPoint()), size());
        // Only the window draws its background; with no flags the ancestors below it render
        // neither background nor children.
        a->render(&pm, QPoint(), QRegion(area), i == 0 ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        // Children listed before the branch's next widget lie beneath it; those after lie above,
        // hence the break.
        for (QObject *o : a->children()) {
            if (o == branch[i + 1])
                break;
            auto *c = qobject_cast<QWidget *>(o);
            if (!c || c->isWindow() || c->isHidden())
                continue;
            const QRect under = c->geometry() & area;
            // Renders the overlap at its offset within the shape, with c's own children, the
            // region moved into c's coordinates.
            if (!under.isEmpty())
                c->render(&pm, under.topLeft() - area.topLeft(), QRegion(under.translated(-c->pos())),
                          QWidget::DrawChildren);
        }
    }
    return pm;
}

void Shape::draw(QPainter &p) const
{
    // Curves are antialiased; plain rectangles stay crisp.
    p.setRenderHint(QPainter::Antialiasing, m_kind != Kind::Rectangle);
    p.setBrush(m_fill);
    if (m_borderVisible)
        p.setPen(QPen(m_border, 1));
    else
        p.setPen(Qt::NoPen);
    // A half-pixel inset puts the one-pixel pen on pixel centres inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    switch (m_kind) {
    case Kind::Rectangle:
        p.drawRect(r);
        break;
    case Kind::RoundedRectangle: {
        // A quarter of the shorter side: a 40 by 20 widget gives r 39 by 19 and radius 4.75.
        const double radius = std::min(r.width(), r.height()) / 4.0;
        p.drawRoundedRect(r, radius, radius);
        break;
    }
    case Kind::Circle: {
        // The largest circle centred in r; for 40 by 20 its diameter is 19.
        const double d = std::min(r.width(), r.height());
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        break;
    }
    }
}

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tracking makes moves with no button held emit mouseMoved too.
    setMouseTracking(true);
}

void PictureBox::setBackground(const QColor &c)
{
    m_background = c;
    // A new background clears the drawing.
    Cls();
}

void PictureBox::setScale(double scaleWidth, double scaleHeight)
{
    m_scaleW = scaleWidth;
    m_scaleH = scaleHeight;
}

void PictureBox::Cls()
{
    // While a batch painter is open the image cannot be replaced, so it is filled through that
    // painter.
    if (m_batch) {
        m_batch->fillRect(m_image.rect(), m_background);
        return;
    }
    if (m_image.size() != size())
        m_image = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_image.fill(m_background);
    update();
}

QPointF PictureBox::toPixels(double x, double y) const
{
    // A 200-pixel-wide box with scale width 1000 maps x 500 to pixel 100.
    return {x * width() / m_scaleW, y * height() / m_scaleH};
}

QPointF PictureBox::toUnits(QPointF px) const
{
    // max(1, ...) keeps a zero-size box from dividing by zero.
    return {px.x() * m_scaleW / std::max(1, width()), px.y() * m_scaleH / std::max(1, height())};
}

PictureBox::Batch::Batch(PictureBox &box) : m_box(box)
{
    // Only the outermost Batch opens and later closes the painter; nested ones leave it alone.
    if (!box.m_batch) {
        // Drawing starts on an image of the box's present size.
        if (box.m_image.size() != box.size().expandedTo(QSize(1, 1)))
            box.Cls();
        box.m_batch = new QPainter(&box.m_image);
        box.m_batch->setFont(box.font());
    }
    else
        m_owner = false;
}

PictureBox::Batch::~Batch()
{
    if (m_owner) {
        // Ending the painter repaints once for the whole burst.
        delete m_box.m_batch;
        m_box.m_batch = nullptr;
        m_box.update();
    }
}

QPainter *PictureBox::begin()
{
    if (m_batch)
        return m_batch;
    // Outside a batch each call opens its own painter, which end() deletes and follows with a
    // repaint.
    auto *p = new QPainter(&m_image);
    p->setFont(font());
    return p;
}

void PictureBox::end(QPainter *p)
{
    if (p != m_batch) {
        delete p;
        update();
    }
}

void PictureBox::Line(double x1, double y1, double x2, double y2, const QColor &c)
{
    QPainter *p = begin();
    p->setPen(QPen(c, 1));
    p->drawLine(toPixels(x1, y1), toPixels(x2, y2));
    end(p);
}

void PictureBox::Print(double x, double y, const QString &text, const QColor &c)
{
    QPainter *p = begin();
    p->setPen(c);
    const QPointF at = toPixels(x, y);
    // drawText places the baseline; adding the ascent puts the text's top at y.
    p->drawText(QPointF(at.x(), at.y() + p->fontMetrics().ascent()), text);
    end(p);
}

void PictureBox::Polyline(const QPointF *points, qsizetype n, const QColor &c)
{
    if (n < 2)
        return;
    // Separate segments in one call: a polyline would join them, leaving other pixels at
    // the corners than lines drawn one by one.
    QVarLengthArray<QLineF, 256> lines(n - 1);
    QPointF from = toPixels(points[0].x(), points[0].y());
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF to = toPixels(points[i].x(), points[i].y());
        lines[i - 1] = QLineF(from, to);
        from = to;
    }
    QPainter *p = begin();
    p->setPen(QPen(c, 1));
    p->drawLines(lines.constData(), int(lines.size()));
    end(p);
}

void PictureBox::Blit(const QImage &image)
{
    QPainter *p = begin();
    // Source copies pixels instead of blending; the default mode is restored because a batch
    // painter serves later calls.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(0, 0, image);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    end(p);
}

void PictureBox::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    // Copies only the exposed area from the image.
    p.drawImage(e->rect(), m_image, e->rect());
}

void PictureBox::resizeEvent(QResizeEvent *)
{
    // Drawing lives in the image; a new size starts a clean one.
    if (m_image.size() != size())
        Cls();
}

void PictureBox::mouseMoveEvent(QMouseEvent *e)
{
    const QPointF u = toUnits(e->position());
    // Moves report every held button; presses and releases report the one that changed.
    Q_EMIT mouseMoved(e->buttons(), u.x(), u.y());
}

void PictureBox::mousePressEvent(QMouseEvent *e)
{
    const QPointF u = toUnits(e->position());
    Q_EMIT mousePressed(e->button(), u.x(), u.y());
}

void PictureBox::mouseReleaseEvent(QMouseEvent *e)
{
    const QPointF u = toUnits(e->position());
    Q_EMIT mouseReleased(e->button(), u.x(), u.y());
}

} // namespace trellmar
