// The command line: the legacy form `kestrale FILE KEY`, and the forms that
// keep the pass phrase off the command line.

#include "app/CommandLine.h"

#include "Version.h"
#include "app/Batch.h"
#include "app/Cryptor.h"
#include "app/PassPhrase.h"
#include "os/FileStream.h"
#include "os/FileSystem.h"
#include "os/Process.h"
#include "os/Seam.h"
#include "os/Terminal.h"
#include "runtime/SecureWipe.h"
#include "runtime/Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>

namespace kestrale {

namespace {

// ---------------------------------------------------------------- reporting

// Whether a line meant for standard error could not be written (a closed
// pipe, a full disk): the run then goes on, but cannot end as a success.
std::atomic<bool> MessageLost{false};

// Notes a failed write to standard error and clears it, so that the next
// line is tried again.
void CheckStandardError()
{
    if (std::cerr)
        return;
    MessageLost = true;
    std::cerr.clear();
}

// One line on standard error; names may hold anything, even line breaks.
void Report(const std::string& line)
{
    std::cerr << "kestrale: " << EscapeControls(line) << '\n' << std::flush;
    CheckStandardError();
}

void ReportFailure(const std::string& path, const std::string& reason) { Report(path + ": " + reason); }

// Shows how far the files have got, once the run has taken longer than a
// second: the first file under way in list order, with its share done. The
// progress comes from the threads that code the files; the lines of the
// outcomes come from the calling thread, which clears the progress line
// first. The line is redrawn with a carriage return and blanks over what it
// showed before, which every terminal and console takes, escape sequences or
// not.
class TTerminalProgress {
public:
    TTerminalProgress(const std::vector<std::string>& files, bool shown) : FFiles(files), FEnabled(shown) {}

    void Show(const TRunProgress& progress)
    {
        std::lock_guard lock(FLock);
        if (progress.Idle()) {
            ClearLine();
            return;
        }
        if (std::chrono::steady_clock::now() - FStart < std::chrono::seconds(1))
            return;
        const std::size_t first = progress.First();
        const int percent = progress.FirstPermille / 10;
        if (FShown && first == FShownFile && percent == FShownPercent)
            return;
        FShown = true;
        FShownFile = first;
        FShownPercent = percent;
        const std::string line =
            "kestrale: " + EscapeControls(FileNameOf(FFiles[first])) + ": " + std::to_string(percent) + "%";
        std::cerr << '\r' << line << std::string(FShownLength > line.size() ? FShownLength - line.size() : 0, ' ')
                  << std::flush;
        FShownLength = line.size();
        std::cerr.clear(); // a progress line that could not be shown is no message lost
    }

    // Writes lines of its own in place of the progress line, which the
    // next report from a file draws again.
    template <class TWrite>
    void WriteInstead(TWrite write)
    {
        std::lock_guard lock(FLock);
        ClearLine();
        write();
    }

    // The hook that shows the progress, none when it is not shown.
    std::function<void(const TRunProgress&)> Hook()
    {
        if (!FEnabled)
            return nullptr;
        return [this](const TRunProgress& progress) { Show(progress); };
    }

private:
    void ClearLine()
    {
        if (FShown)
            std::cerr << '\r' << std::string(FShownLength, ' ') << '\r' << std::flush;
        std::cerr.clear();
        FShown = false;
        FShownLength = 0;
    }

