#include "app/PassPhrase.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kestrale {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five unassigned ones.
constexpr char32_t HighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::optional<std::uint8_t> Windows1252ByteOf(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<std::uint8_t>(c);
    for (int i = 0; i < 32; ++i)
        if (HighControls[i] != 0 && HighControls[i] == c)
            return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
std::optional<TSecretVector<char32_t>> DecodeUtf8(std::string_view text)
{
    TSecretVector<char32_t> out;
    out.reserve(text.size()); // never more characters than bytes: grown once
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        int length;
        char32_t c;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > text.size())
            return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
        if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return std::nullopt;
        out.push_back(c);
        i += length;
    }
    return out;
}

// UTF-16 without a byte-order mark: text of Western characters has a zero in
// every second byte, all in the odd places (little-endian) or all in the
// even ones (big-endian).
bool LooksLikeUnmarkedUtf16(std::string_view text)
{
    const std::string_view sample = text.substr(0, std::min<std::size_t>(text.size(), 64) & ~std::size_t{1});
    if (sample.empty())
        return false;
    bool oddZero = true, evenZero = true;
    for (std::size_t i = 0; i < sample.size(); ++i)
        (i % 2 == 0 ? evenZero : oddZero) &= sample[i] == '\0';
    return oddZero != evenZero;
}

} // namespace

TSecretString PassPhraseBytes(std::string_view text)
{
    const auto characters = DecodeUtf8(text);
    if (!characters)
        return TSecretString(text);
    TSecretString bytes;
    bytes.reserve(characters->size());
    for (char32_t c : *characters) {
        const auto byte = Windows1252ByteOf(c);
        if (!byte)
            return TSecretString(text);
        bytes += static_cast<char>(*byte);
    }
    return bytes;
}

std::optional<TSecretString> PassPhraseFromFileText(std::string_view text, std::string& reason)
{
    if (text.empty()) {
        reason = "is empty; the pass phrase is its first line";
        return std::nullopt;
    }
    const std::string_view firstLine = text.substr(0, text.find('\n'));
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF" || LooksLikeUnmarkedUtf16(text)) {
        reason = "is UTF-16 text; save it as UTF-8";
        return std::nullopt;
    }
    // No keyboard types one, and the legacy tool's pass phrases ended at one.
    if (firstLine.find('\0') != std::string_view::npos) {
        reason = "holds a NUL byte in its first line, which no pass phrase can hold";
        return std::nullopt;
    }
    std::string_view line = firstLine.substr(0, 3) == "\xEF\xBB\xBF" ? firstLine.substr(3) : firstLine;
    // Line endings of any editor: "\r\n", a lone "\r", even doubled.
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return TSecretString(line);
}

} // namespace kestrale
