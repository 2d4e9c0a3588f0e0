#pragma once

#include "cipher/Cipher.h"

namespace kestrale {

// Blowfish: 64-bit block, 16 rounds, keys of 1 to 56 bytes. KeyContext holds
// S-boxes 0 to 3 (256 words each) followed by the P-array (18 words), as
// native 32-bit words.
class TCipher_Blowfish final : public TCipher {
public:
    static const TCipherClassInfo Class;

    TCipher_Blowfish() : TCipher(&Class) {}

    void EncryptBlock(std::uint8_t* block) override;
    void DecryptBlock(std::uint8_t* block) override;
    // A key of no bytes (after bounding) raises ECipherException code 2.
    void Init(const void* key, int size, const void* vector) override;

protected:
    void EncryptCTSBlocks(std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback) override;
    void DecryptCTSBlocks(std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback) const override;
};

} // namespace kestrale
