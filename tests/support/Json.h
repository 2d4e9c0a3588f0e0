/*
 * Holds a JSON value as a tagged tree and turns it into text and back. The kind tag decides which
 * of the storage fields counts, and the typed accessors check it first, so asking a value for the
 * wrong kind throws std::runtime_error instead of giving a default. Writing walks the tree
 * recursively into one output string. Reading is recursive descent over the text with one shared
 * position, which the parse steps take by reference and leave just past what they consumed. A
 * syntax error throws with that position, and the partly built value is dropped.
 */
#pragma once

// The little JSON the Win32 driver (tests/win32/driver.cpp) and its Linux
// client (Win32Driver) speak to each other: one value per line each way.
// Header only, as the driver is cross-built without the test libraries.
// Numbers are integers (handles, ids, pixels); text is UTF-8, and \uXXXX
// escapes, surrogate pairs included, are read back to UTF-8.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrale::json {

// A value owns its children, so copying one copies the whole tree below it; Add and Set move what
// they are given for that reason.
class TValue {
  public:
    // Expect uses these as indexes into its table of names, so the order here and there must stay
    // the same.
    enum class TKind { Null, Bool, Number, String, Array, Object };

    TValue() = default;
    TValue(std::nullptr_t) {}
    TValue(bool value) : FKind(TKind::Bool), FNumber(value) {}
    // With one of the integer types left out, a value of that type would convert equally well to
    // bool and to the other integers, and the call would be ambiguous.
    TValue(int value) : FKind(TKind::Number), FNumber(value) {}
    TValue(long value) : FKind(TKind::Number), FNumber(value) {}
    TValue(long long value) : FKind(TKind::Number), FNumber(value) {}
    TValue(unsigned value) : FKind(TKind::Number), FNumber(value) {}
    TValue(unsigned long value) : FKind(TKind::Number), FNumber(static_cast<std::int64_t>(value)) {}
    // Storage is signed, so a value above the signed 64-bit range comes out negative:
    // 18446744073709551615 is held and written as -1.
    TValue(unsigned long long value) : FKind(TKind::Number), FNumber(static_cast<std::int64_t>(value)) {}
    // Needed beside the std::string one: a literal would otherwise become a bool, since that
    // built-in conversion beats the one to std::string. The pointer must not be null.
    TValue(const char* value) : FKind(TKind::String), FString(value) {}
    TValue(std::string value) : FKind(TKind::String), FString(std::move(value)) {}
    // Empty containers come from here and from Object, as a default-made value is null and Add or
    // Set on it throws.
    static TValue Array()
    {
        TValue v;
        v.FKind = TKind::Array;
        return v;
    }
    static TValue Object()
    {
        TValue v;
        v.FKind = TKind::Object;
        return v;
    }

    TKind Kind() const { return FKind; }
    bool IsNull() const { return FKind == TKind::Null; }

    bool Bool() const
    {
        Expect(TKind::Bool);
        return FNumber != 0;
    }
    std::int64_t Number() const
    {
        Expect(TKind::Number);
        return FNumber;
    }
    // The reference points into this value. Taken from a temporary, as in Parse(line).String(), it
    // dangles once the full expression has ended.
    const std::string& String() const
    {
        Expect(TKind::String);
        return FString;
    }
    const std::vector<TValue>& Items() const
    {
        Expect(TKind::Array);
        return FItems;
    }
    const std::vector<std::pair<std::string, TValue>>& Members() const
    {
        Expect(TKind::Object);
        return FMembers;
    }

    // A member of an object; a missing one is an error, as answers are fixed.
    const TValue& operator[](const std::string& name) const
    {
        Expect(TKind::Object);
        // A linear search in the order of insertion, so where a name was set twice the first value
        // is the one found.
        for (const auto& [key, value] : FMembers)
            if (key == name)
                return value;
        throw std::runtime_error("no member \"" + name + "\"");
    }
    // Unlike operator[], this throws for no kind: a value that is not an object simply has no
    // members.
    bool Has(const std::string& name) const
    {
        if (FKind != TKind::Object)
            return false;
        for (const auto& member : FMembers)
            if (member.first == name)
                return true;
        return false;
    }
    const TValue& operator[](std::size_t index) const
    {
        Expect(TKind::Array);
        if (index >= FItems.size())
            throw std::runtime_error("index " + std::to_string(index) + " past the array's end");
        return FItems[index];
    }
    // Anything but an object goes through Items, so the size of a string, a number or null is an
    // error and not 0.
    std::size_t Size() const { return FKind == TKind::Object ? FMembers.size() : Items().size(); }

