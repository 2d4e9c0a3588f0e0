// The same work done by other Blowfish implementations, measured in the same
// run as ours: CBC over a buffer in place (their nearest mode to cmCTS, and
// the same amount of work a block). For comparison only: the program links
// none of them.

#include <benchmark/benchmark.h>

#include <gcrypt.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// The rivals share this 20-byte key and starting vector, so their key setup has the same input.
const std::uint8_t Key[20] = {0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce, 0x11, 0x22,
                              0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc};
const std::uint8_t Vector[8] = {1, 2, 3, 4, 5, 6, 7, 8};

template <bool Encrypt>
void BM_OpenSSL(benchmark::State& state)
{
    // Static, so each of the two template instances loads the providers once, on its first run.
    // Blowfish is in the legacy provider, and loading one explicitly stops OpenSSL from loading
    // the default one by itself.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    if (legacy == nullptr || standard == nullptr) {
        state.SkipWithError("no legacy provider");
        return;
    }
    EVP_CIPHER* bf = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // This first call sets only cipher and direction. The key length has to be changed to 20 bytes
    // before the second call hands over the key, because OpenSSL's Blowfish otherwise reads 16.
    EVP_CipherInit_ex2(context, bf, nullptr, nullptr, Encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_CTX_set_key_length(context, sizeof Key);
    EVP_CipherInit_ex2(context, nullptr, Key, Vector, Encrypt ? 1 : 0, nullptr);
    // With padding on, decryption would hold back the last block. 1 << 20 bytes are 131072 whole
    // blocks of 8, so none is needed.
    EVP_CIPHER_CTX_set_padding(context, 0);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        int written = 0;
        // Input and output are the same buffer, so each iteration codes the previous one's result,
        // and the chaining value carries on too.
        EVP_CipherUpdate(context, data.data(), &written, data.data(), static_cast<int>(data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(bf);
}
BENCHMARK(BM_OpenSSL<true>)->Name("BM_Rival_OpenSSL_EncryptCBC")->Arg(1 << 20);
BENCHMARK(BM_OpenSSL<false>)->Name("BM_Rival_OpenSSL_DecryptCBC")->Arg(1 << 20);

template <bool Encrypt>
void BM_Gcrypt(benchmark::State& state)
{
    // Libgcrypt wants its version check before other calls; the static runs this setup once per
    // template instance.
    static const bool ready = gcry_check_version(nullptr) != nullptr &&
                              gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0) == 0;
    (void)ready;
    gcry_cipher_hd_t handle;
    gcry_cipher_open(&handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0);
    gcry_cipher_setkey(handle, Key, sizeof Key);
    gcry_cipher_setiv(handle, Vector, sizeof Vector);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        // A null input of length 0 tells libgcrypt to work in place on the output buffer.
        if constexpr (Encrypt)
            gcry_cipher_encrypt(handle, data.data(), data.size(), nullptr, 0);
        else
            gcry_cipher_decrypt(handle, data.data(), data.size(), nullptr, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    gcry_cipher_close(handle);
}
BENCHMARK(BM_Gcrypt<true>)->Name("BM_Rival_Gcrypt_EncryptCBC")->Arg(1 << 20);
BENCHMARK(BM_Gcrypt<false>)->Name("BM_Rival_Gcrypt_DecryptCBC")->Arg(1 << 20);

template <bool Encrypt>
void BM_Nettle(benchmark::State& state)
{
    blowfish_ctx context;
    blowfish_set_key(&context, sizeof Key, Key);
    // Nettle writes the last ciphertext block back into the vector it is given, so the constant is
    // copied into a local array that can change.
    std::uint8_t vector[8];
    std::copy(Vector, Vector + 8, vector);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        // The cast fits a function taking a blowfish_ctx to the untyped context pointer that the
        // CBC routines expect; 8 is the block size in bytes.
        if constexpr (Encrypt)
            cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), 8, vector, data.size(),
                        data.data(), data.data());
        else
            cbc_decrypt(&context, reinterpret_cast<nettle_cipher_func*>(blowfish_decrypt), 8, vector, data.size(),
                        data.data(), data.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Nettle<true>)->Name("BM_Rival_Nettle_EncryptCBC")->Arg(1 << 20);
BENCHMARK(BM_Nettle<false>)->Name("BM_Rival_Nettle_DecryptCBC")->Arg(1 << 20);

} // namespace
