#include "kit/picture_canvas.h"

namespace trellmar {

void PictureCanvas::Frame(const TimeLabels &timeLabels)
{
    if (!m_frame.isNull() && m_frame.size() == m_box.image().size() && timeLabels == m_labels) {
        m_box.Blit(m_frame);
        return;
    }
    drawChartFrame(*this, timeLabels);
    m_frame = m_box.image().copy(); // a deep copy: the drawing goes on in the box
    m_labels = timeLabels;
}

} // namespace trellmar
