#include "app/StartCheck.h"

#include "app/Signatures.h"
#include "runtime/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace kestrale {

namespace {

// Each test's share of the bound (the signatures' and single-byte text's in
// StartCheck.h). With two order-0 models at 2^-23 each the sum stays below 9
// in ten million (1 + 2 + 1 + 2.38 + 2.5), whatever the length and the
// extension.
constexpr double Utf8TextBudget = 2e-7;
constexpr double Utf16TextBudget = 1e-7;
constexpr double OrderZeroSaving = 23; // bits

// The chance that n uniformly random symbols pass a reader, for every n
// below count: its states are walked all at once, step[from][to] being the
// share of symbols that lead from one to the other. State 0 is the start,
// and every state counts as passing: the readers take a character cut at
// the end.
template <std::size_t States>
std::vector<double> PassChances(const std::array<std::array<double, States>, States>& step, std::size_t count)
{
    std::vector<double> result(count);
    std::array<double, States> in{};
    in[0] = 1;
    for (std::size_t n = 0; n < count; ++n) {
        for (const double p : in)
            result[n] += p;
        std::array<double, States> next{};
        for (std::size_t from = 0; from < States; ++from)
            for (std::size_t to = 0; to < States; ++to)
                next[to] += in[from] * step[from][to];
        in = next;
    }
    return result;
}

// ---------------------------------------------------------------- UTF-8

// The states of a UTF-8 reader: between characters, or inside one with the
// range its next byte must fall in.
enum TUtf8State : std::uint8_t {
    Between,
    Last,             // one more byte, 80..BF
    LastAfterC2,      // one more byte, A0..BF: C2 80..9F are control characters
    TwoMore,          // 80..BF, then one
    TwoMoreAfterE0,   // A0..BF (no overlong form), then one
    TwoMoreAfterED,   // 80..9F (no surrogate), then one
    ThreeMore,        // 80..BF, then two
    ThreeMoreAfterF0, // 90..BF (no overlong form), then two
    ThreeMoreAfterF4, // 80..8F (nothing above U+10FFFF), then two
    Utf8States,
    Rejected = Utf8States,
};

TUtf8State NextUtf8(TUtf8State state, std::uint8_t byte)
{
    const auto within = [byte](int low, int high, TUtf8State next) {
        return byte >= low && byte <= high ? next : Rejected;
    };
    switch (state) {
    case Between:
        if ((byte >= 0x20 && byte <= 0x7E) || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r')
            return Between;
        if (byte == 0xC2)
            return LastAfterC2;
        if (byte >= 0xC3 && byte <= 0xDF)
            return Last;
        if (byte == 0xE0)
            return TwoMoreAfterE0;
        if (byte == 0xED)
            return TwoMoreAfterED;
        if (byte >= 0xE1 && byte <= 0xEF)
            return TwoMore;
        if (byte == 0xF0)
            return ThreeMoreAfterF0;
        if (byte >= 0xF1 && byte <= 0xF3)
            return ThreeMore;
        if (byte == 0xF4)
            return ThreeMoreAfterF4;
        return Rejected;
    case Last: return within(0x80, 0xBF, Between);
    case LastAfterC2: return within(0xA0, 0xBF, Between);
    case TwoMore: return within(0x80, 0xBF, Last);
    case TwoMoreAfterE0: return within(0xA0, 0xBF, Last);
    case TwoMoreAfterED: return within(0x80, 0x9F, Last);
    case ThreeMore: return within(0x80, 0xBF, TwoMore);
    case ThreeMoreAfterF0: return within(0x90, 0xBF, TwoMore);
    case ThreeMoreAfterF4: return within(0x80, 0x8F, TwoMore);
    default: return Rejected;
    }
}

// The chance that n uniformly random bytes pass IsUtf8Text with a cut
// character allowed at the end, for every n up to CheckedStartSize: counted
// exactly through the reader itself, by the share of bytes that lead from
// each state to each other.
const std::vector<double>& Utf8PassChances()
{
    static const std::vector<double> chances = [] {
        std::array<std::array<double, Utf8States>, Utf8States> step{};
        for (int from = 0; from < Utf8States; ++from)
            for (int byte = 0; byte < 256; ++byte)
                if (const TUtf8State to = NextUtf8(TUtf8State(from), std::uint8_t(byte)); to != Rejected)
                    step[from][to] += 1.0 / 256;
        return PassChances(step, CheckedStartSize + 1);
    }();
    return chances;
}

// ---------------------------------------------------------------- UTF-16

bool IsControlUnit(unsigned unit)
{
    return (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\f' && unit != '\r') ||
           (unit >= 0x7F && unit <= 0x9F);
}

// A UTF-16 reader: between characters, or after a high surrogate.
enum TUtf16State : std::uint8_t { UnitsBetween, AfterHighSurrogate, Utf16States, UnitRejected = Utf16States };

TUtf16State NextUtf16(TUtf16State state, unsigned unit)
{
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (state == AfterHighSurrogate)
        return low ? UnitsBetween : UnitRejected;
    if (high)
        return AfterHighSurrogate;
    if (low || IsControlUnit(unit) || unit == 0xFFFE || unit == 0xFFFF)
        return UnitRejected;
    return UnitsBetween;
}

// The chance that m uniformly random code units pass, a high surrogate
// allowed at the end, for every m up to half of CheckedStartSize.
const std::vector<double>& Utf16UnitPassChances()
{
    static const std::vector<double> chances = [] {
        std::array<std::array<double, Utf16States>, Utf16States> step{};
        for (int from = 0; from < Utf16States; ++from)
            for (unsigned unit = 0; unit < 0x10000; ++unit)
                if (const TUtf16State to = NextUtf16(TUtf16State(from), unit); to != UnitRejected)
                    step[from][to] += 1.0 / 0x10000;
        return PassChances(step, CheckedStartSize / 2 + 1);
    }();
    return chances;
}

} // namespace

// Two byte orders, each a fixed mark of 16 bits, then the units.
double Utf16TextChance(std::size_t length)
{
    length = std::min(length, CheckedStartSize);
    if (length < 2)
        return 0;
    return 2 * std::ldexp(Utf16UnitPassChances()[(length - 2) / 2], -16);
}

double Utf8TextChance(std::size_t length)
{
    return Utf8PassChances()[std::min(length, CheckedStartSize)];
}

bool IsUtf16Text(std::span<const std::uint8_t> bytes, bool whole)
{
    if (bytes.size() < 2)
        return false;
    bool little = bytes[0] == 0xFF && bytes[1] == 0xFE;
    if (!little && !(bytes[0] == 0xFE && bytes[1] == 0xFF))
        return false;
    TUtf16State state = UnitsBetween;
    std::size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        const unsigned unit = little ? bytes[i] | bytes[i + 1] << 8 : bytes[i] << 8 | bytes[i + 1];
        state = NextUtf16(state, unit);
        if (state == UnitRejected)
            return false;
    }
    return !whole || (i == bytes.size() && state == UnitsBetween);
}

namespace {

// ---------------------------------------------------------------- single-byte text

// The kinds of byte single-byte text is scored by. Most code pages of one
// byte a character put their letters at C0..FF (the Windows and ISO 8859
// Latin, Cyrillic and Greek sets alike; KOI8-R too) and signs, quotes and a
// few letters at 80..BF.
enum TByteKind : std::uint8_t {
    LowerCase,   // a..z: 26
    Blank,       // 1
    LineEnd,     // CR, LF: 2
    Tab,         // 1
    UpperCase,   // A..Z: 26
    Digit,       // 10
    Punctuation, // the rest of 21..7E: 32
    HighLetter,  // C0..FF: 64
    HighOther,   // 80..BF: 64
    ByteKinds,
    Control = ByteKinds, // the other 30: 00..1F but tab, LF and CR, and 7F
};

TByteKind KindOf(std::uint8_t byte)
{
    if (byte >= 'a' && byte <= 'z')
        return LowerCase;
    if (byte >= 'A' && byte <= 'Z')
        return UpperCase;
    if (byte >= '0' && byte <= '9')
        return Digit;
    if (byte == ' ')
        return Blank;
    if (byte == '\r' || byte == '\n')
        return LineEnd;
    if (byte == '\t')
        return Tab;
    if (byte > ' ' && byte < 0x7F)
        return Punctuation;
    if (byte >= 0xC0)
        return HighLetter;
    if (byte >= 0x80)
        return HighOther;
    return Control;
}

// Each kind's weight: about the bits by which such a byte is likelier in
// notes and letters than in random bytes (a blank is about one byte in six
// of text and one in 256 of random bytes: 5 bits). The weights only choose
// which strings pass; the bound counts the strings that reach the threshold
// under these very weights, so a weight a little off costs real text a
// pass, never the bound its truth.
constexpr std::array<std::array<int, ByteKinds>, 2> KindWeights = {{
    // a-z  blank  CR LF  tab  A-Z  0-9  punct  C0-FF  80-BF
    {3, 5, 2, -1, -1, -1, -2, -1, -4},  // ASCII letters, a few accented ones
    {-1, 5, 2, -1, -2, -1, -2, 2, -3}, // letters above 0x7F
}};
constexpr int LightestWeight = -4;
constexpr int HeaviestWeight = 5;
static_assert(std::ranges::all_of(KindWeights, [](const auto& weights) {
    return std::ranges::all_of(weights, [](int w) { return w >= LightestWeight && w <= HeaviestWeight; });
}));

const std::array<int, ByteKinds>& WeightsOf(TSingleByteModel model)
{
    return KindWeights[static_cast<std::size_t>(model)];
}

// The distribution of the score of n uniformly random bytes, grown a byte at
// a time: Chances[i] is the chance of all n bytes passing with the score
// Lowest + i. Scores step by whole units, so it is exact up to rounding.
class TScoreDistribution {
public:
    explicit TScoreDistribution(TSingleByteModel model)
    {
        for (int byte = 0; byte < 256; ++byte)
            if (const TByteKind kind = KindOf(std::uint8_t(byte)); kind != Control)
                ByWeight[WeightsOf(model)[kind] - LightestWeight] += 1.0 / 256;
    }

