// The resources of the built programs, read as Windows reads them: the
// manifest, version and icon of each, and the window program's pictures,
// which the loader of winui/Pictures.h decodes for a screen's DPI.

#include "Version.h"
#include "winui/Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestrale::winui {
namespace {

// A path of the build as Wine names it: the build's folder is on drive Z:.
std::wstring WinePath(const char* path)
{
    std::wstring wide = L"Z:";
    for (const char* c = path; *c != '\0'; ++c)
        wide += *c == '/' ? L'\\' : wchar_t(*c);
    return wide;
}

// A program's resources, loaded as data.
HMODULE LoadResources(const char* program)
{
    return LoadLibraryExW(WinePath(program).c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// The bytes of one resource, empty when there is none.
std::string Resource(HMODULE module, LPCWSTR type, int id)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr)
        return {};
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return bytes != nullptr ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

// What every program carries, for each program: its manifest, version and
// icon.
struct TProgram {
    const char* Path;
    const wchar_t* FileName;
    const wchar_t* Description;
};
const TProgram Programs[] = {
    {KESTRALE_PROGRAM, L"kestrale.exe", L"Kestrale file encryption, command line"},
    {KESTRALE_WINDOW_PROGRAM, L"kestrale-window.exe", L"Kestrale file encryption"},
};

void PrintTo(const TProgram& program, std::ostream* out) { *out << program.Path; }

class TEachProgram : public ::testing::TestWithParam<TProgram> {
  protected:
    void SetUp() override { ASSERT_NE(Module, nullptr) << "cannot open " << GetParam().Path; }
    void TearDown() override
    {
        if (Module != nullptr)
            FreeLibrary(Module);
    }
    std::wstring ProgramPath() const { return WinePath(GetParam().Path); }
    std::string Resource(LPCWSTR type, int id) const { return winui::Resource(Module, type, id); }

    HMODULE Module = LoadResources(GetParam().Path);
};

INSTANTIATE_TEST_SUITE_P(Programs, TEachProgram, ::testing::ValuesIn(Programs), [](const auto& program) {
    return program.param.FileName == std::wstring(L"kestrale.exe") ? std::string("CommandLine")
                                                                   : std::string("Window");
});

// The window's pictures, which only the window program carries.
class TProgramResources : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Module = LoadResources(KESTRALE_WINDOW_PROGRAM); }
    static void TearDownTestSuite()
    {
        if (Module != nullptr)
            FreeLibrary(Module);
        Module = nullptr;
    }
    void SetUp() override { ASSERT_NE(Module, nullptr) << "cannot open " << KESTRALE_WINDOW_PROGRAM; }

    static std::string Resource(LPCWSTR type, int id) { return winui::Resource(Module, type, id); }

    static HMODULE Module;
};

HMODULE TProgramResources::Module = nullptr;

TEST(CommandLineProgram, CarriesNoPictures)
{
    HMODULE module = LoadResources(KESTRALE_PROGRAM);
    ASSERT_NE(module, nullptr);
    for (const TPicture picture : AllPictures)
        EXPECT_EQ(Resource(module, RT_RCDATA, PictureResource(picture, 0)), "") << int(picture);
    FreeLibrary(module);
}

// ---------------------------------------------------------------- the manifest

// The text of the first element named name, or "(none)".
std::string ElementText(const std::string& xml, const std::string& name)
{
    const size_t open = xml.find("<" + name);
    if (open == std::string::npos)
        return "(none)";
    const size_t start = xml.find('>', open);
    const size_t end = xml.find("</" + name, start);
    if (start == std::string::npos || end == std::string::npos)
        return "(none)";
    return xml.substr(start + 1, end - start - 1);
}

