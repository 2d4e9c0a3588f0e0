#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrale {

// Bytes a kind of file always starts with: at an offset, each byte under a
// mask (an empty mask fixes every bit).
struct TSignaturePart {
    std::size_t Offset;
    std::string_view Bytes;
    std::string_view Mask = {};
};

// A file signature: fixed bits at fixed places, so uniformly random bytes
// carry it with a chance of exactly 2^-FixedBits().
struct TSignature {
    std::string_view Kind; // "a PNG image"
    std::span<const TSignaturePart> Parts;
    // Only for files with one of these extensions (lower case, separated by
    // blanks); empty for any file.
    std::string_view Extensions = {};

    // The bits the parts fix.
    int FixedBits() const noexcept;
    // Whether the bytes carry the signature in full.
    bool Matches(std::span<const std::uint8_t> bytes) const noexcept;
    // Whether it applies to a file with this extension (lower case).
    bool AppliesTo(std::string_view extension) const noexcept;
};

// Every signature the start check knows.
std::span<const TSignature> Signatures();

} // namespace kestrale
