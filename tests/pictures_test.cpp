// The windows' pictures as the windows ask for them: each drawn whole from
// the SVG files compiled into the program, laid out to the size asked, and
// read by Qt's SVG module without a complaint.

#include "ui/Pictures.h"

#include "support/Looks.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace kestrale::pictures {
namespace {

// What Qt warns about while it is alive: a picture file that is missing from
// the program or refers to something it lacks is only ever a warning.
class TWarnings {
  public:
    TWarnings() : FPrevious(qInstallMessageHandler(Collect)) { Current = this; }
    ~TWarnings()
    {
        qInstallMessageHandler(FPrevious);
        Current = nullptr;
    }
    QStringList Said;

  private:
    static void Collect(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            Current->Said << text;
    }
    static inline TWarnings* Current = nullptr;
    QtMessageHandler FPrevious;
};

// The share of pixels with anything drawn on them, and of those fully drawn.
struct TCoverage {
    double Touched = 0;
    double Opaque = 0;
};

TCoverage Coverage(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int touched = 0, opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            touched += alpha > 0;
            opaque += alpha == 255;
        }
    const double all = double(image.width()) * image.height();
    return {touched / all, opaque / all};
}

bool Near(QRgb pixel, QRgb expected, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

std::string Hex(QRgb pixel)
{
    return QString::number(pixel, 16).toStdString();
}

// The lightest of a picture's rows, by the mean lightness of its pixels.
int LightestRow(const QImage& picture)
{
    int lightest = 0;
    for (int y = 0; y < picture.height(); ++y)
        lightest = std::max(lightest, test::MeanLightness(picture.copy(0, y, picture.width(), 1), 0, picture.width()));
    return lightest;
}

TEST(Pictures, EveryPictureIsDrawnWholeAtEverySizeAskedWithoutAWarning)
{
    TWarnings warnings;
    using TDraw = std::function<QImage()>;
    auto icon = [](std::function<QIcon()> make, int pixels, QIcon::Mode mode = QIcon::Normal) -> TDraw {
        return [=] { return make().pixmap(QSize(pixels, pixels), mode).toImage(); };
    };
    auto tool = [](TToolPicture which) { return [which] { return ToolPicture(which); }; };
    auto state = [](TStatePicture which) { return [which] { return StatePicture(which); }; };
    auto listed = [](int index) { return [index] { return ImageListPicture(index); }; };
    const struct {
        const char* Name;
        TDraw Draw;
        QSize Pixels;
        double Touched; // at least this share of the pixels is drawn on
        double Opaque;  // and at least this share fully
    } cases[] = {
        // The banners and strips have no hole anywhere, whatever the width.
        {"banner", [] { return Banner(QSize(517, 93)).toImage(); }, {517, 93}, 1, 1},
        {"banner, maximised", [] { return Banner(QSize(1280, 93)).toImage(); }, {1280, 93}, 1, 1},
        {"About banner", [] { return AboutBanner(QSize(594, 89)).toImage(); }, {594, 89}, 1, 1},
        {"dark banner", [] { return Banner(QSize(517, 93), test::DarkPalette()).toImage(); }, {517, 93}, 1, 1},
        {"dark About banner", [] { return AboutBanner(QSize(594, 89), test::DarkPalette()).toImage(); }, {594, 89}, 1, 1},
        {"About banner, low", [] { return AboutBanner(QSize(640, 40), test::DarkPalette()).toImage(); }, {640, 40}, 1, 1},
        {"strip", [] { return Strip(QSize(517, 41)).toImage(); }, {517, 41}, 1, 1},
        {"dark strip", [] { return Strip(QSize(517, 37), test::DarkPalette()).toImage(); }, {517, 37}, 1, 1},
        {"low strip", [] { return Strip(QSize(517, 37)).toImage(); }, {517, 37}, 1, 1},
        // The mark alone covers a tenth of the logo.
        {"logo", [] { return Logo(QSize(105, 45)).toImage(); }, {105, 45}, 0.2, 0.1},
        {"dark logo", [] { return Logo(QSize(105, 45), test::DarkPalette()).toImage(); }, {105, 45}, 0.2, 0.1},
        // The small pictures fill about half their square or more.
        {"application icon, 16", icon(AppIcon, 16), {16, 16}, 0.45, 0.25},
        {"application icon, 256", icon(AppIcon, 256), {256, 256}, 0.45, 0.25},
        {"add, 16", icon(tool(TToolPicture::AddFile), 16), {16, 16}, 0.45, 0.25},
        {"add, 32", icon(tool(TToolPicture::AddFile), 32), {32, 32}, 0.45, 0.25},
        {"add, 64", icon(tool(TToolPicture::AddFile), 64), {64, 64}, 0.45, 0.25},
        {"add, disabled", icon(tool(TToolPicture::AddFile), 32, QIcon::Disabled), {32, 32}, 0.45, 0},
        {"remove, 16", icon(tool(TToolPicture::RemoveFile), 16), {16, 16}, 0.45, 0.25},
        {"remove, 32", icon(tool(TToolPicture::RemoveFile), 32), {32, 32}, 0.45, 0.25},
        {"remove, disabled", icon(tool(TToolPicture::RemoveFile), 32, QIcon::Disabled), {32, 32}, 0.45, 0},
        {"open, 16", icon(tool(TToolPicture::OpenFile), 16), {16, 16}, 0.45, 0.25},
        {"open, 32", icon(tool(TToolPicture::OpenFile), 32), {32, 32}, 0.45, 0.25},
        {"open, disabled", icon(tool(TToolPicture::OpenFile), 32, QIcon::Disabled), {32, 32}, 0.45, 0},
        {"list: add", icon(listed(0), 16), {16, 16}, 0.45, 0.25},
        {"list: padlock", icon(listed(1), 16), {16, 16}, 0.45, 0.25},
        {"list: padlock, 64", icon(listed(1), 64), {64, 64}, 0.45, 0.25},
        {"list: open", icon(listed(2), 16), {16, 16}, 0.45, 0.25},
        {"list: remove", icon(listed(3), 16), {16, 16}, 0.45, 0.25},
        {"done", icon(state(TStatePicture::Done), 16), {16, 16}, 0.45, 0.25},
        {"failed, 32", icon(state(TStatePicture::Failed), 32), {32, 32}, 0.45, 0.25},
        {"cancelled", icon(state(TStatePicture::Cancelled), 16), {16, 16}, 0.45, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QImage picture = c.Draw();
        ASSERT_EQ(picture.size(), c.Pixels);
        const TCoverage coverage = Coverage(picture);
        EXPECT_GE(coverage.Touched, c.Touched);
        EXPECT_GE(coverage.Opaque, c.Opaque);
    }
    EXPECT_TRUE(warnings.Said.isEmpty()) << warnings.Said.join("\n").toStdString();
}

// The banner's parts keep their heights at every width: the accent rule and
// the hairline under it stay thin lines along the bottom, the panel's sweep
// reaches the right edge, and the mark stays on the left.
TEST(Pictures, TheBannerIsLaidOutToItsWidthWithThinRules)
{
    for (const QSize size : {QSize(517, 93), QSize(1280, 93), QSize(594, 89)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        const QImage banner = Banner(size).toImage();
        ASSERT_EQ(banner.size(), size);
        const int h = size.height();
        const int w = size.width();
        EXPECT_TRUE(Near(banner.pixel(0, h - 1), 0xffd5dde5, 3)) << Hex(banner.pixel(0, h - 1));
        EXPECT_TRUE(Near(banner.pixel(w - 1, h - 1), 0xffd5dde5, 3)) << Hex(banner.pixel(w - 1, h - 1));
        EXPECT_TRUE(Near(banner.pixel(0, h - 3), 0xff173f6b, 8)) << Hex(banner.pixel(0, h - 3));
        EXPECT_TRUE(Near(banner.pixel(0, h - 4), 0xffffffff, 0))
            << "the rule is 2 high, " << Hex(banner.pixel(0, h - 4));
        EXPECT_TRUE(Near(banner.pixel(w - 1, h - 3), 0xffffffff, 2)) << "the rule fades out";
        // The sweep tints the panel's right edge, and not its middle.
        const QRgb right = banner.pixel(w - 1, h / 2);
        EXPECT_LT(qRed(right), 240) << Hex(right);
        EXPECT_TRUE(Near(banner.pixel(w / 2, 2), 0xffffffff, 0)) << Hex(banner.pixel(w / 2, 2));
        // The mark's blue body, a third of the height in from the left.
        const QRgb mark = banner.pixel(h / 3, h * 2 / 3);
        EXPECT_GT(qBlue(mark), qRed(mark) + 40) << Hex(mark);
    }
}

// A palette with a dark Window colour has dark banners and strips (a dark
// panel with no bright band across it) and a light name; a light one the
// pictures as drawn. Without a palette, the application's decides.
TEST(Pictures, TheBannersStripAndLogoFollowTheLightnessOfThePalette)
{
    using TDraw = std::function<QImage(const QPalette*)>;
    const auto draw = [](QPixmap (*withPalette)(QSize, const QPalette&), QPixmap (*alone)(QSize), QSize size) {
        return TDraw([=](const QPalette* palette) {
            return (palette != nullptr ? withPalette(size, *palette) : alone(size)).toImage();
        });
    };
    const struct {
        const char* Name;
        TDraw Draw;
        bool Logo; // the name's lightness is measured, right of the mark
    } pictures[] = {
        {"banner", draw(Banner, Banner, {517, 93}), false},
        {"About banner", draw(AboutBanner, AboutBanner, {594, 89}), false},
        {"strip", draw(Strip, Strip, {517, 41}), false},
        {"low strip", draw(Strip, Strip, {517, 37}), false},
        {"logo", draw(Logo, Logo, {105, 45}), true},
    };
    const QPalette light = QGuiApplication::palette();
    const QPalette dark = test::DarkPalette();
    ASSERT_GE(light.color(QPalette::Window).lightness(), 128) << "the tests' own palette is light";
    const struct {
        const char* Name;
        const QPalette* Given; // none: the application's, set to ...
        const QPalette* Application;
        bool Dark;
    } looks[] = {
        {"light", &light, &light, false},
        {"dark", &dark, &light, true},
        {"the application's, light", nullptr, &light, false},
        {"the application's, dark", nullptr, &dark, true},
    };
    for (const auto& look : looks)
        for (const auto& picture : pictures) {
            SCOPED_TRACE(std::string(look.Name) + ": " + picture.Name);
            QGuiApplication::setPalette(*look.Application);
            const QImage image = picture.Draw(look.Given);
            QGuiApplication::setPalette(light);
            ASSERT_FALSE(image.isNull());
            if (picture.Logo) {
                // The name, right of the mark: dark blue on a light panel,
                // pale on a dark one.
                const int name = test::MeanLightness(image, image.width() / 2, image.width());
                if (look.Dark)
                    EXPECT_GT(name, 170);
                else
                    EXPECT_LT(name, 100);
                continue;
            }
            const int mean = test::MeanLightness(image, 0, image.width());
            if (look.Dark) {
                EXPECT_LT(mean, 80);
                EXPECT_LT(LightestRow(image), 110) << "a bright band";
            } else {
                EXPECT_GT(mean, 200);
            }
        }
}

// The disabled look has no colour and lets the background through; the
// normal look has its colours.
TEST(Pictures, DisabledToolPicturesAreGreyAndFaint)
{
    const QIcon icons[] = {ToolPicture(TToolPicture::AddFile), ToolPicture(TToolPicture::RemoveFile),
                           ToolPicture(TToolPicture::OpenFile), ImageListPicture(1)};
    for (const QIcon& icon : icons)
        for (int pixels : {16, 32, 64, 96}) {
            SCOPED_TRACE(pixels);
            const QImage normal = icon.pixmap(QSize(pixels, pixels), QIcon::Normal)
                                      .toImage()
                                      .convertToFormat(QImage::Format_ARGB32);
            // Premultiplied, as drawn: faint pixels keep grey exactly grey.
            const QImage disabled = icon.pixmap(QSize(pixels, pixels), QIcon::Disabled)
                                        .toImage()
                                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(disabled.size(), normal.size());
            int coloured = 0, brighter = 0, tinted = 0;
            for (int y = 0; y < normal.height(); ++y)
                for (int x = 0; x < normal.width(); ++x) {
                    const QRgb n = normal.pixel(x, y);
                    const QRgb d = disabled.pixel(x, y);
                    const int spread =
                        std::max({qRed(n), qGreen(n), qBlue(n)}) - std::min({qRed(n), qGreen(n), qBlue(n)});
                    coloured += qAlpha(n) == 255 && spread > 60;
                    brighter += qAlpha(d) > qAlpha(n) * 3 / 4 + 1;
                    // A touch of blue is allowed.
                    tinted += qRed(d) != qGreen(d) || qBlue(d) < qRed(d) || qBlue(d) > qRed(d) + 4;
                }
            EXPECT_EQ(brighter, 0) << "pixels the disabled look lets less through";
            EXPECT_EQ(tinted, 0) << "pixels of the disabled look with a colour";
            EXPECT_GT(coloured, pixels * pixels / 20);
        }
}

// The three states are told apart by colour as well as by sign.
TEST(Pictures, RowStatesAreAGreenARedAndAGreyBadge)
{
    const struct {
        TStatePicture State;
        const char* Name;
        std::function<bool(QRgb)> Colour;
    } cases[] = {
        {TStatePicture::Done, "green",
         [](QRgb p) { return qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 40; }},
        {TStatePicture::Failed, "red",
         [](QRgb p) { return qRed(p) > qGreen(p) + 60 && qRed(p) > qBlue(p) + 60; }},
        {TStatePicture::Cancelled, "grey",
         [](QRgb p) { return std::abs(qRed(p) - qGreen(p)) < 25 && std::abs(qBlue(p) - qRed(p)) < 40; }},
    };
    for (const auto& c : cases)
        for (int pixels : {16, 32, 48}) {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(pixels));
            const QImage badge = StatePicture(c.State).pixmap(QSize(pixels, pixels)).toImage();
            ASSERT_EQ(badge.size(), QSize(pixels, pixels));
            // Just inside the badge's rim, above the sign.
            const QRgb rim = badge.pixel(pixels / 2, pixels * 3 / 16);
            EXPECT_EQ(qAlpha(rim), 255);
            EXPECT_TRUE(c.Colour(rim)) << Hex(rim);
            EXPECT_EQ(qAlpha(badge.pixel(0, 0)), 0) << "round";
        }
}

} // namespace
} // namespace kestrale::pictures
