// The pass-phrase byte rule on any bytes: Windows-1252 where every character
// exists there, else the bytes as given. Never longer than what was typed,
// the same for ASCII, and one byte a character when it is 1252.

#include "app/PassPhrase.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string typed(reinterpret_cast<const char*>(data), size);
    const kestrale::TSecretString key = kestrale::PassPhraseBytes(typed);
    if (key.size() > typed.size())
        std::abort();
    bool ascii = true;
    for (const char c : typed)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii && key != typed)
        std::abort();
    // When it changed, every character became one byte of 1252: the UTF-8
    // form of that text is what was typed.
    if (key != typed) {
        std::string utf8;
        static const char32_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                          0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
        for (const char byte : key.view()) {
            const auto b = static_cast<unsigned char>(byte);
            const char32_t c = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b;
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else if (c < 0x800) {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                utf8 += static_cast<char>(0xE0 | (c >> 12));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        if (utf8 != typed)
            std::abort();
    }
    return 0;
}