TEST_P(TEachProgram, TheManifestAsksForTodaysControlsPerMonitorScalingAndLongPaths)
{
    const std::string manifest = Resource(MAKEINTRESOURCEW(24), 1); // RT_MANIFEST, for the process
    ASSERT_FALSE(manifest.empty());

    const struct {
        const char* Element;
        const char* Text;
    } settings[] = {
        {"dpiAwareness", "PerMonitorV2, PerMonitor"},
        {"dpiAware", "true/pm"},
        {"longPathAware", "true"},
    };
    for (const auto& setting : settings)
        EXPECT_EQ(ElementText(manifest, setting.Element), setting.Text) << setting.Element;

    // Version 6 of the common controls, as a dependency (not merely named).
    const std::string dependency = ElementText(manifest, "dependentAssembly");
    EXPECT_NE(dependency.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos) << dependency;
    EXPECT_NE(dependency.find("version=\"6.0.0.0\""), std::string::npos) << dependency;
    // Windows 10 and 11.
    EXPECT_NE(ElementText(manifest, "compatibility").find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"),
              std::string::npos);

    // And Windows takes it: an activation context made from it, with its
    // dependency found.
    ACTCTXW context{};
    context.cbSize = sizeof(context);
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    const std::wstring path = ProgramPath();
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE made = CreateActCtxW(&context);
    EXPECT_NE(made, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    if (made != INVALID_HANDLE_VALUE)
        ReleaseActCtx(made);
}

// ---------------------------------------------------------------- the version

std::wstring Widened(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Checks a program's version resource: the build's version in its numbers,
// and the given strings in its block for English (United States), UTF-16.
void ExpectTheBuildsVersion(const std::wstring& path,
                            const std::vector<std::pair<const wchar_t*, std::wstring>>& strings)
{
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    // The build's version, read apart here from the header's text.
    std::vector<DWORD> numbers;
    std::istringstream version(KESTRALE_VERSION);
    for (std::string part; std::getline(version, part, '.');)
        numbers.push_back(DWORD(std::stoul(part)));
    ASSERT_EQ(numbers.size(), 4u) << KESTRALE_VERSION;
    const DWORD high = MAKELONG(numbers[1], numbers[0]);
    const DWORD low = MAKELONG(numbers[3], numbers[2]);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xfeef04bdu);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    for (const auto& [name, expected] : strings) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* value = nullptr;
        UINT characters = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &characters))
            << "no " << std::string(query.begin(), query.end());
        EXPECT_EQ(std::wstring(value), expected);
    }
}

TEST_P(TEachProgram, TheVersionIsTheBuildsAndNamesTheProduct)
{
    ExpectTheBuildsVersion(ProgramPath(), {
                                              {L"FileVersion", Widened(KESTRALE_VERSION)},
                                              {L"ProductVersion", Widened(KESTRALE_VERSION)},
                                              {L"ProductName", L"Kestrale"},
                                              {L"CompanyName", L"Kestrale developers"},
                                              {L"LegalCopyright",
                                               L"Copyright (c) 2026 Kestrale developers. MIT licence."},
                                              {L"OriginalFilename", GetParam().FileName},
                                              {L"InternalName", GetParam().FileName},
                                              {L"FileDescription", GetParam().Description},
                                          });
}

#ifndef KESTRALE_INSTALLER
TEST(Installer, CarriesTheBuildsVersionAndNamesTheProduct)
{
    GTEST_SKIP() << "the build made no installer: makensis (package nsis) was not found";
}
#else
// The installer says what it installs, and which version, in the file's
// properties and when Windows asks whether to run it.
TEST(Installer, CarriesTheBuildsVersionAndNamesTheProduct)
{
    ExpectTheBuildsVersion(WinePath(KESTRALE_INSTALLER),
                           {
                               {L"FileVersion", Widened(KESTRALE_VERSION)},
                               {L"ProductVersion", Widened(KESTRALE_VERSION)},
                               {L"ProductName", L"Kestrale"},
                               {L"CompanyName", L"Kestrale developers"},
                               {L"LegalCopyright", L"Copyright (c) 2026 Kestrale developers. MIT licence."},
                               {L"FileDescription", L"Kestrale setup"},
                           });
}
#endif

