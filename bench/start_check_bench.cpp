// Measures the pass-phrase check on a file's start: how often it takes a real
// file for random bytes (right pass phrase), how often it takes random bytes
// for a real file (wrong pass phrase), and what it costs.
//
//   kestrale_start_check_bench right MANIFEST
//   kestrale_start_check_bench random [PER_BUCKET [SEED]]
//   kestrale_start_check_bench wrong MANIFEST [PHRASES [SEED]]
//   kestrale_start_check_bench [--benchmark_...]      the cost, timed
//
// MANIFEST is the one bench/start_check_corpus.sh writes. Each measurement
// exits with status 1 when its target is missed, so that a run shows it.

#include "app/StartCheck.h"
#include "cipher/Cipher.h"
#include "managers/CipherManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace kestrale {
namespace {

const std::string RightPhrase = "the pass phrase the corpus is encrypted with";

// ---------------------------------------------------------------- helpers

// xoshiro256**, seeded through splitmix64: fast enough for gigabytes of
// prefixes, and the same bytes again from the same seed.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed)
    {
        for (auto& word : FState) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t Next()
    {
        const std::uint64_t result = Rotate(FState[1] * 5, 7) * 9;
        const std::uint64_t t = FState[1] << 17;
        FState[2] ^= FState[0];
        FState[3] ^= FState[1];
        FState[1] ^= FState[2];
        FState[0] ^= FState[3];
        FState[2] ^= t;
        FState[3] = Rotate(FState[3], 45);
        return result;
    }

    // Uniform in low..high, both included (the bias of a 64-bit modulus over
    // a few thousand values is below 2^-50).
    std::size_t Between(std::size_t low, std::size_t high) { return low + Next() % (high - low + 1); }

    void Fill(std::uint8_t* bytes, std::size_t count)
    {
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            const std::uint64_t word = Next();
            std::memcpy(bytes + i, &word, 8);
        }
        if (i < count) {
            const std::uint64_t word = Next();
            std::memcpy(bytes + i, &word, count - i);
        }
    }

private:
    static std::uint64_t Rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> FState{};
};

std::uint64_t SeedFrom(int argc, char** argv, int index)
{
    if (argc > index)
        return std::stoull(argv[index]);
    return (std::uint64_t(std::random_device{}()) << 32) | std::random_device{}();
}

const char* VerdictName(TStartVerdict verdict)
{
    switch (verdict) {
    case TStartVerdict::Plausible: return "plausible";
    case TStartVerdict::RandomLooking: return "random-looking";
    case TStartVerdict::TooShort: return "too short";
    }
    return "?";
}

struct TCorpusFile {
    std::string Path;
    std::uint64_t Size = 0;
    std::string Extension;
    std::string Origin;
    std::vector<std::uint8_t> Start; // its first CheckedStartSize bytes
};

// Reads the manifest and each file's start; a file that cannot be read, or
// that no longer has the size listed, ends the run.
std::vector<TCorpusFile> ReadCorpus(const std::string& manifest)
{
    std::ifstream list(manifest);
    if (!list)
        throw std::runtime_error("cannot read " + manifest);
    std::vector<TCorpusFile> files;
    std::string line;
    std::getline(list, line); // the column names
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        TCorpusFile file;
        std::string size;
        if (!std::getline(fields, file.Path, '\t') || !std::getline(fields, size, '\t') ||
            !std::getline(fields, file.Extension, '\t'))
            throw std::runtime_error("a line of " + manifest + " without path, size and extension: " + line);
        std::getline(fields, file.Origin);
        file.Size = std::stoull(size);
        std::ifstream stream(file.Path, std::ios::binary);
        file.Start.resize(std::min<std::uint64_t>(file.Size, CheckedStartSize));
        stream.read(reinterpret_cast<char*>(file.Start.data()), static_cast<std::streamsize>(file.Start.size()));
        if (!stream || static_cast<std::size_t>(stream.gcount()) != file.Start.size())
            throw std::runtime_error("cannot read the start of " + file.Path);
        files.push_back(std::move(file));
    }
    return files;
}

bool IsWhole(const TCorpusFile& file) { return file.Size <= CheckedStartSize; }

// The chance that a Poisson count of mean lambda reaches at least k.
double PoissonAtLeast(std::uint64_t k, double lambda)
{
    double below = 0, term = std::exp(-lambda);
    for (std::uint64_t i = 0; i < k; ++i) {
        below += term;
        term *= lambda / double(i + 1);
    }
    return std::max(0.0, 1.0 - below);
}

