#pragma once

#include "app/StartCheck.h"
#include "managers/CipherManager.h"
#include "os/FileStream.h"
#include "runtime/SecretString.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrale {

class TFolder;
class TSequentialStream;
class TRunFolders;
class TSourceFile;

// The ending of an encrypted file's name.
inline const std::string EncryptedExtension = ".zxb";

// Whether the job decrypts the file at path: its name ends in ".zxb", in any
// letter case. Everything else is encrypted.
bool IsEncryptedName(const std::string& path);
// The names a path is coded into, built from its file name alone: "plan.txt"
// gives "plan_txt.zxb", "README" gives "README_.zxb"; back, "plan_txt.zxb"
// gives "plan.txt", "README_.zxb" "README", "x.zxb" "x". TargetNameOf picks
// the direction as the job does.
std::string EncryptedNameOf(const std::string& path);
std::string DecryptedNameOf(const std::string& path);
std::string TargetNameOf(const std::string& path);

// Turns one source file into one target file: decides the direction from the
// source's name, derives the target's name, and has its cipher manager key
// and code the file. It never deletes the source by itself; its callers ask
// for that after success, through DeleteSource.
//
// The source is opened once and the target's folder once, and every later
// step goes through those descriptors: what a name turns into during the run
// is never acted upon. The target is written to a temporary file beside it,
// given the source's owner, permissions, attributes and times, and renamed
// into place only when complete and on disk, so a failure never leaves a
// partial target under the final name. A target that already exists is
// another copy the user still has, so it is refused rather than overwritten.
// A source with other hard links is refused: its data would stay under them.
//
// A job codes one file at a time, on one thread; CodeFiles gives each of its
// threads a job of its own. The key's bytes are wiped when the job goes.
class TCryptor {
public:
    TCryptor();
    ~TCryptor();

    std::string TargetFile; // the file produced, set by the name builders
    TSecretString Key;      // the pass phrase's bytes
    std::string SourceFile; // the file to process
    std::unique_ptr<TCipherManager> Manager;
    std::string Error; // why the last Process or DeleteSource failed
    bool Cancelled = false; // whether the last Process stopped at a Cancel
    // Stops Process at its next chunk when requested; without one only an
    // interrupt of the process does. The caller keeps it alive.
    const TCancel* Cancel = nullptr;
    // What the files of the run share about their folders: each folder's
    // search for leftovers and its flushes. The caller keeps it alive and,
    // when the run's files are done, flushes the deletions it noted
    // (TRunFolders::SyncChanged). Without one the job searches the folder
    // for every file and flushes each deletion itself.
    TRunFolders* Folders = nullptr;
    // Whether decryption first judges the start of what it would write
    // (StartCheck.h), before anything is written: a start that looks random
    // is refused, and the source of a file too short to tell is kept.
    bool CheckStart = true;
    // The folder of SourceFile as a walk below a folder found it, when it
    // was found that way: a folder that is another by the time the file is
    // coded (one swapped for a link to somebody else's, say) is refused.
    std::optional<TFileIdentity> FolderSeen;
    // Whether the last Process refused because the start looked random: most
    // likely a wrong pass phrase.
    bool WrongPassPhrase = false;
    // What the last Process noticed without failing: attributes the target
    // could not keep, leftovers of stopped runs it removed or could not
    // remove, a target found already made. One line each, and only what is
    // true of the files that stay: when Process fails, or DeleteSource takes
    // the new file away again, the lines about the new file go too.
    std::vector<std::string> Notes;

    // Encrypts or decrypts SourceFile into TargetFile; false on any failure,
    // with the reason in Error.
    bool Process();
    // After a successful Process: deletes the source, but only while it is
    // still the file that was coded (the same file under its name, not written
    // to, not linked, since it was opened). Otherwise both files stay and the
    // answer is false, with the reason in Error.
    bool DeleteSource();
    // After a successful Process, instead of DeleteSource: the source stays
    // beside the new file, which is whole and in place already. False, with
    // the reason in Error, when the source changed while it was coded: the
    // new file may then match no version of it.
    bool KeepSource();

    bool EncryptSource();
    bool DecryptSource();
    // Decrypts the start of SourceFile, the whole file when it is short,
    // and judges it, writing nothing; false on any failure, with the reason
    // in Error.
    bool JudgeSource(TStartJudgement& judgement);

    // Codes source, from where it stands to its end, into target, in the
    // direction given, and changes no file: standard output gets the bytes
    // (kestrale -c). SourceFile only names the source: in the notes and, when
    // decrypting, for the kinds of file the start may be. A decryption judges
    // the start first, as Process does, and writes nothing when it looks
    // random. False on any failure, with the reason in Error.
    bool CodeInto(TSequentialStream& source, TStream& target, bool encrypt);

    // TargetFile from SourceFile, by EncryptedNameOf or DecryptedNameOf.
    void MakeEncryptedName();
    void MakeDecryptedName();

private:
    struct TCodedFile;

    bool CodeSource(bool encrypt);
    void CheckNames(bool encrypt) const;
    // The existing target, locked and flushed with its name, when it is
    // exactly what coding the source gives; nothing when it is not.
    std::unique_ptr<TSourceFile> MadeEarlier(const TFolder& folder, const std::string& targetName,
                                             TSourceFile& source, bool encrypt);
    // With the cipher keyed; leaves its register where coding starts.
    TStartJudgement JudgeStartOf(TSourceFile& source);
    // Decrypts start, the first bytes of a source (all of it when whole), in
    // place and judges them, as JudgeStartOf.
    TStartJudgement JudgeCodedStart(std::span<std::uint8_t> start, bool whole);
    // Keys the cipher with Key, once for as long as the key and the cipher
    // object stay: a block cipher's key schedule does not change as it codes,
    // and keying costs as much as coding a small file. Leaves the register
    // where coding starts.
    void KeyCipher();
    TSecretString FKeyedWith;               // the key the cipher has, wiped when the job goes
    const TCipher* FKeyedCipher = nullptr; // the cipher object keyed with it

    std::unique_ptr<TCodedFile> FCoded; // the source of the last successful Process
    std::vector<std::string> FLeftoverNotes; // true whatever becomes of the new file
    std::vector<std::string> FTargetNotes;   // true while the new file stays
    std::string FFoundNote;                  // true once the source is deleted
    std::string FKeptNote;                   // why the source stays after a success, if it does

    void SetNotes(bool targetStays, bool sourceDeleted);
    void NoteLeftover(const std::string& path);
};

} // namespace kestrale
