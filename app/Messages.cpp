/*
 * Builds the sentences the window shows: a row's action and tip, refusals, progress and the
 * account of a finished run. Nothing is kept between calls. DescribeRun chooses a headline by how
 * the run ended and hands the rows it names to WhatBecameOfTheRest, which accounts for the others,
 * so that a headline's rows are not told twice. Helpers with nothing to say return an empty
 * string, which Joined leaves out. File names, paths and reasons are escaped as they enter a text,
 * so a control character in a name cannot break up a message.
 */
#include "app/Messages.h"

#include "Version.h"
#include "runtime/Text.h"

#include <algorithm>

namespace kestrale {

namespace {

// Up to this many names are given in full; beyond it, the first few and how
// many more.
constexpr std::size_t NamedInFull = 5;
// Has to stay below NamedInFull: six names give "a, b, c and 3 others", and with these two values
// at least three are left over, so the plural "others" is right.
constexpr std::size_t NamedBeforeMore = 3;

std::string Escaped(const std::string& text) { return EscapeControls(text); }

// "a", "a and b", "a, b and c", "a, b, c and 9 others".
std::string NameList(const std::vector<std::string>& names)
{
    const std::size_t shown = names.size() <= NamedInFull ? names.size() : NamedBeforeMore;
    std::string list;
    for (std::size_t i = 0; i < shown; ++i) {
        // " and " stands before the last name only when the list is complete. A shortened list
        // keeps its commas, as the count of the others brings its own " and ".
        if (i > 0)
            list += i + 1 == shown && shown == names.size() ? " and " : ", ";
        list += Escaped(names[i]);
    }
    if (shown < names.size())
        list += " and " + std::to_string(names.size() - shown) + " others";
    return list;
}

// "a.txt was encrypted." or "3 files were encrypted: a, b and c."; nothing
// for no names.
std::string Sentence(const std::vector<std::string>& names, const std::string& one, const std::string& many)
{
    // The empty answer lets callers pass every kind of ending without checking which ones
    // occurred.
    if (names.empty())
        return {};
    if (names.size() == 1)
        return Escaped(names[0]) + " " + one + ".";
    return std::to_string(names.size()) + " files " + many + ": " + NameList(names) + ".";
}

const char* Direction(bool decrypted) { return decrypted ? "decrypted" : "encrypted"; }

// The parts that say something, one after the other.
std::string Joined(const std::vector<std::string>& parts, const char* between)
{
    // The separator goes in only between parts that have text: "a", "" and "b" joined by a line
    // break give two lines, with no blank one between them.
    std::string text;
    for (const std::string& part : parts)
        if (!part.empty())
            text += (text.empty() ? "" : between) + part;
    return text;
}

std::string Lines(const std::vector<std::string>& lines) { return Joined(lines, "\n"); }
std::string Paragraphs(const std::vector<std::string>& paragraphs) { return Joined(paragraphs, "\n\n"); }

// What happened to the rows of the run but for those the headline speaks of
// (their positions in Ends), one sentence per kind of ending.
std::string WhatBecameOfTheRest(const TFileList::TOutcome& outcome, const std::vector<std::size_t>& spokenOf)
{
    // One list for each kind of ending and direction, as each becomes a sentence of its own. They
    // fill in the order of Ends, so names keep their list order.
    std::vector<std::string> encrypted, decrypted, finishedEncrypted, finishedDecrypted, cancelled, notStarted;
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < outcome.Ends.size(); ++i) {
        // spokenOf holds positions in Ends, not list rows: in a run of rows 2, 5 and 7, row 5 is
        // position 1. Passing a list row here would leave out the wrong file.
        if (std::find(spokenOf.begin(), spokenOf.end(), i) != spokenOf.end())
            continue;
        const TFileList::TRowEnd& end = outcome.Ends[i];
        switch (end.End) {
        case TFileEnd::Coded: (end.Decrypted ? decrypted : encrypted).push_back(end.Name); break;
        case TFileEnd::CodedAfterStop:
            (end.Decrypted ? finishedDecrypted : finishedEncrypted).push_back(end.Name);
            break;
        case TFileEnd::Failed:
            // Failures are not gathered under one sentence like the other endings, since each has
            // its own reason to give.
            failures.push_back(Escaped(end.Name) + " could not be " + Direction(end.Decrypted) + ": " +
                               Escaped(end.Error) + ".");
            break;
        case TFileEnd::Cancelled: cancelled.push_back(end.Name); break;
        // The user is told the same for both: neither file was begun.
        case TFileEnd::FirstNotStarted:
        case TFileEnd::NotStarted: notStarted.push_back(end.Name); break;
        }
    }
    // What went wrong first, then what was done, then what was not.
    std::vector<std::string> lines{
        Sentence(cancelled, "was cancelled and left as it was", "were cancelled and left as they were")};
    // Sentences for kinds that did not occur are empty here and vanish in Lines below.
    lines.insert(lines.end(), failures.begin(), failures.end());
    lines.insert(lines.end(), {
                                  Sentence(encrypted, "was encrypted", "were encrypted"),
                                  Sentence(decrypted, "was decrypted", "were decrypted"),
                                  Sentence(finishedEncrypted, "was under way, so it was finished and encrypted",
                                           "were under way, so they were finished and encrypted"),
                                  Sentence(finishedDecrypted, "was under way, so it was finished and decrypted",
                                           "were under way, so they were finished and decrypted"),
                                  Sentence(notStarted, "was not started", "were not started"),
                              });
    // The check is needed for the added rule about rows done: without it, that sentence would
    // appear even when no row was skipped.
    if (!outcome.Skipped.empty())
        lines.push_back(Sentence(outcome.Skipped, "was skipped, as it was done in an earlier run",
                                 "were skipped, as they were done in an earlier run") +
                        " Rows done are coded again only once every row is done, and then all of them are.");
    return Lines(lines);
}

std::string Notes(const TFileList::TOutcome& outcome)
{
    // Each note is escaped before they are joined; escaping the joined text would also escape the
    // line breaks between them.
    std::vector<std::string> notes;
    for (const std::string& note : outcome.Notes)
        notes.push_back(Escaped(note));
    return Lines(notes);
}

// The position in Ends of the row the run stopped at.
std::vector<std::size_t> StoppedAt(const TFileList::TOutcome& outcome)
{
    // Row is a position in the list and has to be looked up in Ends, which holds just the rows of
    // the run. The result has one element or none, so it can serve directly as spokenOf. Row is 0
    // by default too, so the result means something only for a run that failed or was cancelled.
    for (std::size_t i = 0; i < outcome.Ends.size(); ++i)
        if (outcome.Ends[i].Row == outcome.Row)
            return {i};
    return {};
}

// Words that cannot be taken for the button of the box they are read in.
constexpr const char* PressOKAgain = "close this message and press the main window's OK button again";

} // namespace

