// The component base, the cipher and hash managers, the bytes a typed pass
// phrase keys with, and the names the encryption job gives its targets.

#include "app/Cryptor.h"
#include "app/PassPhrase.h"
#include "managers/CipherManager.h"
#include "managers/HashManager.h"
#include "ciphers/Blowfish.h"
#include "hash/CRC32.h"
#include "hash/MD4.h"
#include "hash/SHA.h"
#include "runtime/Stream.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <stdlib.h>

namespace kestrale {
namespace {

namespace fs = std::filesystem;

using test::TBytes;
using test::RandomBytes;
using test::ToHex;

constexpr const char* Phrase = "manager phrase";

using test::Bytes;
using test::DigestOf;

// A Blowfish keyed by Init with the digest of the phrase, as InitKey with that
// hash class must leave it; KeyCheck is the digest encrypted under that key.
struct TReferenceKey {
    TBytes Tables, KeyCheck;
};

// Keys a bare cipher through Init, not InitKey, so the expected values come by another route than
// the one the tests check. Init takes the digest itself as key material: 4 bytes for CRC-32, 16
// for MD4.
TReferenceKey ReferenceKey(THashClass hashClass, std::string_view phrase)
{
    TBytes digest = DigestOf(hashClass, phrase);
    TCipher_Blowfish cipher;
    cipher.Init(digest.data(), static_cast<int>(digest.size()), nullptr);
    // The key context is copied before the digest is encrypted, so Tables shows the state exactly
    // as Init left it.
    TReferenceKey key{Bytes(cipher.KeyContext()), {}};
    // Encrypts in place, source and target being the same buffer. A CRC-32 digest is 4 bytes, less
    // than one 8-byte Blowfish block, and the result keeps that length, so KeyCheck is as long as
    // the digest.
    cipher.EncryptBuffer(digest.data(), digest.data(), static_cast<std::int64_t>(digest.size()));
    key.KeyCheck = digest;
    return key;
}

// ---- the component base

// What the probes heard and when they went, in order, by name.
struct TJournal {
    // Holds destructions and removals in one list, because their order relative to each other is
    // part of what the tests compare.
    std::vector<std::string> Lines;
    // Insertions are heard inside the newcomer's base constructor, before it
    // has a name, so they are kept by address.
    std::vector<std::pair<const TComponent*, const TComponent*>> Insertions; // listener, newcomer

