#pragma once

#include "runtime/WipingAllocator.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrale {

// Text that is secret (a pass phrase, the bytes it keys with): no block it
// ever used goes back to the heap unwiped, and bytes it drops are wiped at
// once.
//
// The standard string keeps short text in a buffer inside the object, where
// no allocator sees it, and the object itself may lie in a block freed
// without a wipe (a vector's, an optional's, a job's). So the text always
// lives on the heap: every write first makes room there, in a block larger
// than any inline buffer. Copies, moves and growth keep it there.
class TSecretString final {
  public:
    TSecretString() noexcept = default;
    explicit TSecretString(std::string_view text);

    TSecretString(const TSecretString& other);
    TSecretString& operator=(const TSecretString& other);
    // The text's block changes hands; nothing is copied.
    TSecretString(TSecretString&& other) noexcept = default;
    TSecretString& operator=(TSecretString&& other) noexcept;
    ~TSecretString() = default;

    std::size_t size() const noexcept { return FText.size(); }
    bool empty() const noexcept { return FText.empty(); }
    std::size_t capacity() const noexcept { return FText.capacity(); }
    char* data() noexcept { return FText.data(); }
    const char* data() const noexcept { return FText.data(); }
    char& operator[](std::size_t i) noexcept { return FText[i]; }
    char operator[](std::size_t i) const noexcept { return FText[i]; }
    char back() const noexcept { return FText.back(); }

    std::string_view view() const noexcept { return {FText.data(), FText.size()}; }
    operator std::string_view() const noexcept { return view(); }

    void reserve(std::size_t size) { MakeRoom(size); }
    void push_back(char c);
    TSecretString& append(std::string_view text);
    TSecretString& operator+=(char c)
    {
        push_back(c);
        return *this;
    }
    TSecretString& operator+=(std::string_view text) { return append(text); }
    // Growing adds NULs; shrinking wipes the bytes dropped.
    void resize(std::size_t size);
    void pop_back() noexcept { Shrink(size() - 1); }
    void clear() noexcept { Shrink(0); }

    friend bool operator==(const TSecretString& a, const TSecretString& b) noexcept
    {
        return a.view() == b.view();
    }
    friend bool operator==(const TSecretString& a, std::string_view b) noexcept { return a.view() == b; }

  private:
    using TText = std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>>;

    // Ensures room for size bytes in a heap block.
    void MakeRoom(std::size_t size);
    // Drops the bytes from size on, wiping them.
    void Shrink(std::size_t size) noexcept;

    TText FText;
};

} // namespace kestrale
