#pragma once
// The small widget kit the windows are built from: twips placement, shapes and picture
// boxes that draw persistently in a user scale.

#include "core/numbers.h" // twips()

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <utility>
#include <vector>

namespace trellmar {

// Places a widget at a position given in twips, relative to its parent.
void placeTwips(QWidget *w, int left, int top, int width, int height);

// A control with its name (also its objectName, so tests find it) at a position in twips.
// Extra arguments go to the widget's constructor ahead of the parent: a caption, a text.
template <typename W, typename... Args>
W *control(QWidget *parent, const QString &name, int left, int top, int width, int height, Args &&...args)
{
    auto *w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(name);
    placeTwips(w, left, top, width, height);
    return w;
}

// A rectangle, rounded rectangle or circle with a fill colour. Position and size are kept
// in twips (fractions allowed) and turned into pixels when they change.
class Shape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Rectangle, RoundedRectangle, Circle };

    Shape(Kind kind, QWidget *parent = nullptr);

    void setFill(const QColor &c);
    QColor fill() const { return m_fill; }
    void setBorder(const QColor &c, bool visible = true);

    void setTwips(double left, double top, double width, double height);
    double left() const { return m_left; }
    double top() const { return m_top; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    void setLeft(double v) { setTwips(v, m_top, m_width, m_height); }
    void setTop(double v) { setTwips(m_left, v, m_width, m_height); }
    void setWidth(double v) { setTwips(m_left, m_top, v, m_height); }
    void setHeight(double v) { setTwips(m_left, m_top, m_width, v); }

    // Shapes inside a picture box are placed in the box's user units instead of twips.
    void setUnitsPerPixel(double unitsPerPixel);

    // For a shape that stays put and only changes colour, like a lamp, over parents that
    // change looks only through palette, style, enabling or activation: what lies beneath
    // it is captured once and each colour drawn once over it, so that a change of colour
    // repaints this shape alone instead of its parents and everything under it.
    void setCachedBackdrop(bool on);
    bool cachedBackdrop() const { return m_cached; }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *e) override;
    void moveEvent(QMoveEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void applyGeometry();
    void draw(QPainter &p) const;
    const QPixmap &picture();
    QPixmap captureBackdrop();
    void dropPictures();

    Kind m_kind;
    QColor m_fill = Qt::black;
    QColor m_border = Qt::black;
    bool m_borderVisible = true;
    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    double m_unitsPerPixel = 15.0;
    bool m_placed = false;
    bool m_cached = false;
    QPixmap m_backdrop;
    // The shape in each colour it has shown, over the backdrop: a lamp has two.
    std::vector<std::pair<QColor, QPixmap>> m_pictures;
};

// A picture box: draws lines and text into its own image in user units; the drawing stays
// until the next Cls. Mouse moves and presses are reported in user units.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget *parent = nullptr);

    void setBackground(const QColor &c);
    QColor background() const { return m_background; }

    // User scale: the visible area spans ScaleWidth x ScaleHeight units, origin top left.
    void setScale(double scaleWidth, double scaleHeight);
    double ScaleWidth() const { return m_scaleW; }
    double ScaleHeight() const { return m_scaleH; }

    void Cls();
    void Line(double x1, double y1, double x2, double y2, const QColor &c);
    // Text with its top left corner at (x, y).
    void Print(double x, double y, const QString &text, const QColor &c);
    // Lines from each of n points (user units) to the next, in one call with one pen.
    void Polyline(const QPointF *points, qsizetype n, const QColor &c);
    // Replaces the whole drawing with an image of the box's size (a frame kept ready).
    void Blit(const QImage &image);

    // Pixel position of a user coordinate, for tests and for overlays.
    QPointF toPixels(double x, double y) const;
    QPointF toUnits(QPointF pixels) const;

    const QImage &image() const { return m_image; }

    // Keeps one painter open on the image for a burst of drawing calls (a whole chart).
    class Batch {
    public:
        explicit Batch(PictureBox &box);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
    private:
        PictureBox &m_box;
        bool m_owner = true;
    };

Q_SIGNALS:
    void mouseMoved(Qt::MouseButtons buttons, double x, double y);
    void mousePressed(Qt::MouseButton button, double x, double y);
    void mouseReleased(Qt::MouseButton button, double x, double y);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QPainter *begin();
    void end(QPainter *p);

    QImage m_image;
    QPainter *m_batch = nullptr;
    QColor m_background = Qt::white;
    double m_scaleW = 1, m_scaleH = 1;
};

// A font in points that renders the same on every screen.
QFont pointFont(const QString &family, double points, bool bold = false);

} // namespace trellmar
