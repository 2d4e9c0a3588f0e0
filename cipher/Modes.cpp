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

// Xors count consecutive blocks into reg: the register a piece of a cmCTS
// range starts from. The next piece waits for it, so it goes in eight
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

// Work for a helper thread.
struct TJob {
    void (*Run)(void* context) = nullptr;
    void* Context = nullptr;
};

inline void Pause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause(); // leaves the core's other thread its share while this one spins
#endif
}

// Threads that help DecryptCTSInParallel, started on first use and kept for
// the life of the process. A thread started for each call costs more than a
// tenth of the work it takes on for a 1 MiB batch, and on a virtual machine a
// core that went idle takes as long again to wake; so a helper that has
// finished waits a moment, awake, for the next range (file coding hands out
// one every millisecond or two) before it sleeps.
class THelpers {
public:
    static THelpers& Instance(unsigned count)
    {
        // Never destroyed: the helpers sleep through the end of the process.
        static THelpers* const helpers = new THelpers(count);
        return *helpers;
    }

    // Hands the job to a free helper; false when every helper is busy (with
    // another caller's jobs).
    bool Start(const TJob& job, std::size_t& taken)
    {
        for (std::size_t i = 0; i < FCount; ++i) {
            int idle = Idle;
            if (FHelper[i].State.compare_exchange_strong(idle, Taken, std::memory_order_acquire)) {
                FHelper[i].Job = job;
                SetState(FHelper[i], Posted);
                taken = i;
                return true;
            }
        }
        return false;
    }

    // Frees the helper once it has done its job, or at once if it has not
    // begun it yet: the job is then withdrawn, so that a helper slow to wake
    // holds up nobody. Answers what the job raised, if it did.
    std::exception_ptr Finish(std::size_t taken) noexcept
    {
        THelper& helper = FHelper[taken];
        if (int posted = Posted;
            helper.State.compare_exchange_strong(posted, Idle, std::memory_order_acq_rel))
            return nullptr;
        Await(helper, [&] { return helper.State.load(std::memory_order_acquire) == Done; });
        std::exception_ptr failure = std::exchange(helper.Failure, nullptr);
        helper.State.store(Idle, std::memory_order_release);
        return failure;
    }

private:
    enum { Idle, Taken, Posted, Running, Done };

    // Lines of their own for each: a helper spinning on its State is not
    // disturbed by a caller posting to its neighbour.
    struct alignas(64) THelper {
        std::atomic<int> State{Idle};
        TJob Job;
        std::exception_ptr Failure; // what the job raised, for its caller
        std::mutex Lock;            // for sleeping on State
        std::condition_variable Changed;
    };

    // A system that gives fewer threads than asked gives fewer helpers; the
    // callers then decode more themselves.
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

