// Throughput of the engine's primitives.

#include "ciphers/Blowfish.h"
#include "hash/SHA.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace kestrale {
namespace {

void KeyedBlowfish(TCipher_Blowfish& cipher)
{
    const std::uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    cipher.Init(key, sizeof key, nullptr);
}

void BM_EncryptBlock(benchmark::State& state)
{
    TCipher_Blowfish cipher;
    KeyedBlowfish(cipher);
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
    KeyedBlowfish(cipher);
    std::uint8_t block[8] = {};
    for (auto _ : state) {
        cipher.DecryptBlock(block);
        benchmark::DoNotOptimize(block);
    }
    state.SetBytesProcessed(state.iterations() * 8);
}
BENCHMARK(BM_DecryptBlock);

void BM_BlowfishInit(benchmark::State& state)
{
    TCipher_Blowfish cipher;
    for (auto _ : state)
        KeyedBlowfish(cipher);
}
BENCHMARK(BM_BlowfishInit);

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

} // namespace
} // namespace kestrale
