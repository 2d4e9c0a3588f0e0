#pragma once

#include "runtime/MetaClass.h"

#include <cstdint>

namespace kestrale {

class THash;

// A hash class as a value: its name, DigestSize and known-answer block, and a
// factory for its instances.
struct THashClassInfo : TMetaClass<THash> {
    int DigestSize;
};
using THashClass = const THashClassInfo*;

// Base of every hash class. All operations are neutral here; a real hash
// overrides them. Calling order: Reset, Update any number of times, Finish,
// then Digest holds DigestSize bytes.
class THash {
public:
    static const THashClassInfo Class;

    THash() : THash(&Class) {}
    virtual ~THash() = default;

    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;

    THashClass ClassType() const noexcept { return FClass; }
    int DigestSize() const noexcept { return FClass->DigestSize; }

    virtual void Reset() {}
    // A size of 0 or less changes nothing, whatever the pointer.
    virtual void Update(const void* data, std::int64_t size);
    virtual void Finish() {}
    // The digest inside the object: writable, valid until the next Reset.
    // The base class has no digest and answers nothing.
    virtual std::uint8_t* Digest() { return nullptr; }

protected:
    explicit THash(THashClass cls) noexcept : FClass(cls) {}

private:
    THashClass FClass;
};

} // namespace kestrale
