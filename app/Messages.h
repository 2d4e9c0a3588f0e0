#pragma once

#include "app/Batch.h"
#include "app/FileList.h"

#include <string>

namespace kestrale {

// What the windows say of the list and its runs, in UTF-8, without a window
// library: every window says the same. Names in these texts have their
// control characters escaped, so that a line break in a name cannot start a
// line of a message.

// The main window's own words, the same in every window library; "&" marks
// the letter of a control's keyboard accelerator.
namespace caption {
inline constexpr const char* Title = "Kestrale";
inline constexpr const char* AddFile = "A&dd File";
inline constexpr const char* AddFileTip = "Add a new file";
inline constexpr const char* RemoveFile = "&Remove File";
inline constexpr const char* RemoveFileTip = "Remove selected file(s)";
inline constexpr const char* OpenFile = "O&pen File";
inline constexpr const char* OpenFileTip = "Open selected file(s)";
// The list's menu: its own letters, as it has no other control to share
// them with.
inline constexpr const char* MenuAdd = "&Add File";
inline constexpr const char* MenuRemove = "&Remove File";
inline constexpr const char* MenuOpen = "&Open File";
inline constexpr const char* FileName = "File Name";
inline constexpr const char* Action = "Action";
inline constexpr const char* FileLocation = "File Location";
inline constexpr const char* EnterKey = "Enter key";
inline constexpr const char* VerifyKey = "Verify key";
inline constexpr const char* About = "&About";
inline constexpr const char* OK = "&OK";
inline constexpr const char* Close = "&Close";
// OK while a run goes, and after it was pressed.
inline constexpr const char* Cancel = "Cancel";
inline constexpr const char* Cancelling = "Cancelling...";
} // namespace caption

// The About window's words.
namespace about {
inline constexpr const char* Title = "About";
inline constexpr const char* Description =
    "Kestrale encrypts and decrypts files with Blowfish, under a key made from your pass phrase. "
    "Using encryption may be unlawful in some countries; please check before using it.";
// "Version 1.0.1.35."
std::string Version();
// What it is built with, one line each; builtWith, when given, names the
// window library.
std::string Credit(const char* builtWith);
inline constexpr const char* StepsHeading = "Follow the simple steps below to encrypt or decrypt a file.";
// Written out line by line, and not wrapped again.
inline constexpr const char* Steps = "         1. Browse for file(s) to encrypt/decrypt.\r\n"
                                     "         2. Enter encryption/decryption key.\r\n"
                                     "         3. Click OK to encrypt/decrypt the file(s).";
inline constexpr const char* Remember = "Remember not to rename the encrypted file and to keep your key secure as "
                                        "you will need it to decrypt the file.";
inline constexpr const char* ExampleHeading = "Example of calling kestrale from the command line";
inline constexpr const char* SupportLead = "for support and updates, visit us at";
inline constexpr const char* GuideLink = "the Kestrale user's guide";
inline constexpr const char* Close = "&Close";
// Why the link did not open the guide at path: it is not there, or nothing
// is set to open it.
std::string GuideUnopened(const std::string& path, bool there);
} // namespace about

// Why a file the user asked to open was not opened.
std::string NoProgramToOpen(const std::string& location);

// A row's Action column: what OK will do with it now.
std::string ActionText(TFileList::TAction action);
// A row's tool tip: its path and, after a run, how it stands (action is
// what OK will do with it now).
std::string RowTip(const TFileRow& row, TFileList::TAction action);
// Why a path was not listed; empty when it was, or was listed already.
std::string AddRefusal(TFileList::TAddResult result, const std::string& path);
// Whether to list the many files below a folder given to the list; the
// answer that lists them.
std::string ManyFilesQuestion(const std::string& folder, std::size_t files);
inline constexpr const char* ListThemAll = "&List them all";
// Why a folder given to the list added no file, or not all of them.
std::string NoFileBelow(const std::string& folder);
std::string UnreadableFolder(const std::string& folderAndReason);

// The whole run's progress in a few words: "37% of 5 files".
std::string RunProgressText(const TRunProgress& progress);

// How a run ended, as the window tells it once the run is over.
struct TRunMessage {
    // An information box, an error box, or an error box that offers to
    // decrypt the rows refused for a wrong pass phrase anyway.
    enum TKind { Information, Error, WrongPassPhrase } Kind = Information;
    std::string Text;   // the headline, or the whole text of an information box
    std::string Detail; // the rest of an error box; empty for an information box
};

// Counts what was coded, skipped, failed, cancelled and not started, names
// the files where they are few, and says the next step in the main window.
TRunMessage DescribeRun(const TFileList::TOutcome& outcome);

} // namespace kestrale