    void AddByte()
    {
        std::vector<double> next(Chances.size() + ByWeight.size() - 1);
        for (std::size_t i = 0; i < Chances.size(); ++i)
            for (std::size_t w = 0; w < ByWeight.size(); ++w)
                next[i + w] += Chances[i] * ByWeight[w];
        Chances = std::move(next);
        Lowest += LightestWeight;
    }

    double AtLeast(int score) const
    {
        double tail = 0;
        for (std::size_t i = Chances.size(); i-- > 0 && Lowest + int(i) >= score;)
            tail += Chances[i];
        return tail;
    }

    // The least score whose chance stays within budget, and that chance.
    std::pair<int, double> Threshold(double budget) const
    {
        int score = Lowest + int(Chances.size());
        double tail = 0;
        for (std::size_t i = Chances.size(); i-- > 0 && tail + Chances[i] <= budget;) {
            tail += Chances[i];
            score = Lowest + int(i);
        }
        return {score, tail};
    }

private:
    std::array<double, HeaviestWeight - LightestWeight + 1> ByWeight{};
    std::vector<double> Chances{1.0};
    int Lowest = 0;
};

// Each model's threshold and its chance, for every length up to the window.
// Printable bytes alone are weak evidence: 226 of the 256 values, so 16
// random bytes are all printable with a chance of (226/256)^16 = 0.137, and
// only 128 bytes or more, (226/256)^128 = 1.2e-7, fit a model's share of
// 1.25e-7. Scored, 16 bytes need 22 in the ASCII-letter model, which random
// bytes reach with a chance of 1.13e-7, and 27 in the high-letter model,
// 7.3e-8: 1.86e-7 for the test, at most 2.5e-7 at any length.
// "Schlüssel für Bü", the first 16 bytes of a note in Windows-1252, scores
// 32 in the first: 9 small letters 27, 2 blanks 10, 2 capitals -2, 3 ü -3.
struct TThresholds {
    std::vector<int> Scores;
    std::vector<double> Chances;
};

const TThresholds& ThresholdsOf(TSingleByteModel model)
{
    static const std::array<TThresholds, 2> thresholds = [] {
        std::array<TThresholds, 2> result;
        for (const TSingleByteModel each : SingleByteModels) {
            TThresholds& own = result[static_cast<std::size_t>(each)];
            TScoreDistribution distribution(each);
            for (std::size_t n = 0; n <= SingleByteTextWindow; ++n) {
                const auto [score, chance] = distribution.Threshold(SingleByteTextBudget / 2);
                own.Scores.push_back(score);
                own.Chances.push_back(chance);
                distribution.AddByte();
            }
        }
        return result;
    }();
    return thresholds[static_cast<std::size_t>(model)];
}

// ---------------------------------------------------------------- order 0

// An adaptive order-0 model that starts from alpha counts for every byte
// value: it gives byte c after n bytes, n_c of them c, the probability
// (n_c + alpha) / (n + 256 alpha). The probability of the whole string
// depends only on the counts, so its code length is a sum over the counts
// of log terms, kept in tables: Rising[k] = ln(alpha (alpha+1) ... (alpha+k-1)).
struct TOrderZeroModel {
    explicit TOrderZeroModel(double alpha) : Rising(CheckedStartSize + 1), TotalRising(CheckedStartSize + 1)
    {
        for (std::size_t k = 1; k <= CheckedStartSize; ++k) {
            Rising[k] = Rising[k - 1] + std::log(alpha + double(k - 1));
            TotalRising[k] = TotalRising[k - 1] + std::log(256 * alpha + double(k - 1));
        }
    }

