// The algorithm registries, choosing and describing a manager's class by
// name, and keeping the managers in the component text form.

#include "managers/CipherManager.h"
#include "managers/HashManager.h"
#include "managers/Registry.h"
#include "ciphers/Blowfish.h"
#include "hash/CRC32.h"
#include "hash/MD4.h"
#include "hash/MD5.h"
#include "hash/RipeMD160.h"
#include "hash/SHA.h"
#include "runtime/Streaming.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <exception>
#include <locale>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrale {
namespace {

using test::FromHex;
using test::TBytes;
using test::ToHex;

// The key text that the manager tests pass to InitKey. They compare key state and hash classes
// around that call, never a value derived from these letters, so the wording carries no meaning.
constexpr const char* Phrase = "registry phrase";

using test::Bytes;

// Takes its argument by value and changes that copy, so a caller's name survives: the hash-name
// test tries both name and Upper(name) in one list.
std::string Upper(std::string text)
{
    // The cast to unsigned char comes first because std::toupper is undefined for negative values,
    // which a plain char above 127 can be.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A registry's entries as (text, class) pairs, for whole-list comparisons.
template <class ClassInfo>
using TListing = std::vector<std::pair<std::string, const ClassInfo*>>;

// Copies a registry's entries into a plain list. The texts are copied, so a listing taken earlier
// stays as it was while the registry changes, which is what the before-and-after checks rely on.
// Classes are kept as pointers, so two lists are equal only if they hold the same descriptors, not
// merely descriptors with equal names.
template <class Entry>
auto Listing(const std::vector<Entry>& entries)
{
    // The class type is worked out from the entry's Class pointer: const THashClassInfo* loses its
    // pointer and then its const, leaving THashClassInfo. That lets one template serve both the
    // hash and the cipher registry.
    TListing<std::remove_cv_t<std::remove_pointer_t<decltype(Entry::Class)>>> listing;
    for (const auto& entry : entries)
        listing.emplace_back(entry.Text, entry.Class);
    return listing;
}

// ---- test-only classes

// A second cipher class for the process-wide registry, so that a manager can
// hold a registered class other than Blowfish. Its blocks pass unchanged.
class TCipher_RegistryTest final : public TCipher {
public:
    // Its address is this class's identity: the constructor hands it to TCipher, and the tests
    // compare ClassType() and CipherClass() against it.
    static const TCipherClassInfo Class;
    TCipher_RegistryTest() : TCipher(&Class) {}
};

// No test here compares a result with these bytes. The cipher round-trip test walks the list taken
// before this class is registered.
const std::uint8_t NoKnownAnswer[32] = {};
// The key size of 16 bytes is what the manager later describes as "128bit Key" (16 * 8 = 128), so
// changing it changes an expected string below. The class name matters too: registered with a
// blank name, it becomes "RegistryTest".
const TCipherClassInfo TCipher_RegistryTest::Class{
    {"TCipher_RegistryTest", NoKnownAnswer, CreateInstance<TCipher, TCipher_RegistryTest>}, {8, 16, 16}};

// Every component the reader builds in these tests counts itself here, so
// that a failed read can be shown to leave nothing behind.
int LiveComponents = 0;

// A root component as a form would be: it publishes the handlers that
// component texts name, and keeps a string property of its own.
class TTestForm : public TComponent {
public:
    // The owner may be null, as for the forms the tests build on the stack. A form made by the
    // reader goes through the factory registered in SetUp and counts in LiveComponents just the
    // same.
    explicit TTestForm(TComponent* owner = nullptr) : TComponent(owner)
    {
        ++LiveComponents;
        // Each handler captures this form and its own name, so a call is recorded in the Heard of
        // the form that published it. That lets a test tell the handlers of a form read back from
        // those of the form written. Keeping the bare pointer in name is sound because it points
        // to a string literal.
        for (const char* name : {"ProgressA", "ProgressB"})
            PublishMethod(name, [this, name](TObject*, std::int64_t, std::int64_t) { Heard.emplace_back(name); });
    }
    ~TTestForm() override { --LiveComponents; }

    std::string_view ClassName() const override { return "TTestForm"; }
    // Caption is written even when empty, so the expected texts of an untouched form contain the
    // line Caption = ''.
    void WriteProperties(TWriter& writer) const override { writer.WriteString("Caption", Caption); }
    // Names other than Caption go to the base class, whose answer is passed on. Without that step
    // the form would swallow misspelt properties that ought to be reported as errors.
    bool ReadProperty(const std::string& name, TReader& reader) override
    {
        if (name != "Caption")
            return TComponent::ReadProperty(name, reader);
        // The value has to be consumed here, before returning true, since true tells the reader
        // that the property was handled.
        Caption = reader.ReadString();
        return true;
    }

    std::string Caption;
    std::vector<std::string> Heard; // the published handlers called, in order
};

template <class Base>
class TCounted : public Base {
public:
    // The count goes up only after Base has been constructed, so a Base constructor that throws
    // leaves the count unchanged. The destructor is the counterpart, which makes zero mean that
    // every counted component is gone.
    explicit TCounted(TComponent* owner) : Base(owner) { ++LiveComponents; }
    ~TCounted() override { --LiveComponents; }
};

// The registries exactly as StartEngine left them, before the test cipher
// was added.
struct TRegistriesAtStart {
    TListing<THashClassInfo> Hashes;
    TListing<TCipherClassInfo> Ciphers;
};
// The lists are empty until TEngineEnvironment::SetUp fills them. Tests that loop over them first
// assert that they are not empty, because a loop over nothing would pass without checking
// anything.
TRegistriesAtStart& AtStart()
{
    static TRegistriesAtStart registries;
    return registries;
}

// Prepares the process-wide state once, before the first test. The order inside SetUp matters: the
// engine fills its registries, the snapshot is taken, and then the test classes are added.
class TEngineEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        StartEngine();
        // Must stay between StartEngine and the registration below. Taken later, the snapshot
        // would include the test cipher, and the tests of the engine's own classes would fail on
        // it.
        AtStart() = {Listing(HashRegistry().Entries()), Listing(CipherRegistry().Entries())};
        // The blank name makes the registry derive one from TCipher_RegistryTest, giving the entry
        // text "RegistryTest=Test only". A failed ASSERT leaves SetUp at once, so the component
        // classes below would then not be registered.
        ASSERT_TRUE(TCipherManager::RegisterAlgorithm(&TCipher_RegistryTest::Class, "", "Test only"));
        // The reader creates components through these factories by the class name found in a text.
        // An unregistered name is a read error, so a new class used in the texts below needs a
        // registration here.
        RegisterComponentClass("TTestForm", [](TComponent* owner) { return new TTestForm(owner); });
        // The counting variants have names of their own, so texts that name THashManager or
        // TCipherManager still build the ordinary classes.
        RegisterComponentClass("TCountedComponent",
                               [](TComponent* owner) { return new TCounted<TComponent>(owner); });
        RegisterComponentClass("TCountedHashManager",
                               [](TComponent* owner) { return new TCounted<THashManager>(owner); });
        RegisterComponentClass("TCountedCipherManager",
                               [](TComponent* owner) { return new TCounted<TCipherManager>(owner); });
    }
};

// The call during static initialization is what matters; the variable exists only to trigger it,
// hence maybe_unused. GoogleTest takes ownership of the environment and deletes it, so nothing
// here may do so.
[[maybe_unused]] testing::Environment* const Engine = testing::AddGlobalTestEnvironment(new TEngineEnvironment);

// ---- what StartEngine registers

