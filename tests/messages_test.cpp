// What the windows say of a run, from outcomes made by hand: every kind of
// ending is counted and named, few names in full and many cut short, and the
// next step is never a bare "OK" beside a message box's own.

#include "app/Messages.h"

#include <gtest/gtest.h>

namespace kestrale {
namespace {

using TOutcome = TFileList::TOutcome;
using TRowEnd = TFileList::TRowEnd;

// Makes one row's ending. The path is always the same folder plus the name, so a test can tell
// whether a message used the full path or the bare name. The defaults describe an encryption
// without an error.
TRowEnd End(std::size_t row, const std::string& name, TFileEnd end, bool decrypted = false,
            const std::string& error = {})
{
    return {row, name, "/home/ann/" + name, decrypted, end, error};
}

// Compares whole messages, so wording, order of sentences and line breaks are all fixed here. A
// change of text in DescribeRun has to be matched in this table.
TEST(RunMessage, CountsAndNamesEveryKindOfEnding)
{
    // Shared by the cancelled and the failed texts. It has neither a capital nor a full stop
    // because it stands in the middle of a sentence in both.
    const std::string goOnFrom = "close this message and press the main window's OK button again";
    struct TCase {
        const char* Name;
        TOutcome Outcome;
        TRunMessage::TKind Kind;
        std::string Text;
        std::string Detail;
    };
    // Builds an outcome in one expression for the table. Skipped names and the run's error come
    // last with defaults, as few rows need them.
    const auto outcome = [](TOutcome::TKind kind, std::size_t row, std::vector<TRowEnd> ends,
                            std::vector<std::string> skipped = {}, std::string error = {}) {
        TOutcome made;
        made.Kind = kind;
        made.Row = row;
        made.Ends = std::move(ends);
        made.Skipped = std::move(skipped);
        made.Error = std::move(error);
        return made;
    };
    // Five names are listed in full, while seven are cut to three and "4 others". Successful and
    // cancelled runs put everything in Text and leave Detail empty. A failed run names only the
    // first failed file in Text, with its full path; Detail gives the error, then other failures,
    // files done, files not started and how to go on. In the cancelled and failed rows, Row is the
    // file the text says to go on from. A line break in a name is shown as a backslash and an n.
    const TCase cases[] = {
        {"one file", outcome(TOutcome::Succeeded, 0, {End(0, "a.txt", TFileEnd::Coded)}), TRunMessage::Information,
         "a.txt was encrypted.", ""},
        {"both ways",
         outcome(TOutcome::Succeeded, 0,
                 {End(0, "a.txt", TFileEnd::Coded), End(1, "b_txt.zxb", TFileEnd::Coded, true),
                  End(2, "c.txt", TFileEnd::Coded)}),
         TRunMessage::Information, "2 files were encrypted: a.txt and c.txt.\nb_txt.zxb was decrypted.", ""},
        {"many names are cut short",
         outcome(TOutcome::Succeeded, 0,
                 {End(0, "1", TFileEnd::Coded), End(1, "2", TFileEnd::Coded), End(2, "3", TFileEnd::Coded),
                  End(3, "4", TFileEnd::Coded), End(4, "5", TFileEnd::Coded), End(5, "6", TFileEnd::Coded),
                  End(6, "7", TFileEnd::Coded)}),
         TRunMessage::Information, "7 files were encrypted: 1, 2, 3 and 4 others.", ""},
        {"five names are given in full",
         outcome(TOutcome::Succeeded, 0,
                 {End(0, "1", TFileEnd::Coded), End(1, "2", TFileEnd::Coded), End(2, "3", TFileEnd::Coded),
                  End(3, "4", TFileEnd::Coded), End(4, "5", TFileEnd::Coded)}),
         TRunMessage::Information, "5 files were encrypted: 1, 2, 3, 4 and 5.", ""},
        {"a row skipped",
         outcome(TOutcome::Succeeded, 1, {End(1, "a.txt", TFileEnd::Coded)}, {"big.bin"}),
         TRunMessage::Information,
         "a.txt was encrypted.\nbig.bin was skipped, as it was done in an earlier run. Rows done are coded again "
         "only once every row is done, and then all of them are.",
         ""},
        {"the only row cancelled", outcome(TOutcome::Cancelled, 0, {End(0, "big.bin", TFileEnd::Cancelled)}),
         TRunMessage::Information,
         "Cancelled.\nbig.bin was cancelled and left as it was.\n\nTo go on from big.bin, " + goOnFrom +
             "; files done stay done.",
         ""},
        {"cancelled with a row under way finished",
         outcome(TOutcome::Cancelled, 0,
                 {End(0, "big.bin", TFileEnd::Cancelled), End(1, "small_txt.zxb", TFileEnd::CodedAfterStop, true),
                  End(2, "c.txt", TFileEnd::FirstNotStarted), End(3, "d.txt", TFileEnd::NotStarted)}),
         TRunMessage::Information,
         "Cancelled.\nbig.bin was cancelled and left as it was.\nsmall_txt.zxb was under way, so it was finished "
         "and decrypted.\n2 files were not started: c.txt and d.txt.\n\nTo go on from big.bin, " +
             goOnFrom + "; files done stay done.",
         ""},
        {"cancelled between two files",
         outcome(TOutcome::Cancelled, 1,
                 {End(0, "a.txt", TFileEnd::Coded), End(1, "b.txt", TFileEnd::FirstNotStarted)}),
         TRunMessage::Information,
         "Cancelled.\na.txt was encrypted.\nb.txt was not started.\n\nTo go on from b.txt, " + goOnFrom +
             "; files done stay done.",
         ""},
        {"a failure with another under way failing too",
         outcome(TOutcome::Failed, 1,
                 {End(0, "a.txt", TFileEnd::Coded), End(1, "b.txt", TFileEnd::Failed, false, "Disk full"),
                  End(2, "c_txt.zxb", TFileEnd::Failed, true, "Permission denied"),
                  End(3, "d.txt", TFileEnd::FirstNotStarted)},
                 {}, "Disk full"),
         TRunMessage::Error, "/home/ann/b.txt could not be encrypted.",
         "Disk full\n\nc_txt.zxb could not be decrypted: Permission denied.\na.txt was encrypted.\nd.txt was not "
         "started.\n\nOnce the cause is mended, " +
             goOnFrom + " to go on from b.txt; files done stay done."},
        {"a name with a line break stays on its line",
         outcome(TOutcome::Succeeded, 0, {End(0, "two\nlines.txt", TFileEnd::Coded)}), TRunMessage::Information,
         "two\\nlines.txt was encrypted.", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRunMessage message = DescribeRun(c.Outcome);
        EXPECT_EQ(message.Kind, c.Kind);
        EXPECT_EQ(message.Text, c.Text);
        EXPECT_EQ(message.Detail, c.Detail);
    }
}

// The run is marked Failed like any other, but the rows listed in WrongPassPhrase turn the message
// into a kind of its own, with another next step than a plain error.
TEST(RunMessage, AWrongPassPhraseNamesTheFilesRefusedAndOffersTheWayOn)
{
    TOutcome outcome;
    outcome.Kind = TOutcome::Failed;
    outcome.Row = 1;
    // The two refused rows carry an error text, "wrong", that appears in neither expected string:
    // the message explains the refusal in its own words.
    outcome.Ends = {End(0, "a.txt", TFileEnd::Coded), End(1, "x.zxb", TFileEnd::Failed, true, "wrong"),
                    End(2, "y.zxb", TFileEnd::Failed, true, "wrong"), End(3, "z.zxb", TFileEnd::FirstNotStarted, true)};
    // Holds row numbers, not names. Rows 1 and 2 are x.zxb and y.zxb, which Text then joins into
    // one sentence.
    outcome.WrongPassPhrase = {1, 2};
    const TRunMessage message = DescribeRun(outcome);
    EXPECT_EQ(message.Kind, TRunMessage::WrongPassPhrase);
    EXPECT_EQ(message.Text,
              "x.zxb and y.zxb were not decrypted: the pass phrase does not seem to be the one they were encrypted "
              "with.");
    // The other rows are still accounted for, as in an ordinary failure: a.txt as done, z.zxb as
    // not started. Neither refused file is named again.
    EXPECT_EQ(message.Detail,
              "Their starts decrypt to random bytes, so nothing was written and the encrypted files are as "
              "before.\n\na.txt was encrypted.\nz.zxb was not started.\n\nType the pass phrase again and press the "
              "main window's OK button; or, if they really hold random data, choose Decrypt anyway: the encrypted "
              "files stay beside what they give.");
}

TEST(RunMessage, ARowsActionAndProgressReadAsWords)
{
    EXPECT_EQ(ActionText(TFileList::TAction::Skip), "Skip (done)");
    TRunProgress progress;
    progress.Files = 3;
    progress.BytesDone = 37;
    progress.BytesTotal = 100;
    // 37 of 100 bytes gives 37%. The share is of bytes, not of files, and the number of files is
    // added because there are several.
    EXPECT_EQ(RunProgressText(progress), "37% of 3 files");
    progress.Files = 1;
    // A run of empty files has a total of 0, which must give 0% and not a division by zero, even
    // though BytesDone is still 37 here. With a single file the "of 3 files" part goes as well.
    progress.BytesTotal = 0; // empty files
    EXPECT_EQ(RunProgressText(progress), "0%");
}

} // namespace
} // namespace kestrale