    const std::vector<std::string>& FFiles;
    const bool FEnabled;
    std::mutex FLock;
    std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    bool FShown = false;
    std::size_t FShownFile = 0;
    int FShownPercent = -1;
    std::size_t FShownLength = 0; // of the line shown
};

// ---------------------------------------------------------------- the files

// Says which file a stopped run did not start, and that those after it
// were not started either.
void ReportNotStarted(const std::string& shown, bool last)
{
    Report(shown + (last ? " was" : " and the files after it were") + " not started, as the run stopped");
}

// Says on standard error how one file ended, in list order: what the job
// noticed, a failure, a file finished because it was under way when the run
// stopped, the files never started (once).
void ReportOutcome(const std::vector<std::string>& files, std::size_t file, TFileEnd end,
                   const TFileOutcome& outcome)
{
    const std::string& path = files[file];
    for (const auto& note : outcome.Notes)
        Report(note);
    switch (end) {
    case TFileEnd::Coded:
    case TFileEnd::NotStarted: break;
    case TFileEnd::CodedAfterStop:
        Report(path + ": finished into " + outcome.Target + ", as it was under way when the run stopped");
        break;
    case TFileEnd::Failed:
        ReportFailure(path, outcome.Error);
        if (outcome.WrongPassPhrase)
            Report(
                path +
                ": if it really holds random bytes, decrypt it anyway with: kestrale --no-check --ask FILE "
                "(the encrypted file stays beside what it gives)");
        break;
    case TFileEnd::Cancelled: ReportFailure(path, Interrupted() ? "interrupted" : "cancelled"); break;
    case TFileEnd::FirstNotStarted:
        ReportNotStarted(path, file + 1 == files.size());
        break;
    }
}

// Codes the files, several at once, and deletes each source on success.
// Reports on standard error in list order: what the job noticed, each
// failure, and, once the run has stopped, which files were finished because
// they were under way and which were not started. An interrupt ends the
// process by its signal once every file under way has stopped.
int CodeFilesReporting(const TSecretString& key, const std::vector<std::string>& files, unsigned filesAtOnce,
                       bool showProgress, bool checkStart = true, bool keepSources = false,
                       TRunSummary* ended = nullptr, std::vector<std::optional<TFileIdentity>> foldersSeen = {})
{
    TTerminalProgress progress(files, showProgress);
    TRunContext run;
    run.FilesAtOnce = filesAtOnce;
    run.CheckStart = checkStart;
    run.KeepSources = keepSources;
    run.FoldersSeen = std::move(foldersSeen);
    run.Hooks.Progress = progress.Hook();
    run.Hooks.Ended = [&](std::size_t file, TFileEnd end, const TRunSummary& summary) {
        progress.WriteInstead([&] { ReportOutcome(files, file, end, summary.Outcomes[file]); });
    };
    const TRunSummary summary = CodeFiles(key, files, run);
    for (const auto& note : summary.EndNotes)
        Report(note);
    if (Interrupted())
        DieOfInterrupt();
    if (ended != nullptr)
        *ended = summary;
    // Deletions not on the device may undo themselves in a crash: the run
    // did not do all it says until they are.
    return summary.Kind == TRunSummary::Succeeded && summary.EndNotes.empty() && !MessageLost ? ExitSuccess
                                                                                                : ExitFailure;
}

// ---------------------------------------------------------------- --check

// Says for each encrypted file whether the pass phrase fits its start,
// writing nothing; success only when it fits every one.
int CheckFiles(const TSecretString& key, const std::vector<std::string>& files)
{
    bool allFit = true;
    for (const std::string& file : files) {
        if (Interrupted())
            DieOfInterrupt();
        if (!IsEncryptedName(file)) {
            ReportFailure(file,
                          "is not an encrypted file (its name does not end in " + EncryptedExtension + ")");
            allFit = false;
            continue;
        }
        TCryptor job;
        job.Key = key;
        job.SourceFile = file;
        TStartJudgement judgement;
        if (!job.JudgeSource(judgement)) {
            ReportFailure(file, job.Error);
            allFit = false;
            continue;
        }
        std::string verdict;
        switch (judgement.Verdict) {
        case TStartVerdict::Plausible:
            verdict = "the pass phrase fits (it decrypts to " + judgement.Evidence + ")";
            break;
        case TStartVerdict::RandomLooking:
            verdict = "the pass phrase does not seem to fit (its start decrypts to random bytes)";
            break;
        case TStartVerdict::TooShort: verdict = "too short to tell whether the pass phrase fits"; break;
        }
        allFit = allFit && judgement.Verdict == TStartVerdict::Plausible;
        std::cout << EscapeControls(file) << ": " << verdict << '\n' << std::flush;
        if (!std::cout) {
            Report("cannot write to standard output: " + SystemReason(errno));
            return ExitFailure;
        }
    }
    return allFit && !MessageLost ? ExitSuccess : ExitFailure;
}

// ---------------------------------------------------------------- options form

// The file that stands for standard input.
const std::string StandardInputName = "-";

// A file's name in messages.
std::string Shown(const std::string& file)
{
    return file == StandardInputName ? "standard input" : file;
}

// The options of one letter, each with its long name.
constexpr std::pair<char, std::string_view> ShortOptions[] = {
    {'k', "--keep"},      {'e', "--encrypt"}, {'d', "--decrypt"},
    {'r', "--recursive"}, {'c', "--stdout"},  {'h', "--help"}};

// The long name of a one-letter option; nullptr for a letter that is none.
const std::string_view* LongNameOf(char letter)
{
    for (const auto& [known, name] : ShortOptions)
        if (known == letter)
            return &name;
    return nullptr;
}

// Whether an argument starts the options form: an option, or a cluster of
// one-letter options ("-kd"). "-" alone is a file's name.
bool StartsOptions(std::string_view text)
{
    return text.size() > 1 && text[0] == '-';
}

// Files dropped on the program's icon, or sent to it, come as their full
// paths, and two of them would read as FILE KEY: the first file encrypted
// under the second one's name, and deleted. A pass phrase is never the full
// path of something that exists, so such a list opens the window with them.
bool AreDroppedFiles(std::span<const std::string_view> arguments)
{
    return arguments.size() >= 2 && std::all_of(arguments.begin(), arguments.end(), [](std::string_view argument) {
               // A share's name is not looked up: that would send part of
               // a pass phrase to the network.
               const std::size_t root = RootLength(argument);
               if (root == 0 || !IsPathSeparator(argument[root - 1]) ||
                   (argument.size() > 1 && IsPathSeparator(argument[0]) && IsPathSeparator(argument[1])))
                   return false;
               // Wiped, should the user's pass phrase look like a full path.
               std::string path(argument);
               const bool exists = FileKindOf(path) != TFileKind::Missing;
               SecureZero(path.data(), path.size());
               return exists;
           });
}

bool IsOptionName(std::string_view text)
{
    for (const char* name : {"--", "--ask", "--passphrase-file", "--check", "--no-check", "--help", "--version",
                             "--keep", "--encrypt", "--decrypt", "--recursive", "--stdout"})
        if (text == name)
            return true;
    // A cluster of one-letter options ("-kd"); "-secret" may be a pass phrase.
    if (text.size() > 1 && text[0] == '-' &&
        std::all_of(text.begin() + 1, text.end(), [](char letter) { return LongNameOf(letter) != nullptr; }))
        return true;
    return text.starts_with("--passphrase-file=");
}

struct TOptions {
    bool Ask = false;
    bool Check = false;   // only judge whether the pass phrase fits
    bool NoCheck = false; // decrypt without judging the start
    bool Keep = false;    // the sources stay
    bool Recursive = false; // a folder stands for the files below it
    bool ToOutput = false;  // the coded bytes go to standard output
    std::optional<bool> Encrypt; // the direction, when it is forced
    bool BothDirections = false; // --encrypt and --decrypt were both given
    std::optional<std::string> PassPhraseFile;
    std::vector<std::string> Files;
    // By file, once folders are expanded: the folder a walk found it in.
    std::vector<std::optional<TFileIdentity>> FoldersSeen;
};

// What a step of the options form answers: the exit status when the run ends
// there, nothing when it goes on.
using TStepEnd = std::optional<int>;

// One line that says what was wrong, and where the rest is: the whole help
// would push the line that matters off the screen.
int UsageError(const std::string& message)
{
    std::cerr << "kestrale: " << message << "\nTry 'kestrale --help'.\n" << std::flush;
    return ExitUsage;
}

// Writes text to standard output; a failed write (a full disk, a closed
// pipe) is a failure like any other.
int WriteOut(const std::string& text)
{
    std::cout << text << std::flush;
    if (std::cout)
        return ExitSuccess;
    Report("cannot write to standard output: " + SystemReason(errno));
    return ExitFailure;
}

// The longest pass phrase taken, in bytes. A longer first line is most often
// a file given by mistake; cutting it would key with a part of it nobody
// could type again.
constexpr std::size_t LongestPassPhrase = 64 * 1024;

// The pass phrase from the first line of a file, without its line ending;
// nothing, with the reason in words, when the file holds no usable one.
std::optional<TSecretString> PassPhraseFromFile(const std::string& path, std::string& reason,
                                                TFileIdentity& identity)
{
    TSecretString text;
    // Room for a byte-order mark, a line ending and one byte more than the
    // longest pass phrase, to tell a line that is too long.
    if (const int error = ReadFirstLine(path, LongestPassPhrase + 6, text, identity); error != 0) {
        if (Interrupted())
            DieOfInterrupt();
        reason = error == EISDIR ? "is a directory, not a pass-phrase file" : SystemReason(error);
        return std::nullopt;
    }
    auto line = PassPhraseFromFileText(text, reason);
    if (line && line->size() > LongestPassPhrase) {
        reason = "its first line is longer than " + std::to_string(LongestPassPhrase) +
                 " bytes, the most a pass phrase may have";
        return std::nullopt;
    }
    return line;
}

// The options that are a word alone, without a value.
bool IsFlag(std::string_view name)
{
    for (const char* flag :
         {"--ask", "--check", "--no-check", "--keep", "--encrypt", "--decrypt", "--recursive", "--stdout", "--help"})
        if (name == flag)
            return true;
    return false;
}

// Takes an option that is a word alone; --help answers at once.
TStepEnd TakeOption(std::string_view name, TOptions& options)
{
    if (name == "--help")
        return WriteOut(UsageText());
    if (name == "--ask")
        options.Ask = true;
    else if (name == "--check")
        options.Check = true;
    else if (name == "--no-check")
        options.NoCheck = true;
    else if (name == "--keep")
        options.Keep = true;
    else if (name == "--recursive")
        options.Recursive = true;
    else if (name == "--stdout")
        options.ToOutput = true;
    else if (name == "--encrypt" || name == "--decrypt") {
        const bool encrypt = name == "--encrypt";
        options.BothDirections = options.BothDirections || (options.Encrypt && *options.Encrypt != encrypt);
        options.Encrypt = encrypt;
    }
    return std::nullopt;
}

// Reads the options and the files, up to --help or --version, which answer at
// once, or the first mistake.
TStepEnd ParseOptions(std::span<const std::string_view> arguments, TOptions& options)
{
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!optionsEnded && StartsOptions(argument) && argument[1] != '-') {
            // A cluster is checked whole before any of it is taken.
            for (const char letter : argument.substr(1))
                if (LongNameOf(letter) == nullptr)
                    return UsageError(std::string("unknown option -") + letter);
            for (const char letter : argument.substr(1))
                if (const TStepEnd end = TakeOption(*LongNameOf(letter), options))
                    return end;
            continue;
        }
        if (optionsEnded || !argument.starts_with("--")) {
            options.Files.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--version") {
            return WriteOut("kestrale " + std::string(KESTRALE_VERSION) + "\n");
        } else if (IsFlag(argument)) {
            if (const TStepEnd end = TakeOption(argument, options))
                return end;
        } else if (argument == "--passphrase-file" || argument.starts_with("--passphrase-file=")) {
            if (options.PassPhraseFile)
                return UsageError("--passphrase-file is given twice");
            if (argument == "--passphrase-file") {
                if (++i == arguments.size())
                    return UsageError("--passphrase-file needs a path");
                options.PassPhraseFile = std::string(arguments[i]);
            } else {
                options.PassPhraseFile =
                    std::string(argument.substr(std::string_view("--passphrase-file=").size()));
            }
            if (options.PassPhraseFile->empty())
                return UsageError("--passphrase-file needs a path");
        } else {
            return UsageError(std::string("unknown option ").append(argument));
        }
    }
    return std::nullopt;
}

