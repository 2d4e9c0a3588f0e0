#pragma once

#include "runtime/SecretString.h"

#include <string>
#include <string_view>

namespace kestrale {

// Removes leading and trailing bytes of value 32 or less (blanks and control
// characters).
std::string TrimControls(std::string_view text);

// The text with its control characters (C0 and C1) and the bytes that are
// not UTF-8 written as escapes ("\n", "\x1b", "\xff"), so that a file name
// cannot break a message into forged lines nor steer the terminal.
std::string EscapeControls(std::string_view text);

// The text with A to Z turned into a to z and every other byte as it was:
// for names and extensions of our own, which are ASCII whatever the locale.
std::string AsciiLowerCase(std::string_view text);

// Compares two texts without regard to letter case, by the rules of the
// user's locale (so "É" matches "é" where the locale says so). Texts are
// taken as the locale's multibyte text; ASCII rules apply where that fails.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// UTF-16 text (a window's field) as UTF-8, straight into memory that wipes
// itself, for pass phrases. A surrogate without its other half becomes "?",
// as in the conversion of the window's toolkit.
TSecretString SecretUtf8FromUtf16(std::u16string_view text);

} // namespace kestrale
