#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace kestrale {

// A class as a value. Hash and cipher classes are chosen, stored and passed
// around as pointers to one constant descriptor per class: it answers the
// class-level questions (its name, its sizes, its fixed known-answer block)
// without an instance and creates instances of its class. Two class values are
// the same class exactly when the pointers are equal.
//
// The kinds of class extend this with their own class-level sizes, for example
// THashClassInfo adds DigestSize.
template <class Object>
struct TMetaClass {
    std::string_view ClassName;         // the class's own name, such as "THash_SHA1"
    const std::uint8_t* KnownAnswerBlock; // the class's fixed known-answer bytes
    std::unique_ptr<Object> (*Factory)();

    std::unique_ptr<Object> Create() const { return Factory(); }
    const std::uint8_t* KnownAnswer() const { return KnownAnswerBlock; }
};

// The factory every descriptor holds: a virtual constructor for Concrete.
template <class Object, class Concrete>
std::unique_ptr<Object> CreateInstance()
{
    return std::make_unique<Concrete>();
}

} // namespace kestrale