// The mistakes of options that each are right alone.
TStepEnd CheckOptions(const TOptions& options)
{
    if (options.Ask == options.PassPhraseFile.has_value())
        return UsageError("give either --ask or --passphrase-file");
    if (options.Check && options.NoCheck)
        return UsageError("give either --check or --no-check");
    if (options.BothDirections)
        return UsageError("give either --encrypt or --decrypt");
    if (options.Check && options.Encrypt == true)
        return UsageError("--check judges files to decrypt, not to encrypt");
    // Which of the files below a folder are meant must not be guessed.
    if (options.Recursive && !options.Encrypt)
        return UsageError("--recursive needs --encrypt or --decrypt");
    if (options.Check && options.ToOutput)
        return UsageError("give either --check or --stdout");
    if (options.Files.empty())
        return UsageError("no file given");
    for (const auto& file : options.Files)
        if (file.empty())
            return UsageError("an empty file name");
    // "-" is standard input, whose bytes have no name to code them into.
    const auto fromInput = std::count(options.Files.begin(), options.Files.end(), StandardInputName);
    if (fromInput > 0 && !options.ToOutput)
        return UsageError("reading standard input (-) needs --stdout; a file named - is ./-");
    if (fromInput > 1)
        return UsageError("- (standard input) is given twice");
    return std::nullopt;
}

