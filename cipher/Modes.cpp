// The chaining modes of TCipher.
//
// cmCTS is this engine's own mode: full blocks are chained through a register
// that accumulates the ciphertext (F = F xor C after each block), and a final
// partial block is coded with a keystream E(F), after which F = F xor E(F).
// cmCBC is cipher block chaining with the same keystream tail, cmCFB and cmOFB
// are their 8-bit feedback forms, cmECB codes each block by itself.

#include "cipher/Cipher.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

void TCipher::EncryptCTSBlocks(std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback)
{
    const int B = FBlockSize;
    for (; blocks > 0; --blocks, data += B) {
        XorBuffers(data, feedback, B, data);
        EncryptBlock(data);
        XorBuffers(data, feedback, B, feedback);
    }
}

void TCipher::DecryptCTSBlocks(std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback) const
{
    // DecryptBlock is not const for every cipher of the family; decoding a
    // block changes no state of the object all the same.
    auto* self = const_cast<TCipher*>(this);
    const int B = FBlockSize;
    std::vector<std::uint8_t> next(B);
    for (; blocks > 0; --blocks, data += B) {
        XorBuffers(data, feedback, B, next.data());
        self->DecryptBlock(data);
        XorBuffers(data, feedback, B, data);
        std::memcpy(feedback, next.data(), B);
    }
}

thread_local unsigned CodingThreads = 0;

namespace {

// Below this many blocks a second thread costs more than it saves.
constexpr std::size_t ParallelBlocks = 8192; // 64 KiB of Blowfish

// Xors count consecutive blocks into reg: the register a cmCTS part starts
// from. Whole 64-bit words at a time where the block size allows, since this
// pass over half the data runs before the threads can start.
void FoldBlocksInto(std::uint8_t* reg, const std::uint8_t* blocks, std::size_t count, int blockSize)
{
    if (blockSize % 8 != 0) {
        for (std::size_t b = 0; b < count; ++b, blocks += blockSize)
            XorBuffers(reg, blocks, blockSize, reg);
        return;
    }
    std::vector<std::uint64_t> folded(static_cast<std::size_t>(blockSize / 8), 0);
    for (std::size_t b = 0; b < count; ++b, blocks += blockSize)
        for (std::size_t w = 0; w < folded.size(); ++w) {
            std::uint64_t word;
            std::memcpy(&word, blocks + 8 * w, 8);
            folded[w] ^= word;
        }
    XorBuffers(reg, folded.data(), blockSize, reg);
}

// cmCTS decryption of many blocks, spread over the processor's cores. Each
// block is D(C) xor F, and F before a block is the starting register xor all
// earlier ciphertext blocks: every part's starting register is known from the
// ciphertext alone, so the parts decode independently.
void DecryptCTSInParallel(const TCipher& cipher, std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback,
                          int blockSize, void (TCipher::*decode)(std::uint8_t*, std::size_t, std::uint8_t*) const)
{
    const unsigned wanted = CodingThreads;
    const unsigned cores = std::max(1u, wanted != 0 ? wanted : std::thread::hardware_concurrency());
    const std::size_t parts = std::min<std::size_t>(cores, blocks / ParallelBlocks);
    if (parts < 2) {
        (cipher.*decode)(data, blocks, feedback);
        return;
    }
    const std::size_t perPart = blocks / parts;
    std::vector<std::vector<std::uint8_t>> registers(parts, std::vector<std::uint8_t>(feedback, feedback + blockSize));
    for (std::size_t part = 1; part < parts; ++part) {
        registers[part] = registers[part - 1];
        FoldBlocksInto(registers[part].data(), data + (part - 1) * perPart * blockSize, perPart, blockSize);
    }
    std::vector<std::thread> workers;
    for (std::size_t part = 1; part < parts; ++part) {
        const std::size_t count = part + 1 == parts ? blocks - part * perPart : perPart;
        workers.emplace_back(decode, &cipher, data + part * perPart * blockSize, count, registers[part].data());
    }
    (cipher.*decode)(data, perPart, registers[0].data());
    for (auto& worker : workers)
        worker.join();
    std::memcpy(feedback, registers[parts - 1].data(), blockSize);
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
    CodeBuffer(input, output, count, true);
}

void TCipher::DecryptBuffer(const void* input, void* output, std::int64_t count)
{
    CodeBuffer(input, output, count, false);
}

void TCipher::CodeBuffer(const void* input, void* output, std::int64_t count, bool encrypt)
{
    CheckInitialized();
    if (count <= 0)
        return;
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    const int B = FBlockSize;
    std::uint8_t* feedback = FFeedback.data();
    std::uint8_t* scratch = FScratch.data();
    std::int64_t n = count;

    switch (Mode) {
    case cmCTS: {
        CopyToOutput(in, out, n);
        const auto blocks = static_cast<std::size_t>(n / B);
        if (encrypt)
            EncryptCTSBlocks(out, blocks, feedback);
        else
            DecryptCTSInParallel(*this, out, blocks, feedback, B, &TCipher::DecryptCTSBlocks);
        out += blocks * B;
        n -= static_cast<std::int64_t>(blocks) * B;
        if (n > 0)
            EncryptPartialBlock(out, out, static_cast<int>(n), true);
        break;
    }

    case cmCBC:
        CopyToOutput(in, out, n);
        for (; n >= B; out += B, n -= B) {
            if (encrypt) {
                XorBuffers(out, feedback, B, out);
                EncryptBlock(out);
                std::memcpy(feedback, out, B);
            } else {
                // Scratch keeps the next register while the block is decoded.
                std::memcpy(scratch, out, B);
                DecryptBlock(out);
                XorBuffers(out, feedback, B, out);
                std::memcpy(feedback, scratch, B);
            }
        }
        if (n > 0)
            EncryptPartialBlock(out, out, static_cast<int>(n), false);
        break;

    case cmCFB:
    case cmOFB:
        for (; n > 0; ++in, ++out, --n) {
            std::memcpy(scratch, feedback, B);
            EncryptBlock(scratch);
            const std::uint8_t inputByte = *in; // taken before the output may overwrite it
            *out = inputByte ^ scratch[0];
            std::memmove(feedback, feedback + 1, B - 1);
            if (Mode == cmOFB)
                feedback[B - 1] = scratch[0];
            else
                feedback[B - 1] = encrypt ? *out : inputByte; // the ciphertext byte
        }
        break;

    case cmECB:
        CopyToOutput(in, out, n);
        for (; n >= B; out += B, n -= B)
            encrypt ? EncryptBlock(out) : DecryptBlock(out);
        if (n > 0)
            EncryptPartialBlock(out, out, static_cast<int>(n), false);
        break;
    }
    FScratch.Fill(0);
}

} // namespace kestrale
