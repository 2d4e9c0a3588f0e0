/*
 * Turns a tree of components into indented text and builds such a tree again from text. Writing
 * walks the tree depth first, each component supplying its own property lines. Reading goes in
 * stages: the lines are parsed into a tree of plain records, components are then created from it
 * through the registered factories and given their properties, and references between components
 * are resolved last. A class must be registered before a text that names it is read. Components
 * describe their extra properties once for both directions, and the filer they are handed decides
 * whether the read or the write callback runs.
 */
#include "runtime/Streaming.h"

#include <cctype>
#include <map>
#include <sstream>

namespace kestrale {

// ---------------------------------------------------------------- classes

namespace {
// The map is a local static built on the first call, so a registration made while other static
// objects are still being initialised finds it ready.
std::map<std::string, TComponentFactory>& ComponentClasses()
{
    static std::map<std::string, TComponentFactory> classes;
    return classes;
}

bool IsIdentifier(const std::string& text)
{
    // The casts keep bytes of 128 and above from reaching the ctype functions as negative values,
    // which would be undefined. A dot is accepted after the first character: A.B passes, .B and 1B
    // do not.
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_'))
        return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'))
            return false;
    return true;
}
} // namespace

void RegisterComponentClass(const std::string& className, TComponentFactory factory)
{
    // Registering a name again replaces the earlier factory.
    ComponentClasses()[className] = std::move(factory);
}

// ---------------------------------------------------------------- writing

void TWriter::Line(const std::string& text) { FText += std::string(2 * FDepth, ' ') + text + "\n"; }

void TWriter::WriteIdentifier(const std::string& name, const std::string& identifier)
{
    Line(name + " = " + identifier);
}

void TWriter::WriteBoolean(const std::string& name, bool value) { WriteIdentifier(name, value ? "True" : "False"); }

namespace {
std::string Quoted(const std::string& value)
{
    // Printable runs in quotes, with a quote doubled; control characters as #nn.
    std::string out;
    bool open = false;
    for (unsigned char c : value) {
        // A control character closes the open run first, so a, line break, b becomes 'a'#10'b'. No
        // raw line break reaches the text, which the parser reads line by line.
        if (c < 32) {
            if (open)
                out += '\'';
            open = false;
            out += '#';
            out += std::to_string(c);
            continue;
        }
        if (!open)
            out += '\'';
        open = true;
        out += static_cast<char>(c);
        if (c == '\'')
            out += '\'';
    }
    if (open)
        out += '\'';
    // An empty value still needs its two quotes, because ParseValue refuses a property with
    // nothing after the equals sign.
    return out.empty() ? "''" : out;
}
} // namespace

void TWriter::WriteString(const std::string& name, const std::string& value) { Line(name + " = " + Quoted(value)); }

void TWriter::WriteReference(const std::string& name, const TComponent* component)
{
    // References are stored by name, so a null pointer or an unnamed component leaves no line at
    // all.
    if (component != nullptr && !component->Name().empty())
        WriteIdentifier(name, component->Name());
}

void TWriter::WriteMethod(const std::string& name, const std::string& methodName)
{
    if (!methodName.empty())
        WriteIdentifier(name, methodName);
}

void TWriter::WriteStringValue(const std::string& value) { WriteString(FPendingName, value); }

void TWriter::DefineProperty(const std::string& name, const std::function<void(TReader&)>&,
                             const std::function<void(TWriter&)>& write, bool hasData)
{
    if (!hasData || !write)
        return;
    // The write callback calls WriteStringValue, which takes no name, so the name is parked here
    // for the length of the call.
    FPendingName = name;
    write(*this);
    FPendingName.clear();
}

void TWriter::WriteComponent(const TComponent& component, int depth)
{
    FDepth = depth;
    // An unnamed component gets a header without a colon, "object TClass", which ParseObject reads
    // back as a class with an empty name.
    Line("object " + (component.Name().empty() ? "" : component.Name() + ": ") + std::string(component.ClassName()));
    FDepth = depth + 1;
    component.WriteProperties(*this);
    // DefineProperties is not const: it serves reading too. Writing changes
    // nothing.
    const_cast<TComponent&>(component).DefineProperties(*this);
    // Owned components come after both kinds of property, the order ParseObject insists on.
    for (const TComponent* owned : component.Components())
        WriteComponent(*owned, depth + 1);
    // The recursive calls have moved FDepth, so it is set back for "end" to line up with its
    // header.
    FDepth = depth;
    Line("end");
}

std::string TWriter::Write(const TComponent& root)
{
    TWriter writer;
    writer.WriteComponent(root, 0);
    return writer.FText;
}

// ---------------------------------------------------------------- parsing

struct TReader::TObjectText {
    std::string Name;
    std::string ClassName;
    // Line of the object's header, kept so that an unknown class can still be located once parsing
    // is over.
    int Line = 0;
    std::vector<std::pair<std::string, TPropertyValue>> Properties;
    std::vector<TObjectText> Children;
};

namespace {

std::string Trimmed(const std::string& text)
{
    // Stripping the carriage return as well lets text with CRLF line ends parse like text with
    // plain line feeds.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

TPropertyValue ParseValue(const std::string& text, int line)
{
    if (text.empty())
        throw EFilerError(line, "a property without a value");
    // A string is a chain of quoted runs and #nn codes with nothing between them, the form Quoted
    // produces. The loop leaves i just past each piece, so 'a'#10'b' takes three turns.
    if (text[0] == '\'' || text[0] == '#') {
        std::string value;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '\'') {
                for (++i;; ++i) {
                    if (i == text.size())
                        throw EFilerError(line, "a string without its closing quote");
                    if (text[i] == '\'') {
                        // Two quotes in a row stand for one and the run goes on; a single one ends
                        // it. So '''' yields one quote character, and '' yields an empty string.
                        if (i + 1 < text.size() && text[i + 1] == '\'') {
                            value += '\'';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += text[i];
                }
            } else if (text[i] == '#') {
                std::size_t end = i + 1;
                while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                    ++end;
                // The count includes the # itself, so one to three digits pass. That bounds stoi
                // to 999 before the check against 255.
                if (end == i + 1 || end - i > 4)
                    throw EFilerError(line, "a malformed character code in a string");
                const int code = std::stoi(text.substr(i + 1, end - i - 1));
                if (code > 255)
                    throw EFilerError(line, "a character code above 255 in a string");
                value += static_cast<char>(code);
                i = end;
            } else {
                throw EFilerError(line, "unexpected text after a string: " + text.substr(i));
            }
        }
        return {TPropertyValue::String, value, line};
    }
    const bool negative = text[0] == '-';
    // For a lone "-" this looks at the string's terminating null, which is no digit, so the text
    // falls through and is refused as an identifier.
    if (std::isdigit(static_cast<unsigned char>(text[negative ? 1 : 0]))) {
        for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                throw EFilerError(line, "a malformed number: " + text);
        return {TPropertyValue::Integer, text, line};
    }
    if (!IsIdentifier(text))
        throw EFilerError(line, "a malformed value: " + text);
    return {TPropertyValue::Identifier, text, line};
}

} // namespace

// Parses the whole text before any component is built, so that a malformed or
// truncated text changes nothing.
namespace {
struct TParser {
    std::istringstream In;
    int LineNumber = 0;

