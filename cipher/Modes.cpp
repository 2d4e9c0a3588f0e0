// The chaining modes of TCipher.
//
// cmCTS is this engine's own mode: full blocks are chained through a register
// that accumulates the ciphertext (F = F xor C after each block), and a final
// partial block is coded with a keystream E(F), after which F = F xor E(F).
// cmCBC is cipher block chaining with the same keystream tail, cmCFB and cmOFB
// are their 8-bit feedback forms, cmECB codes each block by itself.

#include "cipher/Cipher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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

namespace {

// Below this many blocks a second thread costs more than it saves.
constexpr std::size_t ParallelBlocks = 8192; // 64 KiB of Blowfish

// Xors count consecutive blocks into reg: the register a cmCTS part starts
// from. The parts cannot start before it is done, so it goes in eight
// independent 64-bit lanes, which the compiler turns into vector xors: a
// single accumulator in memory made it a chain of stores and loads, 5 % of a
// two-thread decryption.
void FoldBlocksInto(std::uint8_t* reg, const std::uint8_t* blocks, std::size_t count, int blockSize)
{
    constexpr int Lanes = 8;
    const int wordsPerBlock = blockSize / 8;
    if (blockSize % 8 != 0 || Lanes % wordsPerBlock != 0) {
        for (std::size_t b = 0; b < count; ++b, blocks += blockSize)
            XorBuffers(reg, blocks, blockSize, reg);
        return;
    }
    const std::size_t words = count * static_cast<std::size_t>(wordsPerBlock);
    std::uint64_t lane[Lanes] = {};
    std::size_t w = 0;
    for (; w + Lanes <= words; w += Lanes)
        for (int k = 0; k < Lanes; ++k) {
            std::uint64_t word;
            std::memcpy(&word, blocks + 8 * (w + k), 8);
            lane[k] ^= word;
        }
    for (int k = 0; w < words; ++w, ++k) {
        std::uint64_t word;
        std::memcpy(&word, blocks + 8 * w, 8);
        lane[k] ^= word;
    }
    // Lane k holds word k mod wordsPerBlock of the blocks, as Lanes is a
    // multiple of wordsPerBlock.
    for (int k = 0; k < Lanes; ++k)
        XorBuffers(reg + 8 * (k % wordsPerBlock), &lane[k], 8, reg + 8 * (k % wordsPerBlock));
}

using TDecode = void (TCipher::*)(std::uint8_t*, std::size_t, std::uint8_t*) const;

// One part of a range, decoded by a helper thread.
struct TPart {
    const TCipher* Cipher = nullptr;
    TDecode Decode = nullptr;
    std::uint8_t* Data = nullptr;
    std::size_t Blocks = 0;
    std::uint8_t* Feedback = nullptr;
};

// Threads that decode parts for DecryptCTSInParallel, started on first use
// and kept for the life of the process. A thread started for each call costs
// more than a tenth of the work it takes on for a 1 MiB batch, and on a
// virtual machine a core that went idle takes as long again to wake; so a
// helper that has finished waits a moment, awake, for the next part (file
// coding hands out one every millisecond or two) before it sleeps.
class THelpers {
public:
    static THelpers& Instance(unsigned count)
    {
        // Never destroyed: the helpers sleep through the end of the process.
        static THelpers* const helpers = new THelpers(count);
        return *helpers;
    }

    // Hands the part to a free helper; false when every helper is busy (with
    // another caller's parts).
    bool Start(const TPart& part, std::size_t& taken)
    {
        for (std::size_t i = 0; i < FCount; ++i) {
            int idle = Idle;
            if (FHelper[i].State.compare_exchange_strong(idle, Taken, std::memory_order_acquire)) {
                FHelper[i].Part = part;
                SetState(FHelper[i], Posted);
                taken = i;
                return true;
            }
        }
        return false;
    }

    // Waits until the helper has decoded its part, and frees it. Answers
    // what the part raised, if it did.
    std::exception_ptr Finish(std::size_t taken) noexcept
    {
        THelper& helper = FHelper[taken];
        AwaitState(helper, Done);
        std::exception_ptr failure = std::exchange(helper.Failure, nullptr);
        helper.State.store(Idle, std::memory_order_release);
        return failure;
    }

private:
    enum { Idle, Taken, Posted, Done };

