/*
 * Helpers for tests that read name = value vector files, turn hex into bytes and back, and make
 * random input, digests and temporary folders. A vector case goes from ReadVectorFile to
 * MessageOf, which decodes its msg field through FromHex. Callers without a generator of their own
 * draw from one static generator seeded by TestSeed, so their bytes depend on the calls made
 * before.
 */
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kestrale::test {

namespace {
// Also strips the carriage return that getline leaves on a CRLF line; a string of blanks alone
// gives an empty one.
std::string Trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}
} // namespace

std::vector<TVectorCase> ReadVectorFile(const std::string& name)
{
    const std::string path = std::string(KESTRALE_VECTORS_DIR) + "/" + name;
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open vector file " + path);

    std::vector<TVectorCase> cases;
    TVectorCase current;
    std::string pendingComment;
    // Ends a case at a blank line or the end of the file. A case without fields is dropped, so
    // several blank lines in a row add nothing.
    auto flush = [&] {
        if (!current.Fields.empty())
            cases.push_back(std::move(current));
        current = {};
    };
    for (std::string line; std::getline(in, line);) {
        line = Trim(line);
        if (line.empty()) {
            flush();
        } else if (line[0] == '#') {
            pendingComment = Trim(line.substr(1));
        } else {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                throw std::runtime_error("malformed line in " + path + ": " + line);
            // The comment is taken with the first field: one further down belongs to the next
            // case, and a case without its own gets the last one read.
            if (current.Fields.empty())
                current.Comment = pendingComment;
            current.Fields[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
        }
    }
    flush();
    return cases;
}

TBytes MessageOf(const TVectorCase& c)
{
    const TBytes unit = FromHex(c["msg"]);
    const long repeat = c.Has("repeat") ? std::stol(c["repeat"]) : 1;
    TBytes message;
    message.reserve(unit.size() * repeat);
    for (long i = 0; i < repeat; ++i)
        message.insert(message.end(), unit.begin(), unit.end());
    return message;
}

TBytes FromHex(const std::string& hex)
{
    if (hex.size() % 2 != 0)
        throw std::runtime_error("odd hex string: " + hex);
    TBytes out(hex.size() / 2);
    // Two digits make a byte: "0aff" gives 10, then 255.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

std::string ToHex(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::uint64_t TestSeed()
{
    // A static initialiser runs once, so every caller gets the same seed and it is printed a
    // single time.
    static const std::uint64_t seed = [] {
        const char* given = std::getenv("KESTRALE_TEST_SEED");
        const std::uint64_t s = given ? std::strtoull(given, nullptr, 10)
                                      : static_cast<std::uint64_t>(
                                            std::chrono::steady_clock::now().time_since_epoch().count());
        std::printf("random seed: KESTRALE_TEST_SEED=%llu\n", static_cast<unsigned long long>(s));
        return s;
    }();
    return seed;
}

TBytes RandomBytes(std::mt19937_64& random, std::size_t n)
{
    TBytes bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

TBytes RandomBytes(std::size_t n)
{
    static std::mt19937_64 random(TestSeed());
    return RandomBytes(random, n);
}

std::string RandomText(std::mt19937_64& random, std::size_t n)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n";
    std::string text(n, ' ');
    // sizeof counts the ending zero, hence the minus one: 64 characters to choose from.
    for (char& c : text)
        c = Letters[random() % (sizeof Letters - 1)];
    return text;
}

TBytes DigestOf(THashClass cls, std::string_view data)
{
    auto hash = cls->Create();
    // The digest can be read only after Finish, and is copied out before hash goes away.
    hash->Reset();
    hash->Update(data.data(), static_cast<std::int64_t>(data.size()));
    hash->Finish();
    return {hash->Digest(), hash->Digest() + hash->DigestSize()};
}

std::string NewTempFolder(const std::string& stem)
{
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        const auto folder = base / (stem + "-" + std::to_string(device()));
        // False means the folder already exists, so another number is tried; other errors throw
        // and end the loop.
        if (std::filesystem::create_directory(folder))
            return folder.string();
    }
}

} // namespace kestrale::test
