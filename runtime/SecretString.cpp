#include "runtime/SecretString.h"

#include <algorithm>

namespace kestrale {

namespace {
// Larger than any inline buffer, which lies within the string object.
constexpr std::size_t SmallestBlock =
    sizeof(std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>>);
} // namespace

TSecretString::TSecretString(std::string_view text)
{
    append(text);
}

TSecretString::TSecretString(const TSecretString& other)
{
    append(other.view());
}

TSecretString& TSecretString::operator=(const TSecretString& other)
{
    if (this != &other) {
        clear();
        append(other.view());
    }
    return *this;
}

TSecretString& TSecretString::operator=(TSecretString&& other) noexcept
{
    if (this != &other) {
        clear();
        FText.swap(other.FText);
    }
    return *this;
}

void TSecretString::MakeRoom(std::size_t size)
{
    // An inline buffer never has SmallestBlock bytes of room, so capacity
    // alone tells where the text is.
    if (size <= FText.capacity() && FText.capacity() >= SmallestBlock)
        return;
    // Geometric growth, as the string's own: each move to a larger block
    // wipes the old one, and there are few of them.
    FText.reserve(std::max({size, SmallestBlock, 2 * FText.capacity()}));
}

void TSecretString::push_back(char c)
{
    MakeRoom(size() + 1);
    FText.push_back(c);
}

TSecretString& TSecretString::append(std::string_view text)
{
    if (!text.empty()) {
        MakeRoom(size() + text.size());
        FText.append(text);
    }
    return *this;
}

void TSecretString::resize(std::size_t size)
{
    if (size <= FText.size())
        return Shrink(size);
    MakeRoom(size);
    FText.resize(size);
}

void TSecretString::Shrink(std::size_t size) noexcept
{
    SecureZero(FText.data() + size, FText.size() - size);
    FText.resize(size);
}

} // namespace kestrale
