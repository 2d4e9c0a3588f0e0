#pragma once

#include "platform/SecretString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrale {

// How many files a batch codes at the same time: 0 for one per core. Tests
// that need one file after the other set it to 1.
extern std::atomic<unsigned> FilesAtOnce;

// How one file of a batch ended.
struct TFileOutcome {
    enum TKind { NotStarted, Coded, Failed, Cancelled } Kind = NotStarted;
    std::string Target;             // the file produced, when coded
    std::string Error;              // why it failed
    std::vector<std::string> Notes; // what the job noticed on the way, one line each
    bool WrongPassPhrase = false;   // failed as its start decrypted to random bytes
};

// What a batch tells its caller as it goes. Each may be empty.
struct TBatchHooks {
    // On the calling thread, in list order, just before the file starts.
    std::function<void(std::size_t file)> Starting;
    // On the thread that codes the file, as the job's progress event does;
    // (0, 0) when the file's coding ends, however it ends.
    std::function<void(std::size_t file, std::int64_t current, std::int64_t maximum)> Progress;
    // On the calling thread, for every file in list order, as soon as it and
    // every file before it have ended (files never started come last).
    std::function<void(std::size_t file, const TFileOutcome& outcome)> Ended;
    // On the calling thread, a few dozen times a second while it waits.
    std::function<void()> Waiting;
};

// Codes files with the key's bytes, each as TCryptor does and deletes its
// source on success, several at once on separate cores, and answers how each
// ended.
//
// The outcome is that of coding them one after the other, only sooner:
// - files start in list order, and after a failure, or once CancelRequested
//   is set, no further file starts; the files under way finish (or stop at
//   their next chunk, when cancelled), and the rest are NotStarted;
// - a file waits for every earlier unfinished file that shares a name with it
//   in the same folder (its own or its target's, in any letter case): a file
//   listed twice, two files decrypting to one name, or a file and its target
//   run in list order, never against each other;
// - outcomes reach Ended in list order whatever order the files end in.
//
// Decryptions judge their start first unless checkStart is false (see
// TCryptor::CheckStart).
std::vector<TFileOutcome> CodeFiles(const TSecretString& key, const std::vector<std::string>& files,
                                    const TBatchHooks& hooks, bool checkStart = true);

} // namespace kestrale
