/*
 * Blends pictures with their own transparency and lays the banner across a region, from bitmaps
 * kept by size and DPI. DrawBanner works out the banner's width from the region's height and asks
 * the cache for bitmaps of that size, which DrawPicture blends. The cache owns its bitmaps: a
 * handle from Get holds until the same picture is wanted at another size or DPI, or the cache
 * goes.
 */
#include "winui/Drawing.h"

namespace kestrale::winui {

LOGFONTW MessageFontAt(UINT dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    return metrics.lfMessageFont;
}

void DrawPicture(HDC dc, HBITMAP picture, const RECT& at)
{
    BITMAP size{};
    if (picture == nullptr || ::GetObjectW(picture, sizeof size, &size) == 0)
        return;
    const HDC source = ::CreateCompatibleDC(dc);
    const HGDIOBJ previous = ::SelectObject(source, picture);
    // The constant alpha of 255 leaves the picture's own alpha to decide; AC_SRC_ALPHA expects
    // colours already multiplied by it.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(dc, at.left, at.top, at.right - at.left, at.bottom - at.top, source, 0, 0, size.bmWidth,
                 size.bmHeight, blend);
    ::SelectObject(source, previous);
    ::DeleteDC(source);
}

TPictureCache::~TPictureCache()
{
    for (auto& [picture, entry] : FEntries)
        if (entry.Bitmap != nullptr)
            ::DeleteObject(entry.Bitmap);
}

HBITMAP TPictureCache::Get(TPicture picture, UINT dpi, SIZE size)
{
    TEntry& entry = FEntries[picture];
    if (entry.Dpi != dpi || entry.Size.cx != size.cx || entry.Size.cy != size.cy) {
        if (entry.Bitmap != nullptr)
            ::DeleteObject(entry.Bitmap);
        entry.Bitmap = size.cx > 0 && size.cy > 0
                           ? LoadPicture(::GetModuleHandleW(nullptr), picture, dpi, size.cx, size.cy)
                           : nullptr;
        // Kept even when the load gave null, so a picture that is lacking is not looked for again
        // at every paint.
        entry.Dpi = dpi;
        entry.Size = size;
    }
    return entry.Bitmap;
}

void DrawBanner(HDC dc, const RECT& region, UINT dpi, TPictureCache& pictures)
{
    const SIZE design = DesignSize(TPicture::Banner);
    const int height = region.bottom - region.top;
    if (height <= 0 || design.cy <= 0)
        return;
    // A design of 500 x 100 in a region 50 high would give a width of 250.
    const int width = ::MulDiv(design.cx, height, design.cy);
    DrawPicture(dc, pictures.Get(TPicture::Banner, dpi, {width, height}),
                {region.left, region.top, region.left + width, region.bottom});
    if (region.left + width < region.right)
        DrawPicture(dc, pictures.Get(TPicture::BannerColumn, dpi, {1, height}),
                    {region.left + width, region.top, region.right, region.bottom});
}

} // namespace kestrale::winui
