#include "winui/Pictures.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <iterator>

namespace kestrale::winui {

namespace {

using Microsoft::WRL::ComPtr;

// Known to Windows 10, which the manifest asks for, and absent from some
// headers; a system that lacks it is given Fant's filter instead.
constexpr auto HighQualityCubic = static_cast<WICBitmapInterpolationMode>(4);

// COM for the time of one call, when the thread has not started it: a
// thread that has (in either model) keeps it as it is.
class TComScope {
  public:
    TComScope() : Result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~TComScope()
    {
        if (SUCCEEDED(Result))
            CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

  private:
    HRESULT Result;
};

HBITMAP Decode(HMODULE module, int resource, int width, int height)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource), MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (found == nullptr)
        return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (bytes == nullptr || size == 0)
        return nullptr;

    TComScope com;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateStream(&stream)) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), size)) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                &decoder)) ||
        FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return nullptr;

    // Scaled once premultiplied, so that the colour of see-through pixels
    // does not bleed into the edges.
    ComPtr<IWICBitmapSource> source = converter;
    UINT renderedWidth = 0, renderedHeight = 0;
    if (FAILED(converter->GetSize(&renderedWidth, &renderedHeight)))
        return nullptr;
    if (renderedWidth != UINT(width) || renderedHeight != UINT(height)) {
        ComPtr<IWICBitmapScaler> scaler;
        if (FAILED(factory->CreateBitmapScaler(&scaler)))
            return nullptr;
        if (FAILED(scaler->Initialize(converter.Get(), width, height, HighQualityCubic)) &&
            FAILED(scaler->Initialize(converter.Get(), width, height, WICBitmapInterpolationModeFant)))
            return nullptr;
        source = scaler;
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down, as WIC writes rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    const UINT stride = UINT(width) * 4;
    if (FAILED(source->CopyPixels(nullptr, stride, stride * UINT(height), static_cast<BYTE*>(pixels)))) {
        DeleteObject(bitmap);
        return nullptr;
    }
    GdiFlush();
    return bitmap;
}

} // namespace

SIZE DesignSize(TPicture picture)
{
    switch (picture) {
    case TPicture::Banner: return {517, 93};
    case TPicture::BannerColumn: return {1, 93};
    case TPicture::Strip41: return {517, 41};
    case TPicture::Strip37: return {517, 37};
    case TPicture::Logo: return {105, 45};
    case TPicture::ToolAddFile:
    case TPicture::ToolAddFileDisabled:
    case TPicture::ToolRemoveFile:
    case TPicture::ToolRemoveFileDisabled:
    case TPicture::ToolOpenFile:
    case TPicture::ToolOpenFileDisabled: return {32, 32};
    case TPicture::ListAddFile:
    case TPicture::ListPadlock:
    case TPicture::ListOpenFile:
    case TPicture::ListRemoveFile:
    case TPicture::StateDone:
    case TPicture::StateFailed:
    case TPicture::StateCancelled: return {16, 16};
    }
    return {0, 0};
}

int ScaleIndexFor(UINT dpi)
{
    const int count = int(std::size(PictureScales));
    for (int index = 0; index < count; ++index)
        if (std::uint64_t(PictureScales[index]) * 96 >= std::uint64_t(dpi) * 100)
            return index;
    return count - 1;
}

int PictureResource(TPicture picture, int scaleIndex)
{
    return KESTRALE_PICTURE_RESOURCE(int(picture), scaleIndex);
}

HBITMAP LoadPicture(HMODULE module, TPicture picture, UINT dpi, int width, int height)
{
    if (width <= 0 || height <= 0 || dpi == 0)
        return nullptr;
    return Decode(module, PictureResource(picture, ScaleIndexFor(dpi)), width, height);
}

HBITMAP LoadPicture(HMODULE module, TPicture picture, UINT dpi)
{
    const SIZE size = DesignSize(picture);
    return LoadPicture(module, picture, dpi, MulDiv(size.cx, int(dpi), 96), MulDiv(size.cy, int(dpi), 96));
}

HIMAGELIST SmallPictures(HMODULE module, UINT dpi)
{
    constexpr TPicture pictures[SmallPictureCount] = {
        TPicture::ListAddFile, TPicture::ListPadlock, TPicture::ListOpenFile,   TPicture::ListRemoveFile,
        TPicture::StateDone,   TPicture::StateFailed, TPicture::StateCancelled,
    };
    const int side = MulDiv(16, int(dpi), 96);
    if (side <= 0)
        return nullptr;
    HIMAGELIST list = ImageList_Create(side, side, ILC_COLOR32, SmallPictureCount, 0);
    if (list == nullptr)
        return nullptr;
    for (TPicture picture : pictures) {
        HBITMAP bitmap = LoadPicture(module, picture, dpi, side, side);
        const bool added = bitmap != nullptr && ImageList_Add(list, bitmap, nullptr) >= 0;
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        if (!added) {
            ImageList_Destroy(list);
            return nullptr;
        }
    }
    return list;
}

} // namespace kestrale::winui
