#pragma once

#include "cipher/Progress.h"
#include "hash/Hash.h"
#include "runtime/MetaClass.h"
#include "runtime/Object.h"
#include "runtime/SecureBuffer.h"
#include "runtime/Stream.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrale {

class TCipher;

// The chaining modes, in their stored order.
enum TCipherMode : std::uint8_t { cmCTS, cmCBC, cmCFB, cmOFB, cmECB };

// The engine's exception: a message and a code.
//   1  the key-check block read from the source does not match
//   2  a key of no bytes at all
//   3  coding before a key was set
class ECipherException : public std::runtime_error {
public:
    ECipherException(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
    int Code;
};

// Raises every ECipherException of the engine.
[[noreturn]] void RaiseCipherException(int code, const std::string& message);

// output[i] = a[i] xor b[i] for i below count; output may be a or b.
void XorBuffers(const void* a, const void* b, std::int64_t count, void* output) noexcept;

// A cipher class as a value: its name, its three sizes, its known-answer block
// and a factory for its instances.
struct TCipherSizes {
    int BlockSize;
    int MaxKeySize;
    int ContextSize;
};

struct TCipherClassInfo : TMetaClass<TCipher> {
    TCipherSizes Sizes;

    void ClassSizes(int& blockSize, int& maxKeySize, int& contextSize) const noexcept
    {
        blockSize = Sizes.BlockSize;
        maxKeySize = Sizes.MaxKeySize;
        contextSize = Sizes.ContextSize;
    }
    int MaxKeySize() const noexcept { return Sizes.MaxKeySize; }
};
using TCipherClass = const TCipherClassInfo*;

// Base of every block cipher: the chaining mode, the vector, the chaining
// register, a one-block work area, the key-dependent tables, the state flags
// and the hash that turns a pass phrase into a key. A concrete cipher supplies
// its sizes, its block transforms and its key schedule (Init).
class TCipher : public TObject {
public:
    // Bits of Flags.
    static constexpr int HashKeyReady = 0;   // InitKey completed: the key-check block is valid
    static constexpr int IncludeHashKey = 8; // stream coding writes and checks the key-check block
    static constexpr int Initialized = 9;    // a key is set; coding is allowed

    static const TCipherClassInfo Class;

    TCipher() : TCipher(&Class) {}
    ~TCipher() override;

    TCipher(const TCipher&) = delete;
    TCipher& operator=(const TCipher&) = delete;

    TCipherClass ClassType() const noexcept { return FClass; }

    virtual void ChangeFlag(int bit, bool on);
    bool TestFlag(int bit) const noexcept { return (FFlags >> bit) & 1u; }
    std::uint32_t Flags() const noexcept { return FFlags; }

    // One block, coded in place, under the tables as they stand.
    virtual void EncryptBlock(std::uint8_t* block);
    virtual void DecryptBlock(std::uint8_t* block);

    // Installs a raw key of size bytes and the vector (BlockSize bytes), or,
    // without a vector, the encryption of a block of 0xFF bytes.
    virtual void Init(const void* key, int size, const void* vector);
    // Brings the chaining register back to Vector.
    virtual void ResetFeedback();
    // Returns the object to its created state, keeping Mode, the
    // IncludeHashKey bit and the key hash.
    virtual void Wipe();

    int BlockSize() const noexcept { return FBlockSize; }
    int MaxKeySize() const noexcept { return FMaxKeySize; }
    int ContextSize() const noexcept { return FContextSize; }

    std::span<const std::uint8_t> Vector() const noexcept { return {FVector.data(), FVector.size()}; }
    std::span<const std::uint8_t> Feedback() const noexcept { return {FFeedback.data(), FFeedback.size()}; }
    std::span<const std::uint8_t> Scratch() const noexcept { return {FScratch.data(), FScratch.size()}; }
    std::span<const std::uint8_t> KeyContext() const noexcept
    {
        return {FKeyContext.data(), FKeyContext.size()};
    }