// ---------------------------------------------------------------- the icon

#pragma pack(push, 2)
struct TGroupEntry {
    BYTE Width, Height, Colours, Reserved;
    WORD Planes, BitCount;
    DWORD Bytes;
    WORD Id;
};
#pragma pack(pop)

TEST_P(TEachProgram, TheIconHasEverySizeTheShellAsksForAndEachOneDraws)
{
    const std::string group = Resource(MAKEINTRESOURCEW(14), IDI_KESTRALE); // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u) << "no icon " << IDI_KESTRALE;
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    ASSERT_EQ(group.size(), 6 + count * sizeof(TGroupEntry));

    std::set<int> sides;
    for (WORD i = 0; i < count; ++i) {
        TGroupEntry entry;
        std::copy_n(group.data() + 6 + i * sizeof(TGroupEntry), sizeof(entry),
                    reinterpret_cast<char*>(&entry));
        const int side = entry.Width == 0 ? 256 : entry.Width;
        SCOPED_TRACE(side);
        EXPECT_EQ(entry.Width, entry.Height);
        EXPECT_EQ(entry.BitCount, 32);
        sides.insert(side);

        // The image itself, made into an icon as the shell makes it.
        const std::string image = Resource(MAKEINTRESOURCEW(3), entry.Id); // RT_ICON
        ASSERT_EQ(image.size(), entry.Bytes);
        HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
                                              DWORD(image.size()), TRUE, 0x00030000, side, side, 0);
        ASSERT_NE(icon, nullptr);
        ICONINFO parts{};
        ASSERT_TRUE(GetIconInfo(icon, &parts));
        BITMAP colours{};
        EXPECT_TRUE(parts.hbmColor != nullptr && GetObjectW(parts.hbmColor, sizeof(colours), &colours) != 0);
        EXPECT_EQ(colours.bmWidth, side);
        EXPECT_EQ(colours.bmHeight, side);
        DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        DestroyIcon(icon);
    }
    for (int side : {16, 20, 24, 32, 40, 48, 64, 256})
        EXPECT_EQ(sides.count(side), 1u) << side << " pixels";
}

// ---------------------------------------------------------------- the pictures

struct TPixels {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Bgra; // premultiplied, top-down

    std::uint32_t At(int x, int y) const { return Bgra[size_t(y) * Width + x]; }
};

// A DIB section's pixels, after checking it is a 32-bit one.
TPixels PixelsOf(HBITMAP bitmap)
{
    TPixels pixels;
    DIBSECTION dib{};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof(dib), &dib) != sizeof(dib)) {
        ADD_FAILURE() << "not a DIB section";
        return pixels;
    }
    EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
    pixels.Width = dib.dsBm.bmWidth;
    pixels.Height = dib.dsBm.bmHeight;
    const auto* bits = static_cast<const std::uint32_t*>(dib.dsBm.bmBits);
    pixels.Bgra.assign(bits, bits + size_t(pixels.Width) * pixels.Height);
    return pixels;
}

int Alpha(std::uint32_t p)
{
    return int(p >> 24);
}
int Channel(std::uint32_t p, int shift)
{
    return int((p >> shift) & 0xff);
}

// The size a PNG says it has, from its header.
SIZE PngSize(const std::string& png)
{
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0)
        return {0, 0};
    const auto number = [&](size_t at) {
        return LONG((std::uint8_t(png[at]) << 24) | (std::uint8_t(png[at + 1]) << 16) |
                    (std::uint8_t(png[at + 2]) << 8) | std::uint8_t(png[at + 3]));
    };
    return {number(16), number(20)};
}

// Pixels where two pictures differ more than a little.
int Differing(const TPixels& a, const TPixels& b)
{
    int differing = 0;
    for (size_t i = 0; i < a.Bgra.size() && i < b.Bgra.size(); ++i)
        for (int shift : {0, 8, 16, 24})
            if (std::abs(Channel(a.Bgra[i], shift) - Channel(b.Bgra[i], shift)) > 32) {
                ++differing;
                break;
            }
    return differing;
}

