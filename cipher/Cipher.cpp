/*
 * Carries a cipher object through its keying cycle: buffers sized from the class record, then
 * wiped, keyed and wiped again. An Init calls PrepareInit, builds its tables in the key context,
 * then calls CompleteInit, which sets the vector and chaining register. The block transforms here
 * leave data unchanged.
 */
#include "cipher/Cipher.h"

#include "hash/SHA.h"

#include <cstring>

namespace kestrale {

namespace {
const std::uint8_t NeutralKnownAnswer[32] = {};
}

const TCipherClassInfo TCipher::Class{{"TCipher", NeutralKnownAnswer, CreateInstance<TCipher, TCipher>},
                                      {0, 0, 0}};

void RaiseCipherException(int code, const std::string& message)
{
    throw ECipherException(code, message);
}

TCipher::TCipher(TCipherClass cls) : FClass(cls), FKeyHashClass(&THash_SHA1::Class)
{
    cls->ClassSizes(FBlockSize, FMaxKeySize, FContextSize);
    FVector = TSecureBuffer(FBlockSize);
    FFeedback = TSecureBuffer(FBlockSize);
    FScratch = TSecureBuffer(FBlockSize);
    FKeyContext = TSecureBuffer(FContextSize);
    // Must follow the allocations, since it fills those buffers; called from a constructor, it
    // runs TCipher's own version.
    Wipe();
}

TCipher::~TCipher()
{
    // Each buffer wipes itself again as it is released; the key hash wipes
    // its digest.
    TCipher::Wipe();
}

void TCipher::ChangeFlag(int bit, bool on)
{
    if (on)
        FFlags |= 1u << bit;
    else
        FFlags &= ~(1u << bit);
}

void TCipher::EncryptBlock(std::uint8_t*) {}

void TCipher::DecryptBlock(std::uint8_t*) {}

void TCipher::Init(const void*, int, const void*) {}

void TCipher::ResetFeedback()
{
    if (FBlockSize > 0)
        std::memcpy(FFeedback.data(), FVector.data(), FBlockSize);
}

void TCipher::Wipe()
{
    ChangeFlag(HashKeyReady, false);
    ChangeFlag(Initialized, false);
    FVector.Fill(0xFF);
    FFeedback.Fill(0xFF);
    FScratch.Fill(0);
    FKeyContext.Fill(0);
}

void TCipher::PrepareInit(int& size)
{
    ChangeFlag(Initialized, false);
    Wipe();
    if (size < 0)
        size = 0;
    // Changes the caller's variable: with a maximum of 56, 60 becomes 56.
    if (size > FMaxKeySize)
        size = FMaxKeySize;
}

void TCipher::CompleteInit(const void* vector)
{
    if (vector != nullptr) {
        if (FBlockSize > 0)
            std::memcpy(FVector.data(), vector, FBlockSize);
    } else {
        // Wipe left 0xFF in the vector, encrypted here in place, so the key tables must already be
        // complete.
        EncryptBlock(FVector.data());
    }
    ResetFeedback();
    ChangeFlag(Initialized, true);
}

} // namespace kestrale
