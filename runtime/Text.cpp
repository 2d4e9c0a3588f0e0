#include "runtime/Text.h"

#include <algorithm>
#include <cwchar>
#include <locale>
#include <optional>

namespace kestrale {

std::string TrimControls(std::string_view text)
{
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string EscapeControls(std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            out += c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
    }
    return out;
}

TSecretString SecretUtf8FromUtf16(std::u16string_view text)
{
    const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
    TSecretString utf8;
    utf8.reserve(3 * text.size()); // a unit never takes more than three bytes, a pair four
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        if (c <= 0xDBFF && surrogate && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (surrogate)
            c = '?';
        if (c < 0x80) {
            utf8 += byte(c);
        } else if (c < 0x800) {
            utf8 += byte(0xC0 | c >> 6);
            utf8 += byte(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += byte(0xE0 | c >> 12);
            utf8 += byte(0x80 | (c >> 6 & 0x3F));
            utf8 += byte(0x80 | (c & 0x3F));
        } else {
            utf8 += byte(0xF0 | c >> 18);
            utf8 += byte(0x80 | (c >> 12 & 0x3F));
            utf8 += byte(0x80 | (c >> 6 & 0x3F));
            utf8 += byte(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

namespace {

const std::locale& UserLocale()
{
    static const std::locale locale = [] {
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

// The text as wide characters of the user's locale, folded to lower case.
std::optional<std::wstring> Folded(std::string_view text)
{
    using TCodec = std::codecvt<wchar_t, char, std::mbstate_t>;
    const auto& codec = std::use_facet<TCodec>(UserLocale());
    std::mbstate_t state{};
    std::wstring wide(text.size(), L'\0');
    const char* next = nullptr;
    wchar_t* out = nullptr;
    const auto result = codec.in(state, text.data(), text.data() + text.size(), next, wide.data(),
                                 wide.data() + wide.size(), out);
    if (result != std::codecvt_base::ok && result != std::codecvt_base::noconv)
        return std::nullopt;
    if (result == std::codecvt_base::noconv)
        wide.assign(text.begin(), text.end());
    else
        wide.resize(static_cast<std::size_t>(out - wide.data()));
    std::use_facet<std::ctype<wchar_t>>(UserLocale()).tolower(wide.data(), wide.data() + wide.size());
    return wide;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::string AsciiLowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
    return lower;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    const auto foldedA = Folded(a), foldedB = Folded(b);
    if (foldedA && foldedB)
        return *foldedA == *foldedB;
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

} // namespace kestrale
