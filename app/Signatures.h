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

// A stream of frames or packets (MPEG audio, transport streams): no header
// fixes enough bits on its own, but each says where the next one starts, and
// a stream repeats its header there. Uniformly random bytes show FewestFrames
// such headers in a row with a chance of at most Chance(): the first counts
// FirstHeaders of the 2^(8 HeaderSize) values a header can take, each next
// one at most NextHeaders, whatever came before.
struct TFramedSignature {
    std::string_view Kind;
    std::size_t HeaderSize;
    // The length of the frame a header starts, 0 when the bytes are no header.
    std::size_t (*FrameLength)(std::span<const std::uint8_t> header);
    // Whether next may follow first in one stream (next need not be the
    // second header: each is set against the first).
    bool (*Continues)(std::span<const std::uint8_t> first, std::span<const std::uint8_t> next);
    std::uint64_t FirstHeaders;
    std::uint64_t NextHeaders;
    std::size_t FewestFrames;
    std::string_view Extensions = {};

    double Chance() const noexcept;
    // Whether the bytes start with at least FewestFrames headers in a row,
    // and every further header they hold in full continues the stream.
    bool Matches(std::span<const std::uint8_t> bytes) const noexcept;
    bool AppliesTo(std::string_view extension) const noexcept;
};

std::span<const TFramedSignature> FramedSignatures();

} // namespace kestrale