// Whether a file is to be encrypted: as forced, else by its name; standard
// input has none, and is encrypted unless --decrypt says otherwise.
bool Encrypts(const TOptions& options, const std::string& file)
{
    return !options.Check && options.Encrypt.value_or(file == StandardInputName || !IsEncryptedName(file));
}

// Asks on the terminal, twice when a file is to be encrypted. Without a
// usable pass phrase nothing was done: status 2, as for any way of giving
// none.
TStepEnd AskPassPhrase(const TOptions& options, TSecretString& passPhrase)
{
    bool encrypting = false;
    for (const auto& file : options.Files)
        encrypting = encrypting || Encrypts(options, file);
    TAnswer first = AskHidden("Pass phrase: ");
    TAnswer second;
    if (first.Outcome == TAnswer::Given && encrypting)
        second = AskHidden("Repeat the pass phrase: ");
    else
        second.Outcome = first.Outcome;
    if (Interrupted())
        DieOfInterrupt();
    if (first.Outcome == TAnswer::NoTerminal) {
        Report("--ask needs a terminal to ask on");
        return ExitUsage;
    }
    if (first.Outcome != TAnswer::Given || second.Outcome != TAnswer::Given) {
        Report("no pass phrase was entered; nothing was done");
        return ExitUsage;
    }
    if (encrypting && first.Text != second.Text) {
        Report("the two pass phrases differ; nothing was done");
        return ExitUsage;
    }
    passPhrase = std::move(first.Text);
    return std::nullopt;
}

