// Renders the application's icon for the fixed sizes of the desktop's
// hicolor theme from its SVG file, with the renderer the window uses:
// OUTPUT/hicolor/SIZExSIZE/apps/NAME.png for each SIZE. The scalable size is
// the SVG file itself.
//
//   render_icons SVG OUTPUT NAME SIZE...

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: render_icons SVG OUTPUT NAME SIZE...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    QSvgRenderer icon(QString::fromLocal8Bit(argv[1]));
    if (!icon.isValid()) {
        std::fprintf(stderr, "render_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString output = QString::fromLocal8Bit(argv[2]) + "/hicolor";
    const QString name = QString::fromLocal8Bit(argv[3]);

    for (int i = 4; i < argc; ++i) {
        const int pixels = std::atoi(argv[i]);
        if (pixels <= 0) {
            std::fprintf(stderr, "render_icons: not a size: %s\n", argv[i]);
            return 2;
        }
        const QString folder = QString("%1/%2x%2/apps").arg(output).arg(pixels);
        QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        icon.render(&painter, QRectF(0, 0, pixels, pixels));
        painter.end();
        if (!QDir().mkpath(folder) || !image.save(folder + "/" + name + ".png")) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
