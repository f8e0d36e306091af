#pragma once
// A line object lying over a picture box: drawn on top of the box's image, never into it,
// so moving or hiding it leaves the picture untouched. Ends are in the box's user units.

#include <QColor>
#include <QWidget>

namespace trellmar {

class PictureBox;

class CursorLine : public QWidget {
    Q_OBJECT
public:
    explicit CursorLine(PictureBox *box);

    void setColour(const QColor &c);
    QColor colour() const { return m_colour; }

    void setStart(double x, double y);
    void setEnd(double x, double y);
    double X1() const { return m_x1; }
    double Y1() const { return m_y1; }
    double X2() const { return m_x2; }
    double Y2() const { return m_y2; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    PictureBox *m_box;
    QColor m_colour = Qt::gray;
    double m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
};

} // namespace trellmar
