#pragma once

#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QSize>

namespace kestrale::pictures {

// Every picture of the windows is drawn from an SVG file of pictures/,
// compiled into the program; the product's name is set in the desktop's
// font. Nothing is loaded from beside the program and nothing comes from any
// other program.

// The main window's banner: a white panel with the product's mark and name.
// Each picture of this group has a dark look (a dark panel, a light name, no
// bright band) for a palette whose Window colour is dark; without a palette
// it is drawn for the application's.
QPixmap Banner(QSize size, const QPalette& palette);
QPixmap Banner(QSize size);
// The About window's banner, in the same style.
QPixmap AboutBanner(QSize size, const QPalette& palette);
QPixmap AboutBanner(QSize size);
// A decorative strip that heads a region of the main window (41 or 37 high).
QPixmap Strip(QSize size, const QPalette& palette);
QPixmap Strip(QSize size);
// The product logo of the About window (105 x 45).
QPixmap Logo(QSize size, const QPalette& palette);
QPixmap Logo(QSize size);

// The product's mark alone (the banner's padlock and wing): the
// application's icon, here and on the desktop.
QIcon AppIcon();

enum class TToolPicture { AddFile, RemoveFile, OpenFile };
// A tool button's picture (32 x 32), with a normal and a disabled look
// (QIcon::Normal and QIcon::Disabled).
QIcon ToolPicture(TToolPicture which);

// The image list's first four pictures (16 x 16): 0 add, 1 a padlock,
// 2 open, 3 remove.
QIcon ImageListPicture(int index);

enum class TStatePicture { Done, Failed, Cancelled };
// A row's state after a run (16 x 16): a green tick, a red cross, a grey
// pause sign.
QIcon StatePicture(TStatePicture which);

} // namespace kestrale::pictures
