#pragma once

#include "app/Batch.h"
#include "app/FileList.h"

#include <string>

namespace kestrale {

// What the windows say of the list and its runs, in UTF-8, without a window
// library: every window says the same. Names in these texts have their
// control characters escaped, so that a line break in a name cannot start a
// line of a message.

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
