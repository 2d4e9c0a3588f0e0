#pragma once

#include "runtime/SecretString.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrale {

// The bytes a typed pass phrase keys with. The legacy tool keyed with the
// Windows-1252 bytes of the typed characters, so text arrives as UTF-8 and:
// - when every character exists in Windows-1252, those bytes are the key
//   ("Schlüssel" keys with 53 63 68 6C FC 73 73 65 6C);
// - otherwise the UTF-8 bytes are;
// - text that is not valid UTF-8 keys with its bytes as given.
// ASCII pass phrases are the same bytes in every case.
TSecretString PassPhraseBytes(std::string_view text);

// The pass phrase in what a pass-phrase file holds: its first line, without
// the line ending (carriage returns included), after a UTF-8 byte-order mark
// (Windows editors write one).
// Nothing, with the reason in words, for an empty text and for UTF-16 (which
// Windows editors also write, and which would key with other bytes).
std::optional<TSecretString> PassPhraseFromFileText(std::string_view text, std::string& reason);

} // namespace kestrale
