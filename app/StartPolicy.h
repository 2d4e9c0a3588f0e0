#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrale {

// Which files of a run may start, and when. It knows no threads and no
// files: the caller tells it what ended and asks what may start, so that the
// rules hold the same whoever runs the files.
//
// - Files start in list order, at most AtOnce under way.
// - After a failure, or once the run is cancelled, no further file starts;
//   the files under way go on to their end.
// - A file waits while an earlier file under way shares a name with it
//   (NamesTouched gives each file's names): a file listed twice, two files
//   that code to one name, or a file and its target run in list order,
//   never against each other.
class TStartPolicy {
  public:
    // names[i]: the names file i reads, writes or deletes, each as one
    // string that two files share exactly when they share that name.
    TStartPolicy(std::vector<std::vector<std::string>> names, std::size_t atOnce);

    // The files that may start now, in list order; they count as under way
    // from here on.
    std::vector<std::size_t> Start(bool cancelled);
    // A file under way ended; coded false for any other end.
    void Ended(std::size_t file, bool coded);

    std::size_t UnderWay() const noexcept { return FUnderWay; }
    // Whether the run has nothing under way and will start nothing more.
    bool Over(bool cancelled) const noexcept;

  private:
    bool Waits(std::size_t file) const;

    std::vector<std::vector<std::string>> FNames;
    std::size_t FAtOnce;
    std::size_t FNext = 0; // the first file not started
    std::size_t FUnderWay = 0;
    bool FFailed = false;
    std::unordered_map<std::string, std::size_t> FBusy; // names of files under way, with their count
};

// The names the run of the file at path reads, writes or deletes: its own
// and its target's, each with its folder as the file system knows it, in one
// letter case. Letter case is folded even where the file system keeps it
// apart; that only ever orders two files that could have overlapped.
std::vector<std::string> NamesTouched(const std::string& path);

} // namespace kestrale
