#pragma once

#include "cipher/CipherManager.h"

#include <memory>
#include <string>

namespace kestrale {

// The ending of an encrypted file's name.
inline const std::string EncryptedExtension = ".zxb";

// Whether the job decrypts the file at path: its name ends in ".zxb", in any
// letter case. Everything else is encrypted.
bool IsEncryptedName(const std::string& path);

// Turns one source file into one target file: decides the direction from the
// source's name, derives the target's name, and has its cipher manager key
// and code the file. It never deletes the source; its callers do that after
// success.
//
// The target is written to a temporary file beside it and renamed into place
// only when complete and on disk, so a failure never leaves a partial target
// under the final name. A target that already exists is another copy the user
// still has, so it is refused rather than overwritten.
class TCryptor {
public:
    TCryptor();
    ~TCryptor();

    std::string TargetFile; // the file produced, set by the name builders
    std::string Key;        // the pass phrase's bytes
    std::string SourceFile; // the file to process
    std::unique_ptr<TCipherManager> Manager;
    std::string Error; // why the last Process failed; empty after success

    // Encrypts or decrypts SourceFile into TargetFile; false on any failure,
    // with the reason in Error.
    bool Process();

    bool EncryptSource();
    bool DecryptSource();
    // "plan.txt" gives "plan_txt.zxb", "README" gives "README_.zxb".
    void MakeEncryptedName();
    // "plan_txt.zxb" gives "plan.txt", "README_.zxb" "README", "x.zxb" "x".
    void MakeDecryptedName();

private:
    bool CodeSource(bool encrypt);
};

} // namespace kestrale