struct TEngineHash {
    // Compared by address with the registry's class pointer, and used to look a row up from a
    // registered class.
    THashClass Class;
    const char* Text;        // the registry entry's text
    const char* Description; // what a hash manager holding the class describes
    const char* Message;     // a published test message and its digest
    const char* Digest;
};

// The rows stand in registration order, since the first test compares the whole list with the
// registry. A hash added to StartEngine needs a row at the matching position. Digests are in lower
// case because they are compared as text with what ToHex returns. THash_SHA and THash_SHA1 have
// the same size but different digests of "abc", so a mix-up of the two shows.
const TEngineHash EngineHashes[] = {
    {&THash_MD4::Class, "Message Digest 4=Hash", "Hash, 128bit Digestsize", "abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {&THash_MD5::Class, "Message Digest 5=Hash", "Hash, 128bit Digestsize", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {&THash_SHA::Class, "Secure Hash Algorithm=Hash", "Hash, 160bit Digestsize", "abc",
     "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
    {&THash_SHA1::Class, "Secure Hash Algorithm 1=Hash", "Hash, 160bit Digestsize", "abc",
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {&THash_RipeMD160::Class, "Ripe Message Digest 160=Hash", "Hash, 160bit Digestsize", "abc",
     "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {&THash_CRC32::Class, "CRC-32=Checksum", "Checksum, 32bit Digestsize", "123456789", "cbf43926"},
};

// Cuts an entry text at its first equals sign: "CRC-32=Checksum" gives "CRC-32". Without an equals
// sign find returns npos, and the whole text comes back.
std::string NameOf(const char* text)
{
    const std::string s(text);
    return s.substr(0, s.find('='));
}

TEST(EngineRegistries, HoldTheEngineClassesInRegistrationOrder)
{
    TListing<THashClassInfo> hashes;
    for (const TEngineHash& h : EngineHashes)
        hashes.emplace_back(h.Text, h.Class);
    EXPECT_EQ(AtStart().Hashes, hashes);
    // Blowfish is registered without a description, yet its text keeps the equals sign. That is
    // why a Blowfish manager describes itself as "448bit Key" with nothing in front.
    EXPECT_EQ(AtStart().Ciphers, (TListing<TCipherClassInfo>{{"Blowfish=", &TCipher_Blowfish::Class}}));

    // A class registered later goes after the engine's own.
    EXPECT_EQ(Listing(HashRegistry().Entries()), hashes);
    auto ciphers = AtStart().Ciphers;
    // The name before the equals sign was derived from the class name, as SetUp registered the
    // class with a blank one.
    ciphers.emplace_back("RegistryTest=Test only", &TCipher_RegistryTest::Class);
    EXPECT_EQ(Listing(CipherRegistry().Entries()), ciphers);

    // A null class must be refused with false and must leave both process-wide lists untouched;
    // the snapshots are copies, so they would show an entry that slipped in.
    const auto hashesBefore = Listing(HashRegistry().Entries());
    const auto ciphersBefore = Listing(CipherRegistry().Entries());
    EXPECT_FALSE(THashManager::RegisterAlgorithm(nullptr, "Null", "Hash"));
    EXPECT_FALSE(TCipherManager::RegisterAlgorithm(nullptr, "Null", ""));
    EXPECT_EQ(Listing(HashRegistry().Entries()), hashesBefore);
    EXPECT_EQ(Listing(CipherRegistry().Entries()), ciphersBefore);
}

TEST(EngineRegistries, EveryRegisteredHashComputesItsPublishedDigest)
{
    // Stops the test from passing without having checked a single hash.
    ASSERT_FALSE(AtStart().Hashes.empty());
    for (const auto& [text, cls] : AtStart().Hashes) {
        SCOPED_TRACE(text);
        // The row is found by class address rather than by text, so a wrong entry text is left to
        // the registration test. The capture is written cls = cls because a structured binding
        // cannot be captured by plain name before C++20.
        const auto known = std::find_if(std::begin(EngineHashes), std::end(EngineHashes),
                                        [cls = cls](const TEngineHash& h) { return h.Class == cls; });
        ASSERT_NE(known, std::end(EngineHashes)) << "a registered class without a published digest here";

        auto hash = cls->Create();
        ASSERT_NE(hash, nullptr);
        EXPECT_EQ(hash->ClassType(), cls);
        const std::string message = known->Message;
        // The order is fixed: Reset prepares the state, Update takes the message, and Finish
        // completes the digest that Digest() then exposes.
        hash->Reset();
        hash->Update(message.data(), static_cast<std::int64_t>(message.size()));
        hash->Finish();
        // Two hex digits stand for one byte, so a 160-bit hash has DigestSize 20 and a
        // 40-character digest. This is an ASSERT because the next lines read DigestSize bytes, and
        // a wrong size must stop them.
        ASSERT_EQ(hash->DigestSize() * 2, static_cast<int>(std::string(known->Digest).size()));
        const std::string digest = ToHex(hash->Digest(), static_cast<std::size_t>(hash->DigestSize()));
        EXPECT_EQ(digest, known->Digest);
        // The descriptor's own known answer is checked against the same digest. For a new class it
        // therefore has to be the digest of the message in that class's row, such as "123456789"
        // for CRC-32.
        EXPECT_EQ(ToHex(cls->KnownAnswer(), static_cast<std::size_t>(cls->DigestSize)), known->Digest)
            << "the class's known answer is not the digest of " << known->Message;
    }
}

TEST(EngineRegistries, EveryRegisteredCipherKeysAndRoundTripsABlock)
{
    // The first published Blowfish pair: all-zero key and block.
    const TBytes key = FromHex("0000000000000000");
    const TBytes plain = FromHex("0000000000000000");
    ASSERT_FALSE(AtStart().Ciphers.empty());
    for (const auto& [text, cls] : AtStart().Ciphers) {
        SCOPED_TRACE(text);
        // The vector below belongs to Blowfish alone. If the engine registers another cipher, the
        // test stops here until that cipher gets a vector of its own.
        ASSERT_EQ(cls, &TCipher_Blowfish::Class) << "a registered class without a published vector here";
        auto cipher = cls->Create();
        ASSERT_NE(cipher, nullptr);
        EXPECT_EQ(cipher->ClassType(), cls);
        cipher->Init(key.data(), static_cast<int>(key.size()), nullptr);
        EXPECT_TRUE(cipher->TestFlag(TCipher::Initialized));
        // EncryptBlock and DecryptBlock work in place, so they get a copy; plain stays intact for
        // the comparison after decryption.
        TBytes block = plain;
        cipher->EncryptBlock(block.data());
        // Checking the ciphertext as well as the round trip matters: a cipher that left its blocks
        // unchanged would pass the round trip alone.
        EXPECT_EQ(ToHex(block), "4ef997456198dd78");
        cipher->DecryptBlock(block.data());
        EXPECT_EQ(block, plain);
    }
}

// ---- a registry of its own

// Descriptors for local registries; nothing creates instances of them.
const THashClassInfo Alpha{{"THash_Alpha", nullptr, nullptr}, 4};
// The registries hold pointers to these descriptors and find classes by address, so a descriptor
// must outlive the registry it is registered in. File scope guarantees that for the three shared
// ones.
const THashClassInfo Beta{{"THash_Beta", nullptr, nullptr}, 8};
const THashClassInfo Gamma{{"THash_Gamma", nullptr, nullptr}, 16};

// Registering a known class again replaces its text but not its position. After the second round
// Alpha is still entry 0 and Beta still entry 1, though Beta was renamed first.
TEST(AlgorithmRegistry, RegisteringAgainRewritesTheEntryInItsPlace)
{
    THashRegistry registry;
    EXPECT_TRUE(registry.Register(&Alpha, "First", "Hash"));
    EXPECT_TRUE(registry.Register(&Beta, "Second", ""));
    EXPECT_TRUE(registry.Register(&Gamma, "Third", "Checksum"));
    EXPECT_EQ(Listing(registry.Entries()),
              (TListing<THashClassInfo>{{"First=Hash", &Alpha}, {"Second=", &Beta}, {"Third=Checksum", &Gamma}}));

    EXPECT_TRUE(registry.Register(&Beta, "Renamed", "Checksum"));
    // A blank name on re-registration does not keep the old one: "First" gives way to "Alpha",
    // derived from THash_Alpha.
    EXPECT_TRUE(registry.Register(&Alpha, "", "Derived"));
    EXPECT_EQ(Listing(registry.Entries()),
              (TListing<THashClassInfo>{
                  {"Alpha=Derived", &Alpha}, {"Renamed=Checksum", &Beta}, {"Third=Checksum", &Gamma}}));
    EXPECT_EQ(registry.FindByName("Second"), nullptr) << "the old name still finds the class";
    EXPECT_EQ(registry.FindByName("First"), nullptr) << "the old name still finds the class";
    // Finds the new name regardless of case and returns the address of the entry inside the
    // registry, not a copy.
    EXPECT_EQ(registry.FindByName("renamed"), &registry.Entries()[1]);

    const auto before = Listing(registry.Entries());
    // Null is refused both with a usable name and with a blank one, where there would be no class
    // name to derive from.
    EXPECT_FALSE(registry.Register(nullptr, "Null", "Hash"));
    EXPECT_FALSE(registry.Register(nullptr, "", ""));
    EXPECT_EQ(Listing(registry.Entries()), before);
    EXPECT_EQ(registry.FindByClass(nullptr), nullptr);

    // The cipher side is the same template over another kind of class.
    const TCipherClassInfo localCipher{{"TCipher_Local", nullptr, nullptr}, {8, 16, 16}};
    TCipherRegistry ciphers;
    EXPECT_FALSE(ciphers.Register(nullptr, "Null", ""));
    // The single blank is trimmed to nothing, so the name becomes "Local", from TCipher_Local. The
    // second call finds the same class and changes only the description, which leaves one entry.
    EXPECT_TRUE(ciphers.Register(&localCipher, " ", ""));
    EXPECT_TRUE(ciphers.Register(&localCipher, "", "Again"));
    EXPECT_EQ(Listing(ciphers.Entries()), (TListing<TCipherClassInfo>{{"Local=Again", &localCipher}}));
}

TEST(AlgorithmRegistry, NamesAreTrimmedOfBlanksAndControlsButDescriptionsAreKept)
{
    // Given and Stored are std::string rather than const char* because one case has a zero byte
    // inside, which a C string would cut off.
    struct TCase {
        const char* Name;
        std::string Given;
        std::string Stored;
    };
    // Bytes up to and including the blank (0x20) are stripped from both ends; inner blanks, DEL
    // and bytes above 127 stay. The case ending in \xa0 guards against comparing signed chars,
    // where that byte would be negative and be trimmed. A name with nothing left falls back to the
    // derived "Alpha".
    const TCase cases[] = {
        {"blanks around", "  Name  ", "Name"},
        {"control bytes around", "\t\r\nName\x01\x1f ", "Name"},
        {"a zero byte at the end", std::string("Name\0", 5), "Name"},
        {"blanks inside", "Two  Words", "Two  Words"},
        {"DEL is not a control byte here", " \x7fName\x7f", "\x7fName\x7f"},
        {"bytes above 127 are kept", " \xc3\xa9t\xc3\xa9\xa0", "\xc3\xa9t\xc3\xa9\xa0"},
        {"nothing but blanks and controls", " \t\x01 ", "Alpha"},
        {"empty", "", "Alpha"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THashRegistry registry;
        // The description has a blank in front and a tab behind on purpose: both must appear in
        // the stored text, "Name= Desc\t" in the first case.
        ASSERT_TRUE(registry.Register(&Alpha, c.Given, " Desc\t"));
        ASSERT_EQ(registry.Entries().size(), 1u);
        EXPECT_EQ(registry.Entries()[0].Text, c.Stored + "= Desc\t");
        EXPECT_EQ(registry.Entries()[0].Name(), c.Stored);
    }
}

TEST(AlgorithmRegistry, DeriveAlgorithmNameDropsACapitalTAndTheKindBeforeTheFirstUnderscore)
{
    // With an underscore, everything up to and including the first one goes, whatever stands
    // before it: "TCipher_Two_Parts" gives "Two_Parts" and "tCipher_Lower" gives "Lower". Without
    // one, only a leading capital T is dropped, so "TWord" becomes "Word" while "tName" stays.
    // "TName_" and "T" leave an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"TCipher_Blowfish", "Blowfish"},
        {"THash_SHA1", "SHA1"},
        {"TWord", "Word"},
        {"TCipher_Two_Parts", "Two_Parts"},
        {"Thash_CRC16_Standard", "CRC16_Standard"},
        {"XName", "XName"},
        {"tName", "tName"},
        {"tCipher_Lower", "Lower"},
        {"Cipher_NoT", "NoT"},
        {"TT_Double", "Double"},
        {"_Lead", "Lead"},
        {"TName_", ""},
        {"T", ""},
        {"", ""},
    };
    for (const auto& [className, name] : cases)
        EXPECT_EQ(DeriveAlgorithmName(className), name) << className;
}

TEST(AlgorithmRegistry, ABlankNameIsDerivedFromTheClassName)
{
    const THashClassInfo word{{"TWord", nullptr, nullptr}, 4};
    // A TCipher_ name on a hash descriptor is deliberate: the derivation looks at the text of the
    // class name, not at the kind of class.
    const THashClassInfo twoParts{{"TCipher_Two_Parts", nullptr, nullptr}, 4};
    const THashClassInfo lowerHash{{"Thash_CRC16_Standard", nullptr, nullptr}, 2};
    const THashClassInfo noT{{"XName", nullptr, nullptr}, 4};
    THashRegistry registry;
    registry.Register(&word, "", "");
    registry.Register(&twoParts, "  ", "");
    registry.Register(&lowerHash, "\t", "Checksum");
    registry.Register(&noT, "", "");
    EXPECT_EQ(Listing(registry.Entries()), (TListing<THashClassInfo>{{"Word=", &word},
                                                                     {"Two_Parts=", &twoParts},
                                                                     {"CRC16_Standard=Checksum", &lowerHash},
                                                                     {"XName=", &noT}}));
}

TEST(AlgorithmRegistry, LookupsTakeTheFirstMatchByNameWithoutCaseAndByClassNameExactly)
{
    // Two descriptors with the same class name at different addresses. The registry takes them for
    // two classes and gives each an entry, which is what makes the first-match rule observable.
    const THashClassInfo first{{"THash_Same", nullptr, nullptr}, 4};
    const THashClassInfo second{{"THash_Same", nullptr, nullptr}, 4};
    const THashClassInfo other{{"THash_Other", nullptr, nullptr}, 4};
    THashRegistry registry;
    registry.Register(&other, "Unique", "Hash");
    registry.Register(&first, "Shared", "one");
    // Differs from "Shared" in case alone, and is accepted although lookups treat the two names as
    // equal. FindByName then never reaches this entry, not even when given its exact spelling.
    registry.Register(&second, "sHARED", "two");
    // Bound after the last Register, because the lookups return addresses of elements in this
    // list, and a further registration could move the elements.
    const auto& entries = registry.Entries();
    ASSERT_EQ(entries.size(), 3u);

    EXPECT_EQ(registry.FindByClass(&other), &entries[0]);
    EXPECT_EQ(registry.FindByClass(&first), &entries[1]);
    EXPECT_EQ(registry.FindByClass(&second), &entries[2]);
    EXPECT_EQ(registry.FindByClass(&Alpha), nullptr);

    // The number is the expected position in entries, with -1 for no match. Lookups do not trim: "
    // Shared" misses, although registering that name would have stored it without the blank.
    const std::pair<const char*, int> byName[] = {
        {"Shared", 1}, {"SHARED", 1}, {"shared", 1}, {"sHARED", 1}, {"uNIQUE", 0},
        // Names compare whole and as stored; descriptions are not names.
        {" Shared", -1}, {"Shared ", -1}, {"Share", -1}, {"Shared=one", -1}, {"one", -1}, {"Hash", -1}, {"", -1},
    };
    for (const auto& [name, index] : byName)
        EXPECT_EQ(registry.FindByName(name), index < 0 ? nullptr : &entries[static_cast<std::size_t>(index)])
            << '"' << name << '"';

    // Unlike names, class names must match in case: "THash_Same" gives entry 1, the first of the
    // two, and "thash_same" gives nothing.
    const std::pair<const char*, int> byClassName[] = {
        {"THash_Same", 1}, {"THash_Other", 0},  {"thash_same", -1}, {"THASH_SAME", -1},
        {"THash_Same ", -1}, {"Same", -1}, {"Shared", -1}, {"", -1},
    };
    for (const auto& [className, index] : byClassName)
        EXPECT_EQ(registry.FindByClassName(className),
                  index < 0 ? nullptr : &entries[static_cast<std::size_t>(index)])
            << '"' << className << '"';
}

// Names are compared in the user's locale, which the engine reads once, at
// the first comparison. On Linux this program pins it before any test runs,
// so that what matches does not hang on the runner's settings (CI has none,
// which is the C locale): C.UTF-8 reads UTF-8 and folds case beyond ASCII,
// and every Debian system has it (libc-bin). On Windows the test runs only
// where the C++ library's own locale folds the pair.
#ifndef _WIN32
class TUtf8Locale final : public testing::Environment {
public:
    // LC_ALL overrides both LANG and the single LC_ variables, and the final 1 replaces a value
    // already set. This environment is added after Engine, so its SetUp runs second; the engine's
    // SetUp must therefore not compare names, or the locale would already be fixed by then.
    void SetUp() override { ::setenv("LC_ALL", "C.UTF-8", 1); }
};
[[maybe_unused]] testing::Environment* const Utf8Locale = testing::AddGlobalTestEnvironment(new TUtf8Locale);
#endif

// Whether the user's locale reads UTF-8 and folds U+00C9 to U+00E9; only
// then is that pair the same name.
bool LocaleFoldsAcuteE()
{
    std::locale locale;
    try {
        // Asks for the locale named by the environment. The constructor throws when the system
        // does not have it, and that counts as a locale that does not fold.
        locale = std::locale("");
    } catch (const std::exception&) {
        return false;
    }
    using TCodec = std::codecvt<wchar_t, char, std::mbstate_t>;
    const auto& codec = std::use_facet<TCodec>(locale);
    // The UTF-8 encoding of U+00C9, two bytes that must become a single wide character.
    const char text[] = "\xc3\x89";
    wchar_t wide[2] = {};
    std::mbstate_t state{};
    const char* next = nullptr;
    wchar_t* out = nullptr;
    // Being converted without error is not enough. In a single-byte locale the two bytes become
    // two characters, so out ends at wide + 2 and the function answers false.
    if (codec.in(state, text, text + 2, next, wide, wide + 2, out) != std::codecvt_base::ok || out != wide + 1 ||
        wide[0] != L'\u00c9')
        return false;
    return std::use_facet<std::ctype<wchar_t>>(locale).tolower(wide[0]) == L'\u00e9';
}

TEST(AlgorithmRegistry, NamesMatchBeyondAsciiWhereTheLocaleFoldsCase)
{
    // On Linux a locale that does not fold is a failure, since the environment above pinned one
    // that should; on Windows it is merely a reason to skip.
    if (!LocaleFoldsAcuteE()) {
#ifdef _WIN32
        GTEST_SKIP() << "the C++ library's locale does not fold \xc3\x89 to \xc3\xa9";
#else
        FAIL() << "C.UTF-8 does not fold \xc3\x89 to \xc3\xa9 here";
#endif
    }
    THashRegistry registry;
    // A hex escape runs on for as long as hex digits follow. It ends properly here because l is
    // not one; a name going on with a letter from a to f would need the literal split.
    registry.Register(&Alpha, "\xc3\x89lan", "");
    registry.Register(&Beta, "Elan", "");
    // Mixes both kinds of folding: the accented letter is in lower case where the stored one is a
    // capital, and LAN is the other way round.
    EXPECT_EQ(registry.FindByName("\xc3\xa9LAN"), &registry.Entries()[0]);
    EXPECT_EQ(registry.FindByName("ELAN"), &registry.Entries()[1]) << "an accent is not a letter case";
}

TEST(AlgorithmRegistry, DescriptionIsTheTrimmedTextAfterTheFirstEqualsThenBitsAndUnit)
{
    struct TCase {
        std::string Description;
        const char* Expected;
    };
    // With nothing left of the description, the comma goes too and only the size remains. Blanks
    // and controls are cut from the end but kept at the front, so " \tNote\x01 " gives " \tNote".
    // In "a=b" the second equals sign belongs to the description, because the split is at the
    // first.
    const TCase cases[] = {
        {"", "16bit Digestsize"},
        {"Hash", "Hash, 16bit Digestsize"},
        {"  ", "16bit Digestsize"},
        {" \tNote\x01 ", " \tNote, 16bit Digestsize"},
        {"a=b", "a=b, 16bit Digestsize"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        THashRegistry registry;
        registry.Register(&Alpha, "Name", c.Description);
        // The number printed is the caller's 16, not taken from the class: Alpha's own digest size
        // is 4.
        EXPECT_EQ(DescribeAlgorithm(registry.FindByClass(&Alpha), 16, "bit Digestsize"), c.Expected);
    }
    // A null entry is allowed and yields the size alone, which is how a manager can describe a
    // class that nobody registered. The cast gives the bare null an entry type, which the call
    // needs.
    EXPECT_EQ(DescribeAlgorithm(static_cast<const THashRegistry::TEntry*>(nullptr), 448, "bit Key"), "448bit Key");
}

// ---- choosing and describing a manager's class by name

TEST(CipherManagerAlgorithm, AFreshManagerIsBlowfishAndDescriptionCannotBeWritten)
{
    TCipherManager manager;
    EXPECT_EQ(manager.Algorithm(), "Blowfish");
    EXPECT_EQ(manager.Description(), "448bit Key");
    // Taken before the SetDescription calls, so that the comparison at the end would reveal a
    // setting they changed.
    const std::string text = TWriter::Write(manager);

    manager.SetDescription("Twofish");
    manager.SetDescription("");
    EXPECT_EQ(manager.Algorithm(), "Blowfish");
    EXPECT_EQ(manager.Description(), "448bit Key");
    EXPECT_EQ(manager.CipherClass(), &TCipher_Blowfish::Class);
    // Asking for the name, description and class must not create a cipher object as a side effect.
    EXPECT_FALSE(manager.HasCipherObject());
    EXPECT_EQ(TWriter::Write(manager), text);
}

TEST(CipherManagerAlgorithm, BlowfishInAnyCaseKeepsTheKeyedObject)
{
    for (const char* name : {"Blowfish", "bLoWfIsH", "BLOWFISH"}) {
        SCOPED_TRACE(name);
        TCipherManager manager;
        manager.InitKey(Phrase, nullptr);
        // The address serves as identity: equal settings in a newly made object would not be
        // enough, because the key schedule would be lost with the old one.
        const TCipher* before = &manager.CipherObject();
        // A copy of the key tables, so that the later comparison is with the earlier state and not
        // with the same memory.
        const TBytes tables = Bytes(before->KeyContext());

        manager.SetAlgorithm(name);
        ASSERT_TRUE(manager.HasCipherObject());
        EXPECT_EQ(&manager.CipherObject(), before);
        EXPECT_TRUE(manager.CipherObject().TestFlag(TCipher::Initialized));
        EXPECT_EQ(Bytes(manager.CipherObject().KeyContext()), tables);
        EXPECT_EQ(manager.Algorithm(), "Blowfish");
    }
}

TEST(CipherManagerAlgorithm, ANameNoEntryHasDropsTheObjectAndFallsBackToBlowfish)
{
    // Names compare whole, as stored, and only with names.
    for (const char* name : {"no such", "", " Blowfish", "Blowfish ", "Blowfis", "Blowfish=", "TCipher_Blowfish"}) {
        SCOPED_TRACE(testing::Message() << '"' << name << '"');
        TCipherManager manager;
        // Deliberately not the initial mode, cmCTS. Finding cmCBC in the fresh object below proves
        // that the manager keeps the mode itself and hands it on.
        manager.SetMode(cmCBC);
        manager.InitKey(Phrase, nullptr);
        ASSERT_TRUE(manager.CipherObject().TestFlag(TCipher::Initialized));

        manager.SetAlgorithm(name);
        // The object goes even though the manager ends up with Blowfish again. An unmatched name
        // therefore costs the key, whereas a matching one in another case keeps it.
        EXPECT_FALSE(manager.HasCipherObject());
        EXPECT_EQ(manager.CipherClass(), &TCipher_Blowfish::Class);
        EXPECT_EQ(manager.Algorithm(), "Blowfish");
        // CipherObject makes a new object on demand. It is not initialized, so a caller has to run
        // InitKey again before using it.
        TCipher& fresh = manager.CipherObject();
        EXPECT_EQ(fresh.ClassType(), &TCipher_Blowfish::Class);
        EXPECT_FALSE(fresh.TestFlag(TCipher::Initialized));
        EXPECT_EQ(fresh.Mode, cmCBC);
    }
}

TEST(CipherManagerAlgorithm, AnotherRegisteredNameSelectsItsClassAndDescribesIt)
{
    TCipherManager manager;
    manager.InitKey(Phrase, nullptr);
    manager.SetAlgorithm("registrytest");
    EXPECT_FALSE(manager.HasCipherObject());
    EXPECT_EQ(manager.CipherClass(), &TCipher_RegistryTest::Class);
    // Besides checking the class, this call creates an object, so the HasCipherObject check after
    // the next SetAlgorithm really tests that a change of class drops it.
    EXPECT_EQ(manager.CipherObject().ClassType(), &TCipher_RegistryTest::Class);
    EXPECT_EQ(manager.Algorithm(), "RegistryTest");
    // The registered description followed by the key size in bits, 16 * 8 = 128.
    EXPECT_EQ(manager.Description(), "Test only, 128bit Key");

    manager.SetAlgorithm("BLOWFISH");
    EXPECT_FALSE(manager.HasCipherObject());
    EXPECT_EQ(manager.CipherClass(), &TCipher_Blowfish::Class);

    // A class nobody registered has no name, and its description is the bits.
    manager.SetCipherClass(&TCipher::Class);
    EXPECT_EQ(manager.Algorithm(), "");
    EXPECT_EQ(manager.Description(), "0bit Key");
}

TEST(HashManagerAlgorithm, AFreshManagerIsCrc32AndDescriptionCannotBeWritten)
{
    THashManager manager;
    EXPECT_EQ(manager.Algorithm(), "CRC-32");
    EXPECT_EQ(manager.Description(), "Checksum, 32bit Digestsize");
    manager.SetDescription("Hash, 160bit Digestsize");
    EXPECT_EQ(manager.Algorithm(), "CRC-32");
    EXPECT_EQ(manager.Description(), "Checksum, 32bit Digestsize");
    EXPECT_EQ(manager.HashClass(), &THash_CRC32::Class);
    // The default class is not written, so a fresh manager's text is an empty object.
    EXPECT_EQ(TWriter::Write(manager), "object THashManager\nend\n");
}

TEST(HashManagerAlgorithm, EveryRegisteredNameInAnyCaseSelectsItsClass)
{
    THashManager manager;
    manager.SetAlgorithm("secure hash algorithm 1");
    EXPECT_EQ(manager.HashClass(), &THash_SHA1::Class);
    EXPECT_EQ(manager.Algorithm(), "Secure Hash Algorithm 1");
    EXPECT_EQ(manager.Description(), "Hash, 160bit Digestsize");

    for (const TEngineHash& h : EngineHashes) {
        SCOPED_TRACE(h.Text);
        const std::string name = NameOf(h.Text);
        for (const std::string& typed : {name, Upper(name)}) {
            THashManager chosen;
            // Starting from the unregistered base class means that SetAlgorithm has to change
            // something in each round, including the one for CRC-32, which a fresh manager would
            // already report.
            chosen.SetHashClass(&THash::Class);
            chosen.SetAlgorithm(typed);
            EXPECT_EQ(chosen.HashClass(), h.Class) << typed;
        }
        THashManager described;
        // The opposite direction: the class is set directly, and the name and description have to
        // be found from it.
        described.SetHashClass(h.Class);
        EXPECT_EQ(described.Algorithm(), name);
        EXPECT_EQ(described.Description(), h.Description);
    }

    THashManager unregistered;
    unregistered.SetHashClass(&THash::Class);
    EXPECT_EQ(unregistered.Algorithm(), "");
    EXPECT_EQ(unregistered.Description(), "0bit Digestsize");
}

TEST(HashManagerAlgorithm, ANameNoEntryHasInstallsCrc32)
{
    for (const char* name : {"no such", "", "Hash", "Checksum", " CRC-32", "Secure Hash", "THash_SHA1",
                             "Secure Hash Algorithm 1=Hash"}) {
        SCOPED_TRACE(testing::Message() << '"' << name << '"');
        THashManager chosen;
        // Starts from MD4 so that ending at CRC-32 shows a replacement; a fresh manager would
        // report CRC-32 even if the call did nothing.
        chosen.SetHashClass(&THash_MD4::Class);
        chosen.SetAlgorithm(name);
        EXPECT_EQ(chosen.HashClass(), &THash_CRC32::Class);

        THashManager fresh;
        fresh.SetAlgorithm(name);
        EXPECT_EQ(fresh.HashClass(), &THash_CRC32::Class);
        // The CRC-32 installed by the fallback counts as the default, so the text still has no
        // Hash line.
        EXPECT_EQ(TWriter::Write(fresh), "object THashManager\nend\n");
    }
}

TEST(HashManagerAlgorithm, AnAttachedManagerWithoutAChoiceMakesTheKeyHashCrc32)
{
    THashManager hashes;
    TCipherManager manager;
    manager.SetHashManager(&hashes);
    // This reference is used across both InitKey calls, so the test also depends on InitKey
    // keeping the object.
    TCipher& cipher = manager.CipherObject();
    EXPECT_EQ(cipher.KeyHashClass(), &THash_SHA1::Class) << "the cipher's own key hash until InitKey";

    manager.InitKey(Phrase, nullptr);
    EXPECT_EQ(cipher.KeyHashClass(), &THash_CRC32::Class);
    EXPECT_TRUE(cipher.TestFlag(TCipher::Initialized));

    // The cipher manager is not told of the change here; the InitKey that follows is expected to
    // pick the new class up from the attached hash manager.
    hashes.SetAlgorithm("MESSAGE DIGEST 5");
    manager.InitKey(Phrase, nullptr);
    EXPECT_EQ(cipher.KeyHashClass(), &THash_MD5::Class);
}

// ---- the component text form

struct TModeName {
    TCipherMode Mode;
    const char* Name; // as written; none for the initial mode
};
// cmCTS has no name here because it is the initial mode, and a manager in that mode writes no Mode
// line.
const TModeName ModeNames[] = {
    {cmCTS, nullptr}, {cmCBC, "cmCBC"}, {cmCFB, "cmCFB"}, {cmOFB, "cmOFB"}, {cmECB, "cmECB"},
};

// Reads a text whose root must be of class Root.
template <class Root>
std::unique_ptr<Root> ReadAs(const std::string& text)
{
    // A root of another class is reported and then freed when root goes out of scope. A null root
    // takes the same path, since dynamic_cast passes null through.
    std::unique_ptr<TComponent> root = TReader::Read(text);
    auto* typed = dynamic_cast<Root*>(root.get());
    if (typed == nullptr) {
        ADD_FAILURE() << "the root read back is not of the class written";
        return nullptr;
    }
    // Ownership moves from the base pointer to the typed one. Without the release both would
    // delete the same component.
    root.release();
    return std::unique_ptr<Root>(typed);
}

template <class Component>
Component* Owned(const TComponent& owner, const char* name)
{
    // The pointer returned is borrowed; the component still belongs to its owner. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value, so callers must
    // test for null themselves.
    auto* component = dynamic_cast<Component*>(owner.FindComponent(name));
    EXPECT_NE(component, nullptr) << name;
    return component;
}

TEST(ManagerStreaming, EverySettingRoundTripsInEveryMode)
{
    for (const TModeName& mode : ModeNames) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode.Mode));
        TTestForm form;
        form.SetName("Form");
        form.Caption = "Form's caption";
        // The managers are made with new and never deleted here, because passing the form as owner
        // hands them over to it.
        auto* hashes = new THashManager(&form);
        hashes->SetName("Hashes");
        hashes->SetHashClass(&THash_SHA1::Class);
        // The handler's name is passed along with the handler because the text form stores the
        // name; a function object alone cannot be written.
        hashes->SetOnProgress(form.MethodNamed("ProgressA"), "ProgressA");
        auto* ciphers = new TCipherManager(&form);
        ciphers->SetName("Ciphers");
        ciphers->SetMode(mode.Mode);
        ciphers->SetHashManager(hashes);
        ciphers->SetIncludeHashKey(true);
        ciphers->SetOnProgress(form.MethodNamed("ProgressB"), "ProgressB");
        // A class other than the default, as Blowfish would leave the Cipher line out and so go
        // untested.
        ciphers->SetCipherClass(&TCipher_RegistryTest::Class);

        const std::string text = TWriter::Write(form);
        const std::string modeLine = mode.Name != nullptr ? std::string("    Mode = ") + mode.Name + "\n" : "";
        // Fixes the exact text, including the order of the properties: Mode, HashManager,
        // IncludeHashKey, OnProgress, Cipher. The apostrophe in the caption is written doubled.
        EXPECT_EQ(text, "object Form: TTestForm\n"
                        "  Caption = 'Form''s caption'\n"
                        "  object Hashes: THashManager\n"
                        "    OnProgress = ProgressA\n"
                        "    Hash = 'THash_SHA1'\n"
                        "  end\n"
                        "  object Ciphers: TCipherManager\n" +
                            modeLine +
                            "    HashManager = Hashes\n"
                            "    IncludeHashKey = True\n"
                            "    OnProgress = ProgressB\n"
                            "    Cipher = 'TCipher_RegistryTest'\n"
                            "  end\n"
                            "end\n");

        const auto back = ReadAs<TTestForm>(text);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Name(), "Form");
        EXPECT_EQ(back->Caption, "Form's caption");
        auto* hashesBack = Owned<THashManager>(*back, "Hashes");
        auto* ciphersBack = Owned<TCipherManager>(*back, "Ciphers");
        ASSERT_TRUE(hashesBack != nullptr && ciphersBack != nullptr);
        EXPECT_EQ(back->Components(), (std::vector<TComponent*>{hashesBack, ciphersBack}));
        EXPECT_EQ(hashesBack->HashClass(), &THash_SHA1::Class);
        EXPECT_EQ(ciphersBack->Mode(), mode.Mode);
        EXPECT_EQ(ciphersBack->HashManager(), hashesBack);
        EXPECT_TRUE(ciphersBack->IncludeHashKey());
        EXPECT_EQ(ciphersBack->CipherClass(), &TCipher_RegistryTest::Class);

        // The handlers are the read root's own, each the one named.
        ASSERT_TRUE(hashesBack->OnProgress());
        ASSERT_TRUE(ciphersBack->OnProgress());
        // Calling the handlers is the way to see which ones were linked, since function objects
        // cannot be compared. Swapped links would show as a reversed list in Heard, and links to
        // the old form as entries in form.Heard.
        hashesBack->OnProgress()(nullptr, 1, 2);
        ciphersBack->OnProgress()(nullptr, 1, 2);
        EXPECT_EQ(back->Heard, (std::vector<std::string>{"ProgressA", "ProgressB"}));
        EXPECT_TRUE(form.Heard.empty());

        // Writing the copy must give the same text again, which would reveal a setting that was
        // read but not kept.
        EXPECT_EQ(TWriter::Write(*back), text);

        // The link read back is a live one: it goes when its manager does.
        delete hashesBack;
        EXPECT_EQ(ciphersBack->HashManager(), nullptr);
    }
}