std::string ActionText(TFileList::TAction action)
{
    switch (action) {
    case TFileList::TAction::Encrypt: return "Encrypt";
    case TFileList::TAction::Decrypt: return "Decrypt";
    case TFileList::TAction::Skip: return "Skip (done)";
    }
    return {};
}

std::string RowTip(const TFileRow& row, TFileList::TAction action)
{
    std::string tip = Escaped(row.Location);
    switch (row.State) {
    case TRowState::Waiting: break;
    case TRowState::Done:
        // Skip for a done row means that some other row is not done yet. Once all are done the
        // action is a direction again, and the promise to pass over the row would be untrue.
        tip += action == TFileList::TAction::Skip
                   ? "\nDone. The next run passes over it while other rows are not done."
                   : "\nDone.";
        break;
    case TRowState::Failed: tip += "\nFailed: " + Escaped(row.Detail); break;
    case TRowState::Cancelled: tip += "\nCancelled and left as it was; the next run goes on from here."; break;
    }
    return tip;
}

std::string AddRefusal(TFileList::TAddResult result, const std::string& path)
{
    using TAdd = TFileList::TAddResult;
    switch (result) {
    case TAdd::Missing: return Escaped(path) + " does not exist.";
    case TAdd::Folder: return Escaped(path) + " is a folder; add the files in it instead.";
    case TAdd::Link: return Escaped(path) + " is a symbolic link; add the file it points to instead.";
    case TAdd::NotAFile:
        return Escaped(path) + " is not a file (a device, a pipe or a socket), so it cannot be encrypted.";
    // Neither is a refusal. The empty text they fall through to is what ListPaths takes as nothing
    // to report.
    case TAdd::Added:
    case TAdd::AlreadyListed: break;
    }
    return {};
}

std::string ManyFilesQuestion(const std::string& folder, std::size_t files)
{
    return Escaped(folder) + " holds " + std::to_string(files) + " files, in it and in the folders below it. List "
           "them all?";
}

std::string NoFileBelow(const std::string& folder)
{
    return Escaped(folder) + " holds no file to list (links are not followed).";
}

std::string UnreadableFolder(const std::string& folderAndReason)
{
    // The text handed in already names the folder and says why it could not be read, so only the
    // consequence is added.
    return Escaped(folderAndReason) + "; the files in it were not listed.";
}

std::string RunProgressText(const TRunProgress& progress)
{
    // Rounded down, so 999 of 1000 bytes reads 99% and 100% appears only when every byte is done.
    // A total of 0 reads 0% instead of dividing by zero. The count of files is left out for a
    // single file.
    const std::int64_t percent = progress.BytesTotal > 0 ? progress.BytesDone * 100 / progress.BytesTotal : 0;
    return std::to_string(percent) + "%" + (progress.Files > 1 ? " of " + std::to_string(progress.Files) + " files" : "");
}

