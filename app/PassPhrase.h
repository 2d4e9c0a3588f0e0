#pragma once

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
std::string PassPhraseBytes(std::string_view text);

} // namespace kestrale
