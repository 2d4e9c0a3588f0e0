#include "app/Cryptor.h"

#include "platform/FileSystem.h"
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

// A temporary file that disappears unless it is committed.
class TTemporaryFile {
public:
    TTemporaryFile(const std::string& folder, const std::string& hint)
        : FPath(CreateTemporaryFile(folder, hint))
    {
    }
    ~TTemporaryFile()
    {
        if (!FPath.empty())
            RemoveFile(FPath);
    }
    const std::string& Path() const { return FPath; }

    // Puts the file on disk with the given permission bits and gives it its
    // final name, which must still be free.
    void Commit(const std::string& finalPath, unsigned permissions)
    {
        SetPermissionsAndSync(FPath, permissions);
        RenameWithoutReplacing(FPath, finalPath);
        FPath.clear();
        SyncDirectory(DirectoryOf(finalPath));
    }

private:
    std::string FPath;
};

struct TWaitCursorScope {
    TWaitCursorScope() { SetWaitCursor(true); }
    ~TWaitCursorScope() { SetWaitCursor(false); }
};

// A failure with its reason already in words.
struct EJobFailure {
    std::string Reason;
};

std::string SystemReason(int error) { return EStreamError("", error).Reason(); }

// The source must be a regular file of its own: coding a symbolic link and
// then deleting it would leave the plain data behind.
unsigned CheckSource(const std::string& path)
{
    const TFileStatus status = FileStatusOf(path);
    switch (status.Kind) {
    case TFileKind::Regular: return status.Permissions;
    case TFileKind::Missing: throw EJobFailure{SystemReason(status.ErrorCode)};
    case TFileKind::Directory: throw EJobFailure{"is a directory"};
    case TFileKind::SymbolicLink: throw EJobFailure{"is a symbolic link, not a file"};
    case TFileKind::Other: break;
    }
    throw EJobFailure{"is not a regular file"};
}

} // namespace

bool TCryptor::CodeSource(bool encrypt)
{
    TWaitCursorScope waitCursor;
    encrypt ? MakeEncryptedName() : MakeDecryptedName();
    Error.clear();
    try {
        const unsigned permissions = CheckSource(SourceFile);
        if (FileStatusOf(TargetFile).Kind != TFileKind::Missing)
            throw EJobFailure{TargetFile + " already exists"};
        if (CancelRequested)
            throw EAbort();

        std::unique_ptr<TTemporaryFile> output;
        try {
            output = std::make_unique<TTemporaryFile>(DirectoryOf(TargetFile), FileNameOf(TargetFile));
        } catch (const EStreamError& e) {
            throw EJobFailure{"cannot create " + TargetFile + ": " + e.Reason()};
        }
        Manager->InitKey(Key, nullptr);
        if (encrypt)
            Manager->EncryptFile(SourceFile, output->Path());
        else
            Manager->DecryptFile(SourceFile, output->Path());
        Manager->InitKey(Key, nullptr);
        if (CancelRequested)
            throw EAbort();
        output->Commit(TargetFile, permissions);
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

} // namespace kestrale
