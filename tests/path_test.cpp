// Splitting a path into its folder and its file name, as the job derives a
// target's name from the file name alone and opens the folder beside it.

#include "os/FileSystem.h"

#include <gtest/gtest.h>

namespace kestrale {
namespace {

struct TPathCase {
    const char* Path;
    const char* Folder;
    const char* Name;
};

const TPathCase PathCases[] = {
    {"plan.txt", ".", "plan.txt"},
    {"a/plan.txt", "a", "plan.txt"},
    {"/plan.txt", "/", "plan.txt"},
    {"/home/my_dir.x/plan", "/home/my_dir.x", "plan"},
    {"a/", "a", ""},
#ifdef _WIN32
    {"a\\plan.txt", "a", "plan.txt"},
    {"a\\b/plan.txt", "a\\b", "plan.txt"},
    {"C:\\plan.txt", "C:\\", "plan.txt"},
    {"C:/plan.txt", "C:/", "plan.txt"},
    {"C:plan.txt", "C:", "plan.txt"},
    {"C:\\dir\\plan.txt", "C:\\dir", "plan.txt"},
    {"\\plan.txt", "\\", "plan.txt"},
    {"\\\\server\\share\\plan.txt", "\\\\server\\share\\", "plan.txt"},
    {"\\\\server\\share\\dir\\plan.txt", "\\\\server\\share\\dir", "plan.txt"},
    {"\\\\?\\C:\\plan.txt", "\\\\?\\C:\\", "plan.txt"},
    {"\\\\?\\C:\\dir\\plan.txt", "\\\\?\\C:\\dir", "plan.txt"},
#else
    {"a\\plan.txt", ".", "a\\plan.txt"}, // a backslash is part of a name here
    {"C:plan.txt", ".", "C:plan.txt"},
#endif
};

TEST(Paths, SplitIntoFolderAndFileName)
{
    for (const auto& c : PathCases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(DirectoryOf(c.Path), c.Folder);
        EXPECT_EQ(FileNameOf(c.Path), c.Name);
    }
}

} // namespace
} // namespace kestrale
