#pragma once

#ifdef _WIN32

#include "runtime/SecretString.h"

#include <string>
#include <string_view>

namespace kestrale {

// Text is UTF-8 inside the program and UTF-16 at the Win32 API; ill-formed
// input turns into U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);
// Utf8FromWide into memory that wipes itself, for pass phrases.
TSecretString SecretUtf8FromWide(std::wstring_view text);

} // namespace kestrale

#endif