    // Counts whole-line matches, so a test can tell a missing event (0) from a repeated one (2).
    int Count(const std::string& line) const
    {
        return static_cast<int>(std::count(Lines.begin(), Lines.end(), line));
    }
};

// A component that writes what happens to it and around it into a journal. It keeps only a
// reference, so the journal has to be declared before the probes and outlive them, including those
// an owner deletes at the end of a scope.
class TProbe : public TComponent {
public:
    // The base constructor announces the newcomer to its owner and siblings before SetName runs,
    // which is why the insertion branch of Notification must not rely on the newcomer's name.
    TProbe(TJournal& journal, const std::string& name, TComponent* owner = nullptr)
        : TComponent(owner), FJournal(journal)
    {
        SetName(name);
    }
    // The body runs before the base destructor, so a probe's own line comes ahead of the removal
    // lines that its going causes in others.
    ~TProbe() override { FJournal.Lines.push_back(Name() + " destroyed"); }

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // On removal the leaving component's name is still read, so it has to be alive until its
        // listeners have been told. Insertions store addresses only.
        if (operation == opRemove)
            FJournal.Lines.push_back(Name() + " hears removal of " + component->Name());
        else
            FJournal.Insertions.emplace_back(this, component);
    }

private:
    TJournal& FJournal;
};

TEST(Component, AnOwnerDeletesWhatItOwnsAndForgetsWhatWasDeletedBefore)
{
    TJournal journal;
    auto* owner = new TProbe(journal, "owner");
    auto* a = new TProbe(journal, "a", owner);
    auto* b = new TProbe(journal, "b", owner);
    auto* c = new TProbe(journal, "c", owner);
    // Owned by a, not by owner, so it goes only if deleting owner deletes a and that in turn
    // deletes what a owns.
    auto* grandchild = new TProbe(journal, "grandchild", a);

    // The list is compared as a sequence: components stand in the order they were created.
    EXPECT_EQ(owner->Components(), (std::vector<TComponent*>{a, b, c}));
    EXPECT_EQ(a->Components(), std::vector<TComponent*>{grandchild});
    EXPECT_EQ(a->Owner(), owner);
    EXPECT_EQ(grandchild->Owner(), a);
    EXPECT_EQ(owner->Owner(), nullptr);

    // An owned component deleted by hand leaves its owner's list, or the
    // owner would delete it a second time.
    delete b;
    EXPECT_EQ(owner->Components(), (std::vector<TComponent*>{a, c}));

    delete owner;
    // Exactly one destruction for each: 0 would be a leak, 2 a double delete. For b the one is the
    // delete by hand above, so the owner must not have reached it again.
    for (const char* name : {"owner", "a", "b", "c", "grandchild"})
        EXPECT_EQ(journal.Count(std::string(name) + " destroyed"), 1) << name;
}

// Runs through which side asks, which side goes first and whether the link was taken back. In each
// case the one that stays must hear of the removal once, or not at all after unregistering,
// whichever side did the asking.
TEST(Component, FreeNotificationIsMutualAndReportsEachDestructionOnce)
{
    struct TCase {
        const char* Name;
        bool Unregister;       // RemoveFreeNotification before anything goes
        bool FirstGoesFirst;   // which of the pair is deleted first
        bool FirstAsksSecond;  // which side registers
    };
    // The first four rows are the full combination of who asks and who goes. The last two add the
    // withdrawal, with the first probe asking both times.
    const TCase cases[] = {
        {"first asks, first goes", false, true, true},
        {"first asks, second goes", false, false, true},
        {"second asks, first goes", false, true, false},
        {"second asks, second goes", false, false, false},
        {"unregistered, first goes", true, true, true},
        {"unregistered, second goes", true, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournal journal;
        auto* first = new TProbe(journal, "first");
        auto* second = new TProbe(journal, "second");
        // Linked to nobody, so a line from it in the journal would mean that removals are
        // broadcast. It lives on the stack and goes at the end of each round, after the journal
        // has been compared.
        TProbe bystander(journal, "bystander");
        TProbe* asker = c.FirstAsksSecond ? first : second;
        TProbe* asked = c.FirstAsksSecond ? second : first;
        asker->FreeNotification(asked);
        asker->FreeNotification(asked); // a second registration is no second link
        asked->FreeNotification(asker); // nor is the same pair seen from the other side
        // Called on the side that was asked, not the one that first registered. One call has to
        // cut both directions, even after the three registrations above.
        if (c.Unregister)
            asked->RemoveFreeNotification(asker);

        TProbe* goes = c.FirstGoesFirst ? first : second;
        TProbe* stays = c.FirstGoesFirst ? second : first;
        // The names are copied now because neither probe can be asked for its name once it is
        // deleted.
        const std::string goesName = goes->Name(), staysName = stays->Name();
        delete goes;
        std::vector<std::string> expected{goesName + " destroyed"};
        if (!c.Unregister)
            expected.push_back(staysName + " hears removal of " + goesName);
        EXPECT_EQ(journal.Lines, expected);

        // The survivor must have dropped its link back: deleting it now would
        // otherwise reach the deleted one.
        journal.Lines.clear();
        delete stays;
        EXPECT_EQ(journal.Lines, std::vector<std::string>{staysName + " destroyed"});
    }
}

// Here the watcher has no owner in common with the component it asks about, and nobody deletes
// that component directly. The report has to come out of the owner's own destruction.
TEST(Component, AComponentDeletedThroughItsOwnerIsReportedToThoseThatAsked)
{
    TJournal journal;
    auto* watcher = new TProbe(journal, "watcher");
    auto* owner = new TProbe(journal, "owner");
    auto* owned = new TProbe(journal, "owned", owner);
    watcher->FreeNotification(owned);

    delete owner;
    EXPECT_EQ(journal.Count("watcher hears removal of owned"), 1);
    journal.Lines.clear();
    // If the watcher still held a link to the deleted component, its destructor would follow it.
    // One line in the journal shows that nothing else was notified.
    delete watcher;
    EXPECT_EQ(journal.Lines, std::vector<std::string>{"watcher destroyed"});
}

TEST(Component, SiblingsHearOfEachOthersInsertionAndRemoval)
{
    TJournal journal;
    // On the stack and declared after the journal, so when the test ends it deletes first and
    // third while the journal can still take their lines.
    TProbe owner(journal, "owner");
    auto* first = new TProbe(journal, "first", &owner);
    auto* second = new TProbe(journal, "second", &owner);
    auto* third = new TProbe(journal, "third", &owner);

    using TInsertion = std::pair<const TComponent*, const TComponent*>;
    // Each newcomer is heard by the owner and by the siblings already there: 1 for first, 2 for
    // second and 3 for third, 6 pairs in all. A pair naming the same component twice would be an
    // extra entry and fail the comparison.
    std::vector<TInsertion> expected{
        {&owner, first},
        {&owner, second}, {first, second},
        {&owner, third},  {first, third}, {second, third},
    };
    std::vector<TInsertion> heardInsertions = journal.Insertions;
    // Both lists are sorted because the test fixes who hears what, not the order in which the
    // listeners are told.
    std::sort(expected.begin(), expected.end());
    std::sort(heardInsertions.begin(), heardInsertions.end());
    EXPECT_EQ(heardInsertions, expected) << "nobody hears its own insertion";

    // One removal gives four lines: its own destruction and one each from owner, first and third.
    // Sorting puts them in alphabetical order, whatever the order of telling.
    delete second;
    std::vector<std::string> heard = journal.Lines;
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"first hears removal of second", "owner hears removal of second",
                                               "second destroyed", "third hears removal of second"}));
    EXPECT_EQ(owner.Components(), (std::vector<TComponent*>{first, third}));
}