// Takes the first line of the pass-phrase file, which must not be among the
// files to code.
TStepEnd ReadPassPhraseFile(const TOptions& options, TSecretString& passPhrase)
{
    const std::string& path = *options.PassPhraseFile;
    std::string reason;
    TFileIdentity identity;
    auto line = PassPhraseFromFile(path, reason, identity);
    if (!line) {
        ReportFailure(path, reason);
        return ExitUsage;
    }
    passPhrase = std::move(*line);
    // Coding the key's only copy under itself would lock it away for good;
    // standard input read for the pass phrase has lost the line to the key.
    for (const auto& file : options.Files) {
        TFileIdentity other;
        const bool known = file == StandardInputName ? TSequentialStream(StandardInputHandle()).Identity(other)
                                                     : FileIdentityOf(file, other);
        if (known && other == identity) {
            ReportFailure(Shown(file), "is the pass-phrase file; nothing was done");
            return ExitUsage;
        }
    }
    return std::nullopt;
}

// With the direction forced, a file whose name says the other direction is
// refused, every one of them, before a pass phrase is asked for: a script
// that means to encrypt never decrypts a file by its name.
TStepEnd CheckDirection(const TOptions& options)
{
    if (!options.Encrypt)
        return std::nullopt;
    bool refused = false;
    for (const std::string& file : options.Files) {
        if (file == StandardInputName)
            continue; // no name to go by
        if (options.Recursive && FileKindOf(file) == TFileKind::Directory)
            continue; // it stands for the files below it that fit
        if (IsEncryptedName(file) && *options.Encrypt)
            ReportFailure(file, "its name ends in " + EncryptedExtension +
                                    ", so it is taken for an encrypted file; to encrypt it again, rename it first");
        else if (!IsEncryptedName(file) && !*options.Encrypt)
            ReportFailure(file, "its name does not end in " + EncryptedExtension + ", so it is not an encrypted file");
        else
            continue;
        refused = true;
    }
    if (!refused)
        return std::nullopt;
    Report("nothing was done");
    return ExitUsage;
}

// Windows hands a program its arguments as typed: a name with * or ? stands
// for the files it matches, which the program finds itself, as the system's
// own programs do. Answers whether every pattern matched (each that did not
// is said). Elsewhere the shell has done it, and * is a letter of a name.
bool ExpandPatterns(std::vector<std::string>& files)
{
#ifdef _WIN32
    bool allMatched = true;
    std::vector<std::string> expanded;
    for (std::string& file : files) {
        if (file == StandardInputName || !HasWildcards(file)) {
            expanded.push_back(std::move(file));
            continue;
        }
        std::vector<std::string> matches = FilesMatching(file);
        if (matches.empty()) {
            ReportFailure(file, "no file matches it");
            allMatched = false;
        }
        for (std::string& match : matches)
            expanded.push_back(std::move(match));
    }
    files = std::move(expanded);
    return allMatched;
#else
    (void)files;
    return true;
#endif
}

// With --recursive, each folder given stands for the regular files below it
// whose names fit the direction, in a stable order; links are not followed.
// A file named more than once, given or found, is coded once: a second job
// would find it gone, or locked by the first (written out or checked, it is
// what was asked for each time). Answers whether every folder
// could be walked whole (what could not is said).
bool ExpandFolders(TOptions& options)
{
    bool allRead = true;
    std::vector<std::string> files;
    std::vector<std::optional<TFileIdentity>> folders;
    std::set<TFileIdentity> named;
    const auto take = [&](std::string file, std::optional<TFileIdentity> folder, std::optional<TFileIdentity> self) {
        if (!self) {
            TFileIdentity identity;
            if (file != StandardInputName && FileIdentityOf(file, identity))
                self = identity;
        }
        const bool once = !options.ToOutput && !options.Check;
        if (once && self && !named.insert(*self).second) {
            Report(Shown(file) + ": named more than once; it is coded once");
            return;
        }
        files.push_back(std::move(file));
        folders.push_back(folder);
    };
    for (const std::string& given : options.Files) {
        if (!options.Recursive || given == StandardInputName || FileKindOf(given) != TFileKind::Directory) {
            take(given, std::nullopt, std::nullopt);
            continue;
        }
        TWalk walk = WalkBelow(given);
        for (TFoundFile& found : walk.Files)
            if (IsEncryptedName(found.Path) != *options.Encrypt)
                take(std::move(found.Path), found.Folder, found.File);
        for (const std::string& left : walk.LeftAlone)
            Report(Shown(left) + "; the files in it were left alone");
        allRead = allRead && walk.LeftAlone.empty();
    }
    options.Files = std::move(files);
    options.FoldersSeen = std::move(folders);
    return allRead;
}