// Every picture, the size the window lays it out at (96 DPI), and what it
// shows: shapes with edges across, or bands and gradients only.
enum TDrawing { Shapes, Bands, Column };
const struct TPictureCase {
    TPicture Picture;
    int Width, Height;
    TDrawing Drawing;
} PictureCases[] = {
    {TPicture::Banner, 517, 93, Shapes},
    {TPicture::BannerColumn, 1, 93, Column},
    {TPicture::Strip41, 517, 41, Bands},
    {TPicture::Strip37, 517, 37, Bands},
    {TPicture::Logo, 105, 45, Shapes},
    {TPicture::ToolAddFile, 32, 32, Shapes},
    {TPicture::ToolAddFileDisabled, 32, 32, Shapes},
    {TPicture::ToolRemoveFile, 32, 32, Shapes},
    {TPicture::ToolRemoveFileDisabled, 32, 32, Shapes},
    {TPicture::ToolOpenFile, 32, 32, Shapes},
    {TPicture::ToolOpenFileDisabled, 32, 32, Shapes},
    {TPicture::ListAddFile, 16, 16, Shapes},
    {TPicture::ListPadlock, 16, 16, Shapes},
    {TPicture::ListOpenFile, 16, 16, Shapes},
    {TPicture::ListRemoveFile, 16, 16, Shapes},
    {TPicture::StateDone, 16, 16, Shapes},
    {TPicture::StateFailed, 16, 16, Shapes},
    {TPicture::StateCancelled, 16, 16, Shapes},
};

TEST_F(TProgramResources, EveryPictureDecodesAtItsSizeFromTheRenderingForTheScreen)
{
    ASSERT_EQ(std::size(PictureCases), std::size(AllPictures));
    for (const TPictureCase& c : PictureCases) {
        SCOPED_TRACE(::testing::Message()
                     << "picture " << int(c.Picture) << ", " << c.Width << " x " << c.Height);
        const SIZE design = DesignSize(c.Picture);
        EXPECT_EQ(design.cx, c.Width);
        EXPECT_EQ(design.cy, c.Height);

        TPixels at[2];
        for (int scale : {1, 2}) {
            const UINT dpi = 96 * scale;
            SCOPED_TRACE(::testing::Message() << dpi << " DPI");
            // Drawn for this scale exactly, so nothing is stretched on the
            // way; a column is one pixel wide at every scale.
            const std::string png =
                Resource(MAKEINTRESOURCEW(10), PictureResource(c.Picture, ScaleIndexFor(dpi)));
            const SIZE rendered = PngSize(png);
            EXPECT_EQ(rendered.cx, c.Drawing == Column ? 1 : c.Width * scale);
            EXPECT_EQ(rendered.cy, c.Height * scale);

            HBITMAP bitmap = LoadPicture(Module, c.Picture, dpi);
            ASSERT_NE(bitmap, nullptr);
            at[scale - 1] = PixelsOf(bitmap);
            DeleteObject(bitmap);
            const TPixels& pixels = at[scale - 1];
            EXPECT_EQ(pixels.Width, c.Width * scale);
            EXPECT_EQ(pixels.Height, c.Height * scale);

            int solid = 0, notPremultiplied = 0;
            for (std::uint32_t p : pixels.Bgra) {
                solid += Alpha(p) >= 128;
                for (int shift : {0, 8, 16})
                    notPremultiplied += Channel(p, shift) > Alpha(p);
            }
            EXPECT_GT(solid, int(pixels.Bgra.size()) / 20) << "blank";
            EXPECT_EQ(notPremultiplied, 0) << "colour above its alpha";
        }

        // Drawn anew at twice the size, not the small one enlarged: the
        // edges of its shapes fall where pixel-doubling cannot put them.
        if (c.Drawing != Shapes)
            continue;
        TPixels doubled;
        doubled.Width = at[0].Width * 2;
        doubled.Height = at[0].Height * 2;
        for (int y = 0; y < doubled.Height; ++y)
            for (int x = 0; x < doubled.Width; ++x)
                doubled.Bgra.push_back(at[0].At(x / 2, y / 2));
        EXPECT_GT(Differing(at[1], doubled), int(doubled.Bgra.size()) / 200);
    }
}