TEST(ManagerStreaming, DefaultSettingsWriteOnlyIncludeHashKey)
{
    // Different routes to the same default state, which must all give one and the same text.
    enum TPreparation {
        Fresh,
        DefaultsRead,
        DefaultsChosenByClass,
        DefaultsChosenByName,
        BackToDefaults,
        UnnamedHandlers
    };
    for (TPreparation preparation : {Fresh, DefaultsRead, DefaultsChosenByClass, DefaultsChosenByName,
                                     BackToDefaults, UnnamedHandlers}) {
        SCOPED_TRACE(testing::Message() << "preparation " << int(preparation));
        TTestForm form;
        form.SetName("Form");
        auto* hashes = new THashManager(&form);
        hashes->SetName("Hashes");
        auto* ciphers = new TCipherManager(&form);
        ciphers->SetName("Ciphers");
        switch (preparation) {
        case Fresh:
            break;
        case DefaultsRead:
            // Merely asking must not turn the default into an explicit choice that would then be
            // written.
            EXPECT_EQ(hashes->Algorithm(), "CRC-32");
            EXPECT_EQ(ciphers->Description(), "448bit Key");
            break;
        case DefaultsChosenByClass:
            hashes->SetHashClass(&THash_CRC32::Class);
            ciphers->SetCipherClass(&TCipher_Blowfish::Class);
            ciphers->SetMode(cmCTS);
            break;
        case DefaultsChosenByName:
            hashes->SetAlgorithm("crc-32");
            ciphers->SetAlgorithm("BLOWFISH");
            break;
        case BackToDefaults:
            hashes->SetHashClass(&THash_SHA1::Class);
            // An unknown name leads back to CRC-32 from SHA-1, just as a null class leads the
            // cipher manager back to Blowfish below.
            hashes->SetAlgorithm("no such");
            ciphers->SetCipherClass(&TCipher_RegistryTest::Class);
            ciphers->SetCipherClass(nullptr);
            ciphers->SetMode(cmOFB);
            ciphers->SetMode(cmCTS);
            break;
        case UnnamedHandlers:
            hashes->SetOnProgress([](TObject*, std::int64_t, std::int64_t) {});
            // Even a handler the form publishes is left out when no name comes with it; the writer
            // does not search for the name.
            ciphers->SetOnProgress(form.MethodNamed("ProgressA"));
            break;
        }

        const std::string text = TWriter::Write(form);
        // IncludeHashKey is written even when False, and so is the empty Caption; the remaining
        // settings are left out at their defaults.
        EXPECT_EQ(text, "object Form: TTestForm\n"
                        "  Caption = ''\n"
                        "  object Hashes: THashManager\n"
                        "  end\n"
                        "  object Ciphers: TCipherManager\n"
                        "    IncludeHashKey = False\n"
                        "  end\n"
                        "end\n");

        const auto back = ReadAs<TTestForm>(text);
        ASSERT_NE(back, nullptr);
        auto* hashesBack = Owned<THashManager>(*back, "Hashes");
        auto* ciphersBack = Owned<TCipherManager>(*back, "Ciphers");
        ASSERT_TRUE(hashesBack != nullptr && ciphersBack != nullptr);
        EXPECT_EQ(hashesBack->HashClass(), &THash_CRC32::Class);
        // A handler set without a name is lost in the text form, so nothing is attached after
        // reading.
        EXPECT_FALSE(hashesBack->OnProgress());
        EXPECT_EQ(ciphersBack->CipherClass(), &TCipher_Blowfish::Class);
        EXPECT_EQ(ciphersBack->Mode(), cmCTS);
        EXPECT_EQ(ciphersBack->HashManager(), nullptr);
        EXPECT_FALSE(ciphersBack->IncludeHashKey());
        EXPECT_FALSE(ciphersBack->OnProgress());
        EXPECT_EQ(TWriter::Write(*back), text);
    }
}