    // A job that raises ends neither the helper nor the process: its caller
    // raises it.
    [[noreturn]] static void Serve(THelper& helper)
    {
        for (;;) {
            Await(helper, [&] {
                int posted = Posted;
                return helper.State.load(std::memory_order_relaxed) == Posted &&
                       helper.State.compare_exchange_strong(posted, Running, std::memory_order_acquire);
            });
            try {
                helper.Job.Run(helper.Job.Context);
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

    // Spins for a fraction of a millisecond until reached() holds, then
    // sleeps until woken.
    template <class TReached> static void Await(THelper& helper, TReached reached)
    {
        using namespace std::chrono;
        const auto spinUntil = steady_clock::now() + microseconds(300);
        for (int round = 0; !reached(); ++round) {
            if (round % 64 == 0 && steady_clock::now() > spinUntil) {
                std::unique_lock lock(helper.Lock);
                helper.Changed.wait(lock, reached);
                return;
            }
            Pause();
        }
    }

    static constexpr std::size_t MaxHelpers = 63;
    std::size_t FCount = 0;
    THelper FHelper[MaxHelpers];
};

// One cmCTS range decoded by several threads at once. Each block is D(C) xor
// F, and F before a block is the starting register xor all earlier
// ciphertext blocks, so a piece of the range decodes by itself once its
// starting register is known. The range is cut into pieces, large first and
// small towards the end, and each thread takes the next piece whenever it is
// free: a thread that starts late (a helper woken from sleep) or runs slowly
// (on a core shared with another program) takes fewer pieces instead of
// holding the others up at the end.
// Whoever takes a piece folds its ciphertext into the register of the next
// piece before decoding it, so that the folds too go side by side and each
// reads a piece just before it is decoded.
class TSharedRange {
public:
    TSharedRange(const TCipher& cipher, TDecode decode, std::uint8_t* data, std::size_t blocks,
                 const std::uint8_t* feedback, int blockSize, std::size_t threads)
        : FCipher(cipher), FDecode(decode), FData(data), FBlockSize(static_cast<std::size_t>(blockSize))
    {
        for (std::size_t at = 0; at < blocks; at += PieceBlocks(blocks - at, threads))
            FStarts.push_back(at);
        FStarts.push_back(blocks);
        FRegisters.resize(FStarts.size() * FBlockSize); // zero: each piece folds into the next one's
        std::memcpy(FRegisters.data(), feedback, FBlockSize);
    }

    static void Run(void* range) { static_cast<TSharedRange*>(range)->Work(); }

    // Takes and decodes pieces until none is left, or until a piece has
    // raised on any thread; raises what a piece raised here.
    void Work()
    {
        try {
            while (!FFailed.load(std::memory_order_relaxed)) {
                const std::size_t piece = FNext.fetch_add(1, std::memory_order_relaxed);
                if (piece + 1 >= FStarts.size())
                    return;
                std::uint8_t* data = FData + FStarts[piece] * FBlockSize;
                const std::size_t count = FStarts[piece + 1] - FStarts[piece];
                std::uint8_t* start = FRegisters.data() + piece * FBlockSize;
                std::uint8_t* next = start + FBlockSize;
                // Folded while the piece before may still be folding: only
                // the last step needs its register.
                FoldBlocksInto(next, data, count, static_cast<int>(FBlockSize));
                AwaitKnown(piece);
                XorBuffers(next, start, static_cast<std::int64_t>(FBlockSize), next);
                FKnown.store(piece + 2, std::memory_order_release);
                (FCipher.*FDecode)(data, count, start);
            }
        } catch (...) {
            FFailed.store(true, std::memory_order_relaxed);
            throw;
        }
    }

    // The register after the last block, once every thread has left Work.
    const std::uint8_t* Final() const noexcept
    {
        return FRegisters.data() + (FStarts.size() - 1) * FBlockSize;
    }

private:
    // Half of each thread's share of what is left, between 4 KiB and 512 KiB
    // of Blowfish. The pieces at the end, which may leave one thread waiting
    // for another, are small. The first ones are large, so that a thread
    // decodes much the same stretch of a buffer each time, which stays in its
    // core's cache: pieces of at most 64 KiB, taken in turn, made a 1 MiB
    // buffer decoded again and again 7 % slower than a fixed half for each of
    // two threads; these cost 1 to 2 %.
    static std::size_t PieceBlocks(std::size_t left, std::size_t threads)
    {
        constexpr std::size_t Least = 512, Most = 65536;
        return std::min(left, std::clamp(left / (2 * threads), Least, Most));
    }

    // The register of a piece is known once the piece before has been taken
    // and folded, microseconds after; its taker may have lost its core in
    // between, so the wait gives the core away now and then.
    void AwaitKnown(std::size_t piece) const noexcept
    {
        for (unsigned round = 1; FKnown.load(std::memory_order_acquire) <= piece; ++round) {
            if (round % 256 == 0)
                std::this_thread::yield();
            else
                Pause();
        }
    }

    const TCipher& FCipher;
    const TDecode FDecode;
    std::uint8_t* const FData;
    const std::size_t FBlockSize;
    std::vector<std::size_t> FStarts;               // the first block of each piece, then the end
    std::vector<std::uint8_t> FRegisters;           // the register each piece starts from, then the final one
    alignas(64) std::atomic<std::size_t> FNext{0};  // the next piece to take
    alignas(64) std::atomic<std::size_t> FKnown{1}; // how many registers are known
    std::atomic<bool> FFailed{false};
};

// cmCTS decryption of many blocks, spread over the processor's cores.
void DecryptCTSInParallel(const TCipher& cipher, std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback,
                          int blockSize, TDecode decode)
{
    const unsigned wanted = cipher.CodingThreads;
    // Asked once: the count comes from a file of the system, read anew on
    // every question, which took as long as the decryption of a 4 KiB buffer.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>(wanted != 0 ? wanted : cores, blocks / ParallelBlocks);
    if (threads < 2) {
        (cipher.*decode)(data, blocks, feedback);
        return;
    }
    TSharedRange range(cipher, decode, data, blocks, feedback, blockSize, threads);
    THelpers& helpers = THelpers::Instance(cores - 1);
    // However this thread leaves, no helper goes on writing into the data or
    // the registers after it: a piece this thread decodes may raise while the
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
    started.Taken.reserve(threads); // nothing can fail between starting a helper and noting it
    const TJob job{&TSharedRange::Run, &range};
    // Every helper busy: the threads at work take more pieces each.
    for (std::size_t thread = 1; thread < threads; ++thread)
        if (std::size_t taken; helpers.Start(job, taken))
            started.Taken.push_back(taken);
        else
            break;
    range.Work();
    started.FinishAll();
    if (started.Failure)
        std::rethrow_exception(started.Failure);
    std::memcpy(feedback, range.Final(), blockSize);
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
