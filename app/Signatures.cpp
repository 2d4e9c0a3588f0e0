// The file signatures of the start check, from each format's published
// description. Every one fixes at least 27 bits: where a format's magic
// number is shorter, bits the format always clears (reserved flags, the high
// byte of a small count or version) are added under a mask.

#include "app/Signatures.h"

#include <array>
#include <bit>
#include <cmath>

namespace kestrale {

using namespace std::string_view_literals;

int TSignature::FixedBits() const noexcept
{
    int bits = 0;
    for (const TSignaturePart& part : Parts)
        for (std::size_t i = 0; i < part.Bytes.size(); ++i)
            bits += part.Mask.empty() ? 8 : std::popcount(static_cast<unsigned char>(part.Mask[i]));
    return bits;
}

bool TSignature::Matches(std::span<const std::uint8_t> bytes) const noexcept
{
    for (const TSignaturePart& part : Parts) {
        if (part.Offset + part.Bytes.size() > bytes.size())
            return false;
        for (std::size_t i = 0; i < part.Bytes.size(); ++i) {
            const auto mask = part.Mask.empty() ? 0xFFu : static_cast<unsigned char>(part.Mask[i]);
            if ((bytes[part.Offset + i] & mask) != (static_cast<unsigned char>(part.Bytes[i]) & mask))
                return false;
        }
    }
    return true;
}

namespace {

// Whether a list of extensions separated by blanks names this one; an empty
// list names them all.
bool ListsExtension(std::string_view extensions, std::string_view extension)
{
    if (extensions.empty())
        return true;
    std::string_view rest = extensions;
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        if (rest.substr(0, blank) == extension)
            return true;
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    return false;
}

} // namespace

bool TSignature::AppliesTo(std::string_view extension) const noexcept
{
    return ListsExtension(Extensions, extension);
}

double TFramedSignature::Chance() const noexcept
{
    const int headerBits = 8 * static_cast<int>(HeaderSize);
    double chance = std::ldexp(double(FirstHeaders), -headerBits);
    for (std::size_t frame = 1; frame < FewestFrames; ++frame)
        chance *= std::ldexp(double(NextHeaders), -headerBits);
    return chance;
}

bool TFramedSignature::Matches(std::span<const std::uint8_t> bytes) const noexcept
{
    if (bytes.size() < HeaderSize)
        return false;
    const std::span<const std::uint8_t> first = bytes.first(HeaderSize);
    std::size_t length = FrameLength(first);
    std::size_t frames = 1;
    for (std::size_t at = 0; length != 0 && at + length + HeaderSize <= bytes.size(); ++frames) {
        at += length;
        const std::span<const std::uint8_t> next = bytes.subspan(at, HeaderSize);
        if (!Continues(first, next))
            return false;
        length = FrameLength(next);
    }
    return length != 0 && frames >= FewestFrames;
}

bool TFramedSignature::AppliesTo(std::string_view extension) const noexcept
{
    return ListsExtension(Extensions, extension);
}

namespace {

// The parts of each signature, named for the signatures below.
constexpr TSignaturePart Png[] = {{0, "\x89PNG\r\n\x1A\n"sv}};
// Start of image, then an application segment (JFIF, Exif: E0 to EF), a
// quantisation table or a comment.
constexpr TSignaturePart JpegApp[] = {{0, "\xFF\xD8\xFF\xE0"sv, "\xFF\xFF\xFF\xF0"sv}};
constexpr TSignaturePart JpegTable[] = {{0, "\xFF\xD8\xFF\xDB"sv}};
constexpr TSignaturePart JpegComment[] = {{0, "\xFF\xD8\xFF\xFE"sv}};
constexpr TSignaturePart Gif[] = {{0, "GIF8"sv}, {5, "a"sv}};
constexpr TSignaturePart Tiff[] = {{0, "II*\0"sv}};
constexpr TSignaturePart TiffBigEndian[] = {{0, "MM\0*"sv}};
// "BM", two reserved words of zero, and a pixel offset below 256.
constexpr TSignaturePart Bmp[] = {{0, "BM"sv}, {6, "\0\0\0\0"sv}, {11, "\0\0\0"sv}};
// Reserved zero, type 1 (icon) or 2 (cursor), fewer than 256 images.
constexpr TSignaturePart Icon[] = {{0, "\0\0\1\0"sv}, {5, "\0"sv}};
constexpr TSignaturePart Cursor[] = {{0, "\0\0\2\0"sv}, {5, "\0"sv}};
constexpr TSignaturePart Icns[] = {{0, "icns"sv}};
constexpr TSignaturePart Photoshop[] = {{0, "8BPS\0\1"sv}};
constexpr TSignaturePart DjVu[] = {{0, "AT&TFORM"sv}};

// Deflate, with the three reserved flag bits clear.
constexpr TSignaturePart Gzip[] = {{0, "\x1F\x8B\x08\x00"sv, "\xFF\xFF\xFF\xE0"sv}};
constexpr TSignaturePart Xz[] = {{0, "\xFD"
                                     "7zXZ\0"sv}};
constexpr TSignaturePart Zstd[] = {{0, "\x28\xB5\x2F\xFD"sv}};
constexpr TSignaturePart Lz4[] = {{0, "\x04\x22\x4D\x18"sv}};
// "BZh", the block size digit, then the magic of a block or of the end.
constexpr TSignaturePart Bzip2[] = {{0, "BZh0"sv, "\xFF\xFF\xFF\xF0"sv}, {4, "1AY&SY"sv}};
constexpr TSignaturePart Bzip2Empty[] = {{0, "BZh0"sv, "\xFF\xFF\xFF\xF0"sv},
                                         {4, "\x17\x72\x45\x38\x50\x90"sv}};
// Properties 0x5D with a dictionary of a power-of-two size, then an unknown
// size or one below 2^40.
constexpr TSignaturePart LzmaUnknownSize[] = {{0, "\x5D\0\0"sv}, {5, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv}};
constexpr TSignaturePart LzmaKnownSize[] = {{0, "\x5D\0\0"sv}, {10, "\0\0\0"sv}};
constexpr TSignaturePart ZipEntry[] = {{0, "PK\3\4"sv}};
constexpr TSignaturePart ZipEmpty[] = {{0, "PK\5\6\0\0\0\0"sv}};
constexpr TSignaturePart ZipSpanned[] = {{0, "PK\7\x08PK\3\4"sv}};
constexpr TSignaturePart JavaModule[] = {{0, "JM\1\0PK\3\4"sv}};
constexpr TSignaturePart SevenZip[] = {{0, "7z\xBC\xAF\x27\x1C"sv}};
constexpr TSignaturePart Rar[] = {{0, "Rar!\x1A\x07"sv}};
constexpr TSignaturePart Cabinet[] = {{0, "MSCF\0\0\0\0"sv}};
constexpr TSignaturePart Ar[] = {{0, "!<arch>\n"sv}};
// "ustar" followed by a NUL (POSIX) or a blank (GNU).
constexpr TSignaturePart Tar[] = {{257, "ustar\0"sv, "\xFF\xFF\xFF\xFF\xFF\xDF"sv}};
constexpr TSignaturePart Rpm[] = {{0, "\xED\xAB\xEE\xDB\x03"sv}};
constexpr TSignaturePart Squashfs[] = {{0, "hsqs"sv}};
constexpr TSignaturePart GitPack[] = {{0, "PACK\0\0\0\x02"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"sv}};
constexpr TSignaturePart GitIndex[] = {{0, "DIRC\0\0\0"sv}};

constexpr TSignaturePart Pdf[] = {{0, "%PDF-"sv}};
constexpr TSignaturePart PostScript[] = {{0, "%!PS"sv}};
constexpr TSignaturePart Ole2[] = {{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}};
constexpr TSignaturePart Sqlite[] = {{0, "SQLite format 3\0"sv}};
// Berkeley DB: the magic number at offset 12, in either byte order.
constexpr TSignaturePart BerkeleyHash[] = {{12, "\x00\x06\x15\x61"sv}};
constexpr TSignaturePart BerkeleyHashLittle[] = {{12, "\x61\x15\x06\x00"sv}};
constexpr TSignaturePart BerkeleyBtree[] = {{12, "\x00\x05\x31\x62"sv}};
constexpr TSignaturePart BerkeleyBtreeLittle[] = {{12, "\x62\x31\x05\x00"sv}};
constexpr TSignaturePart Hdf5[] = {{0, "\x89HDF\r\n\x1A\n"sv}};
constexpr TSignaturePart Numpy[] = {{0, "\x93NUMPY"sv}};
constexpr TSignaturePart BinaryPlist[] = {{0, "bplist00"sv}};
constexpr TSignaturePart KeePass[] = {{0, "\x03\xD9\xA2\x9A\x67\xFB\x4B\xB5"sv}};
constexpr TSignaturePart Luks[] = {{0, "LUKS\xBA\xBE"sv}};
constexpr TSignaturePart JavaKeyStore[] = {{0, "\xFE\xED\xFE\xED"sv}};

// GNU message catalogues: the magic number in either byte order, then
// revision 0 or 1.
constexpr TSignaturePart MessageCatalogue[] = {
    {0, "\xDE\x12\x04\x95\0\0\0\0"sv, "\xFF\xFF\xFF\xFF\xFE\xFF\xFF\xFF"sv}};
constexpr TSignaturePart MessageCatalogueBigEndian[] = {
    {0, "\x95\x04\x12\xDE\0\0\0\0"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"sv}};
// Python 3.7 and later: the version's magic ends in CR LF, then flags of two
// bits.
constexpr TSignaturePart PythonBytecode[] = {{2, "\r\n\0\0\0\0"sv, "\xFF\xFF\xFC\xFF\xFF\xFF"sv}};
constexpr TSignaturePart LuaBytecode[] = {{0, "\x1BLua"sv}};
constexpr TSignaturePart Dex[] = {{0, "dex\n03"sv}};
constexpr TSignaturePart LlvmBitcode[] = {{0, "BC\xC0\xDE"sv}};
constexpr TSignaturePart LlvmBitcodeWrapper[] = {{0, "\xDE\xC0\x17\x0B"sv}};
constexpr TSignaturePart WebAssembly[] = {{0, "\0asm\1\0\0\0"sv}};

// ELF: class and byte order 1 or 2, version 1.
constexpr TSignaturePart Elf[] = {{0,
                                   "\x7F"
                                   "ELF\0\0\1"sv,
                                   "\xFF\xFF\xFF\xFF\xFC\xFC\xFF"sv}};
constexpr TSignaturePart MachO32[] = {{0, "\xFE\xED\xFA\xCE"sv}};
constexpr TSignaturePart MachO64[] = {{0, "\xFE\xED\xFA\xCF"sv}};
constexpr TSignaturePart MachO32Little[] = {{0, "\xCE\xFA\xED\xFE"sv}};
constexpr TSignaturePart MachO64Little[] = {{0, "\xCF\xFA\xED\xFE"sv}};
// Java classes and universal Mach-O programs.
constexpr TSignaturePart CafeBabe[] = {{0, "\xCA\xFE\xBA\xBE"sv}};
// Windows programs: the DOS header every linker writes, or its stub's text.
constexpr TSignaturePart WindowsProgram[] = {{0, "MZ\x90\0\3\0\0\0\4\0\0\0\xFF\xFF\0\0"sv}};
constexpr TSignaturePart WindowsStub[] = {{0, "MZ"sv}, {0x4E, "This program cannot be run in DOS mode"sv}};
constexpr TSignaturePart WindowsShortcut[] = {{0, "L\0\0\0\1\x14\2\0"sv}};
constexpr TSignaturePart RegistryHive[] = {{0, "regf"sv}};
constexpr TSignaturePart EventLog[] = {{0, "ElfFile\0"sv}};
constexpr TSignaturePart MiniDump[] = {{0, "MDMP\x93\xA7"sv}};
constexpr TSignaturePart HelpFile[] = {{0, "ITSF"sv}};

// Fonts; the first byte of the table count is zero.
constexpr TSignaturePart TrueType[] = {{0, "\0\1\0\0\0"sv}};
constexpr TSignaturePart OpenType[] = {{0, "OTTO\0"sv}};
constexpr TSignaturePart AppleTrueType[] = {{0, "true\0"sv}};
constexpr TSignaturePart FontCollection[] = {{0, "ttcf\0"sv}};
constexpr TSignaturePart Woff[] = {{0, "wOFF"sv}};
constexpr TSignaturePart Woff2[] = {{0, "wOF2"sv}};

// ID3 tag versions 2 to 4, revision 0.
constexpr TSignaturePart Id3[] = {{0, "ID3\0\0"sv, "\xFF\xFF\xFF\xF8\xFF"sv}};
// The first metadata block is the stream information.
constexpr TSignaturePart Flac[] = {{0, "fLaC\0"sv, "\xFF\xFF\xFF\xFF\x7F"sv}};
constexpr TSignaturePart Ogg[] = {{0, "OggS\0"sv}};
constexpr TSignaturePart Riff[] = {{0, "RIFF"sv}};
constexpr TSignaturePart RiffBigEndian[] = {{0, "RIFX"sv}};
constexpr TSignaturePart Iff[] = {{0, "FORM"sv}};
constexpr TSignaturePart Matroska[] = {{0, "\x1A\x45\xDF\xA3"sv}};
constexpr TSignaturePart Midi[] = {{0, "MThd\0\0\0\x06"sv}};
// ISO media and QuickTime: a first box of less than 64 KiB.
constexpr TSignaturePart IsoMedia[] = {{0, "\0\0"sv}, {4, "ftyp"sv}};
constexpr TSignaturePart QuickTimeMovie[] = {{0, "\0\0"sv}, {4, "moov"sv}};
constexpr TSignaturePart QuickTimeData[] = {{0, "\0\0"sv}, {4, "mdat"sv}};
constexpr TSignaturePart QuickTimeWide[] = {{0, "\0\0"sv}, {4, "wide"sv}};
constexpr TSignaturePart Pcap[] = {{0, "\xD4\xC3\xB2\xA1"sv}};
constexpr TSignaturePart PcapBigEndian[] = {{0, "\xA1\xB2\xC3\xD4"sv}};
constexpr TSignaturePart PcapNg[] = {{0, "\x0A\x0D\x0D\x0A"sv}};
constexpr TSignaturePart Vmdk[] = {{0, "KDMV"sv}};
constexpr TSignaturePart Qcow[] = {{0, "QFI\xFB"sv}};
constexpr TSignaturePart Vhdx[] = {{0, "vhdxfile"sv}};

// DER: a sequence with a two-byte length that starts with a sequence (a
// certificate) or a small integer (a key's version).
constexpr TSignaturePart DerSequence[] = {{0, "\x30\x82"sv}, {4, "\x30\x82"sv}};
constexpr TSignaturePart DerVersion[] = {{0, "\x30\x82"sv}, {4, "\x02\x01"sv}};
// OpenPGP, old and new packet formats: a pass-phrase session key (version 4,
// iterated and salted, a cipher and a hash below 16), a public key of
// version 4 made after 2004 with a packet under 2 KiB and a common
// algorithm, a signature of
// version 4 over binary or text with a hash below 16.
constexpr TSignaturePart PgpSymmetricKey[] = {{0, "\x8C\x0D\x04\0\x03\0"sv, "\xFF\xFF\xFF\xF0\xFF\xF0"sv}};
constexpr TSignaturePart PgpSymmetricKeyNew[] = {{0, "\xC3\x0D\x04\0\x03\0"sv, "\xFF\xFF\xFF\xF0\xFF\xF0"sv}};
constexpr TSignaturePart PgpRsaKey[] = {
    {0, "\x99\0"sv, "\xFF\xF8"sv}, {3, "\x04\x40"sv, "\xFF\xC0"sv}, {8, "\x01"sv}};
constexpr TSignaturePart PgpDsaKey[] = {
    {0, "\x99\0"sv, "\xFF\xF8"sv}, {3, "\x04\x40"sv, "\xFF\xC0"sv}, {8, "\x11"sv}};
constexpr TSignaturePart PgpEcdsaKey[] = {
    {0, "\x99\0"sv, "\xFF\xF8"sv}, {3, "\x04\x40"sv, "\xFF\xC0"sv}, {8, "\x13"sv}};
constexpr TSignaturePart PgpEddsaKey[] = {
    {0, "\x99\0"sv, "\xFF\xF8"sv}, {3, "\x04\x40"sv, "\xFF\xC0"sv}, {8, "\x16"sv}};
// Small public keys have a one-byte packet length: an Ed25519 key (with its
// curve's identifier) and a 1024-bit RSA key.
constexpr TSignaturePart PgpEd25519Key[] = {{0, "\x98\x33\x04"sv}, {7, "\x16\x09\x2B\x06\x01\x04\x01\xDA\x47\x0F\x01"sv}};
constexpr TSignaturePart PgpRsa1024Key[] = {{0, "\x98\x80\x04"sv, "\xFF\xF0\xFF"sv}, {7, "\x01\x04\x00"sv}};
constexpr TSignaturePart PgpSignature[] = {
    {0, "\x89\0"sv, "\xFF\xF0"sv}, {3, "\x04\0"sv, "\xFF\xFE"sv}, {6, "\0"sv, "\xF0"sv}};

constexpr TSignature AllSignatures[] = {
    {"a PNG image", Png},
    {"a JPEG image", JpegApp},
    {"a JPEG image", JpegTable},
    {"a JPEG image", JpegComment},
    {"a GIF image", Gif},
    {"a TIFF image", Tiff},
    {"a TIFF image", TiffBigEndian},
    {"a BMP image", Bmp},
    {"an icon", Icon},
    {"a cursor", Cursor},
    {"an Apple icon", Icns},
    {"a Photoshop image", Photoshop},
    {"a DjVu document", DjVu},
    {"gzip data", Gzip},
    {"xz data", Xz},
    {"zstd data", Zstd},
    {"LZ4 data", Lz4},
    {"bzip2 data", Bzip2},
    {"bzip2 data", Bzip2Empty},
    {"LZMA data", LzmaUnknownSize, "lzma"},
    {"LZMA data", LzmaKnownSize, "lzma"},
    {"a zip archive", ZipEntry},
    {"a zip archive", ZipEmpty},
    {"a zip archive", ZipSpanned},
    {"a Java module", JavaModule},
    {"a 7z archive", SevenZip},
    {"a RAR archive", Rar},
    {"a cabinet archive", Cabinet},
    {"an ar archive", Ar},
    {"a tar archive", Tar},
    {"an RPM package", Rpm},
    {"a SquashFS image", Squashfs},
    {"a Git pack", GitPack},
    {"a Git index", GitIndex},
    {"a PDF document", Pdf},
    {"a PostScript document", PostScript},
    {"an OLE2 compound document", Ole2},
    {"an SQLite database", Sqlite},
    {"a Berkeley DB database", BerkeleyHash},
    {"a Berkeley DB database", BerkeleyHashLittle},
    {"a Berkeley DB database", BerkeleyBtree},
    {"a Berkeley DB database", BerkeleyBtreeLittle},
    {"an HDF5 file", Hdf5},
    {"a NumPy array", Numpy},
    {"a binary property list", BinaryPlist},
    {"a KeePass database", KeePass},
    {"a LUKS volume", Luks},
    {"a Java key store", JavaKeyStore},
    {"a message catalogue", MessageCatalogue},
    {"a message catalogue", MessageCatalogueBigEndian},
    {"Python bytecode", PythonBytecode},
    {"Lua bytecode", LuaBytecode},
    {"Dalvik bytecode", Dex},
    {"LLVM bitcode", LlvmBitcode},
    {"LLVM bitcode", LlvmBitcodeWrapper},
    {"WebAssembly", WebAssembly},
    {"an ELF program or library", Elf},
    {"a Mach-O program", MachO32},
    {"a Mach-O program", MachO64},
    {"a Mach-O program", MachO32Little},
    {"a Mach-O program", MachO64Little},
    {"a Java class or universal program", CafeBabe},
    {"a Windows program", WindowsProgram},
    {"a Windows program", WindowsStub},
    {"a Windows shortcut", WindowsShortcut},
    {"a Windows registry hive", RegistryHive},
    {"a Windows event log", EventLog},
    {"a Windows minidump", MiniDump},
    {"a compiled help file", HelpFile},
    {"a TrueType font", TrueType},
    {"an OpenType font", OpenType},
    {"a TrueType font", AppleTrueType},
    {"a font collection", FontCollection},
    {"a WOFF font", Woff},
    {"a WOFF2 font", Woff2},
    {"an ID3-tagged audio file", Id3},
    {"FLAC audio", Flac},
    {"an Ogg stream", Ogg},
    {"a RIFF file (WAV, AVI, WebP)", Riff},
    {"a RIFF file (WAV, AVI, WebP)", RiffBigEndian},
    {"an IFF file (AIFF)", Iff},
    {"a Matroska or WebM video", Matroska},
    {"a MIDI file", Midi},
    {"an ISO media file (MP4, MOV, HEIC)", IsoMedia},
    {"a QuickTime movie", QuickTimeMovie},
    {"a QuickTime movie", QuickTimeData},
    {"a QuickTime movie", QuickTimeWide},
    {"a packet capture", Pcap},
    {"a packet capture", PcapBigEndian},
    {"a packet capture", PcapNg},
    {"a virtual disk", Vmdk},
    {"a virtual disk", Qcow},
    {"a virtual disk", Vhdx},
    {"DER data (a certificate)", DerSequence},
    {"DER data (a key)", DerVersion},
    {"OpenPGP data", PgpSymmetricKey},
    {"OpenPGP data", PgpSymmetricKeyNew},
    {"OpenPGP data", PgpRsaKey},
    {"OpenPGP data", PgpDsaKey},
    {"OpenPGP data", PgpEcdsaKey},
    {"OpenPGP data", PgpEddsaKey},
    {"OpenPGP data", PgpEd25519Key},
    {"OpenPGP data", PgpRsa1024Key},
    {"OpenPGP data", PgpSignature},
};

// ---------------------------------------------------------------- frames

// MPEG audio (MPEG-1 and MPEG-2 audio, and the common 2.5 extension to lower
// rates): a header of 11 sync bits, then version, layer, protection,
// bitrate index, sampling rate index, padding, private bit, channel mode,
// mode extension, copyright, original and emphasis.
enum TMpegVersion : std::uint8_t { Mpeg25, MpegReserved, Mpeg2, Mpeg1 };
enum TMpegLayer : std::uint8_t { LayerReserved, Layer3, Layer2, Layer1 };

// Kilobits per second by bitrate index (0 is the free format, whose frames
// say nothing of their length, 15 is forbidden).
constexpr std::array<std::array<std::uint16_t, 16>, 5> MpegBitrates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // MPEG-2 and 2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // MPEG-2 and 2.5 layers II, III
}};
constexpr std::array<std::uint32_t, 3> Mpeg1Rates = {44100, 48000, 32000}; // halved for 2, quartered for 2.5

std::size_t MpegAudioFrameLength(std::span<const std::uint8_t> header)
{
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0)
        return 0;
    const auto version = TMpegVersion((header[1] >> 3) & 3);
    const auto layer = TMpegLayer((header[1] >> 1) & 3);
    const unsigned bitrateIndex = header[2] >> 4, rateIndex = (header[2] >> 2) & 3, padding = (header[2] >> 1) & 1;
    const bool reservedEmphasis = (header[3] & 3) == 2;
    if (version == MpegReserved || layer == LayerReserved || rateIndex == 3 || reservedEmphasis)
        return 0;
    const std::size_t table = version == Mpeg1 ? std::size_t(Layer1 - layer) : layer == Layer1 ? 3 : 4;
    const std::uint32_t bitrate = 1000u * MpegBitrates[table][bitrateIndex];
    const std::uint32_t rate = Mpeg1Rates[rateIndex] >> (version == Mpeg1 ? 0 : version == Mpeg2 ? 1 : 2);
    if (bitrate == 0)
        return 0;
    // Layer I counts in slots of 4 bytes; layer III of MPEG-2 and 2.5 holds
    // half the samples of the others' frames.
    if (layer == Layer1)
        return (12 * bitrate / rate + padding) * 4;
    const std::uint32_t samplesPerEight = layer == Layer3 && version != Mpeg1 ? 72 : 144;
    return samplesPerEight * bitrate / rate + padding;
}

// One stream keeps its version, layer, protection and sampling rate; the
// bitrate changes from frame to frame in variable-bitrate files, the padding
// with the rate's remainder, the channel mode extension with the music.
bool ContinuesMpegAudio(std::span<const std::uint8_t> first, std::span<const std::uint8_t> next)
{
    return MpegAudioFrameLength(next) != 0 && next[1] == first[1] && (next[2] & 0x0C) == (first[2] & 0x0C);
}

// An MPEG transport stream is made of packets of 188 bytes that start with
// the sync byte 0x47; the Blu-ray form puts a 4-byte time stamp before each,
// in packets of 192.
template <std::size_t Stride, std::size_t SyncAt>
std::size_t TransportPacketLength(std::span<const std::uint8_t> header)
{
    return header[SyncAt] == 0x47 ? Stride : 0;
}

template <std::size_t Stride, std::size_t SyncAt>
bool ContinuesTransportStream(std::span<const std::uint8_t>, std::span<const std::uint8_t> next)
{
    return next[SyncAt] == 0x47;
}

// The counts, of all values a header can take:
// - MPEG audio, first header: byte 0 is FF (1 value); byte 1 has the 3 sync
//   bits set, a version of 3 and a layer of 3 of their 4 values, any
//   protection bit (1 x 3 x 3 x 2 = 18); byte 2 a bitrate index of 14 of 16,
//   a rate index of 3 of 4, any padding and private bit (14 x 3 x 4 = 168);
//   byte 3 an emphasis of 3 of 4 (64 x 3 = 192): 18 x 168 x 192 = 580608 of
//   2^32. A next header: bytes 0 and 1 as the first's, byte 2 the same rate
//   index and a bitrate index of 14 (14 x 4 = 56), byte 3 as before:
//   56 x 192 = 10752 of 2^32. Two headers: 580608 x 10752 / 2^64 = 3.4e-10.
// - Transport streams: 1 sync byte value of 256 per packet (the Blu-ray time
//   stamp's 2^32 values of 2^40 alike); four packets: 2^-32, 565 bytes on.
constexpr TFramedSignature AllFramedSignatures[] = {
    {"MPEG audio", 4, MpegAudioFrameLength, ContinuesMpegAudio, 580608, 10752, 2},
    {"an MPEG transport stream", 1, TransportPacketLength<188, 0>, ContinuesTransportStream<188, 0>, 1, 1, 4},
    {"an MPEG transport stream", 5, TransportPacketLength<192, 4>, ContinuesTransportStream<192, 4>,
     std::uint64_t(1) << 32, std::uint64_t(1) << 32, 4},
};

} // namespace

std::span<const TSignature> Signatures()
{
    return AllSignatures;
}

std::span<const TFramedSignature> FramedSignatures()
{
    return AllFramedSignatures;
}

} // namespace kestrale