TEST(ManagerStreaming, ClassNamesSelectOnlyRegisteredClassesInTheirExactCase)
{
    struct TCase {
        const char* Lines; // the manager's properties
        THashClass Hash;   // for a hash manager, or
        TCipherClass Cipher; // for a cipher manager
    };
    // Most cases set a non-default class first and then give a name that must be ignored. If the
    // second line reset the manager instead, the default would show up; alone, a bad name could
    // not be told from a reset. Entry names such as 'Blowfish' do not count, and neither do
    // unregistered base classes such as 'THash'. A valid second line replaces the first.
    const TCase cases[] = {
        {"Hash = 'THash_SHA1'", &THash_SHA1::Class, nullptr},
        {"Hash = 'thash_sha1'", &THash_CRC32::Class, nullptr},
        {"Hash = 'THash_MD5'\nHash = 'thash_sha1'", &THash_MD5::Class, nullptr},
        {"Hash = 'THash_MD5'\nHash = 'THASH_SHA1'", &THash_MD5::Class, nullptr},
        {"Hash = 'THash_MD5'\nHash = 'THash_SHA1 '", &THash_MD5::Class, nullptr},
        {"Hash = 'THash_MD5'\nHash = 'Secure Hash Algorithm 1'", &THash_MD5::Class, nullptr},
        {"Hash = 'THash_MD5'\nHash = 'THash'", &THash_MD5::Class, nullptr},
        {"Hash = 'THash_MD5'\nHash = ''", &THash_MD5::Class, nullptr},
        {"Hash = 'THash_MD5'\nHash = 'THash_CRC32'", &THash_CRC32::Class, nullptr},
        {"Cipher = 'TCipher_RegistryTest'", nullptr, &TCipher_RegistryTest::Class},
        {"Cipher = 'TCIPHER_REGISTRYTEST'", nullptr, &TCipher_Blowfish::Class},
        {"Cipher = 'TCipher_RegistryTest'\nCipher = 'tcipher_blowfish'", nullptr, &TCipher_RegistryTest::Class},
        {"Cipher = 'TCipher_RegistryTest'\nCipher = 'Blowfish'", nullptr, &TCipher_RegistryTest::Class},
        {"Cipher = 'TCipher_RegistryTest'\nCipher = 'TCipher'", nullptr, &TCipher_RegistryTest::Class},
        {"Cipher = 'TCipher_RegistryTest'\nCipher = 'TCipher_Blowfish'", nullptr, &TCipher_Blowfish::Class},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Lines);
        // Exactly one of the two classes is set in a row, and it decides which kind of manager is
        // built.
        if (c.Hash != nullptr) {
            const auto manager = ReadAs<THashManager>(std::string("object THashManager\n") + c.Lines + "\nend\n");
            ASSERT_NE(manager, nullptr);
            EXPECT_EQ(manager->HashClass(), c.Hash);
        } else {
            const auto manager =
                ReadAs<TCipherManager>(std::string("object TCipherManager\n") + c.Lines + "\nend\n");
            ASSERT_NE(manager, nullptr);
            EXPECT_EQ(manager->CipherClass(), c.Cipher);
        }
    }

    // A class of its own that nobody registered is still written by name; it
    // reads back as the default.
    TCipherManager unregistered;
    unregistered.SetCipherClass(&TCipher::Class);
    const std::string text = TWriter::Write(unregistered);
    // The writer takes the class name from the class itself, without asking the registry. The
    // reader does need the registry, so this one setting does not survive the round trip.
    EXPECT_EQ(text, "object TCipherManager\n  IncludeHashKey = False\n  Cipher = 'TCipher'\nend\n");
    const auto back = ReadAs<TCipherManager>(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->CipherClass(), &TCipher_Blowfish::Class);
}