    double CodeBits(const std::array<std::uint16_t, 256>& counts, std::size_t n) const
    {
        double nats = TotalRising[n];
        for (const std::uint16_t count : counts)
            nats -= Rising[count];
        return nats / std::log(2.0);
    }

    std::vector<double> Rising;
    std::vector<double> TotalRising;
};

// A model for bytes spread over most values, and one for bytes that keep to
// a few.
const std::array<TOrderZeroModel, 2>& OrderZeroModels()
{
    static const std::array<TOrderZeroModel, 2> models{TOrderZeroModel(0.5), TOrderZeroModel(1.0 / 64)};
    return models;
}

// The shortest length from which on a test's chance stays within its budget.
std::size_t ShortestPassing(double (*chance)(std::size_t), double budget)
{
    std::size_t n = CheckedStartSize + 1;
    while (n > 1 && chance(n - 1) <= budget)
        --n;
    return n;
}

} // namespace

bool IsUtf8Text(std::span<const std::uint8_t> bytes, bool whole)
{
    TUtf8State state = Between;
    for (const std::uint8_t byte : bytes)
        if ((state = NextUtf8(state, byte)) == Rejected)
            return false;
    return !whole || state == Between;
}

double OrderZeroSavedBits(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = std::min(bytes.size(), CheckedStartSize);
    std::array<std::uint16_t, 256> counts{};
    for (std::size_t i = 0; i < n; ++i)
        ++counts[bytes[i]];
    double fewest = 8.0 * double(n);
    for (const TOrderZeroModel& model : OrderZeroModels())
        fewest = std::min(fewest, model.CodeBits(counts, n));
    return 8.0 * double(n) - fewest;
}

std::size_t ShortestText()
{
    static const std::size_t shortest = ShortestPassing(Utf8TextChance, Utf8TextBudget);
    return shortest;
}

std::size_t ShortestUtf16Text()
{
    static const std::size_t shortest = ShortestPassing(Utf16TextChance, Utf16TextBudget);
    return shortest;
}

double SignatureBound(std::string_view extension)
{
    const std::string lower = AsciiLowerCase(extension);
    double bound = 0;
    for (const TSignature& signature : Signatures())
        if (signature.AppliesTo(lower))
            bound += std::ldexp(1.0, -signature.FixedBits());
    for (const TFramedSignature& signature : FramedSignatures())
        if (signature.AppliesTo(lower))
            bound += signature.Chance();
    return bound;
}

double Utf8TextBound(std::size_t length)
{
    return length >= ShortestText() ? Utf8TextChance(length) : 0;
}

double Utf16TextBound(std::size_t length)
{
    return length >= ShortestUtf16Text() ? Utf16TextChance(length) : 0;
}

double OrderZeroBound()
{
    return double(OrderZeroModels().size()) * std::exp2(-OrderZeroSaving);
}

double SingleByteTextBound(std::size_t length)
{
    if (length < ShortestSingleByteText)
        return 0;
    double bound = 0;
    for (const TSingleByteModel model : SingleByteModels)
        bound += ThresholdsOf(model).Chances[std::min(length, SingleByteTextWindow)];
    return bound;
}

std::optional<int> SingleByteTextScore(std::span<const std::uint8_t> bytes, TSingleByteModel model)
{
    int score = 0;
    for (const std::uint8_t byte : bytes) {
        const TByteKind kind = KindOf(byte);
        if (kind == Control)
            return std::nullopt;
        score += WeightsOf(model)[kind];
    }
    return score;
}

double SingleByteScoreChance(std::size_t length, TSingleByteModel model, int score)
{
    TScoreDistribution distribution(model);
    for (std::size_t n = 0; n < length; ++n)
        distribution.AddByte();
    return distribution.AtLeast(score);
}

int SingleByteTextThreshold(std::size_t length, TSingleByteModel model)
{
    return ThresholdsOf(model).Scores[std::min(length, SingleByteTextWindow)];
}

bool IsSingleByteText(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < ShortestSingleByteText)
        return false;
    bytes = bytes.first(std::min(bytes.size(), SingleByteTextWindow));
    for (const TSingleByteModel model : SingleByteModels) {
        const std::optional<int> score = SingleByteTextScore(bytes, model);
        if (!score) // both models rule out the same bytes
            return false;
        if (*score >= SingleByteTextThreshold(bytes.size(), model))
            return true;
    }
    return false;
}

