/*
 * Turns picture resources of a module into GDI bitmaps and image lists that fit a screen's DPI.
 * The picture and DPI select a resource number, Decode unpacks that resource into premultiplied
 * pixels, and Resample fits them to the wanted size inside a new DIB section. The image list of
 * small pictures is built through the same path, one bitmap after another. Nothing is cached, so
 * each load decodes again and the caller owns what it gets.
 */
#include "winui/Pictures.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <vector>
#include <iterator>

namespace kestrale::winui {

namespace {

using Microsoft::WRL::ComPtr;

// COM for the time of one call, when the thread has not started it: a
// thread that has (in either model) keeps it as it is.
class TComScope {
  public:
    TComScope() : Result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~TComScope()
    {
        // S_FALSE, for a thread already started in this model, also counts as success and must be
        // balanced. RPC_E_CHANGED_MODE, for a thread in the other model, is a failure that took no
        // reference, so uninitializing then would undo somebody else's start.
        if (SUCCEEDED(Result))
            CoUninitialize();
    }
    // A copy would call CoUninitialize a second time for one start.
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

  private:
    HRESULT Result;
};

// Which source pixels, and how much of each, make one pixel of a row or
// column scaled from `from` pixels to `to`: the share of the source interval
// each covers (an area average), so that no source pixel is skipped however
// small the picture becomes.
struct TTap {
    // Weights[k] belongs to source pixel First + k, and the weights of one tap add up to 1 apart
    // from float rounding.
    int First = 0;
    std::vector<float> Weights;
};

std::vector<TTap> Taps(int from, int to)
{
    std::vector<TTap> taps(static_cast<std::size_t>(to));
    // Source pixels per target pixel. From 3 to 2 it is 1.5: target 0 covers 0 to 1.5 and gets
    // weights 2/3 and 1/3 from First 0, target 1 covers 1.5 to 3 and gets 1/3 and 2/3 from First
    // 1.
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        // Enlarging: the interval of one source pixel, centred, so that the
        // picture is blended between its pixels rather than blocky.
        const double centre = (i + 0.5) * step;
        // At least half a source pixel to each side. From 2 to 4, target 1 has its centre at 0.75
        // and covers 0.25 to 1.25, so it blends the two pixels 0.75 to 0.25.
        const double half = std::max(step, 1.0) / 2;
        const double begin = std::max(0.0, centre - half);
        const double end = std::min(double(from), centre + half);
        TTap& tap = taps[std::size_t(i)];
        tap.First = int(begin);
        double total = 0;
        for (int j = tap.First; j < from && j < end; ++j) {
            const double covered = std::min(end, j + 1.0) - std::max(begin, double(j));
            tap.Weights.push_back(float(covered));
            total += covered;
        }
        // Intervals clipped at the picture's edge cover less than the others; dividing by the
        // covered total keeps the edges from turning darker or more transparent.
        for (float& weight : tap.Weights)
            weight = float(weight / total);
    }
    return taps;
}

// Scales premultiplied 32-bit pixels, rows then columns. Averaging
// premultiplied values keeps the colour of see-through pixels from bleeding
// into the edges.
void Resample(const std::uint8_t* from, int fromWidth, int fromHeight, std::uint8_t* to, int width, int height)
{
    if (fromWidth == width && fromHeight == height) {
        std::copy(from, from + std::size_t(width) * height * 4, to);
        return;
    }
    const std::vector<TTap> across = Taps(fromWidth, width);
    const std::vector<TTap> down = Taps(fromHeight, height);
    // Holds the target width but still the source height. It starts at zero because the loop below
    // adds into it, and stays in float so that rounding to bytes happens just once, at the end.
    std::vector<float> rows(std::size_t(width) * fromHeight * 4);
    for (int y = 0; y < fromHeight; ++y)
        for (int x = 0; x < width; ++x) {
            const TTap& tap = across[std::size_t(x)];
            float* out = &rows[(std::size_t(y) * width + x) * 4];
            for (std::size_t k = 0; k < tap.Weights.size(); ++k) {
                const std::uint8_t* in = &from[(std::size_t(y) * fromWidth + tap.First + k) * 4];
                for (int c = 0; c < 4; ++c)
                    out[c] += tap.Weights[k] * in[c];
            }
        }
    for (int y = 0; y < height; ++y) {
        const TTap& tap = down[std::size_t(y)];
        for (int x = 0; x < width; ++x) {
            float sum[4] = {};
            for (std::size_t k = 0; k < tap.Weights.size(); ++k) {
                const float* in = &rows[((tap.First + k) * std::size_t(width) + x) * 4];
                for (int c = 0; c < 4; ++c)
                    sum[c] += tap.Weights[k] * in[c];
            }
            std::uint8_t* out = &to[(std::size_t(y) * width + x) * 4];
            // Adding 0.5 before the cut to an integer rounds to nearest: 254.4 gives 254 and 254.6
            // gives 255. The clamp keeps 255.5 and small float overshoots within a byte.
            for (int c = 0; c < 4; ++c)
                out[c] = std::uint8_t(std::clamp(sum[c] + 0.5f, 0.0f, 255.0f));
        }
    }
}

HBITMAP Decode(HMODULE module, int resource, int width, int height)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource), MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (found == nullptr)
        return nullptr;
    // Resource memory belongs to the loaded module, so there is nothing to free here.
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (bytes == nullptr || size == 0)
        return nullptr;

    // Declared before the interface pointers so that it is destroyed after them: they must be
    // released before COM is shut down on the thread.
    TComScope com;
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    // Each step uses the object made by the one before, and the chain stops at the first failure.
    // The converter yields 32-bit premultiplied BGRA, the layout both Resample and the DIB section
    // work with.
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

    UINT renderedWidth = 0, renderedHeight = 0;
    if (FAILED(converter->GetSize(&renderedWidth, &renderedHeight)) || renderedWidth == 0 || renderedHeight == 0)
        return nullptr;
    std::vector<std::uint8_t> rendered(std::size_t(renderedWidth) * renderedHeight * 4);
    // The stride is exactly four bytes a pixel, without padding, as Resample's indexing expects.
    if (FAILED(converter->CopyPixels(nullptr, renderedWidth * 4, UINT(rendered.size()), rendered.data())))
        return nullptr;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down, as the rows are
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    // The bitmap owns the memory behind pixels, which lasts until DeleteObject. Rows of 32-bit
    // pixels need no padding, so Resample can write them as one block.
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr)
        return nullptr;
    Resample(rendered.data(), int(renderedWidth), int(renderedHeight), static_cast<std::uint8_t*>(pixels), width,
             height);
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
    // A value outside the enumeration gets an empty size, which LoadPicture turns into null.
    return {0, 0};
}