TEST(ManagerStreaming, AReferenceMayNameAComponentFurtherOn)
{
    // Ciphers refers to Hashes several lines before that component exists, so the link has to wait
    // until the rest has been read. The two also have different owners, which shows that the name
    // is looked up from the root and not among siblings.
    const auto form = ReadAs<TTestForm>("object Form: TTestForm\n"
                                        "  object Outer: TComponent\n"
                                        "    object Ciphers: TCipherManager\n"
                                        "      HashManager = Hashes\n"
                                        "    end\n"
                                        "  end\n"
                                        "  object Hashes: THashManager\n"
                                        "    Hash = 'THash_RipeMD160'\n"
                                        "  end\n"
                                        "end\n");
    ASSERT_NE(form, nullptr);
    auto* ciphers = Owned<TCipherManager>(*form, "Ciphers");
    auto* hashes = Owned<THashManager>(*form, "Hashes");
    ASSERT_TRUE(ciphers != nullptr && hashes != nullptr);
    EXPECT_EQ(ciphers->Owner(), form->FindComponent("Outer"));
    EXPECT_EQ(ciphers->HashManager(), hashes);
    ciphers->InitKey(Phrase, nullptr);
    // Shows that the late link is usable and not merely stored: the key hash comes from the
    // manager it points to.
    EXPECT_EQ(ciphers->CipherObject().KeyHashClass(), &THash_RipeMD160::Class);
}

