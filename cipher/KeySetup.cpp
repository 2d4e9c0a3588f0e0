// Keying a cipher from a pass phrase through its key hash.

#include "cipher/Cipher.h"
#include "hash/SHA.h"

#include <algorithm>

namespace kestrale {

THash& TCipher::KeyHash()
{
    if (!FKeyHash)
        FKeyHash = FKeyHashClass->Create();
    return *FKeyHash;
}

void TCipher::SetKeyHashClass(THashClass cls)
{
    if (cls == FKeyHashClass)
        return;
    FKeyHash.reset();
    FKeyHashClass = cls != nullptr ? cls : &THash_SHA1::Class;
}

void TCipher::InitKey(std::string_view passPhrase, const void* vector)
{
    THash& hash = KeyHash();
    hash.Reset();
    hash.Update(passPhrase.data(), static_cast<std::int64_t>(passPhrase.size()));
    hash.Finish();

    const int digestSize = hash.DigestSize();
    Init(hash.Digest(), std::min(digestSize, FMaxKeySize), vector);
    // The digest, encrypted under the key it gave, is the key-check block; the
    // plain digest does not stay in memory.
    EncryptBuffer(hash.Digest(), hash.Digest(), digestSize);
    ResetFeedback();
    ChangeFlag(HashKeyReady, true);
}

} // namespace kestrale
