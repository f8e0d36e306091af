#pragma once
// Acts on a window of type W once it is shown. The action runs from the event loop, so a
// modal window's exec() is already running and the handler that opened it is suspended.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>

namespace trellmar::test {

template <typename W>
class WhenShown final : public QObject {
public:
    explicit WhenShown(std::function<void(W &)> act) : m_act(std::move(act))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    int opened = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Show) {
            if (auto *w = qobject_cast<W *>(watched); w && w->isWindow()) {
                ++opened;
                QMetaObject::invokeMethod(this, [this, w] { m_act(*w); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    std::function<void(W &)> m_act;
};

} // namespace trellmar::test