TEST(ManagerStreaming, StringsWithQuotesAndControlCharactersRoundTrip)
{
    struct TCase {
        std::string Value;
        std::string Written;
    };
    // Bytes below 32 are written as # and their decimal code, outside the quotes; other bytes stay
    // inside, with a quote doubled. So "\x1f'" becomes #31 followed by four quotes: one opens, two
    // stand for the quote, one closes. A # within quotes is ordinary text, and so are words such
    // as end.
    const TCase cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"It's", "'It''s'"},
        {"'", "''''"},
        {"''", "''''''"},
        {"a\tb", "'a'#9'b'"},
        {"\r\n", "#13#10"},
        {"\x1f'", "#31''''"},
        {std::string("a\0b", 3), "'a'#0'b'"},
        {"#1", "'#1'"},
        {" padded ", "' padded '"},
        {"end", "'end'"},
        {"x = y", "'x = y'"},
        {"object X: TComponent", "'object X: TComponent'"},
        {"\x7f\xc3\xa9\xff", "'\x7f\xc3\xa9\xff'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "written as " << c.Written);
        TTestForm form;
        form.Caption = c.Value;
        const std::string text = TWriter::Write(form);
        EXPECT_EQ(text, "object TTestForm\n  Caption = " + c.Written + "\nend\n");
        const auto back = ReadAs<TTestForm>(text);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Caption, c.Value);
        EXPECT_EQ(TWriter::Write(*back), text);
    }

    // Runs and codes may be joined in any way that spells the same text.
    const auto joined = ReadAs<TTestForm>("object TTestForm\n  Caption = #73't''s'#32'ok'#33\nend\n");
    // Traced: #73 is I, 't''s' is t's, #32 is a blank, 'ok' stands as it is, and #33 is the
    // exclamation mark.
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->Caption, "It's ok!");
}

