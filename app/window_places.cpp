/*
 * Saves and restores the screen position of windows whose object name starts with "frm", through
 * an application-wide event filter. On Hide the window's pos is written to QSettings under
 * settings::WindowPlaces plus the object name. On Show the stored point is applied only if some
 * screen's available area meets a strip 30 pixels tall across the window's top at that point.
 */
#include "app/window_places.h"

#include "core/settings_keys.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace trellmar {

namespace {

// The program's own windows; message boxes and file dialogs centre themselves.
bool kept(const QWidget *w)
{
    return w->isWindow() && w->objectName().startsWith(QLatin1String("frm"));
}

QString key(const QWidget *w)
{
    return QLatin1String(settings::WindowPlaces) + w->objectName();
}

} // namespace

WindowPlaces::WindowPlaces(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

WindowPlaces::~WindowPlaces()
{
    qApp->removeEventFilter(this);
}

bool WindowPlaces::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    if ((t == QEvent::Show || t == QEvent::Hide) && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        if (kept(w)) {
            QSettings s;
            if (t == QEvent::Hide) {
                s.setValue(key(w), w->pos());
            } else if (const QVariant v = s.value(key(w)); v.canConvert<QPoint>()) {
                // Only where a screen still shows its title bar: screens come and go.
                const QPoint at = v.toPoint();
                // For example, a 400-wide window saved at (2000, 100) gets the strip from
                // (2000,100) to (2399,129); with only a 1920-wide screen left, nothing meets it
                // and the window stays where it opened.
                const QRect title(at, QSize(w->width(), 30));
                for (const QScreen *screen : QGuiApplication::screens()) {
                    if (screen->availableGeometry().intersects(title)) {
                        w->move(at);
                        break;
                    }
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace trellmar
