// Writes the application's icon for the desktop, drawn by the same code as
// the windows' mark: an SVG for the scalable size and PNGs for the fixed
// sizes of the hicolor theme, under OUTPUT/hicolor/SIZE/apps/NAME.{svg,png}.
//
//   render_icons OUTPUT NAME

#include "ui/Pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_icons OUTPUT NAME\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    const QString output = QString::fromLocal8Bit(argv[1]) + "/hicolor";
    const QString name = QString::fromLocal8Bit(argv[2]);

    for (int pixels : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = QString("%1/%2x%2/apps").arg(output).arg(pixels);
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        kestrale::pictures::PaintAppIcon(painter, QRectF(0, 0, pixels, pixels));
        painter.end();
        if (!QDir().mkpath(folder) || !image.save(folder + "/" + name + ".png")) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }

    const QString folder = output + "/scalable/apps";
    QDir().mkpath(folder);
    QSvgGenerator svg;
    svg.setFileName(folder + "/" + name + ".svg");
    svg.setSize(QSize(64, 64));
    svg.setViewBox(QRectF(0, 0, 64, 64));
    svg.setTitle("Kestrale");
    svg.setDescription("A padlock with a kestrel's wing");
    QPainter painter(&svg);
    kestrale::pictures::PaintAppIcon(painter, QRectF(0, 0, 64, 64));
    return painter.end() ? 0 : 1;
}
