#pragma once

#include "hash/Hash.h"

#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrale::test {

using TBytes = std::vector<std::uint8_t>;

// One case of a published vector file: its leading comment and its
// "name = value" fields.
struct TVectorCase {
    std::string Comment;
    std::map<std::string, std::string> Fields;

    const std::string& operator[](const std::string& name) const { return Fields.at(name); }
    bool Has(const std::string& name) const { return Fields.count(name) != 0; }
};

// Reads tests/vectors/<name>; fails the calling test when the file is missing.
std::vector<TVectorCase> ReadVectorFile(const std::string& name);

// The message of a hash case: msg repeated `repeat` times.
TBytes MessageOf(const TVectorCase& c);

TBytes FromHex(const std::string& hex);
std::string ToHex(std::span<const std::uint8_t> bytes);
inline std::string ToHex(const std::uint8_t* p, std::size_t n) { return ToHex({p, n}); }

// A random generator whose seed is printed once, and can be replayed with
// KESTRALE_TEST_SEED.
std::uint64_t TestSeed();
// Random bytes from a generator seeded so.
TBytes RandomBytes(std::mt19937_64& random, std::size_t n);
// The same from one generator the whole test program shares.
TBytes RandomBytes(std::size_t n);
// Random words of letters between blanks and line breaks: as unpredictable as
// a test needs, and text to the pass-phrase check, which refuses to decrypt
// what comes out as random bytes.
std::string RandomText(std::mt19937_64& random, std::size_t n);

inline TBytes Bytes(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The digest of data by a hash class.
TBytes DigestOf(THashClass cls, std::string_view data);

// A new empty folder under the system's temporary folder, named after stem.
std::string NewTempFolder(const std::string& stem);

} // namespace kestrale::test
