#pragma once

// The windows speak UTF-16; the core and its messages speak UTF-8.

#include "os/WideText.h"

#include <windows.h>

#include <string>

namespace kestrale::winui {

inline std::wstring Wide(const std::string& text) { return WideFromUtf8(text); }

// The text of a window, in UTF-8.
inline std::string TextOf(HWND window)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8FromWide(text);
}

} // namespace kestrale::winui