// Rows go top-down, as WIC gives them: the banner's white panel at the top,
// its deep blue rule at the bottom.
TEST_F(TProgramResources, PicturesAreTheRightWayUp)
{
    HBITMAP bitmap = LoadPicture(Module, TPicture::Banner, 96);
    ASSERT_NE(bitmap, nullptr);
    const TPixels banner = PixelsOf(bitmap);
    DeleteObject(bitmap);
    ASSERT_EQ(banner.Height, 93);
    const std::uint32_t top = banner.At(0, 0);
    const std::uint32_t rule = banner.At(0, 90);
    EXPECT_EQ(top, 0xffffffffu) << std::hex << top;
    EXPECT_EQ(Alpha(rule), 255);
    EXPECT_LT(Channel(rule, 8), 128) << std::hex << rule;
}

TEST(PictureScale, IsTheSmallestRenderingAtOrAboveTheScreensScale)
{
    const struct {
        UINT Dpi;
        int Percent;
    } cases[] = {
        {72, 100},  {96, 100},  {97, 125},  {120, 125}, {121, 150}, {144, 150},
        {168, 175}, {192, 200}, {216, 250}, {240, 250}, {288, 300}, {384, 300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureScales[ScaleIndexFor(c.Dpi)], c.Percent) << c.Dpi << " DPI";
}

TEST_F(TProgramResources, APictureIsScaledToTheSizeAsked)
{
    // Smaller than the rendering it comes from, then larger than any.
    const struct {
        TPicture Picture;
        UINT Dpi;
        int Width, Height;
    } cases[] = {
        {TPicture::Banner, 120, 646, 116},      // 125 % is 647 x 117
        {TPicture::Strip41, 144, 1200, 62},     // stretched across a wide window
        {TPicture::ToolAddFile, 480, 160, 160}, // 500 %, from the 300 % one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.Picture) << " at " << c.Dpi << " DPI");
        HBITMAP bitmap = LoadPicture(Module, c.Picture, c.Dpi, c.Width, c.Height);
        ASSERT_NE(bitmap, nullptr);
        const TPixels pixels = PixelsOf(bitmap);
        DeleteObject(bitmap);
        EXPECT_EQ(pixels.Width, c.Width);
        EXPECT_EQ(pixels.Height, c.Height);
        EXPECT_GT(
            std::count_if(pixels.Bgra.begin(), pixels.Bgra.end(), [](auto p) { return Alpha(p) >= 128; }), 0);
    }
}

// The mean of each channel in each of eight bands across a picture, top to
// bottom.
std::array<std::array<double, 4>, 8> BandMeans(const TPixels& pixels)
{
    std::array<std::array<double, 4>, 8> means{};
    std::array<int, 8> counts{};
    for (int y = 0; y < pixels.Height; ++y) {
        const size_t band = size_t(y) * 8 / size_t(pixels.Height);
        for (int x = 0; x < pixels.Width; ++x)
            for (int c = 0; c < 4; ++c)
                means[band][size_t(c)] += Channel(pixels.At(x, y), 8 * c);
        counts[band] += pixels.Width;
    }
    for (size_t band = 0; band < 8; ++band)
        for (double& mean : means[band])
            mean /= std::max(counts[band], 1);
    return means;
}

// Scaled to a size that is no multiple of the rendering's, every part of a
// picture is still there: each band looks like the same band of the
// rendering it comes from, the last rows included.
TEST_F(TProgramResources, AScaledPictureKeepsEveryBandOfItsRendering)
{
    const struct {
        TPicture Picture;
        UINT Dpi;
        int Width, Height;
    } cases[] = {
        {TPicture::Banner, 96, 494, 89},   // the About window's banner
        {TPicture::Banner, 144, 700, 130}, // shrunk by a low window at 150 %
        {TPicture::Strip37, 120, 997, 46},
        {TPicture::Logo, 192, 190, 81},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.Picture) << " at " << c.Dpi << " DPI");
        const SIZE rendered = PngSize(Resource(MAKEINTRESOURCEW(10), PictureResource(c.Picture, ScaleIndexFor(c.Dpi))));
        HBITMAP original = LoadPicture(Module, c.Picture, c.Dpi, rendered.cx, rendered.cy);
        HBITMAP scaled = LoadPicture(Module, c.Picture, c.Dpi, c.Width, c.Height);
        ASSERT_NE(original, nullptr);
        ASSERT_NE(scaled, nullptr);
        const auto expected = BandMeans(PixelsOf(original));
        const auto got = BandMeans(PixelsOf(scaled));
        DeleteObject(original);
        DeleteObject(scaled);
        for (size_t band = 0; band < 8; ++band)
            for (size_t channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(got[band][channel], expected[band][channel], 12.0)
                    << "band " << band << ", channel " << channel;
    }
}