    // The returned reference allows filling a nested value in place. It holds until the next Add
    // to the same array, which may move the items.
    TValue& Add(TValue item)
    {
        Expect(TKind::Array);
        FItems.push_back(std::move(item));
        return FItems.back();
    }
    // Appends without looking for the name, so members are written in the order they were set. As
    // with Add, the reference holds until the next Set.
    TValue& Set(std::string name, TValue value)
    {
        Expect(TKind::Object);
        FMembers.emplace_back(std::move(name), std::move(value));
        return FMembers.back().second;
    }

    // On one line: control characters are always escaped.
    std::string Write() const
    {
        std::string out;
        WriteTo(out);
        return out;
    }

    static TValue Parse(const std::string& text)
    {
        std::size_t at = 0;
        TValue value = ParseAt(text, at);
        SkipSpace(text, at);
        if (at != text.size())
            throw std::runtime_error("text after the value at " + std::to_string(at));
        return value;
    }

  private:
    // The message names both kinds: String() on a number throws "a number where a string was
    // expected".
    void Expect(TKind kind) const
    {
        static const char* names[] = {"null", "bool", "number", "string", "array", "object"};
        if (FKind != kind)
            throw std::runtime_error(std::string("a ") + names[static_cast<int>(FKind)] + " where a " +
                                     names[static_cast<int>(kind)] + " was expected");
    }

    static void WriteString(const std::string& text, std::string& out)
    {
        static const char hex[] = "0123456789abcdef";
        out += '"';
        // Taken as unsigned, the bytes of a multi-byte UTF-8 character are 0x80 or more and pass
        // through unchanged; as negative chars they would count as control characters below.
        for (unsigned char c : text) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        out += '"';
    }

    void WriteTo(std::string& out) const
    {
        switch (FKind) {
        case TKind::Null: out += "null"; break;
        case TKind::Bool: out += FNumber ? "true" : "false"; break;
        case TKind::Number: out += std::to_string(FNumber); break;
        case TKind::String: WriteString(FString, out); break;
        case TKind::Array:
            out += '[';
            for (std::size_t i = 0; i < FItems.size(); ++i) {
                if (i)
                    out += ',';
                FItems[i].WriteTo(out);
            }
            out += ']';
            break;
        case TKind::Object:
            out += '{';
            for (std::size_t i = 0; i < FMembers.size(); ++i) {
                if (i)
                    out += ',';
                WriteString(FMembers[i].first, out);
                out += ':';
                FMembers[i].second.WriteTo(out);
            }
            out += '}';
            break;
        }
    }

    static void SkipSpace(const std::string& text, std::size_t& at)
    {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
    }

