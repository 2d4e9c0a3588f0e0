/*
 * Admits files one after another by counting the names held by those under way. Start raises the
 * counts in FBusy and Ended lowers them for the same index, so each started file needs one Ended
 * call. Nothing here locks, so calls must not overlap.
 */
#include "app/StartPolicy.h"

#include "app/Cryptor.h"
#include "os/FileStream.h"
#include "os/FileSystem.h"
#include "runtime/Text.h"

#include <algorithm>

namespace kestrale {

// A limit of 0 becomes 1; otherwise Start could never admit a file.
TStartPolicy::TStartPolicy(std::vector<std::vector<std::string>> names, std::size_t atOnce)
    : FNames(std::move(names)), FAtOnce(std::max<std::size_t>(1, atOnce))
{
}

bool TStartPolicy::Waits(std::size_t file) const
{
    return std::any_of(FNames[file].begin(), FNames[file].end(),
                       [&](const std::string& name) { return FBusy.count(name) != 0; });
}

std::vector<std::size_t> TStartPolicy::Start(bool cancelled)
{
    std::vector<std::size_t> starting;
    // The first file that must wait also holds back those after it. Waits is tested last, once
    // FNext is known to be in range.
    while (FNext < FNames.size() && !FFailed && !cancelled && FUnderWay < FAtOnce && !Waits(FNext)) {
        for (const auto& name : FNames[FNext])
            ++FBusy[name];
        starting.push_back(FNext++);
        ++FUnderWay;
    }
    return starting;
}

void TStartPolicy::Ended(std::size_t file, bool coded)
{
    for (const auto& name : FNames[file])
        if (const auto busy = FBusy.find(name); busy != FBusy.end() && --busy->second == 0)
            FBusy.erase(busy);
    --FUnderWay;
    FFailed = FFailed || !coded;
}

bool TStartPolicy::Over(bool cancelled) const noexcept
{
    return FUnderWay == 0 && (FNext == FNames.size() || FFailed || cancelled);
}

std::vector<std::string> NamesTouched(const std::string& path)
{
    const std::string folder = DirectoryOf(path);
    TFileIdentity identity;
    // Device and inode make two spellings of one folder compare equal.
    const std::string where = FileIdentityOf(folder, identity)
                                  ? std::to_string(identity.Device) + ":" + std::to_string(identity.Inode)
                                  : "?" + folder;
    std::vector<std::string> touched;
    for (const std::string& name : {FileNameOf(path), FileNameOf(TargetNameOf(path))})
        touched.push_back(where + "/" + AsciiLowerCase(name));
    return touched;
}

} // namespace kestrale
