/*
 * Overlays a picture box with a child widget painting a one-pixel line between two points in the
 * box's units, converted to pixels at paint time; each setter stores its values and asks for a
 * repaint.
 */
#include "ui/cursor_line.h"

#include "kit/widget_kit.h"

#include <QEvent>
#include <QPainter>

namespace trellmar {

CursorLine::CursorLine(PictureBox *box) : QWidget(box), m_box(box)
{
    // The picture box underneath keeps getting the mouse.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(box->rect());
    box->installEventFilter(this);
}

void CursorLine::setColour(const QColor &c)
{
    m_colour = c;
    update();
}

void CursorLine::setStart(double x, double y)
{
    m_x1 = x;
    m_y1 = y;
    update();
}

void CursorLine::setEnd(double x, double y)
{
    m_x2 = x;
    m_y2 = y;
    update();
}

void CursorLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(m_colour, 1));
    p.drawLine(m_box->toPixels(m_x1, m_y1), m_box->toPixels(m_x2, m_y2));
}

bool CursorLine::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_box && e->type() == QEvent::Resize)
        setGeometry(m_box->rect());
    // Passes the event on unhandled, so the box still processes its own resize.
    return QWidget::eventFilter(watched, e);
}

} // namespace trellmar
