#include "ui/Pictures.h"

#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kestrale::pictures {

namespace {

// ---------------------------------------------------------------- drawings

// The SVG files of pictures/, compiled in under this prefix.
QString PictureFile(const char* name)
{
    return QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(name));
}

// A named part of a drawing and the box it is stretched over: a banner or a
// strip is laid out to the width it is given, while its hairlines keep their
// height.
struct TPart {
    const char* Id;
    QRectF Box;
};

// The dark look of a drawing is the same drawing with its light colours
// swapped for dark ones, so that both looks keep one shape.
enum class TLook { Light, Dark };

TLook LookFor(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128 ? TLook::Dark : TLook::Light;
}

struct TRecolour {
    const char* File;
    const char* Light;
    const char* Dark;
};

// The grounds go dark, the hairlines darker still (as on the light look they
// are a shade below the ground), and the accent's deep blue, which would
// vanish on a dark ground, takes a lighter blue.
constexpr TRecolour DarkColours[] = {
    {"banner", "#ffffff", "#1c2530"}, // the panel and the rule's ground
    {"banner", "#d5dde5", "#0e1419"}, // the hairline under the rule
    {"banner", "#173f6b", "#3b78b0"}, // the accent's start
    {"strip", "#f8fafc", "#2b3440"},  // the band's top
    {"strip", "#e8edf2", "#222a34"},  // the band's bottom
    {"strip", "#ffffff", "#36414e"},  // the highlight along the top
    {"strip", "#d5dde5", "#151b22"},  // the rule along the bottom
};

QByteArray DrawingSource(const char* file, TLook look)
{
    QFile source(PictureFile(file));
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = source.readAll();
    if (look == TLook::Dark)
        for (const TRecolour& colour : DarkColours)
            if (qstrcmp(colour.File, file) == 0)
                text.replace('"' + QByteArray(colour.Light) + '"', '"' + QByteArray(colour.Dark) + '"');
    return text;
}

void DrawParts(QPainter& p, const char* file, TLook look, std::initializer_list<TPart> parts)
{
    QSvgRenderer drawing(DrawingSource(file, look));
    for (const TPart& part : parts)
        drawing.render(&p, QLatin1String(part.Id), part.Box);
}

// A whole drawing fitted into box (square drawings into square boxes).
void Draw(QPainter& p, const char* file, const QRectF& box)
{
    QSvgRenderer(PictureFile(file)).render(&p, box);
}

// ---------------------------------------------------------------- canvases

// The pictures go into widgets of fixed logical size, so they are drawn at
// the finest ratio any screen asks for and Qt scales them down elsewhere.
qreal DevicePixelRatio()
{
    return qGuiApp != nullptr ? std::max<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
}

