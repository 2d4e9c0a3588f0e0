#pragma once

#include <QImage>
#include <QPalette>

#include <limits>

namespace kestrale::test {

// The usual hand-made dark palette of Fusion, with a link colour of its own:
// a desktop with a dark theme, as the windows meet it.
QPalette DarkPalette();

// The mean lightness (0 to 255) of the opaque pixels of a picture, within
// columns [fromX, toX); -1 when there are none.
int MeanLightness(const QImage& picture, int fromX = 0, int toX = std::numeric_limits<int>::max());

} // namespace kestrale::test
