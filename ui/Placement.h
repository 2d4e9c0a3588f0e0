#pragma once

#include <QSize>

class QEvent;
class QWidget;

namespace kestrale {

// Centres a top-level window on its screen, frame included; with an outer
// size, first gives it that size, bounded by the screen so that its title bar
// and buttons stay in reach. A window manager adds its frame only after the
// window is shown: the answer says whether the frame was known, and until it
// is, call again on each event that PlacementMayChange lets through.
bool CentreOnScreen(QWidget* window, QSize outer = QSize());
bool PlacementMayChange(const QEvent* event);

} // namespace kestrale
