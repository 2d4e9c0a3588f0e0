// The component text reader on any text: it builds the components or raises
// EFilerError, never anything worse; what it builds writes out to a text that
// reads back to the same text.

#include "managers/Registry.h"
#include "runtime/Streaming.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = (kestrale::StartEngine(), true);
    (void)started;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<kestrale::TComponent> root;
    try {
        root = kestrale::TReader::Read(text);
    } catch (const kestrale::EFilerError&) {
        return 0;
    }
    const std::string written = kestrale::TWriter::Write(*root);
    const std::string again = kestrale::TWriter::Write(*kestrale::TReader::Read(written));
    if (again != written)
        std::abort();
    return 0;
}