// ---- the cipher manager with files

// Each test gets a fresh folder of its own.
class CipherManagerFiles : public testing::Test {
protected:
    void SetUp() override
    {
        Folder = test::NewTempFolder("kestrale-manager");
    }
    void TearDown() override
    {
        // Folder stays empty if SetUp did not get as far as setting it, and then there is nothing
        // to remove.
        if (!Folder.empty())
            fs::remove_all(Folder);
    }

    std::string Path(const std::string& name) const { return (Folder / name).string(); }

    // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
    // failure recorded.
    void WriteFile(const std::string& name, const TBytes& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    }
    // Uses EXPECT because ASSERT needs a function returning void. A file that can't be opened
    // gives a recorded failure and an empty result.
    TBytes ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        EXPECT_TRUE(in.good()) << name;
        return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path Folder;
};

// Longer than one 4096-byte chunk and not a whole number of blocks.
constexpr std::size_t PlainSize = 9005;

// Pins the defaults twice: first through the getters, before a cipher object exists, then by
// comparing the manager's output byte for byte with that of a Blowfish used directly with the same
// phrase.
TEST_F(CipherManagerFiles, AManagerWithNoSettingsCodesLikeABareBlowfish)
{
    TCipherManager manager;
    EXPECT_FALSE(manager.HasCipherObject());
    EXPECT_EQ(manager.CipherClass(), &TCipher_Blowfish::Class);
    EXPECT_EQ(manager.Mode(), cmCTS);
    EXPECT_FALSE(manager.IncludeHashKey());
    EXPECT_EQ(manager.HashManager(), nullptr);
    EXPECT_FALSE(manager.OnProgress());

    // 9005 bytes are two chunks of 4096 and a rest of 813, and 813 is 101 blocks of 8 and 5 bytes
    // over. The data thus crosses chunk borders and ends in a partial block.
    const TBytes plain = RandomBytes(PlainSize);
    WriteFile("plain", plain);

    manager.InitKey(Phrase, nullptr);
    manager.EncryptFile(Path("plain"), Path("by-manager"));

    // Taken after the coding, so the checks below look at the object that did the work and not at
    // one made for them.
    TCipher& cipher = manager.CipherObject();
    EXPECT_EQ(cipher.ClassType(), &TCipher_Blowfish::Class);
    EXPECT_EQ(cipher.Mode, cmCTS);
    EXPECT_FALSE(cipher.TestFlag(TCipher::IncludeHashKey));
    // With no hash manager attached, the key hash is SHA-1. An attached one with no class chosen
    // would make it CRC-32.
    EXPECT_EQ(cipher.KeyHashClass(), &THash_SHA1::Class);

    TCipher_Blowfish bare;
    bare.InitKey(Phrase, nullptr);
    bare.EncryptFile(Path("plain"), Path("by-bare"));
    const TBytes coded = ReadFile("by-manager");
    EXPECT_EQ(coded.size(), plain.size()) << "no key-check block in front";
    EXPECT_NE(coded, plain);
    EXPECT_TRUE(coded == ReadFile("by-bare")) << "the manager's file differs from the bare cipher's";

    // Keyed again with the same phrase, so that decryption starts from the same state as
    // encryption did.
    manager.InitKey(Phrase, nullptr);
    manager.DecryptFile(Path("by-manager"), Path("back"));
    EXPECT_TRUE(ReadFile("back") == plain);
}