int ScaleIndexFor(UINT dpi)
{
    const int count = int(std::size(PictureScales));
    // Compares scale / 100 with dpi / 96 by cross-multiplying, in 64 bits so that a huge DPI can't
    // overflow. At 144 DPI, 150 * 96 equals 144 * 100, giving index 2; at 100 DPI, 125 % is the
    // first large enough. The scales must stay in ascending order.
    for (int index = 0; index < count; ++index)
        if (std::uint64_t(PictureScales[index]) * 96 >= std::uint64_t(dpi) * 100)
            return index;
    return count - 1;
}

int PictureResource(TPicture picture, int scaleIndex)
{
    // The scale index takes the last decimal digit: Logo (14) at index 2 is resource 142. More
    // than ten scales would run into the next picture's numbers.
    return KESTRALE_PICTURE_RESOURCE(int(picture), scaleIndex);
}

HBITMAP LoadPicture(HMODULE module, TPicture picture, UINT dpi, int width, int height)
{
    // Taps divides by the target size, so empty sizes must stop here.
    if (width <= 0 || height <= 0 || dpi == 0)
        return nullptr;
    return Decode(module, PictureResource(picture, ScaleIndexFor(dpi)), width, height);
}

HBITMAP LoadPicture(HMODULE module, TPicture picture, UINT dpi)
{
    const SIZE size = DesignSize(picture);
    // MulDiv rounds to nearest: the 105 x 45 logo becomes 131 x 56 at 120 DPI.
    return LoadPicture(module, picture, dpi, MulDiv(size.cx, int(dpi), 96), MulDiv(size.cy, int(dpi), 96));
}

HIMAGELIST SmallPictures(HMODULE module, UINT dpi)
{
    // ImageList_Add numbers images in the order they are added, so this order must match
    // TSmallPicture.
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
        // The bitmap must be exactly side pixels wide, as the image list works out the number of
        // images from its width.
        HBITMAP bitmap = LoadPicture(module, picture, dpi, side, side);
        const bool added = bitmap != nullptr && ImageList_Add(list, bitmap, nullptr) >= 0;
        // The image list keeps its own copy, so the bitmap goes whether or not it was added.
        if (bitmap != nullptr)
            DeleteObject(bitmap);
        // One missing picture gives up the whole list, since skipping it would shift the positions
        // of those after it.
        if (!added) {
            ImageList_Destroy(list);
            return nullptr;
        }
    }
    return list;
}

} // namespace kestrale::winui
