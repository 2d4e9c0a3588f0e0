#include "ui/Pictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrale::pictures {

namespace {

// ---------------------------------------------------------------- palette

// One accent family (deep blue into teal) over neutral greys; the green, red
// and amber appear only where a picture has to say "add", "remove" or "open".
constexpr QRgb DeepBlue = 0xff173f6b;
constexpr QRgb MidBlue = 0xff1f5f8f;
constexpr QRgb Teal = 0xff1f8a96;
constexpr QRgb LightTeal = 0xff5cb8c0;
constexpr QRgb Slate = 0xff5d6a78;
constexpr QRgb Outline = 0xff6f7d8c;
constexpr QRgb Hairline = 0xffd5dde5;
constexpr QRgb PaperTop = 0xffffffff;
constexpr QRgb PaperBottom = 0xffe9eef3;
constexpr QRgb TextLine = 0xffb3c1ce;
constexpr QRgb SteelLight = 0xffaab6c2;
constexpr QRgb SteelDark = 0xff5f6d7b;

QColor WithAlpha(QRgb rgb, int alpha)
{
    QColor c(rgb);
    c.setAlpha(alpha);
    return c;
}

// ---------------------------------------------------------------- canvases

// The pictures go into widgets of fixed logical size, so they are painted at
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

// ---------------------------------------------------------------- the mark

// The wing, in the mark's 64-unit box: it rises from behind the padlock's
// right shoulder to a long pointed tip, as a kestrel's does when it hovers,
// and its trailing edge breaks into three primaries.
void PaintWing(QPainter& p)
{
    QPainterPath wing;
    wing.moveTo(26, 38);
    wing.cubicTo(30, 21, 43, 9, 62, 3);
    wing.quadTo(58, 11, 51, 16.5);
    wing.quadTo(56, 18, 60, 21.5);
    wing.quadTo(53, 26, 46, 26.5);
    wing.quadTo(51, 29, 54, 33);
    wing.quadTo(47, 35.5, 41, 34.5);
    wing.lineTo(40, 40);
    wing.closeSubpath();

    QLinearGradient fill(34, 44, 60, 6);
    fill.setColorAt(0, QColor(MidBlue));
    fill.setColorAt(0.5, QColor(Teal));
    fill.setColorAt(1, QColor(LightTeal));
    p.setPen(QPen(QColor(0xffffffff), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(wing);

    // Pale shafts from the shoulder into each notch separate the primaries.
    p.setPen(QPen(WithAlpha(0xffffffff, 150), 1.1, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF notches[] = {{51, 16.5}, {46, 26.5}};
    for (const QPointF& notch : notches) {
        QPainterPath shaft;
        shaft.moveTo(notch);
        shaft.quadTo((notch.x() + 34) / 2 + 1, (notch.y() + 36) / 2 - 1, 34, 36);
        p.drawPath(shaft);
    }
}

// The padlock of the mark, in the mark's 64-unit box.
void PaintPadlock(QPainter& p)
{
    // Shackle first, so the body covers its feet.
    QPainterPath shackle;
    shackle.moveTo(11, 36);
    shackle.lineTo(11, 22);
    shackle.arcTo(QRectF(11, 11, 22, 22), 180, -180);
    shackle.lineTo(33, 36);
    QLinearGradient steel(11, 11, 33, 36);
    steel.setColorAt(0, QColor(SteelLight));
    steel.setColorAt(1, QColor(SteelDark));
    p.setPen(QPen(QBrush(steel), 6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);

    const QRectF body(2, 32, 40, 29);
    QLinearGradient fill(body.topLeft(), body.bottomRight());
    fill.setColorAt(0, QColor(Teal));
    fill.setColorAt(0.55, QColor(MidBlue));
    fill.setColorAt(1, QColor(DeepBlue));
    p.setPen(QPen(QColor(0xffffffff), 1.4));
    p.setBrush(fill);
    p.drawRoundedRect(body, 6, 6);

    // A faint sheen along the top edge gives the body some volume.
    p.setPen(QPen(WithAlpha(0xffffffff, 90), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(body.left() + 6, body.top() + 2.2), QPointF(body.right() - 6, body.top() + 2.2));

    QPainterPath keyhole;
    keyhole.addEllipse(QPointF(22, 43.5), 4.2, 4.2);
    QPainterPath slot;
    slot.moveTo(20.2, 45);
    slot.lineTo(23.8, 45);
    slot.lineTo(24.8, 54);
    slot.lineTo(19.2, 54);
    slot.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xffffffff));
    p.drawPath(keyhole.united(slot));
}

// The product's mark, a padlock with a kestrel's wing, fitted into box.
void PaintMark(QPainter& p, const QRectF& box)
{
    const qreal side = std::min(box.width(), box.height());
    p.save();
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(side / 64.0, side / 64.0);
    PaintWing(p);
    PaintPadlock(p);
    p.restore();
}

// ---------------------------------------------------------------- banners

// Two broad, pale sweeps on the right of a banner echo the wing's curve and
// keep the white panel from looking empty, without drawing the eye away from
// the name.
void PaintSweep(QPainter& p, QSizeF size, qreal strength)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const struct {
        qreal start, bend;
        int alpha;
    } sweeps[] = {{0.58, 0.80, 20}, {0.72, 0.88, 34}};
    for (const auto& s : sweeps) {
        QPainterPath path;
        path.moveTo(w * s.start, h);
        path.cubicTo(w * s.bend, h, w * (s.bend + 0.02), 0, w, 0);
        path.lineTo(w, h);
        path.closeSubpath();
        QLinearGradient fill(w * s.start, 0, w, 0);
        fill.setColorAt(0, WithAlpha(Teal, 0));
        fill.setColorAt(1, WithAlpha(Teal, int(s.alpha * strength)));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(path);
    }
}

void PaintBanner(QPainter& p, QSizeF size)
{
    const qreal w = size.width();
    const qreal h = size.height();

    p.fillRect(QRectF(0, 0, w, h), QColor(0xffffffff));
    PaintSweep(p, QSizeF(w, h - 3), 1.0);

    // The accent rule along the bottom fades out towards the right, so the
    // banner reads as part of the window rather than as a box of its own.
    QLinearGradient rule(0, 0, w, 0);
    rule.setColorAt(0, QColor(DeepBlue));
    rule.setColorAt(0.35, QColor(Teal));
    rule.setColorAt(1, WithAlpha(Teal, 0));
    p.fillRect(QRectF(0, h - 3, w, 2), rule);
    p.fillRect(QRectF(0, h - 1, w, 1), QColor(Hairline));

    const qreal markSide = std::round(h * 0.66);
    const qreal markLeft = std::round(h * 0.22);
    const qreal markTop = std::round((h - 3 - markSide) / 2);
    PaintMark(p, QRectF(markLeft, markTop, markSide, markSide));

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
    p.setPen(QColor(DeepBlue));
    p.drawText(QPointF(textLeft, nameBaseline), name);
    p.setFont(tagFont);
    p.setPen(QColor(Slate));
    p.drawText(QPointF(textLeft + 1, tagBaseline), tagline);
}

// ---------------------------------------------------------------- small pictures

// Pictures for the tool buttons and the image list are drawn on a grid of
// 16 or 32 units, with outlines on half units so they land on whole pixels at
// 1x and 2x.
using TDraw = void (*)(QPainter&);

QPixmap RenderGrid(TDraw draw, int grid, int pixels)
{
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    Smooth(p);
    p.scale(qreal(pixels) / grid, qreal(pixels) / grid);
    draw(p);
    return pixmap;
}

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

QIcon MakeIcon(TDraw small, TDraw large)
{
    QIcon icon;
    const QPixmap sizes[] = {RenderGrid(small, 16, 16), RenderGrid(large, 32, 32), RenderGrid(large, 32, 64)};
    for (const QPixmap& pixmap : sizes) {
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(Disabled(pixmap), QIcon::Disabled);
    }
    return icon;
}

QLinearGradient PaperGradient(qreal top, qreal bottom)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, QColor(PaperTop));
    g.setColorAt(1, QColor(PaperBottom));
    return g;
}

// A sheet with a folded corner; left, top, right, bottom are outline
// coordinates and fold the size of the corner.
void PaintDocument(QPainter& p, qreal left, qreal top, qreal right, qreal bottom, qreal fold, qreal pen)
{
    QPainterPath sheet;
    sheet.moveTo(left, top);
    sheet.lineTo(right - fold, top);
    sheet.lineTo(right, top + fold);
    sheet.lineTo(right, bottom);
    sheet.lineTo(left, bottom);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(Outline), pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(PaperGradient(top, bottom));
    p.drawPath(sheet);

    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    p.setPen(QPen(QColor(Outline), pen, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(QColor(0xffdfe6ed));
    p.drawPath(corner);
}

void PaintTextLines(QPainter& p, qreal left, qreal top, qreal step, const qreal* lengths, int count,
                    qreal thick)
{
    for (int i = 0; i < count; ++i)
        p.fillRect(QRectF(left, top + i * step, lengths[i], thick), QColor(TextLine));
}

// A round badge at a document's lower right; its white rim keeps it apart from
// the sheet beneath.
void PaintBadge(QPainter& p, QPointF centre, qreal radius, qreal rim, QRgb light, QRgb dark)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xffffffff));
    p.drawEllipse(centre, radius + rim, radius + rim);
    QLinearGradient fill(centre.x(), centre.y() - radius, centre.x(), centre.y() + radius);
    fill.setColorAt(0, QColor(light));
    fill.setColorAt(1, QColor(dark));
    p.setBrush(fill);
    p.drawEllipse(centre, radius, radius);
}

constexpr QRgb GreenLight = 0xff4fbf6e;
constexpr QRgb GreenDark = 0xff23864a;
constexpr QRgb RedLight = 0xffe8675c;
constexpr QRgb RedDark = 0xffb5302a;

// A document with a round badge on its corner, with a white plus or minus;
// large is the 32-pixel drawing, otherwise the 16-pixel one.
void DrawBadgedDocument(QPainter& p, bool large, QRgb light, QRgb dark, bool plus)
{
    if (large) {
        PaintDocument(p, 4.5, 2.5, 22.5, 29.5, 7, 1);
        const qreal lines[] = {10, 10, 8, 6};
        PaintTextLines(p, 8, 12, 3, lines, 4, 1);
        PaintBadge(p, QPointF(23, 23), 8, 1.5, light, dark);
        p.fillRect(QRectF(18, 22, 10, 2), Qt::white);
        if (plus)
            p.fillRect(QRectF(22, 18, 2, 10), Qt::white);
    } else {
        PaintDocument(p, 1.5, 0.5, 11.5, 14.5, 4, 1);
        const qreal lines[] = {5, 5, 3};
        PaintTextLines(p, 3, 6, 2, lines, 3, 1);
        PaintBadge(p, QPointF(11.5, 11.5), 4.5, 1, light, dark);
        p.fillRect(QRectF(9, 11, 5, 1), Qt::white);
        if (plus)
            p.fillRect(QRectF(11, 9, 1, 5), Qt::white);
    }
}

void DrawAddLarge(QPainter& p) { DrawBadgedDocument(p, true, GreenLight, GreenDark, true); }
void DrawAddSmall(QPainter& p) { DrawBadgedDocument(p, false, GreenLight, GreenDark, true); }
void DrawRemoveLarge(QPainter& p) { DrawBadgedDocument(p, true, RedLight, RedDark, false); }
void DrawRemoveSmall(QPainter& p) { DrawBadgedDocument(p, false, RedLight, RedDark, false); }

constexpr QRgb FolderLight = 0xfff5cd78;
constexpr QRgb FolderMid = 0xffe7ac48;
constexpr QRgb FolderDark = 0xffc98a2c;
constexpr QRgb FolderEdge = 0xffa87424;

// An open folder with a sheet lifted out of it; tab and flap proportions are
// shared by both grids, the coordinates are not, so each lands on its pixels.
void PaintOpenFolder(QPainter& p, const QPointF* back, int backCount, const QRectF& sheet, qreal fold,
                     const QPointF* flap, qreal pen)
{
    QLinearGradient backFill(0, back[0].y(), 0, back[backCount - 1].y());
    backFill.setColorAt(0, QColor(FolderMid));
    backFill.setColorAt(1, QColor(FolderDark));
    p.setPen(QPen(QColor(FolderEdge), pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(backFill);
    p.drawPolygon(back, backCount);

    PaintDocument(p, sheet.left(), sheet.top(), sheet.right(), sheet.bottom(), fold, pen);

    QLinearGradient flapFill(0, flap[0].y(), 0, flap[2].y());
    flapFill.setColorAt(0, QColor(FolderLight));
    flapFill.setColorAt(1, QColor(FolderMid));
    p.setPen(QPen(QColor(FolderEdge), pen, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(flapFill);
    p.drawPolygon(flap, 4);
}

void DrawOpenLarge(QPainter& p)
{
    const QPointF back[] = {{2.5, 27.5}, {2.5, 6.5}, {10.5, 6.5}, {13.5, 9.5}, {25.5, 9.5}, {25.5, 27.5}};
    const QPointF flap[] = {{8.5, 14.5}, {30.5, 14.5}, {25.5, 27.5}, {2.5, 27.5}};
    PaintOpenFolder(p, back, 6, QRectF(QPointF(7.5, 3.5), QPointF(22.5, 20.5)), 5, flap, 1);
    const qreal lines[] = {9, 7};
    PaintTextLines(p, 10, 9, 3, lines, 2, 1);
}

void DrawOpenSmall(QPainter& p)
{
    const QPointF back[] = {{0.5, 13.5}, {0.5, 2.5}, {5.5, 2.5}, {7, 4}, {13.5, 4}, {13.5, 13.5}};
    const QPointF flap[] = {{4.5, 7.5}, {15.5, 7.5}, {12.5, 13.5}, {0.5, 13.5}};
    PaintOpenFolder(p, back, 6, QRectF(QPointF(3.5, 0.5), QPointF(11.5, 10.5)), 3, flap, 1);
    const qreal lines[] = {5, 4};
    PaintTextLines(p, 5, 4, 2, lines, 2, 1);
}

// The padlock on its own, as the product's small mark.
void DrawPadlockSmall(QPainter& p)
{
    QPainterPath shackle;
    shackle.moveTo(4.5, 8);
    shackle.lineTo(4.5, 5.5);
    shackle.arcTo(QRectF(4.5, 2, 7, 7), 180, -180);
    shackle.lineTo(11.5, 8);
    QLinearGradient steel(4.5, 2, 11.5, 8);
    steel.setColorAt(0, QColor(SteelLight));
    steel.setColorAt(1, QColor(SteelDark));
    p.setPen(QPen(QBrush(steel), 1.8, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);

    const QRectF body(2.5, 7.5, 11, 7);
    QLinearGradient fill(body.topLeft(), body.bottomRight());
    fill.setColorAt(0, QColor(Teal));
    fill.setColorAt(1, QColor(DeepBlue));
    p.setPen(QPen(QColor(DeepBlue), 1));
    p.setBrush(fill);
    p.drawRoundedRect(body, 1.5, 1.5);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 10.3), 1.3, 1.3);
    p.fillRect(QRectF(7.5, 10.5, 1, 2.5), Qt::white);
}

} // namespace

QPixmap Banner(QSize size)
{
    if (size.isEmpty())
        return {};
    QPixmap pixmap = NewCanvas(size, DevicePixelRatio());
    QPainter p(&pixmap);
    Smooth(p);
    PaintBanner(p, size);
    return pixmap;
}

QPixmap AboutBanner(QSize size)
{
    // Same face as the main window's banner, so the About window is plainly
    // part of the same program.
    return Banner(size);
}

QPixmap Strip(QSize size)
{
    if (size.isEmpty())
        return {};
    QPixmap pixmap = NewCanvas(size, DevicePixelRatio());
    QPainter p(&pixmap);
    Smooth(p);
    const qreal w = size.width();
    const qreal h = size.height();

    QLinearGradient band(0, 0, 0, h);
    band.setColorAt(0, QColor(0xfff8fafc));
    band.setColorAt(1, QColor(0xffe8edf2));
    p.fillRect(QRectF(0, 0, w, h), band);
    PaintSweep(p, QSizeF(w, h - 1), 0.45);
    p.fillRect(QRectF(0, 0, w, 1), QColor(0xffffffff));
    p.fillRect(QRectF(0, h - 1, w, 1), QColor(Hairline));
    QLinearGradient accent(0, 0, w, 0);
    accent.setColorAt(0, WithAlpha(Teal, 220));
    accent.setColorAt(0.5, WithAlpha(Teal, 70));
    accent.setColorAt(1, WithAlpha(Teal, 0));
    p.fillRect(QRectF(0, h - 1, w, 1), accent);
    return pixmap;
}

void PaintAppIcon(QPainter& p, const QRectF& box)
{
    Smooth(p);
    PaintMark(p, box);
}

QIcon AppIcon()
{
    QIcon icon;
    for (int pixels : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(pixels, pixels);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        PaintAppIcon(p, QRectF(0, 0, pixels, pixels));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap Logo(QSize size)
{
    if (size.isEmpty())
        return {};
    QPixmap pixmap = NewCanvas(size, DevicePixelRatio());
    QPainter p(&pixmap);
    Smooth(p);
    const qreal w = size.width();
    const qreal h = size.height();

    const qreal markSide = std::round(std::min(h * 0.9, w * 0.36));
    PaintMark(p, QRectF(0, (h - markSide) / 2, markSide, markSide));

    const QString name = QStringLiteral("Kestrale");
    const qreal textLeft = markSide + std::round(h * 0.04);
    const QFont font = FittedFont(name, w - textLeft, std::round(h * 0.42), QFont::DemiBold);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    p.setPen(QColor(DeepBlue));
    const qreal baseline = std::round((h - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent());
    p.drawText(QPointF(textLeft, baseline), name);

    return pixmap;
}

QIcon ToolPicture(TToolPicture which)
{
    switch (which) {
    case TToolPicture::AddFile: return MakeIcon(DrawAddSmall, DrawAddLarge);
    case TToolPicture::RemoveFile: return MakeIcon(DrawRemoveSmall, DrawRemoveLarge);
    case TToolPicture::OpenFile: return MakeIcon(DrawOpenSmall, DrawOpenLarge);
    }
    return {};
}

namespace {

// A round badge with a white sign on it, on the 16-unit grid.
void DrawStateBadge(QPainter& p, QRgb light, QRgb dark, const QPainterPath& sign)
{
    PaintBadge(p, QPointF(8, 8), 6.5, 0, light, dark);
    QPen pen(QColor(0xffffffff), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(sign);
}

void DrawDone(QPainter& p)
{
    QPainterPath tick;
    tick.moveTo(4.8, 8.3);
    tick.lineTo(7.1, 10.6);
    tick.lineTo(11.2, 5.6);
    DrawStateBadge(p, GreenLight, GreenDark, tick);
}

void DrawFailed(QPainter& p)
{
    QPainterPath cross;
    cross.moveTo(5.5, 5.5);
    cross.lineTo(10.5, 10.5);
    cross.moveTo(10.5, 5.5);
    cross.lineTo(5.5, 10.5);
    DrawStateBadge(p, RedLight, RedDark, cross);
}

void DrawCancelled(QPainter& p)
{
    QPainterPath pause;
    pause.moveTo(6.5, 5.2);
    pause.lineTo(6.5, 10.8);
    pause.moveTo(9.5, 5.2);
    pause.lineTo(9.5, 10.8);
    DrawStateBadge(p, SteelLight, SteelDark, pause);
}

} // namespace

QIcon StatePicture(TStatePicture which)
{
    const TDraw draw = which == TStatePicture::Done     ? DrawDone
                       : which == TStatePicture::Failed ? DrawFailed
                                                        : DrawCancelled;
    QIcon icon;
    for (int pixels : {16, 32})
        icon.addPixmap(RenderGrid(draw, 16, pixels));
    return icon;
}

QIcon ImageListPicture(int index)
{
    switch (index) {
    case 0: return ToolPicture(TToolPicture::AddFile);
    case 1: {
        QIcon icon;
        for (int pixels : {16, 32, 64}) {
            const QPixmap pixmap = RenderGrid(DrawPadlockSmall, 16, pixels);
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
