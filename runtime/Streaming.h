#pragma once

#include "runtime/Component.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrale {

// Components written to and read from a text form:
//
//   object CipherManager1: TCipherManager
//     Mode = cmCBC
//     HashManager = HashManager1
//     IncludeHashKey = True
//     Cipher = 'TCipher_Blowfish'
//   end
//
// One block per component: its name and class, its kept published
// properties, then the extra properties it defines, then the components it
// owns, then "end". Enumerations and Booleans are written by name, strings in
// single quotes (a quote doubled; control characters as #nn), references to
// other components and event handlers by name.

// A malformed or unacceptable component text. Line is where it was found.
class EFilerError : public std::runtime_error {
public:
    EFilerError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), Line(line)
    {
    }
    int Line;
};

class TReader;
class TWriter;

// Where a component defines its extra properties: each with a way to read
// it, a way to write it, and whether there is anything to write.
class TFiler {
public:
    virtual ~TFiler() = default;
    virtual void DefineProperty(const std::string& name, const std::function<void(TReader&)>& read,
                                const std::function<void(TWriter&)>& write, bool hasData) = 0;
};

class TWriter final : public TFiler {
public:
    void WriteIdentifier(const std::string& name, const std::string& identifier);
    void WriteBoolean(const std::string& name, bool value);
    void WriteString(const std::string& name, const std::string& value);
    void WriteReference(const std::string& name, const TComponent* component);
    void WriteMethod(const std::string& name, const std::string& methodName);

    // For extra properties: the value alone, the name being given already.
    void WriteStringValue(const std::string& value);

    void DefineProperty(const std::string& name, const std::function<void(TReader&)>& read,
                        const std::function<void(TWriter&)>& write, bool hasData) override;

    // The text of root and of everything it owns.
    static std::string Write(const TComponent& root);

private:
    void WriteComponent(const TComponent& component, int depth);
    void Line(const std::string& text);

    std::string FText;
    int FDepth = 0;
    std::string FPendingName;
};

// The value of one property line.
struct TPropertyValue {
    enum TKind { Identifier, String, Integer } Kind;
    std::string Text; // the identifier, the string's characters, or the digits
    int Line;
};

class TReader final : public TFiler {
public:
    // The value of the property being read, by kind; a value of another
    // kind, or an identifier that is not one of names, is an error.
    std::string ReadIdentifier() const;
    int ReadEnumeration(const std::vector<std::string>& names) const;
    bool ReadBoolean() const;
    std::string ReadString() const;
    // A reference to another component of the same text; the setter runs
    // once everything is read and answers whether the component suits.
    void ReadReference(std::function<bool(TComponent*)> setter);
    // An event handler by name, resolved through the root's published
    // methods.
    TProgressEvent ReadMethod(std::string& methodName) const;

    void DefineProperty(const std::string& name, const std::function<void(TReader&)>& read,
                        const std::function<void(TWriter&)>& write, bool hasData) override;

    // Builds the components of a text: the root, of a registered class, and
    // everything it owns. Nothing is left behind when the text is wrong.
    static std::unique_ptr<TComponent> Read(const std::string& text);

private:
    struct TObjectText;
    void ReadComponent(const TObjectText& text, TComponent& component);
    [[noreturn]] void Fail(const std::string& message) const;

    TComponent* FRoot = nullptr;
    const TPropertyValue* FValue = nullptr;
    std::string FPropertyName;
    bool FDefined = false;
    struct TFixup {
        std::string Name;
        int Line;
        std::function<bool(TComponent*)> Setter;
    };
    std::vector<TFixup> FFixups;
};

// Component classes the reader can create, by class name.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
void RegisterComponentClass(const std::string& className, TComponentFactory factory);

} // namespace kestrale
