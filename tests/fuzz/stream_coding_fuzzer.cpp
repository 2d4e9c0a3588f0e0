// Coding in every mode, with any key and data, in any chunking: decrypting
// in the same chunks gives the data back, and the length never changes. The
// file coding of memory streams gives what one call of the buffer coding
// gives.

#include "managers/Registry.h"
#include "ciphers/Blowfish.h"
#include "runtime/MemoryStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const auto mode = static_cast<kestrale::TCipherMode>(data[0] % 5);
    const std::size_t keyLength = data[1] % 60;
    const std::size_t chunk = 1 + data[2] * 7;
    data += 3;
    size -= 3;
    if (keyLength > size)
        return 0;
    const std::string key(reinterpret_cast<const char*>(data), keyLength);
    const std::vector<std::uint8_t> plain(data + keyLength, data + size);

    kestrale::TCipher_Blowfish cipher;
    cipher.Mode = mode;
    cipher.InitKey(key, nullptr);
    std::vector<std::uint8_t> coded = plain;
    for (std::size_t at = 0; at < coded.size(); at += chunk)
        cipher.EncryptBuffer(coded.data() + at, coded.data() + at, std::min(chunk, coded.size() - at));
    cipher.InitKey(key, nullptr);
    std::vector<std::uint8_t> back = coded;
    for (std::size_t at = 0; at < back.size(); at += chunk)
        cipher.DecryptBuffer(back.data() + at, back.data() + at, std::min(chunk, back.size() - at));
    if (back != plain)
        std::abort();

    // Streams code in 4096-byte chunks: the same as buffer calls of that size.
    cipher.InitKey(key, nullptr);
    std::vector<std::uint8_t> expected = plain;
    for (std::size_t at = 0; at < expected.size(); at += 4096)
        cipher.EncryptBuffer(expected.data() + at, expected.data() + at, std::min<std::size_t>(4096, expected.size() - at));
    cipher.InitKey(key, nullptr);
    kestrale::TMemoryStream source(plain), target;
    cipher.TransformStream(&source, &target, -1, true);
    if (target.Bytes() != expected)
        std::abort();
    return 0;
}
