#pragma once

// What the Win32 windows share in drawing: their pictures with transparency,
// kept while the size they are drawn at stays, and the banner.

#include "winui/Pictures.h"

#include <windows.h>

#include <map>
#include <utility>

namespace kestrale::winui {

// The system's message font as it is at a DPI: the windows' text.
LOGFONTW MessageFontAt(UINT dpi);

// Draws a picture with its transparency at a place and size, scaling it
// when the sizes differ.
void DrawPicture(HDC dc, HBITMAP picture, const RECT& at);

// The pictures of a window as last drawn: each is loaded again only when the
// size or DPI it is wanted at changes.
class TPictureCache {
public:
    TPictureCache() = default;
    ~TPictureCache();
    TPictureCache(const TPictureCache&) = delete;
    TPictureCache& operator=(const TPictureCache&) = delete;

    // The picture at width x height pixels for a screen of this DPI; null
    // for an empty size or a picture the program lacks.
    HBITMAP Get(TPicture picture, UINT dpi, SIZE size);

private:
    struct TEntry {
        HBITMAP Bitmap = nullptr;
        UINT Dpi = 0;
        SIZE Size{};
    };
    std::map<TPicture, TEntry> FEntries;
};

// The banner across a region: it keeps its proportions at the region's
// height, and its right edge goes on across a wider region.
void DrawBanner(HDC dc, const RECT& region, UINT dpi, TPictureCache& pictures);

} // namespace kestrale::winui