// ---------------------------------------------------------------- --stdout

// Codes each file in turn to standard output, changing no file. The first
// failure ends the run: what came after it in the stream would pass for the
// rest of the file that failed. done counts the files written whole.
int WriteFilesOut(const TSecretString& key, const TOptions& options, std::size_t& done)
{
    const std::vector<std::string>& files = options.Files;
    TSequentialStream output(StandardOutputHandle());
    TFileIdentity outputIdentity;
    const bool outputIsFile = output.KnownRest() >= 0 && output.Identity(outputIdentity);
    // An input that is standard output too is refused before a byte goes
    // out: what the files before it wrote would stay in it for good.
    if (outputIsFile)
        for (const std::string& file : files) {
            TFileIdentity identity;
            const bool known = file == StandardInputName
                                   ? TSequentialStream(StandardInputHandle()).Identity(identity)
                                   : FileIdentityOf(file, identity);
            if (known && identity == outputIdentity) {
                done = 0;
                ReportFailure(Shown(file), "is standard output too; nothing was written");
                return ExitFailure;
            }
        }
    TCryptor job; // keyed once for all the files
    job.Key = key;
    job.CheckStart = !options.NoCheck;
    for (done = 0; done < files.size(); ++done) {
        const std::string& file = files[done];
        const std::string shown = Shown(file);
        const auto stop = [&](const std::string& reason, const std::string& advice = {}) {
            ReportFailure(shown, reason);
            if (!advice.empty())
                Report(shown + ": " + advice);
            if (const std::size_t next = done + 1; next < files.size())
                ReportNotStarted(Shown(files[next]), next + 1 == files.size());
            return ExitFailure;
        };
        std::unique_ptr<TFileStream> opened;
        TFileHandle handle = StandardInputHandle();
        if (file != StandardInputName) {
            try {
                opened = TFileStream::OpenRead(file);
                handle = opened->Handle();
            } catch (const EStreamError& e) {
                // A FIFO nobody writes to waits in its open until then.
                if (Interrupted()) {
                    ReportFailure(shown, "interrupted");
                    DieOfInterrupt();
                }
                return stop(e.Reason());
            }
        }
        TSequentialStream input(handle);
        // Reading what is being written would never end, or code the file's
        // new bytes as its old ones.
        TFileIdentity inputIdentity;
        if (outputIsFile && input.KnownRest() >= 0 && input.Identity(inputIdentity) &&
            inputIdentity == outputIdentity)
            return stop("is standard output too; nothing was written");
        job.SourceFile = shown;
        const bool coded = job.CodeInto(input, output, Encrypts(options, file));
        for (const auto& note : job.Notes)
            Report(note);
        if (coded)
            continue;
        if (Interrupted()) {
            ReportFailure(shown, "interrupted");
            DieOfInterrupt();
        }
        if (output.Failed())
            return stop("cannot write to standard output: " + job.Error);
        return stop(job.Error, job.WrongPassPhrase ? "if it really holds random bytes, decrypt it anyway with: "
                                                     "kestrale --no-check --stdout --ask FILE"
                                                   : "");
    }
    return MessageLost ? ExitFailure : ExitSuccess;
}

// What --stdout cannot do, said before a pass phrase is asked for.
TStepEnd CheckOutput(const TOptions& options)
{
    const bool fromInput =
        std::find(options.Files.begin(), options.Files.end(), StandardInputName) != options.Files.end();
    for (const auto& [stream, closed] : {std::pair{1, "standard output"}, std::pair{0, "standard input"}})
        if ((stream == 1 || fromInput) && StandardStreamWasClosed(stream)) {
            Report(std::string(closed) + " is closed; nothing was done");
            return ExitUsage;
        }
    const bool encrypting = std::any_of(options.Files.begin(), options.Files.end(),
                                        [&](const std::string& file) { return Encrypts(options, file); });
    if (!encrypting)
        return std::nullopt;
    // The chaining mode ends each file its own way: files encrypted one after
    // another into a stream could not be parted again.
    if (options.Files.size() > 1)
        return UsageError("--stdout encrypts one file at a time");
    if (TSequentialStream(StandardOutputHandle()).IsTerminal()) {
        Report("encrypted data is not written to a terminal; send it to a file or a pipe");
        return ExitUsage;
    }
    return std::nullopt;
}

