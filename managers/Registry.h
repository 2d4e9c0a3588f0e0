#pragma once

#include "cipher/Cipher.h"
#include "hash/Hash.h"
#include "runtime/Text.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrale {

// The name registered for a class given none: the class name without a
// leading capital "T" and without everything up to its first "_"
// ("TCipher_Blowfish" gives "Blowfish").
std::string DeriveAlgorithmName(std::string_view className);

// An ordered list that names algorithm classes. Each entry's text is the
// name, "=" and a description; lookups take the first entry that matches.
template <class ClassInfo>
class TAlgorithmRegistry {
public:
    struct TEntry {
        std::string Text;
        const ClassInfo* Class;

        // The text before the first "=".
        std::string Name() const { return Text.substr(0, Text.find('=')); }
    };

    // Appends an entry for cls, or rewrites the text of the entry it already
    // has in its place. A name that is blank after trimming is derived from
    // the class name. False, and no change, without a class.
    bool Register(const ClassInfo* cls, std::string_view name, std::string_view description);

    const TEntry* FindByClass(const ClassInfo* cls) const;
    // By name, without regard to letter case; names compare as stored.
    const TEntry* FindByName(std::string_view name) const;
    // By the class's own name, letter case included.
    const TEntry* FindByClassName(std::string_view className) const;

    const std::vector<TEntry>& Entries() const noexcept { return FEntries; }

private:
    std::vector<TEntry> FEntries;
};

using THashRegistry = TAlgorithmRegistry<THashClassInfo>;
using TCipherRegistry = TAlgorithmRegistry<TCipherClassInfo>;

// The process-wide registries, filled with every algorithm the engine has on
// first use; StartEngine makes that first use happen at program start.
THashRegistry& HashRegistry();
TCipherRegistry& CipherRegistry();

// Fills the registries, the hash registry first, and makes the managers known
// to the component reader.
void StartEngine();

// A manager's Description: the entry's description (its trimmed text after
// the first "="), ", " when there is one, then the size in bits and the unit,
// with no blank between them: "Checksum, 32bit Digestsize", "448bit Key".
template <class Entry>
std::string DescribeAlgorithm(const Entry* entry, int bits, const char* unit)
{
    std::string text;
    if (entry != nullptr) {
        text = TrimControls(entry->Text);
        const auto equals = text.find('=');
        text = equals == std::string::npos ? text : text.substr(equals + 1);
    }
    if (!text.empty())
        text += ", ";
    return text + std::to_string(bits) + unit;
}

} // namespace kestrale
