/*
 * Gives the tests a fixed dark palette and a number for how light a picture is, so that they can
 * judge a drawn window without comparing it pixel by pixel. Both functions are independent of each
 * other and keep no state.
 */
#include "support/Looks.h"

#include <QColor>

#include <algorithm>

namespace kestrale::test {

QPalette DarkPalette()
{
    QPalette dark;
    const QColor window(53, 53, 53), base(42, 42, 42), text(Qt::white), grey(127, 127, 127);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    dark.setColor(QPalette::ToolTipBase, text);
    dark.setColor(QPalette::ToolTipText, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::red);
    dark.setColor(QPalette::Link, QColor(42, 130, 218));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::Light, QColor(80, 80, 80));
    dark.setColor(QPalette::Midlight, QColor(66, 66, 66));
    dark.setColor(QPalette::Mid, QColor(40, 40, 40));
    dark.setColor(QPalette::Dark, QColor(35, 35, 35));
    dark.setColor(QPalette::Shadow, QColor(20, 20, 20));
    // The calls above set a role for every colour group, disabled included, so these greys have to
    // come after them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, grey);
    return dark;
}

int MeanLightness(const QImage& picture, int fromX, int toX)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    // 64 bits wide, as an int would overflow at about 8.4 million white pixels of 255 each.
    qint64 sum = 0, count = 0;
    // Columns are clamped to the picture, so a negative start or the default end is fine. A null
    // picture has no rows and gives -1.
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, fromX); x < std::min(image.width(), toX); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) {
                sum += QColor(image.pixel(x, y)).lightness();
                ++count;
            }
    return count == 0 ? -1 : int(sum / count);
}

} // namespace kestrale::test