QPixmap NewCanvas(QSize size, qreal ratio)
{
    QPixmap pixmap(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void Smooth(QPainter& p)
{
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

// A square drawing at pixels x pixels, one pixel per device pixel: the small
// drawings are made for 16 or 32 pixels and keep their outlines on whole
// pixels at that size and at twice it.
QPixmap Rendered(const char* file, int pixels)
{
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    Smooth(p);
    Draw(p, file, QRectF(0, 0, pixels, pixels));
    return pixmap;
}

// ---------------------------------------------------------------- the name

// The name is set in the desktop's own font, in the mark's blue family; on
// the dark look in the palest tints of that family.
constexpr QRgb NameBlue = 0xff173f6b;
constexpr QRgb TaglineSlate = 0xff5d6a78;
constexpr QRgb NamePale = 0xffe4edf5;
constexpr QRgb TaglinePale = 0xff9eafc0;

QColor NameColour(TLook look) { return QColor(look == TLook::Dark ? NamePale : NameBlue); }
QColor TaglineColour(TLook look) { return QColor(look == TLook::Dark ? TaglinePale : TaglineSlate); }

QFont SansFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

// The largest pixel size, not above maxPixelSize, at which text fits width.
QFont FittedFont(const QString& text, qreal width, qreal maxPixelSize, QFont::Weight weight)
{
    qreal pixelSize = maxPixelSize;
    QFont font = SansFont(pixelSize, weight);
    while (pixelSize > 7 && QFontMetricsF(font).horizontalAdvance(text) > width) {
        pixelSize -= 0.5;
        font = SansFont(pixelSize, weight);
    }
    return font;
}

// ---------------------------------------------------------------- banners

void PaintBanner(QPainter& p, QSizeF size, TLook look)
{
    const qreal w = size.width();
    const qreal h = size.height();
    DrawParts(p, "banner", look, {{"panel", QRectF(0, 0, w, h - 3)}, {"rule", QRectF(0, h - 3, w, 3)}});

    const qreal markSide = std::round(h * 0.66);
    const qreal markLeft = std::round(h * 0.22);
    const qreal markTop = std::round((h - 3 - markSide) / 2);
    Draw(p, "mark", QRectF(markLeft, markTop, markSide, markSide));

    const QString name = QStringLiteral("Kestrale");
    const QString tagline = QStringLiteral("File encryption with a pass phrase");
    const qreal textLeft = markLeft + markSide + std::round(h * 0.16);
    const qreal textWidth = std::max<qreal>(10, w - textLeft - 12);

    const QFont nameFont = FittedFont(name, textWidth, std::round(h * 0.30), QFont::DemiBold);
    const QFont tagFont =
        FittedFont(tagline, textWidth, std::max<qreal>(11, std::round(h * 0.14)), QFont::Normal);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF tagMetrics(tagFont);
    const qreal gap = std::round(h * 0.05);
    const qreal block = nameMetrics.ascent() + nameMetrics.descent() + gap + tagMetrics.ascent();
    const qreal nameBaseline = std::round((h - 3 - block) / 2 + nameMetrics.ascent());
    const qreal tagBaseline = std::round(nameBaseline + nameMetrics.descent() + gap + tagMetrics.ascent());

    p.setFont(nameFont);
    p.setPen(NameColour(look));
    p.drawText(QPointF(textLeft, nameBaseline), name);
    p.setFont(tagFont);
    p.setPen(TaglineColour(look));
    p.drawText(QPointF(textLeft + 1, tagBaseline), tagline);
}

// ---------------------------------------------------------------- small pictures

// The disabled look: no colour, lighter and a little see-through, so that the
// shape stays recognisable but plainly inactive.
QPixmap Disabled(const QPixmap& pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            const int grey = qGray(px);
            const int light = 118 + grey * 118 / 255;
            // A touch of blue keeps the grey in step with the cool neutrals
            // of the window rather than looking dirty.
            line[x] = qRgba(light, light, light + 4, qAlpha(px) * 3 / 4);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    return result;
}

// A tool's picture from its 16-pixel and its 32-pixel drawing; the 32-pixel
// one serves scales 2 and 3 too (the Windows window's pictures go to 300 %).
QIcon ToolIcon(const char* small, const char* large)
{
    QIcon icon;
    const QPixmap sizes[] = {Rendered(small, 16), Rendered(large, 32), Rendered(large, 64),
                             Rendered(large, 96)};
    for (const QPixmap& pixmap : sizes) {
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(Disabled(pixmap), QIcon::Disabled);
    }
    return icon;
}

} // namespace

QPixmap Banner(QSize size, const QPalette& palette)
{
    if (size.isEmpty())
        return {};
    QPixmap pixmap = NewCanvas(size, DevicePixelRatio());
    QPainter p(&pixmap);
    Smooth(p);
    PaintBanner(p, size, LookFor(palette));
    return pixmap;
}

QPixmap Banner(QSize size) { return Banner(size, QGuiApplication::palette()); }

QPixmap AboutBanner(QSize size, const QPalette& palette)
{
    // Same face as the main window's banner, so the About window is plainly
    // part of the same program.
    return Banner(size, palette);
}

QPixmap AboutBanner(QSize size) { return AboutBanner(size, QGuiApplication::palette()); }

QPixmap Strip(QSize size, const QPalette& palette)
{
    if (size.isEmpty())
        return {};
    QPixmap pixmap = NewCanvas(size, DevicePixelRatio());
    QPainter p(&pixmap);
    Smooth(p);
    const qreal w = size.width();
    const qreal h = size.height();
    DrawParts(
        p, "strip", LookFor(palette),
        {{"band", QRectF(0, 0, w, h)}, {"highlight", QRectF(0, 0, w, 1)}, {"rule", QRectF(0, h - 1, w, 1)}});
    return pixmap;
}

QPixmap Strip(QSize size) { return Strip(size, QGuiApplication::palette()); }

QIcon AppIcon()
{
    QIcon icon;
    for (int pixels : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(Rendered("mark", pixels));
    return icon;
}

QPixmap Logo(QSize size, const QPalette& palette)
{
    if (size.isEmpty())
        return {};
    QPixmap pixmap = NewCanvas(size, DevicePixelRatio());
    QPainter p(&pixmap);
    Smooth(p);
    const qreal w = size.width();
    const qreal h = size.height();

    const qreal markSide = std::round(std::min(h * 0.9, w * 0.36));
    Draw(p, "mark", QRectF(0, (h - markSide) / 2, markSide, markSide));

    const QString name = QStringLiteral("Kestrale");
    const qreal textLeft = markSide + std::round(h * 0.04);
    const QFont font = FittedFont(name, w - textLeft, std::round(h * 0.42), QFont::DemiBold);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setPen(NameColour(LookFor(palette)));
    const qreal baseline = std::round((h - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent());
    p.drawText(QPointF(textLeft, baseline), name);

    return pixmap;
}

QPixmap Logo(QSize size) { return Logo(size, QGuiApplication::palette()); }

QIcon ToolPicture(TToolPicture which)
{
    switch (which) {
    case TToolPicture::AddFile: return ToolIcon("add-file-16", "add-file-32");
    case TToolPicture::RemoveFile: return ToolIcon("remove-file-16", "remove-file-32");
    case TToolPicture::OpenFile: return ToolIcon("open-file-16", "open-file-32");
    }
    return {};
}

QIcon StatePicture(TStatePicture which)
{
    const char* file = which == TStatePicture::Done     ? "row-done"
                       : which == TStatePicture::Failed ? "row-failed"
                                                        : "row-cancelled";
    QIcon icon;
    for (int pixels : {16, 32, 48})
        icon.addPixmap(Rendered(file, pixels));
    return icon;
}

QIcon ImageListPicture(int index)
{
    switch (index) {
    case 0: return ToolPicture(TToolPicture::AddFile);
    case 1: {
        QIcon icon;
        for (int pixels : {16, 32, 64}) {
            const QPixmap pixmap = Rendered("padlock", pixels);
            icon.addPixmap(pixmap, QIcon::Normal);
            icon.addPixmap(Disabled(pixmap), QIcon::Disabled);
        }
        return icon;
    }
    case 2: return ToolPicture(TToolPicture::OpenFile);
    case 3: return ToolPicture(TToolPicture::RemoveFile);
    default: return {};
    }
}

} // namespace kestrale::pictures