double RandomPassBound(std::size_t length, std::string_view extension)
{
    return SignatureBound(extension) + Utf8TextBound(length) + Utf16TextBound(length) + OrderZeroBound() +
           SingleByteTextBound(length);
}

TStartJudgement JudgeStart(std::span<const std::uint8_t> start, bool whole, std::string_view extension)
{
    if (start.size() > CheckedStartSize) {
        start = start.first(CheckedStartSize);
        whole = false;
    }
    // Any pass phrase decrypts an empty file to an empty file.
    if (start.empty())
        return {TStartVerdict::Plausible, "an empty file"};
    const std::string lower = AsciiLowerCase(extension);
    for (const TSignature& signature : Signatures())
        if (signature.AppliesTo(lower) && signature.Matches(start))
            return {TStartVerdict::Plausible, std::string(signature.Kind)};
    for (const TFramedSignature& signature : FramedSignatures())
        if (signature.AppliesTo(lower) && signature.Matches(start))
            return {TStartVerdict::Plausible, std::string(signature.Kind)};
    if (start.size() >= ShortestText() && IsUtf8Text(start, whole))
        return {TStartVerdict::Plausible, "text"};
    if (start.size() >= ShortestUtf16Text() && IsUtf16Text(start, whole))
        return {TStartVerdict::Plausible, "UTF-16 text"};
    if (const double saved = OrderZeroSavedBits(start); saved >= OrderZeroSaving)
        return {TStartVerdict::Plausible, "bytes far from random"};
    // After the order-0 models, which take longer text of one byte a
    // character first: this test is for short notes. UTF-8 beyond ASCII
    // keeps to the UTF-8 test and its length, so that a short UTF-8 note is
    // too short to tell whatever its script, and the verdict on a file of a
    // few words does not hang on whether its letters are Latin. ASCII is
    // single-byte text as much as UTF-8: the legacy tool's notes were both.
    const bool ascii = std::all_of(start.begin(), start.end(), [](std::uint8_t byte) { return byte < 0x80; });
    if ((ascii || !IsUtf8Text(start, whole)) && IsSingleByteText(start))
        return {TStartVerdict::Plausible, "single-byte text"};
    // Too short stays too short below the UTF-8 test's length: a short note
    // in UTF-8 that is no single-byte text must not be taken for random.
    if (whole && start.size() < ShortestText())
        return {TStartVerdict::TooShort, {}};
    return {TStartVerdict::RandomLooking, {}};
}

} // namespace kestrale