    struct THelper {
        std::atomic<int> State{Idle};
        TPart Part;
        std::exception_ptr Failure; // what the part raised, for its caller
        std::mutex Lock; // for sleeping on State
        std::condition_variable Changed;
    };

    // A system that gives fewer threads than asked gives fewer helpers; the
    // callers then decode more parts themselves.
    explicit THelpers(unsigned count)
    {
        const std::size_t wanted = std::min<std::size_t>(count, MaxHelpers);
        try {
            for (; FCount < wanted; ++FCount) {
                THelper* helper = &FHelper[FCount];
                std::thread([helper] { Serve(*helper); }).detach();
            }
        } catch (const std::system_error&) {
        }
    }

    // A part that raises ends neither the helper nor the process: its caller
    // raises it.
    [[noreturn]] static void Serve(THelper& helper)
    {
        for (;;) {
            AwaitState(helper, Posted);
            const TPart& part = helper.Part;
            try {
                (part.Cipher->*part.Decode)(part.Data, part.Blocks, part.Feedback);
            } catch (...) {
                helper.Failure = std::current_exception();
            }
            SetState(helper, Done);
        }
    }

    static void SetState(THelper& helper, int state)
    {
        {
            std::lock_guard lock(helper.Lock);
            helper.State.store(state, std::memory_order_release);
        }
        helper.Changed.notify_all();
    }

    // Spins for a fraction of a millisecond, then sleeps until woken.
    static void AwaitState(THelper& helper, int wanted)
    {
        using namespace std::chrono;
        const auto reached = [&] { return helper.State.load(std::memory_order_acquire) == wanted; };
        const auto spinUntil = steady_clock::now() + microseconds(300);
        for (int round = 0; !reached(); ++round) {
            if (round % 64 == 0 && steady_clock::now() > spinUntil) {
                std::unique_lock lock(helper.Lock);
                helper.Changed.wait(lock, reached);
                return;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause(); // leaves the core's other thread its share while this one spins
#endif
        }
    }

    static constexpr std::size_t MaxHelpers = 63;
    std::size_t FCount = 0;
    THelper FHelper[MaxHelpers];
};

// cmCTS decryption of many blocks, spread over the processor's cores. Each
// block is D(C) xor F, and F before a block is the starting register xor all
// earlier ciphertext blocks: every part's starting register is known from the
// ciphertext alone, so the parts decode independently.
void DecryptCTSInParallel(const TCipher& cipher, std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback,
                          int blockSize, TDecode decode)
{
    const unsigned wanted = cipher.CodingThreads;
    // Asked once: the count comes from a file of the system, read anew on
    // every question, which took as long as the decryption of a 4 KiB buffer.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts = std::min<std::size_t>(wanted != 0 ? wanted : cores, blocks / ParallelBlocks);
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
    THelpers& helpers = THelpers::Instance(cores - 1);
    // However this thread leaves, no helper goes on writing into the data or
    // the registers after it: a part this thread decodes may raise while the
    // helpers are still at theirs.
    struct TStarted {
        THelpers& Helpers;
        std::vector<std::size_t> Taken;
        std::exception_ptr Failure;
        void FinishAll() noexcept
        {
            for (const std::size_t taken : Taken)
                if (std::exception_ptr failure = Helpers.Finish(taken); failure && !Failure)
                    Failure = failure;
            Taken.clear();
        }
        ~TStarted() { FinishAll(); }
    } started{helpers, {}, nullptr};
    started.Taken.reserve(parts); // nothing can fail between starting a helper and noting it
    for (std::size_t part = parts - 1; part >= 1; --part) {
        const std::size_t count = part + 1 == parts ? blocks - part * perPart : perPart;
        const TPart job{&cipher, decode, data + part * perPart * blockSize, count, registers[part].data()};
        // Every helper busy: this thread decodes the part itself.
        if (std::size_t taken; helpers.Start(job, taken))
            started.Taken.push_back(taken);
        else
            (cipher.*decode)(job.Data, job.Blocks, job.Feedback);
    }
    (cipher.*decode)(data, perPart, registers[0].data());
    started.FinishAll();
    if (started.Failure)
        std::rethrow_exception(started.Failure);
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
