#include "ui/Placement.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kestrale {

namespace {

// Centres the window; answers whether its frame was known.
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

// Places its window when it is shown, and again every few milliseconds until
// the frame is known (two seconds at most: without a window manager there is
// no frame), and a little longer, since a window manager may still place a
// new window by its own rules just after framing it.
class TPlacement final : public QObject {
public:
    TPlacement(QWidget* window, QSize outer) : QObject(window), FWindow(window), FOuter(outer)
    {
        FRetry.setInterval(20);
        connect(&FRetry, &QTimer::timeout, this, [this] { Place(); });
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FWindow && event->type() == QEvent::Show) {
            FTries = FFramedTries = 0;
            Place();
        }
        // Maximised or minimised by the user: the window is theirs to place.
        if (watched == FWindow && event->type() == QEvent::WindowStateChange &&
            FWindow->windowState() != Qt::WindowNoState)
            FRetry.stop();
        return false;
    }

private:
    void Place()
    {
        if (FWindow.isNull() || FWindow->windowState() != Qt::WindowNoState)
            return;
        if (CentreOnScreen(FWindow, FOuter))
            ++FFramedTries;
        if (FFramedTries > 10 || ++FTries >= 100)
            FRetry.stop();
        else if (!FRetry.isActive())
            FRetry.start();
    }

    QPointer<QWidget> FWindow;
    QSize FOuter;
    QTimer FRetry;
    int FTries = 0;
    int FFramedTries = 0;
};

} // namespace

void CentreOnScreenWhenShown(QWidget* window, QSize outer) { new TPlacement(window, outer); }

} // namespace kestrale
