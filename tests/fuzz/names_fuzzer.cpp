// The name builders on any path: the name produced stays in the folder of
// the name given, and encrypting then decrypting gives the name back where
// the format can say it (an extension without "_", a name not ending in ".").

#include "app/Cryptor.h"
#include "os/FileSystem.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static kestrale::TCryptor job;
    const std::string path(reinterpret_cast<const char*>(data), size);
    if (path.empty())
        return 0;
    using kestrale::DirectoryOf;
    using kestrale::FileNameOf;

    job.SourceFile = path;
    job.MakeEncryptedName();
    const std::string encrypted = job.TargetFile;
    if (DirectoryOf(encrypted) != DirectoryOf(path) || !kestrale::IsEncryptedName(encrypted))
        std::abort();

    job.SourceFile = encrypted;
    job.MakeDecryptedName();
    if (DirectoryOf(job.TargetFile) != DirectoryOf(path))
        std::abort();
    const std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    const bool sayable = !name.empty() && name.back() != '.' &&
                         (dot == std::string::npos || name.find('_', dot) == std::string::npos);
    if (sayable && job.TargetFile != path)
        std::abort();

    // Any name that is decrypted stays in its folder too.
    if (kestrale::IsEncryptedName(path)) {
        job.SourceFile = path;
        job.MakeDecryptedName();
        if (DirectoryOf(job.TargetFile) != DirectoryOf(path))
            std::abort();
    }
    return 0;
}
