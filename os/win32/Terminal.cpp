#include "os/Terminal.h"

#include "os/Process.h"
#include "runtime/SecureWipe.h"
#include "os/WideText.h"
#include "runtime/Text.h"

#include <algorithm>
#include <windows.h>

namespace kestrale {

namespace {

void WriteText(HANDLE console, const std::string& text)
{
    const std::wstring wide = WideFromUtf8(text);
    DWORD written = 0;
    ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

struct TConsole {
    HANDLE In = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    HANDLE Out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ~TConsole()
    {
        if (In != INVALID_HANDLE_VALUE)
            ::CloseHandle(In);
        if (Out != INVALID_HANDLE_VALUE)
            ::CloseHandle(Out);
    }
};

} // namespace

// The console, not standard input, is asked, as /dev/tty is on Unix: a
// redirected input cannot answer for the person at the keyboard.
TAnswer AskHidden(const std::string& prompt)
{
    TAnswer answer;
    TConsole console;
    DWORD saved = 0;
    if (console.In == INVALID_HANDLE_VALUE || console.Out == INVALID_HANDLE_VALUE ||
        ::GetConsoleMode(console.In, &saved) == 0)
        return answer;
    // Line input without echo; Ctrl-C still interrupts.
    ::SetConsoleMode(console.In, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
    WriteText(console.Out, prompt);

    TSecretVector<wchar_t> line;
    answer.Outcome = TAnswer::Ended;
    TWipedBuffer<wchar_t, 256> buffer;
    for (;;) {
        DWORD got = 0;
        if (::ReadConsoleW(console.In, buffer.Data, 256, &got, nullptr) == 0) {
            if (::GetLastError() == ERROR_OPERATION_ABORTED)
                answer.Outcome = TAnswer::Interrupted;
            break;
        }
        if (got == 0) { // Ctrl-C ends a read with nothing read
            answer.Outcome = TAnswer::Interrupted;
            break;
        }
        line.insert(line.end(), buffer.Data, buffer.Data + got);
        if (const auto end =
                std::find_if(line.begin(), line.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; });
            end != line.end()) {
            line.erase(end, line.end());
            // Ctrl-Z at the start of a line is the console's end of input.
            answer.Outcome = !line.empty() && line.front() == L'\x1a' ? TAnswer::Ended : TAnswer::Given;
            break;
        }
    }
    // The console ends the read and calls the interrupt handler on a thread
    // of its own, in no set order: the interrupt is waited for, so that it is
    // reported as one.
    for (int i = 0; i < 50 && answer.Outcome == TAnswer::Interrupted && !Interrupted(); ++i)
        ::Sleep(10);
    ::SetConsoleMode(console.In, saved);
    WriteText(console.Out, "\r\n"); // the line break the hidden input did not show
    if (answer.Outcome == TAnswer::Given)
        answer.Text = SecretUtf8FromWide({line.data(), line.size()});
    return answer;
}

bool StandardErrorIsTerminal() noexcept
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace kestrale