// Choosing nullptr returns to the default class and discards the object even when that object
// already is a Blowfish. Mode and IncludeHashKey belong to the manager and carry over to the next
// object; the key does not.
TEST_F(CipherManagerFiles, ChoosingNoClassAlwaysDropsTheObjectAndItsKey)
{
    WriteFile("plain", RandomBytes(100));
    for (bool chosenExplicitly : {false, true}) {
        SCOPED_TRACE(chosenExplicitly ? "Blowfish chosen by hand" : "Blowfish by default");
        TCipherManager manager;
        if (chosenExplicitly)
            manager.SetCipherClass(&TCipher_Blowfish::Class);
        manager.SetMode(cmOFB);
        manager.SetIncludeHashKey(true);
        manager.InitKey(Phrase, nullptr);
        // Asserted first, since the later check that the fresh object has no key means nothing
        // unless the old one had one.
        ASSERT_TRUE(manager.CipherObject().TestFlag(TCipher::Initialized));

        manager.SetCipherClass(nullptr);
        EXPECT_FALSE(manager.HasCipherObject());
        EXPECT_EQ(manager.CipherClass(), &TCipher_Blowfish::Class);

        // This call creates the new object on demand, with the settings made on the manager before
        // the old one was dropped.
        TCipher& fresh = manager.CipherObject();
        EXPECT_EQ(fresh.ClassType(), &TCipher_Blowfish::Class);
        EXPECT_FALSE(fresh.TestFlag(TCipher::Initialized));
        EXPECT_FALSE(fresh.TestFlag(TCipher::HashKeyReady));
        EXPECT_EQ(fresh.Mode, cmOFB);
        EXPECT_TRUE(fresh.TestFlag(TCipher::IncludeHashKey));
        // Caught by hand because EXPECT_THROW checks the type alone, and the test also wants the
        // exception's Code.
        try {
            manager.EncryptFile(Path("plain"), Path("coded"));
            ADD_FAILURE() << "coding without a key went through";
        } catch (const ECipherException& e) {
            EXPECT_EQ(e.Code, 3);
        }
    }
}

// The counterpart of choosing nullptr: naming the class already in use must be a no-op, whether
// that class was chosen or is merely the default. A caller that sets the class again would
// otherwise lose the key without notice.
TEST(CipherManager, ChoosingTheClassInUseKeepsTheKeyedObject)
{
    for (bool chosenExplicitly : {false, true}) {
        SCOPED_TRACE(chosenExplicitly ? "Blowfish chosen by hand" : "Blowfish by default");
        TCipherManager manager;
        if (chosenExplicitly) {
            manager.SetCipherClass(&TCipher_Blowfish::Class);
            // Choosing a class only records it. The object comes with the first use, here InitKey.
            EXPECT_FALSE(manager.HasCipherObject());
            EXPECT_EQ(manager.CipherClass(), &TCipher_Blowfish::Class);
        }
        manager.InitKey(Phrase, nullptr);
        const TCipher* before = &manager.CipherObject();
        // A copy of the key tables, not a view, so the comparison below doesn't depend on the old
        // object still being there.
        const TBytes tables = Bytes(before->KeyContext());

        manager.SetCipherClass(&TCipher_Blowfish::Class);
        // Has to come before the next CipherObject call, which would quietly create an object if
        // the old one had been dropped.
        ASSERT_TRUE(manager.HasCipherObject());
        EXPECT_EQ(&manager.CipherObject(), before);
        EXPECT_TRUE(manager.CipherObject().TestFlag(TCipher::Initialized));
        EXPECT_EQ(Bytes(manager.CipherObject().KeyContext()), tables);
    }
}

TEST(CipherManager, AnotherClassDropsTheObjectAndTheNextUseCreatesThatClass)
{
    TCipherManager manager;
    manager.InitKey(Phrase, nullptr);
    // The base class TCipher serves as the other class here. It can be created as an object, but
    // the test never codes with it.
    manager.SetCipherClass(&TCipher::Class);
    EXPECT_FALSE(manager.HasCipherObject());
    EXPECT_EQ(manager.CipherClass(), &TCipher::Class);
    EXPECT_EQ(manager.CipherObject().ClassType(), &TCipher::Class);

    manager.SetCipherClass(&TCipher_Blowfish::Class);
    EXPECT_FALSE(manager.HasCipherObject());
    EXPECT_EQ(manager.CipherObject().ClassType(), &TCipher_Blowfish::Class);
    // Coming back to Blowfish gives a new object without a key: InitKey has to be called again
    // after a change of class.
    EXPECT_FALSE(manager.CipherObject().TestFlag(TCipher::Initialized));
}

