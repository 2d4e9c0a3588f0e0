// Renders the pictures of the Windows window, with the Qt window's own
// drawing code (ui/Pictures.cpp), at one scale of the screen:
//
//   render_pictures OUTPUT PERCENT     OUTPUT/NAME-PERCENT.png for every picture
//   render_pictures OUTPUT --icon      OUTPUT/kestrale.ico, the program's icon,
//                                      and OUTPUT/wizard.bmp, the picture of
//                                      the installer's first and last pages
//
// The Windows build runs it once per scale it carries (100 to 300 %) and
// links the files into the programs as resources; winui/Resources.h numbers
// them and docs/developers.md lists their names.

#include "ui/Pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kestrale::pictures;

QString Output;

bool Save(const QImage& image, const QString& file)
{
    if (image.isNull() || !image.save(Output + "/" + file, "PNG")) {
        std::fprintf(stderr, "render_pictures: cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

// An icon's picture at exactly pixels x pixels. QIcon scales a drawing down
// but never up, so a drawing too small for this scale fails the build rather
// than coming out blurred.
QImage IconPixels(const QIcon& icon, int pixels, QIcon::Mode mode)
{
    const QImage image = icon.pixmap(QSize(pixels, pixels), 1.0, mode).toImage();
    if (image.size() != QSize(pixels, pixels)) {
        std::fprintf(stderr, "render_pictures: no drawing of %d pixels (largest %dx%d)\n", pixels,
                     image.width(), image.height());
        return {};
    }
    return image;
}

int RenderScale(int percent)
{
    const qreal ratio = percent / 100.0;
    if (std::abs(qGuiApp->devicePixelRatio() - ratio) > 1e-6) {
        std::fprintf(stderr, "render_pictures: the screen's scale is %g, not %g\n",
                     qGuiApp->devicePixelRatio(), ratio);
        return 1;
    }
    // The light look: Windows draws plain controls light whatever the
    // desktop's theme.
    QPalette light(QColor(0xf0, 0xf0, 0xf0));
    light.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    const QString suffix = QString("-%1.png").arg(percent);

    bool ok = true;
    const QImage banner = Banner(QSize(517, 93), light).toImage();
    ok &= Save(banner, "banner" + suffix);
    // The panel's right edge, for a window wider than the banner's design.
    ok &= Save(banner.copy(banner.width() - 1, 0, 1, banner.height()), "banner-column" + suffix);
    ok &= Save(Strip(QSize(517, 41), light).toImage(), "strip-41" + suffix);
    ok &= Save(Strip(QSize(517, 37), light).toImage(), "strip-37" + suffix);
    ok &= Save(Logo(QSize(105, 45), light).toImage(), "logo" + suffix);

    const auto pixels = [&](int logical) { return int(std::lround(logical * ratio)); };
    const struct {
        const char* Name;
        TToolPicture Which;
    } tools[] = {{"add-file", TToolPicture::AddFile},
                 {"remove-file", TToolPicture::RemoveFile},
                 {"open-file", TToolPicture::OpenFile}};
    for (const auto& tool : tools) {
        const QIcon icon = ToolPicture(tool.Which);
        ok &= Save(IconPixels(icon, pixels(32), QIcon::Normal), QString("tool-%1").arg(tool.Name) + suffix);
        ok &= Save(IconPixels(icon, pixels(32), QIcon::Disabled),
                   QString("tool-%1-disabled").arg(tool.Name) + suffix);
    }
    const char* list[] = {"add-file", "padlock", "open-file", "remove-file"};
    for (int index = 0; index < 4; ++index)
        ok &= Save(IconPixels(ImageListPicture(index), pixels(16), QIcon::Normal),
                   QString("list-%1").arg(list[index]) + suffix);
    const struct {
        const char* Name;
        TStatePicture Which;
    } states[] = {{"done", TStatePicture::Done},
                  {"failed", TStatePicture::Failed},
                  {"cancelled", TStatePicture::Cancelled}};
    for (const auto& state : states)
        ok &= Save(IconPixels(StatePicture(state.Which), pixels(16), QIcon::Normal),
                   QString("state-%1").arg(state.Name) + suffix);
    return ok ? 0 : 1;
}

// ---------------------------------------------------------------- the icon

void Put16(QByteArray& bytes, int value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char((value >> 8) & 0xff));
}

void Put32(QByteArray& bytes, quint32 value)
{
    Put16(bytes, int(value & 0xffff));
    Put16(bytes, int(value >> 16));
}

// An icon image as Windows has stored them since its first colour icons: a
// bitmap header, the colours bottom-up, then the transparency mask, which
// 32-bit colours make redundant but every reader still expects.
QByteArray BitmapEntry(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int side = image.width();
    const int maskStride = (side + 31) / 32 * 4;
    QByteArray bytes;
    Put32(bytes, 40);
    Put32(bytes, quint32(side));
    Put32(bytes, quint32(side * 2)); // the colours and the mask
    Put16(bytes, 1);
    Put16(bytes, 32);
    Put32(bytes, 0); // not compressed
    Put32(bytes, quint32(side * side * 4 + maskStride * side));
    for (int i = 0; i < 4; ++i)
        Put32(bytes, 0);
    for (int y = side - 1; y >= 0; --y)
        for (int x = 0; x < side; ++x) {
            const QRgb px = image.pixel(x, y);
            bytes.append(char(qBlue(px)));
            bytes.append(char(qGreen(px)));
            bytes.append(char(qRed(px)));
            bytes.append(char(qAlpha(px)));
        }
    for (int y = side - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < side; ++x)
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        bytes.append(row);
    }
    return bytes;
}

// The mark as a Windows icon, every size the shell and the title bar ask for
// from 100 to 300 %. The 256-pixel image is a PNG, as Windows stores its own;
// the smaller ones are bitmaps, which every reader takes.
int RenderIcon()
{
    QSvgRenderer mark(QStringLiteral(":/pictures/mark.svg"));
    if (!mark.isValid()) {
        std::fprintf(stderr, "render_pictures: no mark.svg\n");
        return 1;
    }
    const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
    std::vector<QByteArray> images;
    for (int side : sizes) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        mark.render(&p, QRectF(0, 0, side, side));
        p.end();
        if (side < 256) {
            images.push_back(BitmapEntry(image));
        } else {
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            images.push_back(png);
        }
    }

    QByteArray file;
    Put16(file, 0);
    Put16(file, 1); // an icon, not a cursor
    Put16(file, int(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int side = sizes[i];
        file.append(char(side >= 256 ? 0 : side)); // 0 stands for 256
        file.append(char(side >= 256 ? 0 : side));
        file.append('\0'); // no palette
        file.append('\0');
        Put16(file, 1);
        Put16(file, 32);
        Put32(file, quint32(images[i].size()));
        Put32(file, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images)
        file.append(image);

    QFile out(Output + "/kestrale.ico");
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "render_pictures: cannot write kestrale.ico\n");
        return 1;
    }
    return 0;
}

