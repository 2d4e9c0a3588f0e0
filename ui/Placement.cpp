#include "ui/Placement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace kestrale {

bool CentreOnScreen(QWidget* window, QSize outer)
{
    const QMargins frame =
        window->windowHandle() != nullptr ? window->windowHandle()->frameMargins() : QMargins();
    const QScreen* screen = window->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    if (!outer.isValid())
        outer = window->size().grownBy(frame);
    if (available.isValid())
        outer = outer.boundedTo(available.size());
    window->resize(outer.shrunkBy(frame));
    if (available.isValid()) {
        QRect place(QPoint(0, 0), outer);
        place.moveCenter(available.center());
        window->move(place.topLeft());
    }
    return !frame.isNull();
}

bool PlacementMayChange(const QEvent* event)
{
    return event->type() == QEvent::Move || event->type() == QEvent::Resize ||
           event->type() == QEvent::WindowActivate;
}

} // namespace kestrale