// Takes 5 starting modes by 2 flag values, 10 managers in all, each then switched through the 5
// modes again. A setting made early must be held until the object is created; one made late must
// reach the existing object at once.
TEST(CipherManager, ModeAndIncludeHashKeyReachTheObjectBeforeAndAfterItExists)
{
    const TCipherMode modes[] = {cmCTS, cmCBC, cmCFB, cmOFB, cmECB};
    for (TCipherMode early : modes) {
        for (bool include : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(early) << ", IncludeHashKey " << include);
            TCipherManager manager;
            manager.SetMode(early);
            manager.SetIncludeHashKey(include);
            EXPECT_FALSE(manager.HasCipherObject()) << "the object is made on first use only";
            EXPECT_EQ(manager.Mode(), early);
            EXPECT_EQ(manager.IncludeHashKey(), include);

            // This reference is used to the end of the round, which is valid only as long as
            // neither setting replaces the object. The address check further down confirms that.
            TCipher& cipher = manager.CipherObject();
            EXPECT_EQ(cipher.Mode, early);
            EXPECT_EQ(cipher.TestFlag(TCipher::IncludeHashKey), include);

            manager.InitKey(Phrase, nullptr);
            for (TCipherMode late : modes) {
                manager.SetMode(late);
                EXPECT_EQ(cipher.Mode, late);
            }
            // Flipped and then put back, so that both switching on and switching off are tried
            // from either starting value.
            manager.SetIncludeHashKey(!include);
            EXPECT_EQ(cipher.TestFlag(TCipher::IncludeHashKey), !include);
            manager.SetIncludeHashKey(include);
            EXPECT_EQ(cipher.TestFlag(TCipher::IncludeHashKey), include);
            EXPECT_EQ(&manager.CipherObject(), &cipher);
            EXPECT_TRUE(cipher.TestFlag(TCipher::Initialized)) << "neither setting touches the key";
            EXPECT_TRUE(cipher.TestFlag(TCipher::HashKeyReady));
        }
    }
}

TEST_F(CipherManagerFiles, IncludeHashKeyPutsTheKeyCheckBlockInFront)
{
    const TBytes plain = RandomBytes(PlainSize);
    WriteFile("plain", plain);
    TCipherManager manager;
    manager.SetIncludeHashKey(true);
    manager.SetMode(cmCBC);
    manager.InitKey(Phrase, nullptr);
    manager.EncryptFile(Path("plain"), Path("by-manager"));

    TCipher_Blowfish bare;
    bare.Mode = cmCBC;
    // Set on the bare cipher before InitKey, the same order as on the manager, so the two runs
    // match step for step.
    bare.ChangeFlag(TCipher::IncludeHashKey, true);
    bare.InitKey(Phrase, nullptr);
    bare.EncryptFile(Path("plain"), Path("by-bare"));

    const TBytes coded = ReadFile("by-manager");
    // The extra 20 bytes are the length of a SHA-1 digest, the default key hash: 9005 becomes
    // 9025. CBC adds no padding here, though neither 9005 nor 9025 is a multiple of 8.
    EXPECT_EQ(coded.size(), plain.size() + 20);
    EXPECT_TRUE(coded == ReadFile("by-bare")) << "the manager's file differs from the bare cipher's";
}

TEST(HashManager, DefaultsToCrc32AndNoneFallsBackToIt)
{
    THashManager fresh;
    EXPECT_EQ(fresh.HashClass(), &THash_CRC32::Class);
    fresh.SetHashClass(&THash_SHA1::Class);
    EXPECT_EQ(fresh.HashClass(), &THash_SHA1::Class);
    fresh.SetHashClass(nullptr);
    EXPECT_EQ(fresh.HashClass(), &THash_CRC32::Class);

    // Covers nullptr on a manager whose class was never set, where there is no earlier choice to
    // undo.
    THashManager untouched;
    untouched.SetHashClass(nullptr);
    EXPECT_EQ(untouched.HashClass(), &THash_CRC32::Class);

    THashManager chosen;
    chosen.SetHashClass(&THash_MD4::Class);
    EXPECT_EQ(chosen.HashClass(), &THash_MD4::Class);
    chosen.SetHashClass(nullptr);
    EXPECT_EQ(chosen.HashClass(), &THash_CRC32::Class);
}