    [[noreturn]] static void Fail(const std::string& what, std::size_t at)
    {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(at));
    }

    // Spreads the code over one to four bytes, six bits in each byte after the first. 0xE9 falls
    // in the second range: 0xC0 | 3 and 0x80 | 0x29 give C3 A9. Surrogates must be joined or
    // refused before, as ParseString does; they are not checked here.
    static void AppendUtf8(std::uint32_t code, std::string& out)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    static std::uint32_t Hex4(const std::string& text, std::size_t& at)
    {
        if (at + 4 > text.size())
            Fail("a short \\u escape", at);
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= c - '0';
            else if (c >= 'a' && c <= 'f')
                code |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                code |= c - 'A' + 10;
            else
                Fail("a bad \\u escape", at);
        }
        return code;
    }

    // Expects the position on the opening quote, which the callers have checked, and leaves it
    // past the closing one. The result is the text with its escapes resolved.
    static std::string ParseString(const std::string& text, std::size_t& at)
    {
        std::string out;
        ++at; // the opening quote
        while (true) {
            if (at >= text.size())
                Fail("an unterminated string", at);
            // Unsigned again, so that bytes of 0x80 and more do not fall under the control
            // character test.
            const unsigned char c = text[at++];
            if (c == '"')
                return out;
            if (c < 0x20)
                Fail("a raw control character in a string", at);
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at >= text.size())
                Fail("an unterminated escape", at);
            switch (text[at++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t code = Hex4(text, at);
                if (code >= 0xD800 && code < 0xDC00) {
                    // Hex4 has made sure that the position is at most the text's size, so compare
                    // cannot throw; at the very end it compares an empty piece and the surrogate
                    // is refused.
                    if (text.compare(at, 2, "\\u") != 0)
                        Fail("a lone high surrogate", at);
                    at += 2;
                    const std::uint32_t low = Hex4(text, at);
                    if (low < 0xDC00 || low >= 0xE000)
                        Fail("a high surrogate without its low one", at);
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    Fail("a lone low surrogate", at);
                }
                AppendUtf8(code, out);
                break;
            }
            default: Fail("an unknown escape", at);
            }
        }
    }

    // Reads one value, nested ones by calling itself, and picks the kind from the first character.
    // Space after the value is left for the caller, which skips it before looking for a comma, a
    // bracket or the end.
    static TValue ParseAt(const std::string& text, std::size_t& at)
    {
        SkipSpace(text, at);
        if (at >= text.size())
            Fail("no value", at);
        const char c = text[at];
        if (c == '"')
            return TValue(ParseString(text, at));
        if (c == '[') {
            TValue array = Array();
            ++at;
            SkipSpace(text, at);
            // The empty array is settled before the loop, which wants a value on each turn. That
            // is why [1,] is refused: after the comma a value is looked for and the bracket is
            // found.
            if (at < text.size() && text[at] == ']') {
                ++at;
                return array;
            }
            while (true) {
                array.Add(ParseAt(text, at));
                SkipSpace(text, at);
                if (at < text.size() && text[at] == ',') {
                    ++at;
                } else if (at < text.size() && text[at] == ']') {
                    ++at;
                    return array;
                } else {
                    Fail("no , or ] in an array", at);
                }
            }
        }
        if (c == '{') {
            TValue object = Object();
            ++at;
            SkipSpace(text, at);
            if (at < text.size() && text[at] == '}') {
                ++at;
                return object;
            }
            while (true) {
                SkipSpace(text, at);
                // Checked here because ParseString skips its first character unseen. A comma
                // before the closing brace ends here too.
                if (at >= text.size() || text[at] != '"')
                    Fail("no member name", at);
                std::string name = ParseString(text, at);
                SkipSpace(text, at);
                if (at >= text.size() || text[at] != ':')
                    Fail("no : after a member name", at);
                ++at;
                object.Set(std::move(name), ParseAt(text, at));
                SkipSpace(text, at);
                if (at < text.size() && text[at] == ',') {
                    ++at;
                } else if (at < text.size() && text[at] == '}') {
                    ++at;
                    return object;
                } else {
                    Fail("no , or } in an object", at);
                }
            }
        }
        // At the end of the text compare takes only what is left, so a cut-off word such as tru
        // does not match and falls through to the failure at the bottom.
        for (const auto& [word, value] : {std::pair{"true", TValue(true)}, std::pair{"false", TValue(false)},
                                          std::pair{"null", TValue()}})
            if (text.compare(at, std::char_traits<char>::length(word), word) == 0) {
                at += std::char_traits<char>::length(word);
                return value;
            }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = at;
            if (c == '-')
                ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            // Refused by name, as the digits before the point would otherwise be taken as a whole
            // number: 1.5 would read as 1 with text left over.
            if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E'))
                Fail("a number that is not an integer", at);
            // Only a minus can get here without digits, since any other start is itself a digit
            // that the loop has passed.
            if (at == start + (c == '-' ? 1 : 0))
                Fail("a bare minus", at);
            return TValue(static_cast<long long>(std::stoll(text.substr(start, at - start))));
        }
        Fail("an unexpected character", at);
    }

    TKind FKind = TKind::Null;
    // Serves numbers and bools alike, a bool as 0 or 1.
    std::int64_t FNumber = 0;
    std::string FString;
    std::vector<TValue> FItems;
    // A vector of pairs and not a map, to keep the order in which members were set or read.
    std::vector<std::pair<std::string, TValue>> FMembers;
};

} // namespace kestrale::json
