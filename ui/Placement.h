#pragma once

#include <QSize>

class QWidget;

namespace kestrale {

// Keeps a top-level window centred on its screen, frame included, each time
// it is shown, until the window manager has framed it (it adds the frame only
// after the window is shown, and says so when it pleases). With an outer size,
// the window is given that size, bounded by the screen so that its title bar
// and buttons stay in reach.
void CentreOnScreenWhenShown(QWidget* window, QSize outer = QSize());

} // namespace kestrale