// The manager reads the class from the attached hash manager when InitKey runs, and the cipher
// keeps that class until the next InitKey. The results are compared with ReferenceKey, so both the
// class and the key it yields are checked.
TEST(CipherManager, AnAttachedHashManagerSuppliesTheKeyHashAtEachInitKey)
{
    // The usual CRC-32 check value, asserted first so that a broken hash is not mistaken for a
    // fault in the manager.
    ASSERT_EQ(ToHex(DigestOf(&THash_CRC32::Class, "123456789")), "cbf43926");

    THashManager hashes;
    TCipherManager manager;
    manager.SetHashManager(&hashes);
    EXPECT_EQ(manager.HashManager(), &hashes);

    manager.InitKey(Phrase, nullptr);
    TCipher& cipher = manager.CipherObject();
    EXPECT_EQ(cipher.KeyHashClass(), &THash_CRC32::Class);
    const TReferenceKey crc = ReferenceKey(&THash_CRC32::Class, Phrase);
    EXPECT_EQ(Bytes(cipher.KeyContext()), crc.Tables) << "not keyed with the 4-byte CRC-32 of the phrase";
    // After keying, KeyHash holds the digest encrypted under its own key, not the plain digest.
    // For CRC-32 that is 4 bytes.
    EXPECT_EQ(ToHex(cipher.KeyHash().Digest(), 4), ToHex(crc.KeyCheck));

    // A class chosen afterwards counts from the next InitKey on.
    hashes.SetHashClass(&THash_MD4::Class);
    // The change on the hash manager alone leaves the keyed cipher as it was.
    EXPECT_EQ(cipher.KeyHashClass(), &THash_CRC32::Class);
    manager.InitKey(Phrase, nullptr);
    EXPECT_EQ(cipher.KeyHashClass(), &THash_MD4::Class);
    EXPECT_EQ(Bytes(cipher.KeyContext()), ReferenceKey(&THash_MD4::Class, Phrase).Tables);
}

TEST(CipherManager, ADestroyedHashManagerIsForgottenAndItsClassStays)
{
    // The two components can be linked by SetHashManager alone or also as siblings under one
    // owner, and siblings can be made in either order. Each arrangement must end with the link
    // cleared.
    enum TArrangement { Unowned, SiblingsHashMadeFirst, SiblingsHashMadeLast };
    const TReferenceKey crc = ReferenceKey(&THash_CRC32::Class, Phrase);
    for (TArrangement arrangement : {Unowned, SiblingsHashMadeFirst, SiblingsHashMadeLast}) {
        SCOPED_TRACE(testing::Message() << "arrangement " << int(arrangement));
        auto* owner = arrangement == Unowned ? nullptr : new TComponent;
        THashManager* hashes = nullptr;
        if (arrangement == SiblingsHashMadeFirst)
            hashes = new THashManager(owner);
        auto* manager = new TCipherManager(owner);
        if (hashes == nullptr)
            hashes = new THashManager(owner);
        manager->SetHashManager(hashes);
        manager->InitKey(Phrase, nullptr);

        delete hashes;
        EXPECT_EQ(manager->HashManager(), nullptr);
        TCipher& cipher = manager->CipherObject();
        EXPECT_EQ(cipher.KeyHashClass(), &THash_CRC32::Class);
        // Keys again with the hash manager gone. The result must still be the CRC-32 key: the
        // manager does not fall back to the SHA-1 used where none was ever attached.
        manager->InitKey(Phrase, nullptr);
        EXPECT_EQ(Bytes(cipher.KeyContext()), crc.Tables);
        if (owner != nullptr) {
            // The hash manager deleted by hand has left the owner's list, so deleting the owner
            // below takes only the cipher manager with it.
            EXPECT_EQ(owner->Components(), std::vector<TComponent*>{manager});
        }
        if (owner != nullptr) {
            delete owner;
        } else {
            delete manager;
        }
    }
}

// Remembers which hash manager it still had when it went.
class TRecordingCipherManager : public TCipherManager {
public:
    // Takes a reference to the test's own pointer, because the value is recorded while this object
    // goes and has to be read afterwards.
    TRecordingCipherManager(TComponent* owner, const THashManager*& lastSeen)
        : TCipherManager(owner), FLastSeen(lastSeen)
    {
    }
    // Runs before the base destructor, so it sees the link as it stood before the cipher manager
    // began to take itself apart.
    ~TRecordingCipherManager() override { FLastSeen = HashManager(); }

private:
    const THashManager*& FLastSeen;
};