// A text that reads without error, built of counting components; the
// malformed texts below are this one with a line changed, cut or added.
const std::vector<std::string> WellFormed = {
    "object Form: TTestForm",                 // 1
    "  Caption = 'x'",                        // 2
    "  object Plain: TCountedComponent",      // 3
    "  end",                                  // 4
    "  object Hashes: TCountedHashManager",   // 5
    "    OnProgress = ProgressA",             // 6
    "    Hash = 'THash_SHA1'",                // 7
    "  end",                                  // 8
    "  object Ciphers: TCountedCipherManager", // 9
    "    Mode = cmECB",                       // 10
    "    HashManager = Hashes",               // 11
    "    IncludeHashKey = True",              // 12
    "    OnProgress = ProgressB",             // 13
    "  end",                                  // 14
    "end",                                    // 15
};

// Ends every line with a newline, the last included, so an index in the vector plus one is the
// line number the reader reports.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(ManagerStreaming, TheWellFormedTextOfTheErrorCasesReads)
{
    // A component left over from an earlier test would spoil the counts below, so the test refuses
    // to start with one.
    ASSERT_EQ(LiveComponents, 0);
    {
        const auto form = ReadAs<TTestForm>(Joined(WellFormed));
        ASSERT_NE(form, nullptr);
        // The form, Plain, Hashes and Ciphers. The inner block ends before the next count so that
        // the form is destroyed first, and its components with it.
        EXPECT_EQ(LiveComponents, 4);
        auto* ciphers = Owned<TCipherManager>(*form, "Ciphers");
        ASSERT_NE(ciphers, nullptr);
        EXPECT_EQ(ciphers->Mode(), cmECB);
        EXPECT_EQ(ciphers->HashManager(), form->FindComponent("Hashes"));
    }
    EXPECT_EQ(LiveComponents, 0);
}

