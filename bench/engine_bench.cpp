// Throughput of the engine's primitives, in bytes per second.

#include "ciphers/Blowfish.h"
#include "hash/MD5.h"
#include "hash/SHA.h"

#include <benchmark/benchmark.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kestrale {
namespace {

void Keyed(TCipher_Blowfish& cipher) { cipher.InitKey("benchmark pass phrase", nullptr); }

void BM_EncryptBlock(benchmark::State& state)
{
    TCipher_Blowfish cipher;
    Keyed(cipher);
    std::uint8_t block[8] = {};
    for (auto _ : state) {
        cipher.EncryptBlock(block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(state.iterations() * 8);
}
BENCHMARK(BM_EncryptBlock);

void BM_DecryptBlock(benchmark::State& state)
{
    TCipher_Blowfish cipher;
    Keyed(cipher);
    std::uint8_t block[8] = {};
    for (auto _ : state) {
        cipher.DecryptBlock(block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(state.iterations() * 8);
}
BENCHMARK(BM_DecryptBlock);

// cmCTS over a buffer in place, as file coding does with each chunk.
template <bool Encrypt> void CodeCTSBuffer(benchmark::State& state, unsigned threads)
{
    TCipher_Blowfish cipher;
    cipher.CodingThreads = threads;
    Keyed(cipher);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        if constexpr (Encrypt)
            cipher.EncryptBuffer(data.data(), data.data(), state.range(0));
        else
            cipher.DecryptBuffer(data.data(), data.data(), state.range(0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <bool Encrypt> void BM_CTSBuffer(benchmark::State& state)
{
    CodeCTSBuffer<Encrypt>(state, 0);
}
BENCHMARK(BM_CTSBuffer<true>)->Name("BM_EncryptBuffer_CTS")->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_CTSBuffer<false>)->Name("BM_DecryptBuffer_CTS")->Arg(4 << 10)->Arg(1 << 20)->UseRealTime();

// Decryption on one core, without worker threads: the block function's own
// speed, beside the rivals' single-threaded CBC.
void BM_DecryptOneThread(benchmark::State& state)
{
    CodeCTSBuffer<false>(state, 1);
}
BENCHMARK(BM_DecryptOneThread)->Name("BM_DecryptBuffer_CTS_OneThread")->Arg(1 << 20);

// A process of its own that decrypts a buffer of its own on one thread, as
// many times as told, whenever its parent says go. It is started, keyed and
// has touched its buffer before it reports ready, so that none of that is
// timed.
class TDecryptingProcess {
  public:
    TDecryptingProcess(std::size_t bytes, int times)
    {
        int go[2], done[2];
        if (pipe(go) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        if (pipe(done) != 0) {
            close(go[0]);
            close(go[1]);
            throw std::system_error(errno, std::generic_category(), "pipe");
        }
        FChild = fork();
        if (FChild < 0) {
            const int error = errno;
            for (const int fd : {go[0], go[1], done[0], done[1]})
                close(fd);
            throw std::system_error(error, std::generic_category(), "fork");
        }
        if (FChild == 0) {
            // Only its own ends stay open here: an end of a sibling's pipe
            // held by this child would keep the sibling from seeing its end.
            const int low = std::min(go[0], done[1]), high = std::max(go[0], done[1]);
            close_range(3, low - 1, 0);
            close_range(low + 1, high - 1, 0);
            close_range(high + 1, ~0u, 0);
            Serve(go[0], done[1], bytes, times);
        }
        close(go[0]);
        close(done[1]);
        FGo = go[1];
        FDone = done[0];
        AwaitDone(); // ready
    }

    TDecryptingProcess(const TDecryptingProcess&) = delete;
    TDecryptingProcess& operator=(const TDecryptingProcess&) = delete;

    // The end of its pipe ends the child.
    ~TDecryptingProcess()
    {
        close(FGo);
        close(FDone);
        while (waitpid(FChild, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    void Go()
    {
        const char go = 'g';
        if (write(FGo, &go, 1) != 1)
            throw std::system_error(errno, std::generic_category(), "write to a decrypting process");
    }

    void AwaitDone()
    {
        char done;
        ssize_t got;
        while ((got = read(FDone, &done, 1)) < 0 && errno == EINTR) {
        }
        if (got != 1)
            throw std::runtime_error("a decrypting process ended early");
    }

  private:
    // The child leaves by _exit: nothing of the parent's (its output buffers,
    // its exit handlers) runs twice.
    [[noreturn]] static void Serve(int go, int done, std::size_t bytes, int times)
    {
        TCipher_Blowfish cipher;
        cipher.CodingThreads = 1;
        Keyed(cipher);
        std::vector<std::uint8_t> data(bytes, 0x5A);
        const auto count = static_cast<std::int64_t>(bytes);
        char signal = 'r';
        if (write(done, &signal, 1) != 1)
            _exit(1);
        while (read(go, &signal, 1) == 1) {
            for (int i = 0; i < times; ++i)
                cipher.DecryptBuffer(data.data(), data.data(), count);
            benchmark::DoNotOptimize(data.data());
            if (write(done, &signal, 1) != 1)
                _exit(1);
        }
        _exit(0);
    }

    pid_t FChild = -1;
    int FGo = -1;
    int FDone = -1;
};

// How far a second thread takes one decryption, against what the two cores
// give to two independent decryptions. Each iteration decodes the same bytes
// three ways, turn about, so that a neighbour's load on the shared machine
// falls on all three alike: one thread; two threads of this process
// (CodingThreads = 2) on one buffer; two processes side by side, each on its
// own buffer with one thread, timed from the go to the later of the two
// done. The counters are bytes per second over wall-clock time, and ratio is
// two_threads / two_processes. The iteration time is that of two threads.
void BM_DecryptTwoCores(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const auto count = static_cast<std::int64_t>(bytes);
    // Every way decodes 2 * times buffers per iteration, at least 64 MiB, so
    // that the pipes' wake-ups weigh nothing beside the work.
    const int times = static_cast<int>(std::max<std::size_t>(1, (32u << 20) / bytes));
    std::vector<std::uint8_t> data(bytes, 0x5A);
    TCipher_Blowfish one, two;
    one.CodingThreads = 1;
    two.CodingThreads = 2;
    Keyed(one);
    Keyed(two);
    using TClock = std::chrono::steady_clock;
    const auto decodes = [&](TCipher& cipher) {
        const auto start = TClock::now();
        for (int i = 0; i < 2 * times; ++i)
            cipher.DecryptBuffer(data.data(), data.data(), count);
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(TClock::now() - start).count();
    };
    try {
        TDecryptingProcess first(bytes, times), second(bytes, times);
        decodes(two); // the helper threads started and the buffer touched
        double oneThread = 0, twoThreads = 0, twoProcesses = 0;
        for (auto _ : state) {
            oneThread += decodes(one);
            const double threads = decodes(two);
            twoThreads += threads;
            const auto start = TClock::now();
            first.Go();
            second.Go();
            first.AwaitDone();
            second.AwaitDone();
            twoProcesses += std::chrono::duration<double>(TClock::now() - start).count();
            state.SetIterationTime(threads);
        }
        const double total =
            2.0 * times * static_cast<double>(bytes) * static_cast<double>(state.iterations());
        state.SetBytesProcessed(static_cast<std::int64_t>(total));
        // In the unit of bytes_per_second: "M" is MiB.
        const auto rate = [](double bytesPerSecond) {
            return benchmark::Counter(bytesPerSecond, benchmark::Counter::kDefaults,
                                      benchmark::Counter::kIs1024);
        };
        state.counters["one_thread"] = rate(total / oneThread);
        state.counters["two_threads"] = rate(total / twoThreads);
        state.counters["two_processes"] = rate(total / twoProcesses);
        state.counters["ratio"] = twoProcesses / twoThreads;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_DecryptTwoCores)
    ->Name("BM_DecryptBuffer_CTS_TwoCores")
    ->Arg(1 << 20)
    ->Arg(64 << 20)
    ->UseManualTime();

void BM_InitKey(benchmark::State& state)
{
    TCipher_Blowfish cipher;
    for (auto _ : state)
        Keyed(cipher);
}
BENCHMARK(BM_InitKey);

void BM_SHA1(benchmark::State& state)
{
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    THash_SHA1 hash;
    for (auto _ : state) {
        hash.Reset();
        hash.Update(data.data(), static_cast<std::int64_t>(data.size()));
        hash.Finish();
        benchmark::DoNotOptimize(hash.Digest());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SHA1)->Arg(1 << 20);

// Every hash of the 64-byte block family over one block, as a key setup
// hashes a pass phrase: the compression's fixed costs (its schedule, its
// wipes) weigh most here.
template <class THashType> void BM_HashOneBlock(benchmark::State& state)
{
    const std::uint8_t data[55] = {}; // with its padding, exactly one block
    THashType hash;
    for (auto _ : state) {
        hash.Reset();
        hash.Update(data, sizeof data);
        hash.Finish();
        benchmark::DoNotOptimize(hash.Digest());
    }
    state.SetBytesProcessed(state.iterations() * 64);
}
BENCHMARK(BM_HashOneBlock<THash_MD4>)->Name("BM_HashOneBlock/MD4");
BENCHMARK(BM_HashOneBlock<THash_MD5>)->Name("BM_HashOneBlock/MD5");
BENCHMARK(BM_HashOneBlock<THash_RipeMD160>)->Name("BM_HashOneBlock/RipeMD160");
BENCHMARK(BM_HashOneBlock<THash_SHA1>)->Name("BM_HashOneBlock/SHA1");

} // namespace
} // namespace kestrale
