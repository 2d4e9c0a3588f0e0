// Throughput of the engine's primitives, in bytes per second.

#include "ciphers/Blowfish.h"
#include "hash/MD5.h"
#include "hash/SHA.h"

#include <benchmark/benchmark.h>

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
