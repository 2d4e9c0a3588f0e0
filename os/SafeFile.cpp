// What the safe file handling does alike on every system; the steps each
// system takes its own way are in os/SafeFileCalls.h.

#include "os/SafeFile.h"

#include "os/SafeFileCalls.h"
#include "os/TemporaryNames.h"
#include "runtime/WipingAllocator.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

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

// ---------------------------------------------------------------- a run's folders


struct TRunFolders::TFolderState {
    bool Listed = false;
    std::map<std::string, std::vector<std::string>> Leftovers; // temporary names, by prefix
    // Renames and deletions that need a flush, and how many of them the
    // last finished flush covered: counted, as flushes and changes overlap.
    std::uint64_t Changes = 0;
    std::uint64_t Flushed = 0;
    bool Flushing = false;
    std::shared_ptr<const TFolder> Waiting; // held open while deletions wait for a flush
    // Files on their way to their rename, by the order they set out in.
    std::set<std::uint64_t> Placing;
    std::uint64_t Tickets = 0;
};

TRunFolders::TPlacing::TPlacing(TRunFolders* run, const TFolder& folder)
    : FRun(native::FoldersAreFlushed ? run : nullptr), FFolder(folder)
{
    if (FRun == nullptr)
        return;
    std::lock_guard lock(FRun->FLock);
    TFolderState& state = FRun->StateOf(folder);
    FTicket = ++state.Tickets;
    state.Placing.insert(FTicket);
    FOnTheWay = true;
}

void TRunFolders::TPlacing::Leave(bool placed) noexcept
{
    if (!FOnTheWay)
        return;
    {
        std::lock_guard lock(FRun->FLock);
        TFolderState& state = FRun->StateOf(FFolder);
        state.Placing.erase(FTicket);
        if (placed)
            FChange = ++state.Changes;
    }
    FOnTheWay = false;
    FRun->FFlushed.notify_all();
}

void TRunFolders::TPlacing::Placed() noexcept { Leave(true); }

void TRunFolders::TPlacing::Sync()
{
    if (FRun == nullptr || FChange == 0) {
        FFolder.Sync();
        return;
    }
    std::unique_lock lock(FRun->FLock);
    FRun->SyncState(FRun->StateOf(FFolder), FFolder, FChange, lock);
}

TRunFolders::TRunFolders() : FMaxWaiting(native::FoldersHeldOpen()) {}

TRunFolders::~TRunFolders() = default;

TRunFolders::TFolderState& TRunFolders::StateOf(const TFolder& folder)
{
    auto& state = FFolders[folder.Identity()];
    if (!state)
        state = std::make_unique<TFolderState>();
    return *state;
}

TLeftovers TRunFolders::Sweep(const TFolder& folder, const std::string& targetName)
{
    std::vector<std::string> names;
    {
        std::lock_guard lock(FLock);
        TFolderState& state = StateOf(folder);
        if (!state.Listed) {
            // Files of other folders wait meanwhile; a folder is listed once.
            for (auto& name : native::TemporaryNamesIn(folder))
                state.Leftovers[TemporaryPrefixOf(name)].push_back(std::move(name));
            state.Listed = true;
        }
        const auto found = state.Leftovers.find(TemporaryPrefix(targetName, folder.MaxNameLength()));
        if (found == state.Leftovers.end())
            return {};
        names = std::move(found->second);
        state.Leftovers.erase(found);
    }
    return native::RemoveUnheld(folder, names);
}

void TRunFolders::SyncState(TFolderState& state, const TFolder& folder, std::uint64_t change,
                            std::unique_lock<std::mutex>& lock)
{
    // The files on their way now are each one flush of their data from their
    // rename: waiting for them costs less than a flush of their own, which
    // they would otherwise wait for behind this one.
    const std::uint64_t setOut = state.Tickets;
    while (state.Flushed < change) {
        if (state.Flushing || (!state.Placing.empty() && *state.Placing.begin() <= setOut)) {
            FFlushed.wait(lock);
            continue;
        }
        // This flush covers every change made before it begins, other files'
        // included; a change made while it runs waits for the next one.
        state.Flushing = true;
        const std::uint64_t covered = state.Changes;
        lock.unlock();
        int error = 0;
        std::string reason;
        try {
            folder.Sync();
        } catch (const EStreamError& e) {
            error = e.ErrorCode != 0 ? e.ErrorCode : EIO;
            reason = e.Reason();
        }
        lock.lock();
        state.Flushing = false;
        if (error == 0) {
            state.Flushed = std::max(state.Flushed, covered);
            if (state.Flushed == state.Changes && state.Waiting) {
                state.Waiting.reset();
                --FWaiting;
            }
        }
        FFlushed.notify_all();
        // A failed flush is its caller's to report; whoever waited on it
        // flushes again.
        if (error != 0)
            throw EStreamError(reason, 0);
    }
}


void TRunFolders::Changed(std::shared_ptr<const TFolder> folder)
{
    std::unique_lock lock(FLock);
    TFolderState& state = StateOf(*folder);
    // A run through many folders would hold one descriptor for each: past a
    // few, a deletion is flushed at once.
    if (!state.Waiting && FWaiting >= FMaxWaiting) {
        SyncState(state, *folder, ++state.Changes, lock);
        return;
    }
    ++state.Changes;
    if (!state.Waiting)
        ++FWaiting;
    state.Waiting = std::move(folder);
}

