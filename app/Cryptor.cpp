#include "app/Cryptor.h"

#include "os/FileStream.h"
#include "os/FileSystem.h"
#include "os/SafeFile.h"
#include "os/Seam.h"
#include "runtime/SecureWipe.h"
#include "runtime/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrale {

TCryptor::TCryptor() : Manager(std::make_unique<TCipherManager>()) {}

TCryptor::~TCryptor() = default;

bool IsEncryptedName(const std::string& path)
{
    const std::size_t length = EncryptedExtension.size();
    return path.size() >= length && AsciiLowerCase(path.substr(path.size() - length)) == EncryptedExtension;
}

bool TCryptor::Process() { return IsEncryptedName(SourceFile) ? DecryptSource() : EncryptSource(); }

bool TCryptor::EncryptSource() { return CodeSource(true); }

bool TCryptor::DecryptSource() { return CodeSource(false); }

// The names are built from the file name alone: a dot or an underscore in a
// folder's name must never send the output to another folder.

std::string EncryptedNameOf(const std::string& path)
{
    const std::size_t nameStart = FileNameStart(path);
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path + "_" + EncryptedExtension;
    return path.substr(0, dot) + "_" + path.substr(dot + 1) + EncryptedExtension;
}

std::string DecryptedNameOf(const std::string& path)
{
    const std::size_t nameStart = FileNameStart(path);
    const std::string stripped = path.substr(0, path.size() - std::min(EncryptedExtension.size(), path.size()));
    const std::size_t underscore = stripped.rfind('_');
    if (underscore == std::string::npos || underscore < nameStart)
        return stripped;
    const std::string extension = stripped.substr(underscore + 1);
    // An empty extension came from a name without one (or with a trailing
    // dot, the same name on the legacy platform).
    return stripped.substr(0, underscore) + (extension.empty() ? "" : "." + extension);
}

std::string TargetNameOf(const std::string& path)
{
    return IsEncryptedName(path) ? DecryptedNameOf(path) : EncryptedNameOf(path);
}

void TCryptor::MakeEncryptedName() { TargetFile = EncryptedNameOf(SourceFile); }

void TCryptor::MakeDecryptedName() { TargetFile = DecryptedNameOf(SourceFile); }