// The picture beside the installer's welcome and finish pages: the size
// NSIS lays it out at (164 x 314 at 100 %), a 24-bit bitmap as it reads
// them; the windows' strip behind the logo, as in their banners.
int RenderWizard()
{
    const QSize size(164, 314);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPalette light(Qt::black, Qt::white);
    p.drawPixmap(QRect(QPoint(0, 0), size), Strip(size, light));
    p.drawPixmap(QRect(12, 24, 140, 60), Logo(QSize(140, 60), light));
    p.end();
    if (!image.convertToFormat(QImage::Format_RGB888).save(Output + "/wizard.bmp", "BMP")) {
        std::fprintf(stderr, "render_pictures: cannot write wizard.bmp\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_pictures OUTPUT PERCENT | render_pictures OUTPUT --icon\n");
        return 2;
    }
    const std::string what = argv[2];
    const int percent = what == "--icon" ? 100 : std::atoi(argv[2]);
    if (percent < 100 || percent > 400) {
        std::fprintf(stderr, "render_pictures: not a scale: %s\n", argv[2]);
        return 2;
    }
    // The screen of the offscreen platform at the scale asked for: the
    // pictures of ui/Pictures.cpp are drawn for the screen's scale.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", QByteArray::number(percent / 100.0));
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);

    Output = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(Output)) {
        std::fprintf(stderr, "render_pictures: cannot make %s\n", argv[1]);
        return 1;
    }
    if (what == "--icon")
        return RenderIcon() != 0 || RenderWizard() != 0 ? 1 : 0;
    return RenderScale(percent);
}
