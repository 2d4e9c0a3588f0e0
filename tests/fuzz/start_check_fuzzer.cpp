// The judgement of a decryption's start on any bytes: whoever crafts an
// encrypted file chooses what its start decrypts to. Never out of bounds,
// and every verdict with the reason it claims.

#include "app/StartCheck.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrale;
    // The first byte picks the extension and whether the bytes are the
    // whole file.
    if (size == 0)
        return 0;
    static const char* const extensions[] = {"", "txt", "lzma", "LZMA", "pdf", "bin", ".", "a b"};
    const std::string extension = extensions[data[0] % 8];
    const bool whole = (data[0] & 0x80) != 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const std::span<const std::uint8_t> start = bytes.first(std::min(bytes.size(), CheckedStartSize));
    const bool judgedWhole = whole && bytes.size() <= CheckedStartSize;

    const TStartJudgement judgement = JudgeStart(bytes, whole, extension);
    if (judgement.Verdict != JudgeStart(start, judgedWhole, extension).Verdict)
        std::abort(); // only the start counts
    if ((judgement.Verdict == TStartVerdict::Plausible) == judgement.Evidence.empty())
        std::abort();
    if (judgement.Verdict == TStartVerdict::TooShort && !(judgedWhole && start.size() < ShortestText()))
        std::abort();
    if (IsUtf8Text(start, true) && !IsUtf8Text(start, false))
        std::abort();
    if (start.size() >= ShortestText() && IsUtf8Text(start, judgedWhole) &&
        judgement.Verdict != TStartVerdict::Plausible)
        std::abort();
    const double saved = OrderZeroSavedBits(start);
    if (!(saved <= 8.0 * double(start.size()) + 1e-6))
        std::abort();
    if (!(RandomPassBound(start.size(), extension) <= 1e-6))
        std::abort();
    return 0;
}
