/*
 * Helpers for text whose encoding matters: trimming, making text fit to display, converting UTF-16
 * to UTF-8 and comparing without regard to case. Display escaping steps through the bytes by the
 * length of each UTF-8 character. Comparison folds both texts through one shared locale object and
 * falls back to plain ASCII rules when either cannot be decoded.
 */
#include "runtime/Text.h"

#include <algorithm>
#include <cwchar>
#include <locale>
#include <optional>

namespace kestrale {

std::string TrimControls(std::string_view text)
{
    // Without the cast, bytes of 128 and above would be negative where char is signed and would be
    // trimmed as blanks.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    // base() of the reverse iterator is one past the last byte to keep. If everything is blank,
    // first is the end and last the beginning, so the test below yields an empty string.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

namespace {

// How many bytes the well-formed UTF-8 character at the start of text takes,
// 0 when it is none: a stray or cut byte, an overlong form, a surrogate or
// beyond U+10FFFF.
std::size_t Utf8Length(std::string_view text)
{
    // The text must hold at least one byte, since the lead byte is read before any check of size.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length;
    char32_t bits;
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms, and leads above F4
    // would go beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, bits = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, bits = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, bits = lead & 0x07;
    else
        return 0;
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80)
            return 0;
        bits = (bits << 6) | (at(i) & 0x3F);
    }
    // Indexed by length, the smallest code point that needs that many bytes. E0 80 80 decodes to
    // 0, below 0x800, and is refused as overlong; ED A0 80 decodes to 0xD800, a surrogate.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (bits < least[length] || bits > 0x10FFFF || (bits >= 0xD800 && bits <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string EscapeControls(std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto escape = [&](unsigned char byte) {
        out += std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const std::size_t length = Utf8Length(text.substr(i));
        // C1 controls (U+0080 to U+009F) steer a terminal as C0 ones do.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        // Whole multibyte characters are copied unchanged, except the C1 controls.
        if (length > 1 && !c1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // A C1 control loses both its bytes, U+009B becoming \xc2\x9b. An invalid byte is escaped
        // alone and decoding resumes at the next one, so a good character after it survives.
        if (length == 0 || c1) {
            // Bytes that are no character are shown as bytes: a terminal
            // would show them as it pleases, or take them for commands.
            for (std::size_t end = i + (c1 ? 2 : 1); i < end; ++i)
                escape(static_cast<unsigned char>(text[i]));
            continue;
        }
        if (byte >= 0x20 && byte != 0x7F)
            out += c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            escape(byte);
        ++i;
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
        // The increment consumes the low half together with the high one. D83D DE00 gives 0x10000
        // + 0xF400 + 0x200 = 0x1F600.
        if (c <= 0xDBFF && surrogate && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (surrogate)
            c = '?';
        if (c < 0x80) {
            utf8 += byte(c);
        } else if (c < 0x800) {
            // The shift binds tighter than the or: U+00E9 gives C0 | 3 = C3, then 80 | 29 = A9.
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
    // Built once, on first use. An environment naming a locale the system lacks makes the
    // constructor throw, and the classic locale then serves for the rest of the process.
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
    // One wide character per byte is room enough, as each character takes at least one byte; the
    // surplus is cut off after the conversion.
    std::wstring wide(text.size(), L'\0');
    const char* next = nullptr;
    wchar_t* out = nullptr;
    const auto result = codec.in(state, text.data(), text.data() + text.size(), next, wide.data(),
                                 wide.data() + wide.size(), out);
    // An invalid sequence or a character cut short at the end gives no result, which sends the
    // caller to its ASCII rules.
    if (result != std::codecvt_base::ok && result != std::codecvt_base::noconv)
        return std::nullopt;
    if (result == std::codecvt_base::noconv)
        wide.assign(text.begin(), text.end());
    else
        wide.resize(static_cast<std::size_t>(out - wide.data()));
    // Folding goes character by character and keeps the length, so "ß" and "SS" do not match.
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
    // The sizes are compared first because this form of std::equal reads as many bytes from b as a
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

} // namespace kestrale
