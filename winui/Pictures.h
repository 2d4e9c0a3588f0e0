#pragma once

// The pictures of the Windows window, from the PNG resources the build
// renders at several scales (winui/Resources.h): decoded with the Windows
// Imaging Component and scaled to the pixels the caller needs. Win32 only.

#include "winui/Resources.h"

#include <windows.h>

#include <commctrl.h>

namespace kestrale::winui {

enum class TPicture {
    Banner = IDP_BANNER,
    BannerColumn = IDP_BANNER_COLUMN,
    Strip41 = IDP_STRIP_41,
    Strip37 = IDP_STRIP_37,
    Logo = IDP_LOGO,
    ToolAddFile = IDP_TOOL_ADD_FILE,
    ToolAddFileDisabled = IDP_TOOL_ADD_FILE_DISABLED,
    ToolRemoveFile = IDP_TOOL_REMOVE_FILE,
    ToolRemoveFileDisabled = IDP_TOOL_REMOVE_FILE_DISABLED,
    ToolOpenFile = IDP_TOOL_OPEN_FILE,
    ToolOpenFileDisabled = IDP_TOOL_OPEN_FILE_DISABLED,
    ListAddFile = IDP_LIST_ADD_FILE,
    ListPadlock = IDP_LIST_PADLOCK,
    ListOpenFile = IDP_LIST_OPEN_FILE,
    ListRemoveFile = IDP_LIST_REMOVE_FILE,
    StateDone = IDP_STATE_DONE,
    StateFailed = IDP_STATE_FAILED,
    StateCancelled = IDP_STATE_CANCELLED,
};

// Every picture, for those who go through them all.
inline constexpr TPicture AllPictures[] = {
    TPicture::Banner,
    TPicture::BannerColumn,
    TPicture::Strip41,
    TPicture::Strip37,
    TPicture::Logo,
    TPicture::ToolAddFile,
    TPicture::ToolAddFileDisabled,
    TPicture::ToolRemoveFile,
    TPicture::ToolRemoveFileDisabled,
    TPicture::ToolOpenFile,
    TPicture::ToolOpenFileDisabled,
    TPicture::ListAddFile,
    TPicture::ListPadlock,
    TPicture::ListOpenFile,
    TPicture::ListRemoveFile,
    TPicture::StateDone,
    TPicture::StateFailed,
    TPicture::StateCancelled,
};

// The scales, in percent, each picture is rendered at.
inline constexpr int PictureScales[] = {KESTRALE_PICTURE_SCALES};

// A picture's size at 96 DPI (100 %), in pixels: what the window lays out.
SIZE DesignSize(TPicture picture);

// The rendering used at a DPI: the smallest scale at or above it, so that
// pictures are only ever made smaller; beyond the largest, the largest.
int ScaleIndexFor(UINT dpi);

// The resource that holds a picture rendered at PictureScales[scaleIndex].
int PictureResource(TPicture picture, int scaleIndex);

// The picture for a screen of the given DPI, as a top-down 32-bit DIB
// section with premultiplied alpha (for AlphaBlend), of width x height
// pixels: the rendering for that DPI, scaled to exactly that size. Null if
// the module has no such picture or it cannot be decoded. The caller
// deletes it (DeleteObject). COM may or may not be started on the thread.
HBITMAP LoadPicture(HMODULE module, TPicture picture, UINT dpi, int width, int height);
// The same at the picture's design size for that DPI.
HBITMAP LoadPicture(HMODULE module, TPicture picture, UINT dpi);

// The positions of the small pictures in the image list SmallPictures
// makes: the Qt window's image list (0 to 3), then a row's states.
enum TSmallPicture {
    SmallAddFile,
    SmallPadlock,
    SmallOpenFile,
    SmallRemoveFile,
    SmallDone,
    SmallFailed,
    SmallCancelled,
    SmallPictureCount
};

// An image list (ILC_COLOR32) of the small pictures, 16 x 16 at 96 DPI and
// in proportion at the given DPI. Null on failure; the caller destroys it
// (ImageList_Destroy).
HIMAGELIST SmallPictures(HMODULE module, UINT dpi);

} // namespace kestrale::winui
