#pragma once

// Whether the start of a decryption looks like a real file or like random
// bytes. An encrypted file carries no check value, so a wrong pass phrase is
// only seen in what it decrypts to: under a wrong key the bytes come out
// uniformly random, and real files almost never look like that.
//
// Each test below has a proven bound on how often uniformly random bytes pass
// it, and the bounds add up to less than one in a million for any length and
// any extension (RandomPassBound). A test passes only on evidence a random
// string has that small a chance to show:
// - a file signature of at least 27 fixed bits (Signatures.h);
// - UTF-8 text without control characters, on a start long enough;
// - UTF-16 text after a byte-order mark, on a start long enough;
// - bytes far from uniform: an adaptive order-0 model codes them in at least
//   OrderZeroSaving bits fewer than 8 per byte. Any model that gives each
//   string of n bytes a probability, these included, codes at most
//   2^(8n - s) strings in 8n - s bits or fewer: a uniform string is that
//   short with a chance of at most 2^-s.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrale {

// How much of a file's start is decrypted and judged.
constexpr std::size_t CheckedStartSize = 4096;

// The most the signatures may add to the bound, for any extension: each new
// signature has to fit in it (the tests hold the table to it).
constexpr double SignatureBudget = 1e-7;

enum class TStartVerdict {
    Plausible,     // looks like a real file: the pass phrase fits
    RandomLooking, // looks like random bytes: most likely a wrong pass phrase
    TooShort,      // too few bytes to tell either way
};

struct TStartJudgement {
    TStartVerdict Verdict = TStartVerdict::TooShort;
    std::string Evidence; // for a plausible start, what was seen ("a PDF signature")
};

// Judges the first bytes of a file's plain data. start is the whole file when
// whole is set, else its first CheckedStartSize bytes; extension is the
// file's own extension without the dot ("pdf"), in any letter case, which
// may add the signatures that kind of file carries.
TStartJudgement JudgeStart(std::span<const std::uint8_t> start, bool whole, std::string_view extension);

// The proven bound on the chance that uniformly random bytes of this length
// are judged plausible, for a file with this extension: the sum of the bounds
// of the tests that apply.
double RandomPassBound(std::size_t length, std::string_view extension);

// The tests' shares of that bound, for the tests and the measurements.
double SignatureBound(std::string_view extension);
double Utf8TextBound(std::size_t length);  // 0 below ShortestText()
double Utf16TextBound(std::size_t length); // 0 below ShortestUtf16Text()
double OrderZeroBound();

// The exact chance that uniformly random bytes of this length pass
// IsUtf8Text and IsUtf16Text without whole, counted through the readers
// themselves. Bytes beyond CheckedStartSize count as CheckedStartSize.
double Utf8TextChance(std::size_t length);
double Utf16TextChance(std::size_t length);

// The shortest starts the text tests judge; shorter ones are too short to
// tell, unless a signature or the order-0 models tell.
std::size_t ShortestText();
std::size_t ShortestUtf16Text();

// Whether bytes are valid UTF-8 text without control characters other than
// tab, line feed, form feed and carriage return; when whole is not set a
// character cut at the end still counts.
bool IsUtf8Text(std::span<const std::uint8_t> bytes, bool whole);

// Whether bytes are UTF-16 text, in either byte order, after the byte-order
// mark, without control characters other than those above and with every
// surrogate paired; when whole is not set a character cut at the end still
// counts.
bool IsUtf16Text(std::span<const std::uint8_t> bytes, bool whole);

// The bits an order-0 model saves on bytes against 8 bits each: the best of
// the models the check uses.
double OrderZeroSavedBits(std::span<const std::uint8_t> bytes);

} // namespace kestrale