TRunMessage DescribeRun(const TFileList::TOutcome& outcome)
{
    using TOutcome = TFileList::TOutcome;
    TRunMessage message;
    // Found once for all endings, but used only by those that stopped at a row. The pointer taken
    // from it looks into outcome.Ends and is null when the run holds no such row.
    const std::vector<std::size_t> stopped = StoppedAt(outcome);
    const TFileList::TRowEnd* stop = stopped.empty() ? nullptr : &outcome.Ends[stopped[0]];

    if (outcome.Kind == TOutcome::Succeeded) {
        // A success has no headline of its own, so no row is left out and the account of the rows
        // is the whole message. The kind stays as TRunMessage starts it, here and after a cancel.
        message.Text = Paragraphs({WhatBecameOfTheRest(outcome, {}), Notes(outcome)});
        return message;
    }
    if (outcome.Kind == TOutcome::Cancelled) {
        // Without a row to go on from, the advice is empty and Paragraphs drops it along with its
        // blank line.
        const std::string goOn = stop == nullptr ? std::string()
                                                 : "To go on from " + Escaped(stop->Name) + ", " + PressOKAgain +
                                                       "; files done stay done.";
        // "Cancelled." names no file, so the cancelled row is left to the account below it. It is
        // put in front by hand to be followed by a single line break, not a blank line.
        message.Text = "Cancelled.\n" + Paragraphs({WhatBecameOfTheRest(outcome, {}), goOn, Notes(outcome)});
        return message;
    }

    // Refused for a wrong pass phrase: most likely mistyped. Nothing was
    // written, and the user may try another, or decrypt anyway what really
    // is random.
    if (std::find(outcome.WrongPassPhrase.begin(), outcome.WrongPassPhrase.end(), outcome.Row) !=
        outcome.WrongPassPhrase.end()) {
        // All rows refused this way are gathered, not only the one the run stopped at, because
        // Decrypt anyway acts on all of them. If the run stopped at another kind of failure, this
        // branch is not taken and refused rows are told with the rest.
        std::vector<std::string> names;
        std::vector<std::size_t> refused;
        for (std::size_t i = 0; i < outcome.Ends.size(); ++i)
            if (std::find(outcome.WrongPassPhrase.begin(), outcome.WrongPassPhrase.end(), outcome.Ends[i].Row) !=
                outcome.WrongPassPhrase.end()) {
                names.push_back(outcome.Ends[i].Name);
                refused.push_back(i);
            }
        // Chooses singular or plural throughout the message: "Its start decrypts" for one file,
        // "Their starts decrypt" for two.
        const bool one = names.size() == 1;
        message.Kind = TRunMessage::WrongPassPhrase;
        message.Text = NameList(names) + (one ? " was" : " were") +
                       " not decrypted: the pass phrase does not seem to be the one " + (one ? "it was" : "they were") +
                       " encrypted with.";
        const std::string why = std::string(one ? "Its start decrypts" : "Their starts decrypt") +
                                " to random bytes, so nothing was written and the encrypted file" +
                                (one ? " is" : "s are") + " as before.";
        const std::string next = std::string("Type the pass phrase again and press the main window's OK button; "
                                             "or, if ") +
                                 (one ? "it" : "they") +
                                 " really hold" + (one ? "s" : "") + " random data, choose Decrypt anyway: " +
                                 (one ? "the encrypted file stays" : "the encrypted files stay") +
                                 " beside what " + (one ? "it gives" : "they give") + ".";
        // First the cause, then the other rows, then what to do. Passing refused keeps the files
        // in the headline from being listed again as failures.
        message.Detail = Paragraphs({why, WhatBecameOfTheRest(outcome, refused), next, Notes(outcome)});
        return message;
    }

    message.Kind = TRunMessage::Error;
    // The headline gives the full path, as files in different folders may share a name; the advice
    // further down makes do with the name. The general wording serves when the row is not among
    // Ends.
    message.Text = (stop != nullptr ? Escaped(stop->Location) + " could not be " + Direction(stop->Decrypted)
                                    : std::string("A file could not be coded")) +
                   ".";
    const std::string goOn = "Once the cause is mended, " + std::string(PressOKAgain) + " to go on from " +
                             (stop != nullptr ? Escaped(stop->Name) : std::string("it")) +
                             "; files done stay done.";
    // The reason stands alone at the top, since the headline has already named the file. Passing
    // stopped keeps that same failure from being repeated, while other failures of the run are
    // still told.
    message.Detail = Paragraphs({Escaped(outcome.Error), WhatBecameOfTheRest(outcome, stopped), goOn, Notes(outcome)});
    return message;
}

// The pieces are joined at compile time, so KESTRALE_VERSION has to be a string literal: "1.2"
// would give "Version 1.2."
std::string about::Version() { return "Version " KESTRALE_VERSION "."; }

std::string about::Credit(const char* builtWith)
{
    std::string credit = "Blowfish and SHA-1\n";
    // A null builtWith leaves the whole line out, so the licence follows directly on the first
    // line.
    if (builtWith != nullptr)
        credit += std::string("built with ") + builtWith + "\n";
    return credit + "MIT licence";
}

std::string about::GuideUnopened(const std::string& path, bool there)
{
    // The caller says whether the guide is there; the path is only quoted, not looked up. A guide
    // that is there but did not open gets the same words as a listed file.
    if (!there)
        return "The user's guide is not where it belongs: " + EscapeControls(path) + " is missing.";
    return NoProgramToOpen(path);
}

std::string NoProgramToOpen(const std::string& location)
{
    return "No program is set to open " + EscapeControls(location) + ".";
}

} // namespace kestrale
