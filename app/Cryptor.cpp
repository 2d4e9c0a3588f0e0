#include "app/Cryptor.h"

#include "platform/FileSystem.h"
#include "platform/SafeFile.h"
#include "platform/Seam.h"
#include "platform/WaitCursor.h"

#include <cerrno>

namespace kestrale {

TCryptor::TCryptor() : Manager(std::make_unique<TCipherManager>()) {}

TCryptor::~TCryptor() = default;

bool IsEncryptedName(const std::string& path)
{
    std::string ending = path.size() < 4 ? path : path.substr(path.size() - 4);
    for (char& c : ending)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ending == ".ZXB";
}

bool TCryptor::Process() { return IsEncryptedName(SourceFile) ? DecryptSource() : EncryptSource(); }

bool TCryptor::EncryptSource() { return CodeSource(true); }

bool TCryptor::DecryptSource() { return CodeSource(false); }

// The names are built from the file name alone: a dot or an underscore in a
// folder's name must never send the output to another folder.

void TCryptor::MakeEncryptedName()
{
    const std::size_t nameStart = FileNameStart(SourceFile);
    const std::size_t dot = SourceFile.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        TargetFile = SourceFile + "_" + EncryptedExtension;
    else
        TargetFile = SourceFile.substr(0, dot) + "_" + SourceFile.substr(dot + 1) + EncryptedExtension;
}

void TCryptor::MakeDecryptedName()
{
    const std::size_t nameStart = FileNameStart(SourceFile);
    const std::string stripped = SourceFile.substr(0, SourceFile.size() - std::min<std::size_t>(4, SourceFile.size()));
    const std::size_t underscore = stripped.rfind('_');
    if (underscore == std::string::npos || underscore < nameStart) {
        TargetFile = stripped;
        return;
    }
    const std::string extension = stripped.substr(underscore + 1);
    // An empty extension came from a name without one (or with a trailing
    // dot, the same name on the legacy platform).
    TargetFile = stripped.substr(0, underscore) + (extension.empty() ? "" : "." + extension);
}

namespace {

struct TWaitCursorScope {
    TWaitCursorScope() { SetWaitCursor(true); }
    ~TWaitCursorScope() { SetWaitCursor(false); }
};

// A failure with its reason already in words.
struct EJobFailure {
    std::string Reason;
};

std::string SystemReason(int error) { return EStreamError("", error).Reason(); }

bool OnlyDots(const std::string& name)
{
    return !name.empty() && name.find_first_not_of('.') == std::string::npos;
}

} // namespace

// The folder and the source, held open from the coding to the deletion.
struct TCryptor::TCodedFile {
    std::unique_ptr<TFolder> Folder;
    std::unique_ptr<TSourceFile> Source;
};

void TCryptor::CheckNames(bool encrypt) const
{
    // "..." would come back as "..", which is no file's name.
    if (encrypt && OnlyDots(FileNameOf(SourceFile)))
        throw EJobFailure{"is named only with dots; its encrypted name would not decrypt back to a file"};
    const std::string target = FileNameOf(TargetFile);
    if (!encrypt && (target.empty() || target == "." || target == ".."))
        throw EJobFailure{"leaves no name to decrypt to"};
}

bool TCryptor::CodeSource(bool encrypt)
{
    TWaitCursorScope waitCursor;
    encrypt ? MakeEncryptedName() : MakeDecryptedName();
    Error.clear();
    Notes.clear();
    FCoded.reset();
    try {
        // Everything that can be known before a byte is coded is checked first.
        CheckNames(encrypt);
        auto coded = std::make_unique<TCodedFile>();
        // The names are built from the file name alone: one folder holds both.
        coded->Folder = std::make_unique<TFolder>(DirectoryOf(SourceFile));
        const TFolder& folder = *coded->Folder;
        coded->Source = std::make_unique<TSourceFile>(folder, FileNameOf(SourceFile));
        TSourceFile& source = *coded->Source;
        if (const std::uint64_t links = source.State().Links; links > 1)
            throw EJobFailure{"has " + std::to_string(links - 1) + (links == 2 ? " other link" : " other links") +
                              "; its " + (encrypt ? "plain" : "encrypted") + " data would stay there"};
        const std::string targetName = FileNameOf(TargetFile);
        if (targetName.size() > folder.MaxNameLength())
            throw EJobFailure{"cannot create " + TargetFile + ": " + SystemReason(ENAMETOOLONG)};
        if (folder.IdentityOf(targetName))
            throw EJobFailure{TargetFile + " already exists"};
        if (CancelRequested)
            throw EAbort();

        std::unique_ptr<TTemporaryFile> output;
        try {
            output = std::make_unique<TTemporaryFile>(folder, targetName);
        } catch (const EStreamError& e) {
            throw EJobFailure{"cannot create " + TargetFile + ": " + e.Reason()};
        }
        for (const auto& leftover : output->RemovedLeftovers())
            Notes.push_back(leftover + ": removed, left behind by a run that was stopped (it may have held plain data)");
        Step("opened");

        Manager->InitKey(Key, nullptr);
        if (encrypt)
            Manager->EncryptStream(source.Stream(), output->Stream());
        else
            Manager->DecryptStream(source.Stream(), output->Stream());
        Manager->InitKey(Key, nullptr);
        if (CancelRequested)
            throw EAbort();
        Step("coded");

        for (const auto& what : output->KeepAttributesOf(source))
            Notes.push_back(TargetFile + ": could not keep " + what);
        output->Commit();
        FCoded = std::move(coded);
        return true;
    } catch (const EJobFailure& e) {
        Error = e.Reason;
    } catch (const EStreamError& e) {
        Error = e.ErrorCode == EEXIST ? TargetFile + " already exists" : e.Reason();
    } catch (const EAbort&) {
        Error = "cancelled";
    } catch (const std::exception& e) {
        Error = e.what();
    } catch (...) {
        Error = "unknown failure";
    }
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
    try {
        if (!coded->Source->Unchanged()) {
            Error = "changed while it was being coded; both files were kept";
            return false;
        }
    } catch (const EStreamError& e) {
        Error = "could not be checked before deletion, so both files were kept: " + e.Reason();
        return false;
    }
    if (const int error = coded->Source->Remove(); error != 0) {
        Error = "coded into " + TargetFile + ", but the source could not be deleted: " + SystemReason(error);
        return false;
    }
    return true;
}

} // namespace kestrale
