#pragma once

// The names of temporary files: ".TARGET.kestrale-XXXXXX.tmp" beside the
// target, XXXXXX random. Hidden where a leading dot hides, and recognisable,
// so that a later run can sweep what a killed one left.

#include <cstring>
#include <random>
#include <string>
#include <utility>

namespace kestrale {

constexpr const char* TemporaryMark = ".kestrale-";
constexpr const char* TemporaryEnding = ".tmp";
constexpr std::size_t RandomLength = 6;

inline std::string TemporaryPrefix(const std::string& targetName, std::size_t maxName)
{
    // Long target names are cut, so the temporary name always fits.
    const std::size_t fixed = 1 + std::strlen(TemporaryMark) + RandomLength + std::strlen(TemporaryEnding);
    const std::size_t room = maxName > fixed ? maxName - fixed : 0;
    std::string prefix = ".";
    prefix.append(targetName, 0, room);
    return prefix + TemporaryMark;
}

inline bool IsTemporaryName(const std::string& name, const std::string& prefix)
{
    const std::size_t ending = std::strlen(TemporaryEnding);
    return name.size() == prefix.size() + RandomLength + ending && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - ending, ending, TemporaryEnding) == 0;
}

// The prefix a temporary name was made with, as TemporaryPrefix gives it;
// empty for any other name.
inline std::string TemporaryPrefixOf(const std::string& name)
{
    const std::size_t mark = std::strlen(TemporaryMark);
    const std::size_t tail = RandomLength + std::strlen(TemporaryEnding);
    if (name.size() < 1 + mark + tail || name[0] != '.' || name.compare(name.size() - tail - mark, mark, TemporaryMark) != 0)
        return {};
    std::string prefix = name.substr(0, name.size() - tail);
    return IsTemporaryName(name, prefix) ? prefix : std::string();
}

// Random names after a prefix. The names need not be unguessable (the file
// is made only where the name is new, never through a link), only unlikely
// to meet: one generator per thread, seeded once, serves every file.
class TTemporaryNames {
public:
    explicit TTemporaryNames(std::string prefix) : FPrefix(std::move(prefix)) {}

    std::string Next()
    {
        thread_local std::mt19937 random(std::random_device{}());
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string name = FPrefix;
        for (std::size_t i = 0; i < RandomLength; ++i)
            name += letters[random() % (sizeof letters - 1)];
        return name + TemporaryEnding;
    }

private:
    std::string FPrefix;
};

} // namespace kestrale