    // Gives the next line that is not blank, trimmed. Blank lines are skipped but counted, so
    // LineNumber matches the text as an editor shows it; at the end of the text it stays at the
    // last line.
    bool Next(std::string& line)
    {
        std::string raw;
        while (std::getline(In, raw)) {
            ++LineNumber;
            line = Trimmed(raw);
            if (!line.empty())
                return true;
        }
        return false;
    }
};
} // namespace

namespace {
// A template because the record type is private to TReader: this free function cannot name it, but
// can deduce it from the argument. Expects the header line to be read already and consumes lines
// up to and including the matching "end".
template <class TObjectText>
void ParseObject(TParser& parser, const std::string& header, TObjectText& object)
{
    object.Line = parser.LineNumber;
    std::string rest = Trimmed(header.substr(6));
    if (const auto colon = rest.find(':'); colon != std::string::npos) {
        object.Name = Trimmed(rest.substr(0, colon));
        object.ClassName = Trimmed(rest.substr(colon + 1));
        if (!IsIdentifier(object.Name))
            throw EFilerError(parser.LineNumber, "a malformed component name: " + object.Name);
    } else {
        object.ClassName = rest;
    }
    if (!IsIdentifier(object.ClassName))
        throw EFilerError(parser.LineNumber, "a malformed class name: " + object.ClassName);

    for (std::string line; parser.Next(line);) {
        if (line == "end")
            return;
        if (line.rfind("object ", 0) == 0) {
            // The child is filled in place. The recursion adds only to that child's own vectors,
            // so the reference to it stays valid throughout.
            object.Children.emplace_back();
            ParseObject(parser, line, object.Children.back());
            continue;
        }
        if (!object.Children.empty())
            throw EFilerError(parser.LineNumber, "a property after the owned components: " + line);
        // The first equals sign divides the line, so a quoted value may contain more of them.
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            throw EFilerError(parser.LineNumber, "neither a property, an object nor end: " + line);
        const std::string name = Trimmed(line.substr(0, equals));
        if (!IsIdentifier(name))
            throw EFilerError(parser.LineNumber, "a malformed property name: " + name);
        object.Properties.emplace_back(name, ParseValue(Trimmed(line.substr(equals + 1)), parser.LineNumber));
    }
    throw EFilerError(parser.LineNumber, "the text ends before the end of " +
                                             (object.Name.empty() ? object.ClassName : object.Name));
}
} // namespace

// ---------------------------------------------------------------- reading

void TReader::Fail(const std::string& message) const { throw EFilerError(FValue ? FValue->Line : 0, message); }

std::string TReader::ReadIdentifier() const
{
    if (FValue->Kind != TPropertyValue::Identifier)
        Fail(FPropertyName + " needs a name, not " + FValue->Text);
    return FValue->Text;
}

int TReader::ReadEnumeration(const std::vector<std::string>& names) const
{
    // The result is the position in names, so their order must match the enumeration's values. The
    // match is exact, letter case included.
    const std::string identifier = ReadIdentifier();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == identifier)
            return static_cast<int>(i);
    Fail("no such value of " + FPropertyName + ": " + identifier);
}

bool TReader::ReadBoolean() const
{
    const std::string identifier = ReadIdentifier();
    if (identifier != "True" && identifier != "False")
        Fail(FPropertyName + " is True or False, not " + identifier);
    return identifier == "True";
}

std::string TReader::ReadString() const
{
    if (FValue->Kind != TPropertyValue::String)
        Fail(FPropertyName + " needs a quoted string");
    return FValue->Text;
}

void TReader::ReadReference(std::function<bool(TComponent*)> setter)
{
    // The target may stand further down the text and not exist yet, so name, line and setter are
    // queued for Read to resolve.
    FFixups.push_back({ReadIdentifier(), FValue->Line, std::move(setter)});
}

TProgressEvent TReader::ReadMethod(std::string& methodName) const
{
    methodName = ReadIdentifier();
    // The handler is looked up on the root whichever component is being read, and methodName
    // receives the name as well as the handler being returned.
    TProgressEvent handler = FRoot->MethodNamed(methodName);
    if (!handler)
        Fail("no method " + methodName + " for " + FPropertyName);
    return handler;
}

void TReader::DefineProperty(const std::string& name, const std::function<void(TReader&)>& read,
                             const std::function<void(TWriter&)>&, bool)
{
    // A component offers its whole list of extra properties for one line; the wanted name picks
    // the entry. FDefined stops a second entry of that name from running and tells ReadComponent
    // that the line was taken.
    if (FDefined || name != FPropertyName || !read)
        return;
    FDefined = true;
    read(*this);
}

void TReader::ReadComponent(const TObjectText& text, TComponent& component)
{
    component.SetName(text.Name);
    for (const auto& [name, value] : text.Properties) {
        FPropertyName = name;
        // The Read functions work on this current value. It points into the parsed tree, which
        // Read keeps alive until the components are built.
        FValue = &value;
        FDefined = false;
        // The component's ordinary properties are tried first, its extra ones next; a name neither
        // accepts is an error, not skipped.
        if (!component.ReadProperty(name, *this)) {
            component.DefineProperties(*this);
            if (!FDefined)
                Fail(std::string(component.ClassName()) + " has no property " + name);
        }
    }
    FValue = nullptr;
    for (const auto& child : text.Children) {
        const auto factory = ComponentClasses().find(child.ClassName);
        if (factory == ComponentClasses().end())
            throw EFilerError(child.Line, "no component class " + child.ClassName);
        // The parent is passed as owner, and its own properties are set before any child is
        // created.
        ReadComponent(child, *factory->second(&component));
    }
}

std::unique_ptr<TComponent> TReader::Read(const std::string& text)
{
    TParser parser{std::istringstream(text)};
    std::string first;
    // Empty or blank text fails here too, as Next finds no line.
    if (!parser.Next(first) || first.rfind("object ", 0) != 0)
        throw EFilerError(parser.LineNumber, "a component text starts with object");
    TObjectText root;
    ParseObject(parser, first, root);
    if (std::string extra; parser.Next(extra))
        throw EFilerError(parser.LineNumber, "text after the last end: " + extra);

    const auto factory = ComponentClasses().find(root.ClassName);
    if (factory == ComponentClasses().end())
        throw EFilerError(root.Line, "no component class " + root.ClassName);
    // Owned by this pointer until everything has been read: a failure frees
    // whatever was built.
    std::unique_ptr<TComponent> component(factory->second(nullptr));
    TReader reader;
    reader.FRoot = component.get();
    reader.ReadComponent(root, *component);
    // Every component exists by now, so forward and backward references resolve alike. Setters run
    // in the order the references appear in the text.
    for (const auto& fixup : reader.FFixups) {
        // The root itself can be the target, so its name is compared before the search through
        // FindComponent.
        TComponent* target = component->Name() == fixup.Name ? component.get() : component->FindComponent(fixup.Name);
        if (target == nullptr)
            throw EFilerError(fixup.Line, "no component named " + fixup.Name);
        if (!fixup.Setter(target))
            throw EFilerError(fixup.Line, fixup.Name + " is not a component of the kind needed here");
    }
    return component;
}

} // namespace kestrale