    // ---- chaining modes

    // Codes count bytes from input to output in Mode, moving Feedback on; the
    // output is exactly as long as the input. input and output may be the same
    // buffer but must not otherwise overlap. Raises code 3 without a key.
    void EncryptBuffer(const void* input, void* output, std::int64_t count);
    void DecryptBuffer(const void* input, void* output, std::int64_t count);

    // ---- pass-phrase key setup

    // Keys the cipher with the key hash of the pass phrase's bytes and leaves
    // the key-check block (the digest encrypted under its own key) in KeyHash.
    void InitKey(std::string_view passPhrase, const void* vector);
    // The hash object InitKey uses, created on first use.
    THash& KeyHash();
    THashClass KeyHashClass() const noexcept { return FKeyHashClass; }
    // None means THash_SHA1. Changing the class drops the hash object.
    void SetKeyHashClass(THashClass cls);

    // ---- stream and file coding

    // Codes size bytes (negative: the whole source from its start;
    // UntilTheEnd: from where it stands to wherever its end comes) from source
    // into target, or within source when target is none, in chunks of 4096
    // bytes, with the key-check block when IncludeHashKey and HashKeyReady
    // are both set. Does nothing without a source. A read of the source that
    // gives fewer bytes than asked is its end.
    // Reports and stops as control says.
    static constexpr std::int64_t UntilTheEnd = std::numeric_limits<std::int64_t>::max();
    void TransformStream(TStream* source, TStream* target, std::int64_t size, bool encrypt,
                         const TCodingControl& control = {});
    // Codes one file into another; when both names lead to the same file, or
    // the target name is blank, the file is coded in place.
    void TransformFile(const std::string& sourceName, const std::string& targetName, bool encrypt,
                       const TCodingControl& control = {});
    void EncryptFile(const std::string& sourceName, const std::string& targetName,
                     const TCodingControl& control = {});
    void DecryptFile(const std::string& sourceName, const std::string& targetName,
                     const TCodingControl& control = {});

    // The chaining mode of the buffer operations; written directly by owners.
    TCipherMode Mode = cmCTS;
    // How many threads one cmCTS decryption may spread over: 0 for one per
    // core. Whoever codes several files at once lowers it on each file's
    // cipher, and a benchmark of one core sets 1.
    unsigned CodingThreads = 0;

  protected:
    explicit TCipher(TCipherClass cls);

    // First step of every Init: clears the key and bounds size to 0 ..
    // MaxKeySize. Keys longer than that are cut without a message.
    void PrepareInit(int& size);
    // Last step of every Init: sets Vector and Feedback and marks the key set.
    void CompleteInit(const void* vector);

    std::uint8_t* KeyContextData() noexcept { return FKeyContext.data(); }
    const std::uint8_t* KeyContextData() const noexcept { return FKeyContext.data(); }

    // Whole blocks of cmCTS, coded in place, with feedback as the register
    // that moves on. The default goes block by block through EncryptBlock and
    // DecryptBlock; a cipher with a faster way overrides them. Decryption
    // changes nothing in the object, so that several threads may decode
    // parts of one range at once.
    virtual void EncryptCTSBlocks(std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback);
    virtual void DecryptCTSBlocks(std::uint8_t* data, std::size_t blocks, std::uint8_t* feedback) const;

  private:
    void CheckInitialized() const;
    void CodeBuffer(const void* input, void* output, std::int64_t count, bool encrypt);
    void EncryptPartialBlock(const std::uint8_t* input, std::uint8_t* output, int count, bool chain);

    TCipherClass FClass;
    std::unique_ptr<THash> FKeyHash;
    THashClass FKeyHashClass;
    int FMaxKeySize = 0;
    int FBlockSize = 0;
    int FContextSize = 0;
    TSecureBuffer FScratch;
    TSecureBuffer FVector;
    TSecureBuffer FFeedback;
    TSecureBuffer FKeyContext;
    std::uint32_t FFlags = 0;
};

} // namespace kestrale
