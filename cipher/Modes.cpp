// The chaining modes of TCipher.
//
// cmCTS is this engine's own mode: full blocks are chained through a register
// that accumulates the ciphertext (F = F xor C after each block), and a final
// partial block is coded with a keystream E(F), after which F = F xor E(F).
// cmCBC is cipher block chaining with the same keystream tail, cmCFB and cmOFB
// are their 8-bit feedback forms, cmECB codes each block by itself.

#include "cipher/Cipher.h"

#include <cstring>
#include <string>

namespace kestrale {

void XorBuffers(const void* a, const void* b, std::int64_t count, void* output) noexcept
{
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    auto* out = static_cast<std::uint8_t*>(output);
    for (std::int64_t i = 0; i < count; ++i)
        out[i] = x[i] ^ y[i];
}

namespace {

// The output buffer is decoded in place; a separate input is copied into it
// first.
void CopyToOutput(const void* input, void* output, std::int64_t count)
{
    if (input != output && count > 0)
        std::memmove(output, input, static_cast<std::size_t>(count));
}

} // namespace

void TCipher::CheckInitialized() const
{
    if (!TestFlag(Initialized))
        RaiseCipherException(3, std::string(FClass->ClassName) +
                                    " is not initialized call Init() or InitKey() before.");
}

// Codes the last 1 to B-1 bytes with the keystream E(F), computed in Scratch.
// With chain set, F then moves on to F xor E(F) (cmCTS); otherwise it stays.
void TCipher::EncryptPartialBlock(const std::uint8_t* input, std::uint8_t* output, int count, bool chain)
{
    std::uint8_t* feedback = FFeedback.data();
    std::uint8_t* scratch = FScratch.data();
    std::memcpy(scratch, feedback, FBlockSize);
    EncryptBlock(scratch);
    XorBuffers(input, scratch, count, output);
    if (chain)
        XorBuffers(scratch, feedback, FBlockSize, feedback);
}

void TCipher::EncryptBuffer(const void* input, void* output, std::int64_t count)
{
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    const int B = FBlockSize;
    std::uint8_t* feedback = FFeedback.data();
    std::uint8_t* scratch = FScratch.data();
    std::int64_t n = count;

    switch (Mode) {
    case cmCTS:
        for (; n >= B; in += B, out += B, n -= B) {
            XorBuffers(in, feedback, B, out);
            EncryptBlock(out);
            XorBuffers(out, feedback, B, feedback);
        }
        if (n > 0)
            EncryptPartialBlock(in, out, static_cast<int>(n), true);
        break;

    case cmCBC:
        for (; n >= B; in += B, out += B, n -= B) {
            XorBuffers(in, feedback, B, out);
            EncryptBlock(out);
            std::memcpy(feedback, out, B);
        }
        if (n > 0)
            EncryptPartialBlock(in, out, static_cast<int>(n), false);
        break;

    case cmCFB:
    case cmOFB:
        for (; n > 0; ++in, ++out, --n) {
            std::memcpy(scratch, feedback, B);
            EncryptBlock(scratch);
            *out = *in ^ scratch[0];
            std::memmove(feedback, feedback + 1, B - 1);
            feedback[B - 1] = Mode == cmCFB ? *out : scratch[0];
        }
        break;

    case cmECB:
        CopyToOutput(in, out, n);
        for (; n >= B; out += B, n -= B)
            EncryptBlock(out);
        if (n > 0)
            EncryptPartialBlock(out, out, static_cast<int>(n), false);
        break;
    }
    FScratch.Fill(0);
}

void TCipher::DecryptBuffer(const void* input, void* output, std::int64_t count)
{
    CheckInitialized();
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    const int B = FBlockSize;
    std::uint8_t* feedback = FFeedback.data();
    std::uint8_t* scratch = FScratch.data();
    std::int64_t n = count;

    switch (Mode) {
    case cmCTS:
    case cmCBC:
        CopyToOutput(in, out, n);
        for (; n >= B; out += B, n -= B) {
            // Scratch keeps the next register while the block is decoded.
            if (Mode == cmCTS)
                XorBuffers(out, feedback, B, scratch);
            else
                std::memcpy(scratch, out, B);
            DecryptBlock(out);
            XorBuffers(out, feedback, B, out);
            std::memcpy(feedback, scratch, B);
        }
        if (n > 0)
            EncryptPartialBlock(out, out, static_cast<int>(n), Mode == cmCTS);
        break;

    case cmCFB:
    case cmOFB:
        for (; n > 0; ++in, ++out, --n) {
            std::memcpy(scratch, feedback, B);
            EncryptBlock(scratch);
            const std::uint8_t cipherByte = *in; // taken before the output may overwrite it
            *out = cipherByte ^ scratch[0];
            std::memmove(feedback, feedback + 1, B - 1);
            feedback[B - 1] = Mode == cmCFB ? cipherByte : scratch[0];
        }
        break;

    case cmECB:
        CopyToOutput(in, out, n);
        for (; n >= B; out += B, n -= B)
            DecryptBlock(out);
        if (n > 0)
            EncryptPartialBlock(out, out, static_cast<int>(n), false);
        break;
    }
    FScratch.Fill(0);
}

} // namespace kestrale