// A run over folders says what it did: its files were never named.
void ReportFolderRun(const TOptions& options, std::size_t done, std::size_t notStarted)
{
    const std::size_t files = options.Files.size();
    const char* coded = options.Encrypt == true ? "encrypted" : "decrypted";
    std::string line = done == files ? std::to_string(files) + (files == 1 ? " file " : " files ") + coded
                                     : std::to_string(done) + " of " + std::to_string(files) + " files " + coded;
    const std::size_t failed = files - done - notStarted;
    if (failed > 0 || notStarted > 0)
        line += " (" + std::to_string(failed) + " failed or cancelled, " + std::to_string(notStarted) +
                " not started)";
    Report(line);
}

int RunOptionsForm(std::span<const std::string_view> arguments, unsigned filesAtOnce)
{
    TOptions options;
    if (const TStepEnd end = ParseOptions(arguments, options))
        return *end;
    if (const TStepEnd end = CheckOptions(options))
        return *end;
    const bool allMatched = ExpandPatterns(options.Files);
    if (options.Files.empty())
        return ExitFailure; // each pattern was said
    if (const TStepEnd end = CheckDirection(options))
        return *end;
    const bool foldersRead = ExpandFolders(options) && allMatched;
    Step("walked");
    if (options.Files.empty()) {
        Report(std::string("no file to ") + (options.Encrypt == true ? "encrypt" : "decrypt") +
               " below the folders given");
        return foldersRead ? ExitSuccess : ExitFailure;
    }

    if (options.ToOutput)
        if (const TStepEnd end = CheckOutput(options))
            return *end;

    InstallInterruptHandlers();
    TSecretString passPhrase;
    if (const TStepEnd end =
            options.Ask ? AskPassPhrase(options, passPhrase) : ReadPassPhraseFile(options, passPhrase))
        return *end;
    if (passPhrase.empty()) {
        Report("the pass phrase is empty; nothing was done");
        return ExitUsage;
    }

    const TSecretString key = PassPhraseBytes(passPhrase);
    if (options.Check)
        return CheckFiles(key, options.Files);
    int status;
    std::size_t done;
    std::size_t notStarted;
    if (options.ToOutput) {
        status = WriteFilesOut(key, options, done);
        notStarted = done < options.Files.size() ? options.Files.size() - done - 1 : 0;
    } else {
        TRunSummary summary;
        status = CodeFilesReporting(key, options.Files, filesAtOnce, StandardErrorIsTerminal(), !options.NoCheck,
                                    options.Keep, &summary, options.FoldersSeen);
        done = summary.Done;
        notStarted = summary.NotStarted;
    }
    if (!options.Recursive)
        return allMatched ? status : ExitFailure;
    ReportFolderRun(options, done, notStarted);
    return foldersRead ? status : ExitFailure;
}

} // namespace