TEST(Pictures, AModuleWithoutThemGivesNoPicture)
{
    // This test program carries none of the pictures.
    EXPECT_EQ(LoadPicture(GetModuleHandleW(nullptr), TPicture::Banner, 96), nullptr);
    EXPECT_EQ(SmallPictures(GetModuleHandleW(nullptr), 96), nullptr);
}

// ---------------------------------------------------------------- the image list

TEST_F(TProgramResources, TheSmallPicturesMakeAnImageListThatDrawsThemInOrder)
{
    // A green tick and a red cross tell the states' places apart.
    const auto green = [](std::uint32_t p) { return Channel(p, 8) > Channel(p, 16) + 40; };
    const auto red = [](std::uint32_t p) { return Channel(p, 16) > Channel(p, 8) + 60; };
    for (UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(::testing::Message() << dpi << " DPI");
        const int side = MulDiv(16, int(dpi), 96);
        HIMAGELIST list = SmallPictures(Module, dpi);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(ImageList_GetImageCount(list), int(SmallPictureCount));
        int width = 0, height = 0;
        ASSERT_TRUE(ImageList_GetIconSize(list, &width, &height));
        EXPECT_EQ(width, side);
        EXPECT_EQ(height, side);

        // Each image drawn on white, as a list view draws it.
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP canvas = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(canvas, nullptr);
        HGDIOBJ before = SelectObject(dc, canvas);
        std::vector<std::vector<std::uint32_t>> drawn;
        for (int index = 0; index < SmallPictureCount; ++index) {
            std::fill_n(static_cast<std::uint32_t*>(bits), side * side, 0xffffffffu);
            GdiFlush();
            EXPECT_TRUE(ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL));
            GdiFlush();
            const auto* p = static_cast<const std::uint32_t*>(bits);
            drawn.emplace_back(p, p + side * side);
            const auto& image = drawn.back();
            EXPECT_GT(
                std::count_if(image.begin(), image.end(), [](auto p) { return (p & 0xffffff) != 0xffffff; }),
                side * side / 10)
                << "image " << index << " leaves the white ground";
        }
        SelectObject(dc, before);
        DeleteObject(canvas);
        DeleteDC(dc);
        ImageList_Destroy(list);

        for (int a = 0; a < SmallPictureCount; ++a)
            for (int b = a + 1; b < SmallPictureCount; ++b)
                EXPECT_NE(drawn[a], drawn[b]) << "images " << a << " and " << b;
        EXPECT_GT(std::count_if(drawn[SmallDone].begin(), drawn[SmallDone].end(), green), side * side / 8);
        EXPECT_GT(std::count_if(drawn[SmallFailed].begin(), drawn[SmallFailed].end(), red), side * side / 8);
    }
}

} // namespace
} // namespace kestrale::winui
