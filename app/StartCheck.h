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
// - a stream of MPEG audio frames or transport stream packets, each header
//   where the one before says (Signatures.h);
// - bytes far from uniform: an adaptive order-0 model codes them in at least
//   OrderZeroSaving bits fewer than 8 per byte. Any model that gives each
//   string of n bytes a probability, these included, codes at most
//   2^(8n - s) strings in 8n - s bits or fewer: a uniform string is that
//   short with a chance of at most 2^-s;
// - text in a code page of one byte a character (Windows-1252, -1251, the
//   ISO 8859 sets) that is no valid UTF-8, from 16 bytes on: no control
//   characters, and a score of letters and blanks that uniformly random
//   bytes of that length reach with a counted chance within
//   SingleByteTextBudget.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrale {

// How much of a file's start is decrypted and judged.
constexpr std::size_t CheckedStartSize = 4096;

// The most the signatures may add to the bound, for any extension: each new
// signature has to fit in it (the tests hold the table to it).
constexpr double SignatureBudget = 1e-7;

// The most the single-byte text test may add to the bound, half to each of
// its models.
constexpr double SingleByteTextBudget = 2.5e-7;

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
double SingleByteTextBound(std::size_t length); // 0 below ShortestSingleByteText

// The exact chance that uniformly random bytes of this length pass
// IsUtf8Text and IsUtf16Text without whole, counted through the readers
// themselves. Bytes beyond CheckedStartSize count as CheckedStartSize.
double Utf8TextChance(std::size_t length);
double Utf16TextChance(std::size_t length);

// The shortest starts the text tests judge; shorter ones are too short to
// tell, unless a signature or the order-0 models tell.
std::size_t ShortestText();
std::size_t ShortestUtf16Text();

// Single-byte text is scored by two models, one for scripts written in ASCII
// letters with a few accented ones above 0x7F (Western and Central European
// languages), one for scripts whose letters all lie above 0x7F (Cyrillic,
// Greek). Each byte adds its weight in the model (StartCheck.cpp); a control
// character other than tab, line feed and carriage return, or DEL, rules the
// bytes out.
enum class TSingleByteModel { AsciiLetters, HighLetters };
constexpr TSingleByteModel SingleByteModels[] = {TSingleByteModel::AsciiLetters, TSingleByteModel::HighLetters};

// Single-byte text is judged from this length on, and on at most the first
// SingleByteTextWindow bytes of a start: longer text passes the order-0
// models long before.
constexpr std::size_t ShortestSingleByteText = 16;
constexpr std::size_t SingleByteTextWindow = 256;

// The bytes' score in a model, or nothing for bytes a model rules out.
std::optional<int> SingleByteTextScore(std::span<const std::uint8_t> bytes, TSingleByteModel model);
// The exact chance that length uniformly random bytes score at least score,
// counted over the weights (for the tests and the measurements: its time
// grows with the square of the length).
double SingleByteScoreChance(std::size_t length, TSingleByteModel model, int score);
// The least score the test asks of a start of this length in a model: the
// lowest whose chance stays within the model's share of the budget.
int SingleByteTextThreshold(std::size_t length, TSingleByteModel model);
// Whether a start of ShortestSingleByteText bytes or more reaches the
// threshold of either model on its first SingleByteTextWindow bytes.
bool IsSingleByteText(std::span<const std::uint8_t> bytes);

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