TEST(CipherManager, DestroyingTheComponentsInAnyOrderLeavesNoDanglingLink)
{
    // Who goes first; an owner deletes the last made first.
    enum TOrder { CipherManagerFirst, HashManagerFirst, OwnerMadeHashFirst, OwnerMadeHashLast };
    for (TOrder order : {CipherManagerFirst, HashManagerFirst, OwnerMadeHashFirst, OwnerMadeHashLast}) {
        SCOPED_TRACE(testing::Message() << "order " << int(order));
        const bool owned = order == OwnerMadeHashFirst || order == OwnerMadeHashLast;
        auto* owner = owned ? new TComponent : nullptr;
        // Its address is neither null nor that of the attached manager, so a destructor that
        // recorded nothing can't pass for either expected result.
        const THashManager unrelated;
        const THashManager* lastSeen = &unrelated; // until the destructor records
        THashManager* hashes = order == OwnerMadeHashLast ? nullptr : new THashManager(owner);
        auto* manager = new TRecordingCipherManager(owner, lastSeen);
        if (hashes == nullptr)
            hashes = new THashManager(owner);
        manager->SetHashManager(hashes);

        // An owner that made the hash manager last deletes it first, which has the same effect as
        // deleting it by hand before the cipher manager.
        const bool hashGoesFirst = order == HashManagerFirst || order == OwnerMadeHashLast;
        if (owned) {
            delete owner;
        } else if (hashGoesFirst) {
            delete hashes;
            delete manager;
        } else {
            delete manager;
            delete hashes;
        }
        // If the hash manager went first, the link must already be null. If the cipher manager
        // went first, it must still have pointed at the hash manager.
        EXPECT_EQ(lastSeen, hashGoesFirst ? nullptr : hashes);
    }
}

TEST(CipherManager, OnlyTheAttachedHashManagerIsForgottenWhenOneGoes)
{
    auto* replaced = new THashManager;
    THashManager current;
    TCipherManager manager;
    manager.SetHashManager(replaced);
    manager.SetHashManager(&current);
    // Deleting a hash manager that was attached earlier must not clear the present link, so the
    // manager can't simply drop its link whenever some hash manager goes.
    delete replaced;
    EXPECT_EQ(manager.HashManager(), &current);
}

TEST_F(CipherManagerFiles, OnProgressHearsEveryFileTheManagerCodes)
{
    const TBytes plain = RandomBytes(PlainSize);
    WriteFile("plain", plain);
    // Decrypting the plain file is fine here: with IncludeHashKey off no key check stands in
    // front, so any bytes can be decoded.
    for (bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "EncryptFile" : "DecryptFile");
        TCipherManager manager;
        int calls = 0, callsFromOthers = 0;
        std::int64_t largestMaximum = 0;
        manager.SetOnProgress([&](TObject* sender, std::int64_t, std::int64_t maximum) {
            ++calls;
            // The sender has to be the cipher object, not the manager. Both sides are compared as
            // TObject pointers, the type the handler receives.
            if (sender != static_cast<TObject*>(&manager.CipherObject()))
                ++callsFromOthers;
            largestMaximum = std::max(largestMaximum, maximum);
        });
        manager.InitKey(Phrase, nullptr);
        if (encrypt)
            manager.EncryptFile(Path("plain"), Path("coded"));
        else
            manager.DecryptFile(Path("plain"), Path("decoded"));

        EXPECT_GT(calls, 0);
        EXPECT_EQ(callsFromOthers, 0);
        // The largest maximum reported must be the whole file, 9005, and not the size of a single
        // chunk.
        EXPECT_EQ(largestMaximum, static_cast<std::int64_t>(PlainSize));
        EXPECT_TRUE(manager.OnProgress()) << "the manager's own handler stays";
    }
}

TEST_F(CipherManagerFiles, AFailedCodingLeavesTheManagerAndItsHandlerWorking)
{
    WriteFile("plain", RandomBytes(100));
    // Two failures happen with a key but no source file, one with a source file but no key. The
    // same manager must then key and code normally.
    enum TFailure { MissingSourceEncrypt, MissingSourceDecrypt, NoKey };
    for (TFailure failure : {MissingSourceEncrypt, MissingSourceDecrypt, NoKey}) {
        SCOPED_TRACE(testing::Message() << "failure " << int(failure));
        TCipherManager manager;
        int calls = 0;
        manager.SetOnProgress([&](TObject*, std::int64_t, std::int64_t) { ++calls; });
        switch (failure) {
        case MissingSourceEncrypt:
            manager.InitKey(Phrase, nullptr);
            EXPECT_THROW(manager.EncryptFile(Path("missing"), Path("coded")), EFOpenError);
            break;
        case MissingSourceDecrypt:
            manager.InitKey(Phrase, nullptr);
            EXPECT_THROW(manager.DecryptFile(Path("missing"), Path("decoded")), EFOpenError);
            break;
        case NoKey:
            EXPECT_THROW(manager.EncryptFile(Path("plain"), Path("coded")), ECipherException);
            break;
        }
        // Reset because the failed attempt may already have called the handler. Only calls from
        // the second attempt should count.
        calls = 0;
        manager.InitKey(Phrase, nullptr);
        manager.EncryptFile(Path("plain"), Path("coded"));
        EXPECT_GT(calls, 0);
    }
}

// ---- pass-phrase bytes

