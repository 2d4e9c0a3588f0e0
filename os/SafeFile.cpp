// What the safe file handling does alike on every system; the steps each
// system takes its own way are in os/SafeFileCalls.h.

#include "os/SafeFile.h"

#include "os/SafeFileCalls.h"
#include "os/TemporaryNames.h"

#include <cerrno>

namespace kestrale {

namespace {

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// ---------------------------------------------------------------- source

TSourceFile::~TSourceFile() = default;

bool TSourceFile::Unchanged() const
{
    const auto now = FFolder.IdentityOf(FName);
    if (!now || *now != FState.Identity)
        return false;
    const TFileState state = native::StateOf(Handle());
    return state.Size == FState.Size && state.Links == FState.Links &&
           SameTime(state.Modified, FState.Modified) && SameTime(state.Changed, FState.Changed);
}

// ---------------------------------------------------------------- temporary file

TTemporaryFile::TTemporaryFile(const TFolder& folder, const std::string& targetName)
    : FFolder(folder), FTargetName(targetName)
{
    const std::string prefix = TemporaryPrefix(targetName, folder.MaxNameLength());
    native::TExclusiveCreate create(folder, prefix, FRemoved);
    native::TemporaryFileBegun();
    TTemporaryNames names(prefix);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string name = names.Next();
        const TFileHandle handle = create(name, error);
        if (handle == NoFileHandle)
            continue;
        FName = std::move(name);
        FStream = TFileStream::Adopt(handle, folder.PathOf(FName));
        return;
    }
    native::TemporaryFileEnded();
    throw EFCreateError(folder.PathOf(targetName), error);
}

TTemporaryFile::~TTemporaryFile()
{
    Discard();
    FStream.reset(); // a file deleted through its handle goes with it
    native::TemporaryFileEnded();
}

int TTemporaryFile::Discard() noexcept
{
    if (FCommitted || !FStream || FStream->Handle() == NoFileHandle)
        return 0;
    return native::DiscardFile(FFolder, FName, FStream->Handle());
}

bool TTemporaryFile::HoldsThisFile(const std::string& name) const
{
    try {
        const auto identity = FFolder.IdentityOf(name);
        return identity && *identity == FStream->Identity();
    } catch (const EStreamError&) {
        return false;
    }
}

void TTemporaryFile::Commit()
{
    FStream->Sync();
    if (!HoldsThisFile(FName))
        throw EFileRefused("its temporary file " + FFolder.PathOf(FName) +
                           " was removed or replaced while it was written");
    FIdentity = FStream->Identity();
    native::PutInPlace(FFolder, FStream->Handle(), FName, FTargetName);
    FCommitted = true;
    // In place but not yet safe: whatever fails now takes the file away
    // again, so that the source stays the one copy.
    try {
        if (FFolder.IdentityOf(FTargetName) != FIdentity)
            throw EFileRefused(FFolder.PathOf(FTargetName) + " was replaced as it was put in place");
        native::CloseInPlace(*FStream);
        FFolder.Sync();
    } catch (const EStreamError& e) {
        // A new file that stays must not stay without a word: the job would
        // report the source kept and say nothing of a second copy.
        const int error = RemoveFromPlace();
        if (error == 0 || error == native::NotThisFile)
            throw;
        throw EFileRefused(e.Reason() + "; " + FFolder.PathOf(FTargetName) + " could not be removed again (" +
                           SystemReason(error) + ")");
    } catch (...) {
        RemoveCommitted();
        throw;
    }
}

int TTemporaryFile::RemoveFromPlace() noexcept
{
    const int error =
        native::DeleteOpenFile(FFolder, FTargetName, FIdentity, FStream ? FStream->Handle() : NoFileHandle);
    if (error == 0)
        FStream.reset(); // a file deleted through its handle goes with it
    return error;
}

bool TTemporaryFile::RemoveCommitted() noexcept
{
    return FCommitted && RemoveFromPlace() == 0;
}

} // namespace kestrale
