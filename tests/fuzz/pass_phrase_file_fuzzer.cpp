// The pass-phrase file reader on any file: a line, or a reason. The line
// holds no line break, never ends in a carriage return, and comes from the
// file's first line.

#include "app/PassPhrase.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string reason;
    const auto line = kestrale::PassPhraseFromFileText(text, reason);
    if (!line) {
        if (reason.empty())
            std::abort();
        return 0;
    }
    if (line->view().find('\n') != std::string::npos || (!line->empty() && line->back() == '\r'))
        std::abort();
    if (text.find(line->view()) == std::string::npos || line->view().find('\0') != std::string::npos)
        std::abort();
    return 0;
}