// A cipher object keyed once; ResetFeedback brings it back to where InitKey
// left it, as the program does between judging a start and decrypting.
struct TKeyed {
    explicit TKeyed(const std::string& phrase) { Manager.InitKey(phrase, nullptr); }
    void Encrypt(std::vector<std::uint8_t>& bytes)
    {
        Manager.CipherObject().EncryptBuffer(bytes.data(), bytes.data(), static_cast<std::int64_t>(bytes.size()));
        Manager.CipherObject().ResetFeedback();
    }
    void Decrypt(std::vector<std::uint8_t>& bytes)
    {
        Manager.CipherObject().DecryptBuffer(bytes.data(), bytes.data(), static_cast<std::int64_t>(bytes.size()));
        Manager.CipherObject().ResetFeedback();
    }
    TCipherManager Manager;
};

// ---------------------------------------------------------------- right pass phrase

// Each corpus file encrypted and decrypted back with the right pass phrase,
// its start judged as the program judges it.
int RightPassPhrase(const std::string& manifest)
{
    const std::vector<TCorpusFile> files = ReadCorpus(manifest);
    TKeyed right(RightPhrase);
    std::map<TStartVerdict, std::uint64_t> small, large; // under 64 bytes, 64 or more
    std::map<std::string, std::uint64_t> evidence;
    std::vector<const TCorpusFile*> randomLooking, randomLookingSmall;
    std::uint64_t mismatches = 0;
    for (const TCorpusFile& file : files) {
        // The encrypted file's first CheckedStartSize bytes are the
        // encryption of the plain file's: whole blocks chain only on the
        // blocks before them, and 4096 is a whole number of blocks.
        std::vector<std::uint8_t> start = file.Start;
        right.Encrypt(start);
        right.Decrypt(start);
        mismatches += start != file.Start;
        const TStartJudgement judgement = JudgeStart(start, IsWhole(file), file.Extension);
        (file.Size < 64 ? small : large)[judgement.Verdict]++;
        if (judgement.Verdict == TStartVerdict::Plausible)
            evidence[judgement.Evidence]++;
        if (judgement.Verdict == TStartVerdict::RandomLooking)
            (file.Size < 64 ? randomLookingSmall : randomLooking).push_back(&file);
    }
    std::uint64_t largeCount = 0, smallCount = 0;
    for (const auto& [verdict, count] : large)
        largeCount += count;
    for (const auto& [verdict, count] : small)
        smallCount += count;
    std::printf("right pass phrase: %zu corpus files (%llu of 64 bytes or more, %llu under 64)\n", files.size(),
                static_cast<unsigned long long>(largeCount), static_cast<unsigned long long>(smallCount));
    for (const auto verdict : {TStartVerdict::Plausible, TStartVerdict::RandomLooking, TStartVerdict::TooShort})
        std::printf("  %-15s 64 bytes or more: %6llu   under 64 bytes: %6llu\n", VerdictName(verdict),
                    static_cast<unsigned long long>(large[verdict]), static_cast<unsigned long long>(small[verdict]));
    std::printf("  plausible, by what was seen:\n");
    std::vector<std::pair<std::uint64_t, std::string>> seen;
    for (const auto& [what, count] : evidence)
        seen.emplace_back(count, what);
    std::sort(seen.rbegin(), seen.rend());
    for (const auto& [count, what] : seen)
        std::printf("    %6llu  %s\n", static_cast<unsigned long long>(count), what.c_str());
    const double share = largeCount ? double(large[TStartVerdict::RandomLooking]) / double(largeCount) : 0;
    const bool met = share <= 0.002;
    std::printf("  random-looking among files of 64 bytes or more: %llu of %llu = %.3f %% (target at most 0.2 %%: %s)\n",
                static_cast<unsigned long long>(large[TStartVerdict::RandomLooking]),
                static_cast<unsigned long long>(largeCount), 100 * share, met ? "met" : "NOT met");
    std::printf("  too short to tell: %llu; under 64 bytes and random-looking: %llu\n",
                static_cast<unsigned long long>(small[TStartVerdict::TooShort] + large[TStartVerdict::TooShort]),
                static_cast<unsigned long long>(small[TStartVerdict::RandomLooking]));
    for (const TCorpusFile* file : randomLooking)
        std::printf("random-looking: %llu bytes, extension \"%s\", %s (%s)\n",
                    static_cast<unsigned long long>(file->Size), file->Extension.c_str(), file->Path.c_str(),
                    file->Origin.c_str());
    for (const TCorpusFile* file : randomLookingSmall)
        std::printf("random-looking (under 64 bytes): %llu bytes, extension \"%s\", %s (%s)\n",
                    static_cast<unsigned long long>(file->Size), file->Extension.c_str(), file->Path.c_str(),
                    file->Origin.c_str());
    if (mismatches != 0)
        std::printf("  DECRYPTION MISMATCH: %llu files did not come back as they were\n",
                    static_cast<unsigned long long>(mismatches));
    return met && mismatches == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- wrong pass phrase: random bytes

struct TBucket {
    std::size_t Low, High;
};
constexpr TBucket Buckets[] = {{1, 15}, {16, 63}, {64, 511}, {512, 4095}, {4096, 4096}};
const char* const BoundExtensions[] = {"", "lzma"};

double LargestBound(const TBucket& bucket, const char* extension)
{
    double largest = 0;
    for (std::size_t length = bucket.Low; length <= bucket.High; ++length)
        largest = std::max(largest, RandomPassBound(length, extension));
    return largest;
}

// The chances the bounds are made of, measured where they are large enough
// to show in the trials: the exact chances of the text readers on short
// starts, and the order-0 models' savings of fewer bits than the check asks.
bool TestChances(std::uint64_t trials, TRandom& random)
{
    std::printf("  the tests' chances on short or lenient cases, %llu tries each:\n",
                static_cast<unsigned long long>(trials));
    bool agree = true;
    std::vector<std::uint8_t> bytes(CheckedStartSize);
    // Within five standard deviations of a binomial count, or beyond it.
    const auto check = [&](const char* what, std::size_t length, std::uint64_t passed, double chance, bool exact) {
        const double mean = chance * double(trials);
        const double spread = 5 * std::sqrt(mean * (1 - chance)) + 1;
        const bool fits = exact ? std::abs(double(passed) - mean) <= spread : double(passed) <= mean + spread;
        agree = agree && fits;
        std::printf("    %-34s %4zu bytes: %9llu passed, %s %.1f%s\n", what, length,
                    static_cast<unsigned long long>(passed), exact ? "computed" : "bound", mean,
                    fits ? "" : "  DISAGREES");
    };
    for (const std::size_t length : {1, 2, 4, 8, 16}) {
        std::uint64_t passed = 0;
        for (std::uint64_t trial = 0; trial < trials; ++trial) {
            random.Fill(bytes.data(), length);
            passed += IsUtf8Text({bytes.data(), length}, false);
        }
        check("UTF-8 text (a cut character kept)", length, passed, Utf8TextChance(length), true);
    }
    for (const std::size_t length : {2, 4, 8}) {
        std::uint64_t passed = 0;
        for (std::uint64_t trial = 0; trial < trials; ++trial) {
            random.Fill(bytes.data(), length);
            passed += IsUtf16Text({bytes.data(), length}, false);
        }
        check("UTF-16 text (a cut character kept)", length, passed, Utf16TextChance(length), true);
    }
    // Single-byte text scores far below the thresholds: the lowest score of
    // each model whose counted chance is still under one in ten thousand.
    for (const TSingleByteModel model : SingleByteModels)
        for (const std::size_t length : {16, 24, 39}) {
            int score = SingleByteTextThreshold(length, model);
            while (SingleByteScoreChance(length, model, score - 1) < 1e-4)
                --score;
            std::uint64_t passed = 0;
            for (std::uint64_t trial = 0; trial < trials; ++trial) {
                random.Fill(bytes.data(), length);
                const std::optional<int> own = SingleByteTextScore({bytes.data(), length}, model);
                passed += own && *own >= score;
            }
            char what[64];
            std::snprintf(what, sizeof what, "single-byte %s score %d or more",
                          model == TSingleByteModel::AsciiLetters ? "ASCII-letter" : "high-letter", score);
            check(what, length, passed, SingleByteScoreChance(length, model, score), true);
        }
    for (const std::size_t length : {8, 16, 64})
        for (const double saving : {4.0, 8.0, 12.0}) {
            std::uint64_t passed = 0;
            for (std::uint64_t trial = 0; trial < trials; ++trial) {
                random.Fill(bytes.data(), length);
                passed += OrderZeroSavedBits({bytes.data(), length}) >= saving;
            }
            char what[64];
            std::snprintf(what, sizeof what, "order-0 saving %.0f bits or more", saving);
            check(what, length, passed, 2 * std::exp2(-saving), false);
        }
    return agree;
}

// Uniformly random starts, as a wrong pass phrase decrypts any file to: a
// whole file of its length below CheckedStartSize; at CheckedStartSize, half
// of them the start of a longer file.
int RandomStarts(std::uint64_t perBucket, std::uint64_t seed)
{
    std::printf("wrong pass phrase, uniformly random starts: %llu per bucket, seed %llu (xoshiro256**)\n",
                static_cast<unsigned long long>(perBucket), static_cast<unsigned long long>(seed));
    std::printf("  shortest text judged: %zu bytes (UTF-8), %zu bytes (UTF-16)\n", ShortestText(), ShortestUtf16Text());
    std::printf("  bounds by test: signatures %.3g (any extension), %.3g (\"lzma\"); order-0 %.3g; "
                "UTF-8 text %.3g and UTF-16 text %.3g at their shortest; single-byte text %.3g at its shortest "
                "(%zu bytes), at most %.3g\n",
                SignatureBound(""), SignatureBound("lzma"), OrderZeroBound(), Utf8TextBound(ShortestText()),
                Utf16TextBound(ShortestUtf16Text()), SingleByteTextBound(ShortestSingleByteText),
                ShortestSingleByteText, [] {
                    double largest = 0;
                    for (std::size_t length = 1; length <= CheckedStartSize; ++length)
                        largest = std::max(largest, SingleByteTextBound(length));
                    return largest;
                }());
    for (const char* extension : BoundExtensions)
        std::printf("  largest bound over all lengths 1..%zu, extension \"%s\": %.3g\n", CheckedStartSize, extension,
                    LargestBound({1, CheckedStartSize}, extension));
    TRandom random(seed);
    std::vector<std::uint8_t> start(CheckedStartSize);
    bool consistent = true;
    for (const TBucket& bucket : Buckets) {
        std::map<TStartVerdict, std::uint64_t> verdicts;
        std::map<std::string, std::uint64_t> evidence;
        const auto began = std::chrono::steady_clock::now();
        for (std::uint64_t trial = 0; trial < perBucket; ++trial) {
            const std::size_t length = random.Between(bucket.Low, bucket.High);
            random.Fill(start.data(), length);
            const bool whole = length < CheckedStartSize || (trial & 1) == 0;
            const TStartJudgement judgement = JudgeStart({start.data(), length}, whole, "");
            verdicts[judgement.Verdict]++;
            if (judgement.Verdict == TStartVerdict::Plausible)
                evidence[judgement.Evidence]++;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double bound = LargestBound(bucket, "");
        const std::uint64_t plausible = verdicts[TStartVerdict::Plausible];
        // The count can exceed zero by chance; it cannot stay far above what
        // the bound allows.
        const double tail = PoissonAtLeast(plausible, bound * double(perBucket));
        consistent = consistent && tail >= 1e-3;
        std::printf("  %4zu..%-4zu bytes: plausible %llu, random-looking %llu, too short %llu of %llu (%.1f s);"
                    " largest bound %.3g (\"\"), %.3g (\"lzma\"): at most %.2f expected%s\n",
                    bucket.Low, bucket.High, static_cast<unsigned long long>(plausible),
                    static_cast<unsigned long long>(verdicts[TStartVerdict::RandomLooking]),
                    static_cast<unsigned long long>(verdicts[TStartVerdict::TooShort]),
                    static_cast<unsigned long long>(perBucket), seconds, bound, LargestBound(bucket, "lzma"), bound * double(perBucket),
                    tail < 1e-3 ? "  MORE THAN THE BOUND ALLOWS" : "");
        for (const auto& [what, count] : evidence)
            std::printf("      plausible as %s: %llu\n", what.c_str(), static_cast<unsigned long long>(count));
    }
    return TestChances(perBucket, random) && consistent ? 0 : 1;
}

// ---------------------------------------------------------------- wrong pass phrase: the corpus

// Each corpus file encrypted with the right pass phrase and decrypted with
// several wrong ones.
int WrongPassPhrases(const std::string& manifest, unsigned phrases, std::uint64_t seed)
{
    const std::vector<TCorpusFile> files = ReadCorpus(manifest);
    TKeyed right(RightPhrase);
    std::vector<std::unique_ptr<TKeyed>> wrong;
    for (unsigned i = 0; i < phrases; ++i)
        wrong.push_back(std::make_unique<TKeyed>("wrong pass phrase " + std::to_string(seed) + "/" + std::to_string(i)));
    std::map<TStartVerdict, std::uint64_t> verdicts;
    std::map<std::string, std::uint64_t> evidence;
    double expected = 0; // the sum of the bounds over every decryption
    const auto began = std::chrono::steady_clock::now();
    for (const TCorpusFile& file : files) {
        std::vector<std::uint8_t> encrypted = file.Start;
        right.Encrypt(encrypted);
        const double bound = RandomPassBound(file.Start.size(), file.Extension);
        for (auto& key : wrong) {
            std::vector<std::uint8_t> start = encrypted;
            key->Decrypt(start);
            const TStartJudgement judgement = JudgeStart(start, IsWhole(file), file.Extension);
            verdicts[judgement.Verdict]++;
            if (judgement.Verdict == TStartVerdict::Plausible) {
                evidence[judgement.Evidence]++;
                std::printf("plausible under a wrong pass phrase: %s (%s)\n", file.Path.c_str(), judgement.Evidence.c_str());
            }
            // A start judged too short is not judged at all: no bound applies.
            if (!(IsWhole(file) && file.Start.size() < ShortestText()))
                expected += bound;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::uint64_t total = std::uint64_t(files.size()) * phrases;
    const std::uint64_t plausible = verdicts[TStartVerdict::Plausible];
    const double tail = PoissonAtLeast(plausible, expected);
    std::printf("wrong pass phrase, the corpus: %zu files x %u wrong pass phrases (seed %llu) = %llu decryptions "
                "(%.1f s)\n",
                files.size(), phrases, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(total),
                seconds);
    std::printf("  plausible %llu, random-looking %llu, too short %llu; the bounds allow at most %.3f%s\n",
                static_cast<unsigned long long>(plausible),
                static_cast<unsigned long long>(verdicts[TStartVerdict::RandomLooking]),
                static_cast<unsigned long long>(verdicts[TStartVerdict::TooShort]), expected,
                tail < 1e-3 ? "  MORE THAN THE BOUND ALLOWS" : "");
    for (const auto& [what, count] : evidence)
        std::printf("      plausible as %s: %llu\n", what.c_str(), static_cast<unsigned long long>(count));
    return tail >= 1e-3 ? 0 : 1;
}

// ---------------------------------------------------------------- the cost, timed

std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint64_t seed)
{
    std::vector<std::uint8_t> bytes(count);
    TRandom(seed).Fill(bytes.data(), count);
    return bytes;
}

// Plain English prose in ASCII: the text test reads all of it.
std::vector<std::uint8_t> TextBytes(std::size_t count)
{
    static const std::string sentence =
        "The quick brown fox jumps over the lazy dog, and the five boxing wizards jump quickly.\n";
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(sentence[i % sentence.size()]);
    return bytes;
}

// A whole file of a short note in Windows-1252, which only the single-byte
// text test takes, after every other test has looked at it.
std::vector<std::uint8_t> NoteBytes()
{
    const std::string note = "Zugang f\xFCr M\xFCller & S\xF6hne\r\n";
    return {note.begin(), note.end()};
}

// The starts the costs are measured on: random bytes, which go through every
// test, text, which the text test reads to its end, and a short note.
std::vector<std::uint8_t> StartOfKind(int kind)
{
    return kind == 0 ? RandomBytes(CheckedStartSize, 7) : kind == 1 ? TextBytes(CheckedStartSize) : NoteBytes();
}
const char* const KindNames[] = {"random", "text", "note"};

void BM_JudgeStart(benchmark::State& state)
{
    const std::vector<std::uint8_t> start = StartOfKind(static_cast<int>(state.range(0)));
    state.SetLabel(KindNames[state.range(0)]);
    // The note is a whole file; the others are the start of a longer one.
    const bool whole = start.size() < CheckedStartSize;
    for (auto _ : state) {
        TStartJudgement judgement = JudgeStart(start, whole, "bin");
        benchmark::DoNotOptimize(judgement);
    }
}
BENCHMARK(BM_JudgeStart)->Arg(0)->Arg(1)->Arg(2);

// All the check adds to decrypting a file, but reading its first 4096 bytes:
// keying the cipher once more, decrypting the start and judging it.
void BM_CheckOfOneFile(benchmark::State& state)
{
    std::vector<std::uint8_t> encrypted = StartOfKind(static_cast<int>(state.range(0)));
    TKeyed(RightPhrase).Encrypt(encrypted);
    state.SetLabel(KindNames[state.range(0)]);
    TCipherManager manager;
    std::vector<std::uint8_t> start(encrypted.size());
    for (auto _ : state) {
        start = encrypted;
        manager.InitKey(RightPhrase, nullptr);
        manager.CipherObject().DecryptBuffer(start.data(), start.data(), static_cast<std::int64_t>(start.size()));
        manager.CipherObject().ResetFeedback();
        TStartJudgement judgement = JudgeStart(start, false, "bin");
        benchmark::DoNotOptimize(judgement);
    }
}
BENCHMARK(BM_CheckOfOneFile)->Arg(0)->Arg(1)->UseRealTime();

// Decrypting 96 MiB in memory, as one file is: with every core (threads 0),
// and on one.
void BM_DecryptBuffer96MiB(benchmark::State& state)
{
    constexpr std::size_t size = std::size_t(96) << 20;
    std::vector<std::uint8_t> data = RandomBytes(size, 11);
    TCipherManager manager;
    manager.InitKey(RightPhrase, nullptr);
    manager.CipherObject().CodingThreads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        manager.CipherObject().DecryptBuffer(data.data(), data.data(), static_cast<std::int64_t>(size));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_DecryptBuffer96MiB)->ArgName("threads")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time (its median when repeated) to set the check's
// cost against the decryption's.
class TRecordingReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                std::string name = run.run_name.str();
                const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                if (median || !Medians.count(name))
                    Seconds[name] = seconds;
                if (median)
                    Medians[name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::optional<double> Time(const std::string& name) const
    {
        const auto found = Seconds.find(name);
        return found == Seconds.end() ? std::nullopt : std::optional<double>(found->second);
    }

private:
    std::map<std::string, double> Seconds;
    std::map<std::string, bool> Medians;
};

int Costs(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    // Colours only for a terminal: the script keeps the output in a file.
    TRecordingReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool met = true;
    for (const int kind : {0, 1, 2}) {
        const auto judge = reporter.Time("BM_JudgeStart/" + std::to_string(kind));
        if (judge)
            std::printf("JudgeStart on a %zu-byte %s start: %.2f us\n", StartOfKind(kind).size(), KindNames[kind],
                        *judge * 1e6);
    }
    for (const int kind : {0, 1}) {
        const auto check = reporter.Time("BM_CheckOfOneFile/" + std::to_string(kind) + "/real_time");
        if (!check)
            continue;
        for (const int threads : {0, 1}) {
            const auto decrypt =
                reporter.Time("BM_DecryptBuffer96MiB/threads:" + std::to_string(threads) + "/real_time");
            if (!decrypt)
                continue;
            const double share = *check / *decrypt;
            // The target is set against decryption as the program does it,
            // on every core.
            if (threads == 0)
                met = met && share <= 0.01;
            std::printf("check of one file (%s start): %.2f us = %.4f %% of decrypting 96 MiB %s (%.1f ms)%s\n",
                        KindNames[kind], *check * 1e6, 100 * share,
                        threads == 0 ? "on every core" : "on one core", *decrypt * 1e3,
                        threads == 0 ? (share <= 0.01 ? " (target at most 1 %: met)" : " (target at most 1 %: NOT met)")
                                     : "");
        }
    }
    return met ? 0 : 1;
}

} // namespace
} // namespace kestrale

int main(int argc, char** argv)
{
    using namespace kestrale;
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "right" && argc == 3)
            return RightPassPhrase(argv[2]);
        if (command == "random" && argc <= 4)
            return RandomStarts(argc > 2 ? std::stoull(argv[2]) : 1000000, SeedFrom(argc, argv, 3));
        if (command == "wrong" && argc >= 3 && argc <= 5)
            return WrongPassPhrases(argv[2], argc > 3 ? static_cast<unsigned>(std::stoul(argv[3])) : 100,
                                    SeedFrom(argc, argv, 4));
        if (command == "right" || command == "random" || command == "wrong") {
            std::fprintf(stderr, "usage: %s right MANIFEST | random [PER_BUCKET [SEED]] | wrong MANIFEST [PHRASES [SEED]]"
                                 " | [--benchmark_...]\n",
                         argv[0]);
            return 2;
        }
        return Costs(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 2;
    }
}