TEST(PassPhraseBytes, Windows1252WhenEveryCharacterHasAByteElseAsTyped)
{
    // Expected is written in hex, two digits a byte, since several results are not printable or
    // not valid UTF-8.
    struct TCase {
        const char* Name;
        std::string Typed;
        std::string Expected; // hex
    };
    // The choice is made for the phrase as a whole. An umlaut alone becomes fc, but followed by
    // Cyrillic it stays c3bc, because one character without a Windows-1252 byte keeps everything
    // as typed. Malformed UTF-8 also passes unchanged, so a lone 0xFC gives the same bytes as the
    // properly encoded umlaut. U+0080 is not turned into 80, as that byte stands for the euro
    // sign.
    const TCase cases[] = {
        {"empty", "", ""},
        {"ASCII", "Plan 9, ~x!", "506c616e20392c207e7821"},
        {"umlaut", "Schl\xC3\xBCssel", "5363686cfc7373656c"},
        {"euro sign", "\xE2\x82\xAC", "80"},
        {"the high block's ends", "\xE2\x80\x9A\xC5\xB8", "829f"}, // U+201A, U+0178
        {"Latin-1 ends", "\xC2\xA0\xC3\xBF", "a0ff"},               // U+00A0, U+00FF
        {"Cyrillic after an umlaut", "\xC3\xBC\xD0\xBA\xD0\xBB", "c3bcd0bad0bb"},
        {"key emoji", "key \xF0\x9F\x94\x91", "6b657920f09f9491"},
        {"C1 control U+0081", "a\xC2\x81", "61c281"},
        {"C1 control U+0080, not the euro", "\xC2\x80", "c280"},
        {"lone 0xFC", "Schl\xFCssel", "5363686cfc7373656c"},
        {"overlong slash", "\xC0\xAF", "c0af"},
        {"overlong three-byte slash", "\xE0\x80\xAF", "e080af"},
        {"truncated sequence", "\xC3\xBC\xE2\x82", "c3bce282"},
        {"encoded surrogate", "\xED\xA0\x80", "eda080"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "f4908080"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSecretString bytes = PassPhraseBytes(c.Typed);
        EXPECT_EQ(ToHex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), c.Expected);
    }
}

// ---- target names

TEST(CryptorNames, EncryptedNameTurnsTheLastDotOfTheFileNameIntoAnUnderscore)
{
    // Only the part after the last slash is searched for a dot, so my.docs/README keeps its folder
    // name. Without a dot an underscore is still added: README gives README_.zxb. An existing
    // underscore is left alone.
    const std::map<std::string, std::string> cases{
        {"dir/plan.txt", "dir/plan_txt.zxb"},   {"a.b", "a_b.zxb"},
        {"dir/my_file.txt", "dir/my_file_txt.zxb"}, {"dir/b.x_y", "dir/b_x_y.zxb"},
        {"dir/b.tar.gz", "dir/b.tar_gz.zxb"},   {"my.docs/README", "my.docs/README_.zxb"},
        {"dir/file.", "dir/file_.zxb"},         {"README", "README_.zxb"},
    };
    for (const auto& [source, target] : cases) {
        TCryptor cryptor;
        cryptor.SourceFile = source;
        cryptor.MakeEncryptedName();
        EXPECT_EQ(cryptor.TargetFile, target) << source;
        // Making the name only fills in TargetFile and must leave the source path as it was.
        EXPECT_EQ(cryptor.SourceFile, source);
    }
}

TEST(CryptorNames, DecryptedNameTurnsTheLastUnderscoreOfTheFileNameBackIntoADot)
{
    // Drops .zxb in either case, then turns the last underscore into a dot. One at the very end is
    // removed, so README_ gives README. Underscores in folder names don't count, and x.zxb, having
    // none, becomes x. The way back is not exact for every name: b.x_y is encrypted to b_x_y.zxb,
    // which gives b_x.y.
    const std::map<std::string, std::string> cases{
        {"dir/plan_txt.zxb", "dir/plan.txt"}, {"DIR/PLAN_TXT.ZXB", "DIR/PLAN.TXT"},
        {"dir/b_x_y.zxb", "dir/b_x.y"},       {"dir/README_.zxb", "dir/README"},
        {"my_dir/x.zxb", "my_dir/x"},         {"x.zxb", "x"},
        {"dir/my_file_txt.zxb", "dir/my_file.txt"},
    };
    for (const auto& [source, target] : cases) {
        TCryptor cryptor;
        cryptor.SourceFile = source;
        cryptor.MakeDecryptedName();
        EXPECT_EQ(cryptor.TargetFile, target) << source;
    }
}

} // namespace
} // namespace kestrale