std::string UsageText()
{
    return
#ifdef _WIN32
        "Usage: kestrale FILE KEY                 (kestrale /? shows this text)\n"
#else
        "Usage: kestrale FILE KEY\n"
#endif
           "       kestrale [OPTION...] --ask FILE...\n"
           "       kestrale [OPTION...] --passphrase-file PATH FILE...\n"
           "       kestrale [FILE]       (no arguments, or a file to list: opens the window)\n"
           "\n"
           "Encrypts FILE into a file beside it whose name ends in \".zxb\" (plan.txt\n"
           "becomes plan_txt.zxb), or decrypts a \".zxb\" file back (plan_txt.zxb becomes\n"
           "plan.txt), then deletes the file it started from, unless it changed while\n"
           "it was coded. A target that already exists is never overwritten; the new\n"
           "file keeps the owner, permissions, attributes and times of the old one.\n"
           "\n"
           "  FILE KEY                 code one file with the pass phrase KEY (exactly\n"
#ifdef _WIN32
           "                           these two arguments). Other programs on this\n"
           "                           computer can read KEY, and the console keeps it\n"
           "                           in its history (F7).\n"
#else
           "                           these two arguments). Other users of this machine\n"
           "                           can see KEY in the process list, and your shell\n"
           "                           may keep it in its history.\n"
#endif
           "                           Full paths of files that exist, as a file manager\n"
           "                           passes files dropped on the program, are not a\n"
           "                           file and its key: they open the window, listed.\n"
           "  --ask                    ask for the pass phrase on the terminal, twice when\n"
           "                           a file is to be encrypted\n"
           "  --passphrase-file PATH   take the pass phrase from the first line of PATH\n"
           "  --check                  only say whether the pass phrase fits each\n"
           "                           \".zxb\" FILE, writing nothing; status 0 when it\n"
           "                           fits every one\n"
           "  --no-check               decrypt even where the pass phrase does not seem\n"
           "                           to fit (see below); the \".zxb\" file is kept\n"
           "  -k, --keep               keep the file coded from beside the new one\n"
           "  -e, --encrypt            only encrypt: a FILE whose name ends in \".zxb\"\n"
           "                           is refused, and nothing is done\n"
           "  -d, --decrypt            only decrypt: a FILE whose name does not end in\n"
           "                           \".zxb\" is refused, and nothing is done\n"
           "  -r, --recursive          with -e or -d: a FILE that is a folder stands for\n"
           "                           every file below it that fits, in name order;\n"
           "                           links are not followed, nor is a folder swapped\n"
           "                           for one meanwhile; file systems mounted below\n"
           "                           are gone into; a line at the end says how many\n"
           "                           were coded\n"
           "  -c, --stdout             write what FILE is coded into to standard output,\n"
           "                           one file after another, and change no file; FILE\n"
           "                           \"-\" is standard input, encrypted unless -d is\n"
           "                           given. One file at a time is encrypted this way.\n"
           "  -h, --help, --version    this text, the version\n"
           "  --                       end of options\n"
           "The option forms code several files at once, with the outcome of coding\n"
           "them in order: after a failure no further file starts, and the files\n"
           "already under way are finished.\n"
           "\n"
#ifdef _WIN32
           "FILE may hold the wildcards * and ?: it stands for every file they match.\n"
           "\n"
           "When every character of the pass phrase exists in Windows-1252 the key is\n"
           "made from those bytes, as the legacy tool did, so \"Schl\xC3\xBCssel\" opens files\n"
           "written there; otherwise from its UTF-8 bytes.\n"
#else
           "Pass phrases are read as UTF-8. When every character exists in Windows-1252\n"
           "the key is made from those bytes, as the legacy tool did, so \"Schl\xC3\xBCssel\"\n"
           "opens files written there; otherwise from the UTF-8 bytes. ASCII pass\n"
           "phrases are the same everywhere.\n"
#endif
           "\n"
           "Before a file is decrypted, the start of what it would become is judged.\n"
           "A wrong pass phrase turns it into random bytes; a real file has a known\n"
           "signature, is text, or is far from random. A start that looks random is\n"
           "refused and nothing is written (a file that really holds random bytes\n"
           "needs --no-check). A file of about 20 bytes or less is too short to tell:\n"
           "it is decrypted, and the \".zxb\" file is kept.\n"
           "\n"
           "Exit status: 0 when every file was coded, 1 when one failed (the reason is\n"
           "on standard error) or a message could not be written there, 2 for a wrong\n"
           "command line or a pass phrase that could not be had (nothing was done).\n";
}

int RunProgram(std::span<const std::string_view> arguments, int (*openWindow)(), unsigned filesAtOnce)
{
#ifdef _WIN32
    // What every program there answers with its help.
    if (arguments.size() == 1 && arguments[0] == "/?")
        return WriteOut(UsageText());
#endif
    if (!arguments.empty() && StartsOptions(arguments[0]))
        return RunOptionsForm(arguments, filesAtOnce);

    if (arguments.size() < 2 || AreDroppedFiles(arguments))
        return openWindow();
    // An unset variable in a script ("kestrale "$FILE" "$KEY"") must not
    // open a window, nor key a file with nothing.
    if (arguments[0].empty())
        return UsageError("an empty file name");
    if (arguments[1].empty())
        return UsageError("the pass phrase is empty; nothing was done");
    // The legacy form takes exactly a file and a key. A third argument is
    // most often a shell pattern that matched two files, and an option name
    // in KEY's place is an option typed after the file: taking either as the
    // key would encrypt the file under a pass phrase nobody meant.
    if (arguments.size() > 2)
        return UsageError("FILE KEY takes one file and its key; for several files use --ask or --passphrase-file");
    if (IsOptionName(arguments[1]))
        return UsageError(std::string(arguments[1]) + " is an option: options come before the files");

    std::vector<std::string> files{std::string(arguments[0])};
    if (!ExpandPatterns(files))
        return ExitFailure;
    if (files.size() > 1)
        return UsageError(std::string(arguments[0]) + " matches " + std::to_string(files.size()) +
                          " files; FILE KEY takes one file and its key, for several use --ask or --passphrase-file");
    InstallInterruptHandlers();
    return CodeFilesReporting(PassPhraseBytes(arguments[1]), files, filesAtOnce, false);
}

} // namespace kestrale