TEST(ManagerStreaming, AMalformedTextRaisesWithItsLineAndLeavesNothingBehind)
{
    struct TCase {
        const char* Name;
        int Line;                // the line changed (1-based), 0 for none
        const char* Replacement; // its new text
        int KeepLines;           // cut the text after this many lines, 0 to keep it whole
        const char* Appended;    // a line added at the end, or none
        int ErrorLine;
    };
    // A text cut short is reported at its last line, so keeping 14 lines gives 14; an added line
    // is number 16, after the 15 well-formed ones. Bad references are reported at their own line,
    // 11, although references may name later components. Changing WellFormed means renumbering
    // these rows.
    const TCase cases[] = {
        {"unknown property", 12, "    IncludeHashKeys = True", 0, nullptr, 12},
        {"unknown property of a hash manager", 6, "    Colour = clRed", 0, nullptr, 6},
        {"line without =", 10, "    Mode cmECB", 0, nullptr, 10},
        {"property without a value", 10, "    Mode =", 0, nullptr, 10},
        {"cut before the last end", 0, nullptr, 14, nullptr, 14},
        {"cut inside a component", 0, nullptr, 13, nullptr, 13},
        {"cut after the hash property", 0, nullptr, 7, nullptr, 7},
        {"end after the last end", 0, nullptr, 0, "end", 16},
        {"object after the last end", 0, nullptr, 0, "object More: TComponent", 16},
        {"unknown component class", 9, "  object Ciphers: TNoSuchManager", 0, nullptr, 9},
        {"unknown root class", 1, "object Form: TNoSuchForm", 0, nullptr, 1},
        {"malformed component name", 5, "  object 9Hashes: TCountedHashManager", 0, nullptr, 5},
        {"no object line first", 1, "Caption = 'x'", 0, nullptr, 1},
        {"bad enumeration name", 10, "    Mode = cmXTS", 0, nullptr, 10},
        {"enumeration as a number", 10, "    Mode = 4", 0, nullptr, 10},
        {"Boolean Yes", 12, "    IncludeHashKey = Yes", 0, nullptr, 12},
        {"Boolean as a string", 12, "    IncludeHashKey = 'True'", 0, nullptr, 12},
        {"unterminated string", 2, "  Caption = 'x", 0, nullptr, 2},
        {"character code above 255", 2, "  Caption = #256", 0, nullptr, 2},
        {"text after a string", 2, "  Caption = 'x' y", 0, nullptr, 2},
        {"string expected", 2, "  Caption = x", 0, nullptr, 2},
        {"class name not as a string", 7, "    Hash = THash_SHA1", 0, nullptr, 7},
        {"reference to a missing component", 11, "    HashManager = Nobody", 0, nullptr, 11},
        {"reference to a cipher manager", 11, "    HashManager = Ciphers", 0, nullptr, 11},
        {"reference to a plain component", 11, "    HashManager = Plain", 0, nullptr, 11},
        {"reference to the root", 11, "    HashManager = Form", 0, nullptr, 11},
        {"reference as a string", 11, "    HashManager = 'Hashes'", 0, nullptr, 11},
        {"unknown method", 13, "    OnProgress = NoSuchHandler", 0, nullptr, 13},
        {"method as a string", 6, "    OnProgress = 'ProgressA'", 0, nullptr, 6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> lines = WellFormed;
        // The edits run in a fixed order: replace, cut, append. Line counts from 1 and the vector
        // from 0, hence the subtraction.
        if (c.Line > 0)
            lines[static_cast<std::size_t>(c.Line - 1)] = c.Replacement;
        if (c.KeepLines > 0)
            lines.resize(static_cast<std::size_t>(c.KeepLines));
        if (c.Appended != nullptr)
            lines.emplace_back(c.Appended);

        ASSERT_EQ(LiveComponents, 0);
        try {
            // The result is dropped on purpose. If the read succeeds against expectation, the
            // returned pointer frees the components at once, so the leak check below is not upset
            // as well.
            TReader::Read(Joined(lines));
            ADD_FAILURE() << "read without an error";
        } catch (const EFilerError& e) {
            EXPECT_EQ(e.Line, c.ErrorLine) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.ErrorLine) + ": ", 0), 0u) << e.what();
        }
        // The reader has already built some components when most of these errors occur, and an
        // exception must not leave them alive.
        EXPECT_EQ(LiveComponents, 0) << "components left behind";
        LiveComponents = 0; // one leak is reported once
    }
}

} // namespace
} // namespace kestrale