namespace {

// A failure with its reason already in words.
struct EJobFailure {
    std::string Reason;
};

const char* const WrongPassPhraseReason = "the pass phrase does not seem to be the one this file was encrypted "
                                          "with (its start decrypts to random bytes); nothing was written";

bool OnlyDots(const std::string& name)
{
    return !name.empty() && name.find_first_not_of('.') == std::string::npos;
}

// "report.pdf" gives "pdf"; ".profile" and "README" give nothing.
std::string ExtensionOf(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string Bytes(std::int64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

// The folder, the source and the file produced, held from the coding to the
// deletion of the source.
struct TCryptor::TCodedFile {
    std::shared_ptr<TFolder> Folder; // shared with the run's folders until its deletions are flushed
    std::unique_ptr<TSourceFile> Source;
    std::unique_ptr<TTemporaryFile> Output; // none when an earlier run had made it
    std::unique_ptr<TSourceFile> Found;     // the target found made already, locked, instead
};

namespace {

// A stream that takes what is written to it and compares it with a file
// instead of writing: coding the source into it shows whether an existing
// target is exactly what the coding gives.
class TComparingStream final : public TStream {
public:
    explicit TComparingStream(TStream& file) : FFile(file) {}

    bool Same() const noexcept { return FSame; }

    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        FExpected.resize(static_cast<std::size_t>(count));
        FFile.SetPosition(FPosition);
        const std::int64_t got = FFile.Read(FExpected.data(), count);
        FSame = FSame && got == count && std::memcmp(FExpected.data(), buffer, static_cast<std::size_t>(count)) == 0;
        FPosition += count;
        return count;
    }
    std::int64_t Position() const override { return FPosition; }
    void SetPosition(std::int64_t position) override { FPosition = position; }
    std::int64_t Size() const override { return FPosition; }
    void SetSize(std::int64_t) override {}

private:
    TStream& FFile;
    std::vector<char> FExpected;
    std::int64_t FPosition = 0;
    bool FSame = true;
};

} // namespace

std::unique_ptr<TSourceFile> TCryptor::MadeEarlier(const TFolder& folder, const std::string& targetName,
                                                   TSourceFile& source, bool encrypt)
{
    std::unique_ptr<TSourceFile> target;
    try {
        target = std::make_unique<TSourceFile>(folder, targetName);
        // Held by this job until its source is deleted: no other run deletes
        // this file meanwhile on the word of its own source. Where the file
        // system keeps no locks that cannot be promised, and it is not
        // judged.
        switch (target->Lock()) {
        case TSourceFile::TLock::Taken: break;
        case TSourceFile::TLock::Held: throw EJobFailure{TargetFile + " already exists, and another run is coding it"};
        case TSourceFile::TLock::Unsupported: return nullptr;
        }
        if (target->State().Size != source.State().Size || target->State().Links != 1)
            return nullptr;
        TComparingStream comparison(target->Stream());
        KeyCipher();
        if (encrypt)
            Manager->EncryptStream(source.Stream(), comparison, Cancel);
        else
            Manager->DecryptStream(source.Stream(), comparison, Cancel);
        Manager->CipherObject().ResetFeedback();
        if (!comparison.Same() || comparison.Position() != target->State().Size)
            return nullptr;
    } catch (const EStreamError&) {
        return nullptr; // not a plain file, or unreadable: not ours to judge
    }
    // Equal is not yet safe: another program may have written it without
    // flushing, or may have put something else under the name meanwhile.
    // The source goes only once the file and its name are on the device.
    try {
        if (!target->Unchanged())
            return nullptr;
    } catch (const EStreamError&) {
        return nullptr;
    }
    if (const int error = target->Flush(); error != 0)
        throw EJobFailure{TargetFile + " already exists, the same as what coding " + SourceFile +
                          " gives, but it could not be flushed to the device (" + SystemReason(error) +
                          "); both files were kept"};
    try {
        folder.Sync();
    } catch (const EStreamError& e) {
        throw EJobFailure{TargetFile + " already exists, the same as what coding " + SourceFile +
                          " gives, but its folder could not be flushed to the device (" + e.Reason() +
                          "); both files were kept"};
    }
    return target;
}

void TCryptor::KeyCipher()
{
    TCipher& cipher = Manager->CipherObject();
    if (&cipher != FKeyedCipher || !(FKeyedWith == Key) || !cipher.TestFlag(TCipher::HashKeyReady)) {
        Manager->InitKey(Key, nullptr);
        FKeyedWith = Key;
        FKeyedCipher = &cipher;
    }
    cipher.ResetFeedback();
}

TStartJudgement TCryptor::JudgeStartOf(TSourceFile& source)
{
    const std::int64_t size = source.State().Size;
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size, CheckedStartSize));
    // Plain data: wiped when it goes.
    TSecureBuffer start(length);
    TStream& stream = source.Stream();
    stream.SetPosition(0);
    std::size_t got = 0;
    while (got < length) {
        const std::int64_t read = stream.Read(start.data() + got, static_cast<std::int64_t>(length - got));
        if (read <= 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    stream.SetPosition(0);
    return JudgeCodedStart({start.data(), got}, static_cast<std::int64_t>(got) == size);
}

TStartJudgement TCryptor::JudgeCodedStart(std::span<std::uint8_t> start, bool whole)
{
    // The chaining mode decodes a start by itself: whole blocks depend only
    // on the blocks before them, and a file this short is decoded whole.
    Manager->CipherObject().DecryptBuffer(start.data(), start.data(), static_cast<std::int64_t>(start.size()));
    Manager->CipherObject().ResetFeedback();
    return JudgeStart(start, whole, ExtensionOf(TargetFile));
}

bool TCryptor::JudgeSource(TStartJudgement& judgement)
{
    MakeDecryptedName();
    Error.clear();
    try {
        const TFolder folder(DirectoryOf(SourceFile));
        TSourceFile source(folder, FileNameOf(SourceFile));
        Manager->InitKey(Key, nullptr);
        judgement = JudgeStartOf(source);
        return true;
    } catch (const EStreamError& e) {
        Error = e.Reason();
    } catch (const std::exception& e) {
        Error = e.what();
    }
    return false;
}

bool TCryptor::CodeInto(TSequentialStream& source, TStream& target, bool encrypt)
{
    Error.clear();
    Notes.clear();
    Cancelled = false;
    WrongPassPhrase = false;
    TargetFile = encrypt ? std::string() : DecryptedNameOf(SourceFile);
    try {
        KeyCipher();
        // Taken before the start is peeked at: a peek reads ahead.
        const std::int64_t rest = source.KnownRest();
        if (!encrypt && CheckStart) {
            // One byte more than is judged tells whether the start is all
            // there is.
            TSecureBuffer start(CheckedStartSize + 1);
            const auto got = static_cast<std::size_t>(source.Peek(start.data(), CheckedStartSize + 1));
            const bool whole = got <= CheckedStartSize;
            const TStartJudgement judgement = JudgeCodedStart({start.data(), std::min(got, CheckedStartSize)}, whole);
            if (judgement.Verdict == TStartVerdict::RandomLooking) {
                WrongPassPhrase = true;
                throw EJobFailure{WrongPassPhraseReason};
            }
            if (judgement.Verdict == TStartVerdict::TooShort)
                Notes.push_back(SourceFile + ": at " + Bytes(static_cast<std::int64_t>(got)) +
                                " it is too short to tell whether the pass phrase was right; check what it "
                                "decrypted to");
        }
        Manager->TransformStream(source, target, rest < 0 ? TCipher::UntilTheEnd : rest, encrypt, Cancel);
        Manager->CipherObject().ResetFeedback();
        if (StopRequested(Cancel))
            throw EAbort();
        return true;
    } catch (const EJobFailure& e) {
        Error = e.Reason;
    } catch (const EStreamError& e) {
        Error = e.Reason();
    } catch (const EAbort&) {
        Error = "cancelled";
        Cancelled = true;
    } catch (const std::exception& e) {
        Error = e.what();
    }
    Manager->CipherObject().ResetFeedback();
    return false;
}

void TCryptor::CheckNames(bool encrypt) const
{
    // "..." would come back as "..", which is no file's name.
    if (encrypt && OnlyDots(FileNameOf(SourceFile)))
        throw EJobFailure{"is named only with dots; its encrypted name would not decrypt back to a file"};
    const std::string target = FileNameOf(TargetFile);
    if (!encrypt && (target.empty() || target == "." || target == ".."))
        throw EJobFailure{"leaves no name to decrypt to"};
#ifdef _WIN32
    // Windows drops a final dot or blank from a name: the file would land
    // under another name than the one checked.
    if (!encrypt && (target.back() == '.' || target.back() == ' '))
        throw EJobFailure{"decrypts to a name ending in a dot or a blank, which Windows does not keep"};
#endif
}

bool TCryptor::CodeSource(bool encrypt)
{
    encrypt ? MakeEncryptedName() : MakeDecryptedName();
    Error.clear();
    Cancelled = false;
    WrongPassPhrase = false;
    FKeptNote.clear();
    Notes.clear();
    FLeftoverNotes.clear();
    FTargetNotes.clear();
    FFoundNote.clear();
    FCoded.reset();
    std::unique_ptr<TCodedFile> coded;
    try {
        // Everything that can be known before a byte is coded is checked first.
        CheckNames(encrypt);
        coded = std::make_unique<TCodedFile>();
        // The names are built from the file name alone: one folder holds both.
        coded->Folder = std::make_shared<TFolder>(DirectoryOf(SourceFile));
        const TFolder& folder = *coded->Folder;
        if (FolderSeen && folder.Identity() != *FolderSeen)
            throw EJobFailure{"its folder is no longer the one that was walked: it was replaced meanwhile, or "
                              "swapped for a link; the file was left alone"};
        coded->Source = std::make_unique<TSourceFile>(folder, FileNameOf(SourceFile));
        TSourceFile& source = *coded->Source;
        // Held until the job is done with it: another run towards the same
        // names (or this run given the file twice) leaves it alone.
        // Where the file system keeps no locks, no found target is taken as
        // made earlier either, so no run there deletes on another's word.
        if (source.Lock() == TSourceFile::TLock::Held)
            throw EJobFailure{"is being coded by another run, or locked by another program; it was left alone"};
        if (const std::uint64_t links = source.State().Links; links > 1)
            throw EJobFailure{"has " + std::to_string(links - 1) + (links == 2 ? " other link" : " other links") +
                              "; its " + (encrypt ? "plain" : "encrypted") + " data would stay there"};
        const std::string targetName = FileNameOf(TargetFile);
        if (targetName.size() > folder.MaxNameLength())
            throw EJobFailure{"cannot create " + TargetFile + ": " + SystemReason(ENAMETOOLONG)};
        // A folder where the new file could not be renamed into place, or a
        // source that could not be deleted, would leave two copies (one of
        // them a hidden temporary file) after the whole file was coded.
        if (const std::string why = folder.ChangeRefusal(); !why.empty())
            throw EJobFailure{why};
        if (const std::string why = source.DeleteRefusal(); !why.empty())
            throw EJobFailure{why};
        // The check and the coding start from here.
        KeyCipher();
        // Before anything is written, leftovers of stopped runs included: a
        // wrong pass phrase changes nothing on disk.
        if (!encrypt && CheckStart) {
            const TStartJudgement judgement = JudgeStartOf(source);
            if (judgement.Verdict == TStartVerdict::RandomLooking) {
                WrongPassPhrase = true;
                throw EJobFailure{WrongPassPhraseReason};
            }
            if (judgement.Verdict == TStartVerdict::TooShort)
                FKeptNote = SourceFile + ": kept, as at " + Bytes(source.State().Size) +
                            " it is too short to tell whether the pass phrase was right; delete it once " +
                            TargetFile + " is what you expected";
        }
        // Decrypted without a verdict that the pass phrase fits, the new file
        // may be random bytes: the encrypted file may be the only copy left.
        if (!encrypt && !CheckStart)
            FKeptNote = SourceFile + ": kept, as the pass phrase was not checked; delete it once " + TargetFile +
                        " is what you expected";

        // Leftovers first: a run stopped while it put its file in place may
        // have left the temporary name as a second name of the target.
        TRunFolders ownFolders;
        TRunFolders& folders = Folders != nullptr ? *Folders : ownFolders;
        const TLeftovers leftovers = folders.Sweep(folder, targetName);
        for (const auto& leftover : leftovers.Removed)
            NoteLeftover(leftover);
        for (const auto& [leftover, error] : leftovers.Kept)
            FLeftoverNotes.push_back(leftover + ": left behind by a run that was stopped, and could not be removed (" +
                                     SystemReason(error) + "); it may hold plain data");

        if (folder.IdentityOf(targetName)) {
            // A run stopped between putting the target in place and deleting
            // the source leaves both, complete. Finish that work when the
            // target is exactly what coding the source gives; whether a run
            // made it cannot be known, so the note says only what was seen.
            coded->Found = MadeEarlier(folder, targetName, source, encrypt);
            if (!coded->Found)
                throw EJobFailure{TargetFile + " already exists"};
            FFoundNote = TargetFile + ": already there, the same as what coding " + SourceFile + " gives; " +
                         SourceFile + " was deleted";
            FCoded = std::move(coded);
            SetNotes(true, true);
            return true;
        }
        if (StopRequested(Cancel))
            throw EAbort();

        auto& output = coded->Output;
        try {
            output = std::make_unique<TTemporaryFile>(folder, targetName);
        } catch (const EStreamError& e) {
            throw EJobFailure{"cannot create " + TargetFile + ": " + e.Reason()};
        }
        for (const auto& leftover : output->RemovedLeftovers())
            NoteLeftover(leftover);
        Step("opened");

        Manager->CipherObject().ResetFeedback();
        if (encrypt)
            Manager->EncryptStream(source.Stream(), output->Stream(), Cancel);
        else
            Manager->DecryptStream(source.Stream(), output->Stream(), Cancel);
        Manager->CipherObject().ResetFeedback();
        if (StopRequested(Cancel))
            throw EAbort();
        Step("coded");

        for (const auto& what : output->KeepAttributesOf(source))
            FTargetNotes.push_back(TargetFile + ": could not keep " + what);
        output->Commit(Folders);
        FCoded = std::move(coded);
        SetNotes(true, true);
        return true;
    } catch (const EJobFailure& e) {
        Error = e.Reason;
    } catch (const EStreamError& e) {
        Error = e.ErrorCode == EEXIST ? TargetFile + " already exists" : e.Reason();
    } catch (const EAbort&) {
        Error = "cancelled";
        Cancelled = true;
    } catch (const std::exception& e) {
        Error = e.what();
    } catch (...) {
        Error = "unknown failure";
    }
    // A temporary file that stays is said, with what it holds: the one line
    // of the failure carries it.
    if (coded && coded->Output) {
        if (const int error = coded->Output->Discard(); error != 0)
            Error += "; its temporary file " + coded->Output->Path() + " could not be removed (" +
                     SystemReason(error) + ")" +
                     (encrypt ? " and holds encrypted data only" : " and holds plain data: delete it yourself");
    }
    SetNotes(false, false);
    return false;
}

void TCryptor::NoteLeftover(const std::string& path)
{
    FLeftoverNotes.push_back(path + ": removed, left behind by a run that was stopped (it may have held plain data)");
}

void TCryptor::SetNotes(bool targetStays, bool sourceDeleted)
{
    Notes = FLeftoverNotes;
    if (targetStays)
        Notes.insert(Notes.end(), FTargetNotes.begin(), FTargetNotes.end());
    if (sourceDeleted && !FFoundNote.empty())
        Notes.push_back(FFoundNote);
}

bool TCryptor::KeepSource()
{
    const auto coded = std::move(FCoded); // the source is let go as it is
    if (!coded) {
        Error = "was not coded";
        return false;
    }
    // A file too short to judge is kept anyway: the note would say nothing.
    SetNotes(true, false);
    // A copy of a file that was written to while it was read may hold half
    // of each version: it is kept, but not called a copy.
    try {
        if (coded->Source->Unchanged())
            return true;
        Error = "changed while it was being coded, so " + TargetFile + " may not match any version of it";
    } catch (const EStreamError& e) {
        Error = "could not be checked once coded (" + e.Reason() + "), so " + TargetFile +
                " may not match it";
    }
    Error += "; both files were kept";
    return false;
}

bool TCryptor::DeleteSource()
{
    const auto coded = std::move(FCoded);
    if (!coded) {
        Error = "was not coded";
        return false;
    }
    Step("committed");
    // A file too short to judge may have been decrypted with a wrong pass
    // phrase: its only copy stays.
    if (!FKeptNote.empty()) {
        SetNotes(true, false);
        Notes.push_back(FKeptNote);
        return true;
    }
    // Where the source cannot go, the new file goes again: one copy, not two.
    const auto undo = [&](const std::string& why) {
        const bool removed = coded->Output && coded->Output->RemoveCommitted();
        if (removed)
            Error = why + "; " + TargetFile + " was removed again, so nothing changed";
        else
            Error = why + "; both " + SourceFile + " and " + TargetFile + " are there";
        SetNotes(!removed, false);
        return false;
    };
    try {
        if (!coded->Source->Unchanged()) {
            Error = "changed while it was being coded; both files were kept";
            SetNotes(true, false);
            return false;
        }
    } catch (const EStreamError& e) {
        return undo("could not be checked before it was to be deleted (" + e.Reason() + ")");
    }
    if (const int error = coded->Source->Remove(); error != 0)
        return undo("could not be deleted (" + SystemReason(error) + ")");
    // Until the deletion is on the device, a crash may bring the source back
    // beside the new file: two copies, never none.
    try {
        if (Folders != nullptr)
            Folders->Changed(coded->Folder);
        else
            coded->Folder->Sync();
    } catch (const EStreamError& e) {
        Notes.push_back(SourceFile + ": deleted, but the deletion could not be flushed to the device (" +
                        e.Reason() + "); after a crash it may be back beside " + TargetFile);
    }
    return true;
}

} // namespace kestrale