std::vector<std::string> TRunFolders::SyncChanged()
{
    std::vector<std::string> failures;
    std::unique_lock lock(FLock);
    for (auto& [identity, state] : FFolders) {
        if (!state->Waiting || state->Flushed == state->Changes)
            continue;
        const std::shared_ptr<const TFolder> folder = state->Waiting;
        try {
            SyncState(*state, *folder, state->Changes, lock);
        } catch (const EStreamError& e) {
            failures.push_back(folder->Path() + ": the deletions of the sources coded there could not be flushed to "
                                                "the device (" +
                               e.Reason() + "); after a crash they may be back beside what they were coded into");
        }
    }
    return failures;
}

// ---------------------------------------------------------------- temporary file

TTemporaryFile::TTemporaryFile(const TFolder& folder, const std::string& targetName)
    : FFolder(folder), FTargetName(targetName)
{
    if constexpr (native::FilesMayBeUnnamed) {
        native::TemporaryFileBegun();
        int error = 0;
        const TFileHandle handle = native::CreateUnnamed(folder, error);
        if (handle != NoFileHandle) {
            FUnnamed = true;
            FBegun = true;
            FStream = TFileStream::Adopt(handle, Path());
            return;
        }
        native::TemporaryFileEnded();
        if (error != 0)
            throw EFCreateError(folder.PathOf(targetName), error);
    }
    CreateNamed();
}

void TTemporaryFile::CreateNamed()
{
    const std::string prefix = TemporaryPrefix(FTargetName, FFolder.MaxNameLength());
    native::TExclusiveCreate create(FFolder, prefix, FRemoved);
    native::TemporaryFileBegun();
    TTemporaryNames names(prefix);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        std::string name = names.Next();
        const TFileHandle handle = create(name, error);
        if (handle == NoFileHandle)
            continue;
        FName = std::move(name);
        FBegun = true;
        FStream = TFileStream::Adopt(handle, FFolder.PathOf(FName));
        return;
    }
    native::TemporaryFileEnded();
    throw EFCreateError(FFolder.PathOf(FTargetName), error);
}

TTemporaryFile::~TTemporaryFile()
{
    Discard();
    FStream.reset(); // a file deleted through its handle goes with it
    if (FBegun)
        native::TemporaryFileEnded();
}

std::string TTemporaryFile::Path() const
{
    if (FUnnamed)
        return "(a file without a name yet, in " + FFolder.Path() + ")";
    return FFolder.PathOf(FName);
}

int TTemporaryFile::Discard() noexcept
{
    // A file without a name goes with its descriptor: nothing of it can stay.
    if (FCommitted || FUnnamed || !FStream || FStream->Handle() == NoFileHandle)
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

void TTemporaryFile::CopyIntoNamed()
{
    if constexpr (native::FilesMayBeUnnamed) {
        // Rare enough (a file system that makes files without names but no
        // hard links) for a second write of the data to be the price.
        const std::unique_ptr<TFileStream> unnamed = std::move(FStream);
        // Its times before reading it moves them.
        const TFileState state = native::StateOf(unnamed->Handle());
        FUnnamed = false;
        FBegun = false;
        native::TemporaryFileEnded();
        CreateNamed();
        unnamed->SetPosition(0);
        std::vector<char, TWipingAllocator<char>> buffer(1 << 20); // it may hold plain data
        for (;;) {
            const std::int64_t got = unnamed->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
            if (got <= 0)
                break;
            FStream->WriteBuffer(buffer.data(), got);
        }
        // What was said of the file already is all that may be said: the
        // copy losing more fails it, as no word would reach the user.
        for (const auto& lost :
             native::CopyAttributes(unnamed->Handle(), state, FStream->Handle(), FFolder.PathOf(FTargetName)))
            if (std::find(FNotKept.begin(), FNotKept.end(), lost) == FNotKept.end())
                throw EFileRefused("its new file had to be copied to be named, and the copy could not keep " +
                                   lost);
        FStream->Sync();
    }
}

void TTemporaryFile::Commit(TRunFolders* run)
{
    // From here until it is named, a flush of the folder that another file
    // asks for waits for this one.
    TRunFolders::TPlacing placing(run, FFolder);
    FStream->Sync();
    bool named = false;
    if constexpr (native::FilesMayBeUnnamed) {
        if (FUnnamed) {
            // Nobody else can reach a file without a name: there is no name
            // to look at again before it gets one.
            FIdentity = FStream->Identity();
            named = native::NameUnnamed(FFolder, FStream->Handle(), FTargetName);
            if (!named)
                CopyIntoNamed();
        }
    }
    if (!named) {
        // Kept from here on, should the run stop: its name must be looked at
        // again, and only a file that stays can be.
        native::KeepWhenClosed(FStream->Handle());
        if (!HoldsThisFile(FName))
            throw EFileRefused("its temporary file " + FFolder.PathOf(FName) +
                               " was removed or replaced while it was written");
        FIdentity = FStream->Identity();
        native::PutInPlace(FFolder, FStream->Handle(), FName, FTargetName);
    }
    placing.Placed();
    FCommitted = true;
    // In place but not yet safe: whatever fails now takes the file away
    // again, so that the source stays the one copy.
    try {
        if (FFolder.IdentityOf(FTargetName) != FIdentity)
            throw EFileRefused(FFolder.PathOf(FTargetName) + " was replaced as it was put in place");
        native::CloseInPlace(*FStream);
        placing.Sync();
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
