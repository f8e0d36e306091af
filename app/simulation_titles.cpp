/*
 * Appends Suffix to every top-level window's title while the simulated callback returns true, and
 * strips it again once it returns false. An application-wide event filter catches each window as
 * it is shown or retitled, and refresh walks all open top-level widgets after the controller
 * changes. Both routes end in mark, which compares the title's ending with the callback.
 */
#include "app/simulation_titles.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace trellmar {

SimulationTitles::SimulationTitles(std::function<bool()> simulated, QObject *parent)
    : QObject(parent), m_simulated(std::move(simulated))
{
    qApp->installEventFilter(this);
}

SimulationTitles::~SimulationTitles()
{
    qApp->removeEventFilter(this);
}

void SimulationTitles::refresh()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        mark(w);
}

bool SimulationTitles::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if ((t == QEvent::Show || t == QEvent::WindowTitleChange) && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (w->isWindow())
            mark(w);
    }
    return QObject::eventFilter(watched, event);
}

void SimulationTitles::mark(QWidget *w)
{
    if (m_marking)
        return; // our own title change comes back through the filter
    const QString title = w->windowTitle();
    const bool marked = title.endsWith(Suffix);
    const bool simulated = m_simulated();
    // A title that already agrees is left alone, so repeated Show events never add the suffix
    // twice.
    if (marked == simulated)
        return;
    m_marking = true;
    w->setWindowTitle(simulated ? title + Suffix : title.chopped(Suffix.size()));
    m_marking = false;
}

} // namespace trellmar
