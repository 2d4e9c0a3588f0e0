// A fault injector at the C library's door, loaded into the real program
// with LD_PRELOAD: the program is built as users get it, and every
// file-system call it makes passes here first. Only the calls of the job are
// counted: those on a path inside one folder, or on a descriptor opened there
// (the background flush thread's among them). The pass-phrase file, the
// program's own libraries and standard error stay outside.
//
// - KESTRALE_INJECT_DIR=PATH: the folder (absolute, as the kernel spells it);
//   a relative name counts when the working folder is inside it;
// - KESTRALE_INJECT=KIND:N:ACTION[,KIND:N:ACTION...]: the Nth call of KIND
//   fails with ACTION (ENOSPC, EIO, EACCES, EINTR, EXDEV, EDQUOT, EPERM,
//   ENOSYS), or
//   with ACTION "stop" the process ends there at once with status 99, as a
//   crash would end it, or with ACTION "pause" the call waits there: the
//   injector makes the file KESTRALE_INJECT_PAUSE.paused and lets the call
//   go on once KESTRALE_INJECT_PAUSE.go exists, so that a test can run
//   another program in between, at exactly that step;
// - KESTRALE_INJECT_FS=norename: the file system has no rename that refuses
//   to replace (renameat2 with RENAME_NOREPLACE answers EINVAL);
//   nolink: nor hard links (linkat answers EPERM);
//   notmpfile: nor files without a name (an open with O_TMPFILE answers
//   EOPNOTSUPP); noproc: /proc is not there to link a descriptor from (a
//   link from a path in /proc answers ENOENT); several at once separated by
//   commas, "notmpfile,norename";
// - KESTRALE_INJECT_LOG=PATH: what the injector saw, one line each: "fired"
//   when the planned fault was injected, "close retried FD" when a descriptor
//   whose close was reported failed was closed again, "counts KIND N ..." at
//   the end of a run that was not stopped;
// - KESTRALE_INJECT_TRACE=1: the log also gets, in the order they were made,
//   "named NAME" for each rename or link onto NAME, "unlinked NAME" for each
//   deletion and "flushed folder" for each flush of a folder, all of them
//   successful ones.
//
// A descriptor is gone once close returns, whatever it answers (Linux frees
// it first): an injected close failure closes the descriptor for real.

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------- the plan

#define KINDS(X)                                                                                                      \
    X(open) X(stat) X(fstat) X(fstatat) X(statx) X(read) X(write) X(lseek) X(ftruncate) X(fdatasync) X(fsync)        \
        X(flock) X(fchown) X(fchmod) X(futimens) X(utimensat) X(flistxattr) X(fgetxattr) X(fsetxattr)                \
            X(fremovexattr) X(renameat2) X(linkat) X(unlinkat) X(close) X(fdopendir) X(readdir) X(closedir)          \
                X(fpathconf) X(fstatfs) X(fcntl) X(ioctl)

enum Kind {
#define AS_ENUM(name) K_##name,
    KINDS(AS_ENUM)
#undef AS_ENUM
        KindCount
};

const char* const KindNames[] = {
#define AS_NAME(name) #name,
    KINDS(AS_NAME)
#undef AS_NAME
};

constexpr int MaxDescriptor = 65536;

struct TPlan {
    bool Loaded = false;
    std::string Folder;
    bool CwdInside = false;
    struct TFault {
        int Kind = -1;
        long Call = 0;
        int Error = 0; // 0: stop
        bool Pause = false;
    };
    TFault Faults[4];
    int FaultCount = 0;
    bool NoRename = false;
    bool NoLink = false;
    bool NoTmpFile = false;
    bool NoProc = false;
    bool Trace = false;
    int Log = -1;
    std::string PausePath;
};

TPlan LoadPlan();
// Read as the library's objects are made, before the program runs.
TPlan Plan = LoadPlan();
std::atomic<long> Calls[KindCount];
std::atomic<bool> Tracked[MaxDescriptor];
std::atomic<int> FailedClose{-1}; // closed by a close that answered a failure

// Raw system calls for the injector's own needs, so that nothing it does is
// counted or faulted.
void LogLine(const std::string& line)
{
    if (Plan.Log >= 0)
        ::syscall(SYS_write, Plan.Log, line.data(), line.size());
}

int ErrorNamed(const std::string& name)
{
    const struct {
        const char* Name;
        int Error;
    } errors[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EINTR", EINTR},
                  {"EXDEV", EXDEV},   {"EDQUOT", EDQUOT}, {"EPERM", EPERM},   {"ENOSYS", ENOSYS}};
    for (const auto& e : errors)
        if (name == e.Name)
            return e.Error;
    return -1;
}

void Die(const char* message)
{
    ::syscall(SYS_write, 2, message, std::strlen(message));
    ::syscall(SYS_exit_group, 125);
}

void WriteCounts()
{
    std::string line = "counts";
    for (int k = 0; k < KindCount; ++k) {
        line += ' ';
        line += KindNames[k];
        line += ' ';
        line += std::to_string(Calls[k].load());
    }
    LogLine(line + "\n");
}

TPlan LoadPlan()
{
    TPlan Plan;
    const char* folder = std::getenv("KESTRALE_INJECT_DIR");
    if (folder == nullptr || folder[0] != '/')
        return Plan;
    Plan.Folder = folder;
    while (Plan.Folder.size() > 1 && Plan.Folder.back() == '/')
        Plan.Folder.pop_back();
    char cwd[4096];
    if (::syscall(SYS_getcwd, cwd, sizeof cwd) > 0) {
        const std::string here = cwd;
        Plan.CwdInside = here == Plan.Folder || here.rfind(Plan.Folder + "/", 0) == 0;
    }
    if (const char* log = std::getenv("KESTRALE_INJECT_LOG"))
        Plan.Log = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    Plan.Trace = std::getenv("KESTRALE_INJECT_TRACE") != nullptr;
    if (const char* fs = std::getenv("KESTRALE_INJECT_FS")) {
        std::string rest = fs;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string mode = rest.substr(0, comma);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            if (mode == "norename" || mode == "nolink")
                Plan.NoRename = true;
            if (mode == "nolink")
                Plan.NoLink = true;
            else if (mode == "notmpfile")
                Plan.NoTmpFile = true;
            else if (mode == "noproc")
                Plan.NoProc = true;
            else if (mode != "norename")
                Die("KESTRALE_INJECT_FS: norename, nolink, notmpfile or noproc\n");
        }
    }
    if (const char* faults = std::getenv("KESTRALE_INJECT")) {
        std::string rest = faults;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string text = rest.substr(0, comma);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            const auto first = text.find(':'), second = text.rfind(':');
            if (first == std::string::npos || second == first || Plan.FaultCount == 4)
                Die("KESTRALE_INJECT: KIND:N:ACTION, up to four\n");
            auto& fault = Plan.Faults[Plan.FaultCount++];
            const std::string kind = text.substr(0, first);
            for (int k = 0; k < KindCount; ++k)
                if (kind == KindNames[k])
                    fault.Kind = k;
            fault.Call = std::atol(text.substr(first + 1, second - first - 1).c_str());
            const std::string action = text.substr(second + 1);
            fault.Pause = action == "pause";
            fault.Error = action == "stop" || fault.Pause ? 0 : ErrorNamed(action);
            if (fault.Kind < 0 || fault.Call < 1 || fault.Error < 0)
                Die("KESTRALE_INJECT: unknown kind or action\n");
        }
    }
    if (const char* pause = std::getenv("KESTRALE_INJECT_PAUSE"))
        Plan.PausePath = pause;
    Plan.Loaded = true;
    return Plan;
}

__attribute__((destructor)) void SavePlan()
{
    if (Plan.Loaded)
        WriteCounts();
}

// ---------------------------------------------------------------- whose call it is

// Whether a path names the descriptor itself; apart, so that the compiler
// does not take the C library's word that a path is never null.
__attribute__((noinline)) bool NamesDescriptor(const char* path) { return path == nullptr || path[0] == '\0'; }

bool TrackedDescriptor(int fd) { return fd >= 0 && fd < MaxDescriptor && Tracked[fd].load(); }

void Track(int fd, bool on)
{
    if (fd >= 0 && fd < MaxDescriptor)
        Tracked[fd].store(on);
}

bool InsidePath(int folder, const char* path)
{
    if (!Plan.Loaded || path == nullptr)
        return false;
    if (path[0] == '/') {
        const std::string p = path;
        return p == Plan.Folder || p.rfind(Plan.Folder + "/", 0) == 0;
    }
    return folder == AT_FDCWD ? Plan.CwdInside : TrackedDescriptor(folder);
}

// Says that the call waits, and waits until the test says go on.
void WaitForGo()
{
    if (Plan.PausePath.empty())
        Die("KESTRALE_INJECT: pause needs KESTRALE_INJECT_PAUSE\n");
    const std::string paused = Plan.PausePath + ".paused", go = Plan.PausePath + ".go";
    const long made = ::syscall(SYS_openat, AT_FDCWD, paused.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made < 0)
        Die("kestrale fault injector: cannot say that it paused\n");
    ::syscall(SYS_close, made);
    struct stat info;
    const timespec millisecond{0, 1000000};
    while (::syscall(SYS_newfstatat, AT_FDCWD, go.c_str(), &info, 0) != 0)
        ::syscall(SYS_nanosleep, &millisecond, nullptr);
}

// Counts a call of the job; answers the error it is to fail with, 0 to let
// it run. A stop ends the process here.
int Fault(Kind kind)
{
    const long number = ++Calls[kind];
    for (int f = 0; f < Plan.FaultCount; ++f) {
        const auto& fault = Plan.Faults[f];
        if (kind != fault.Kind || number != fault.Call)
            continue;
        if (fault.Pause) {
            WaitForGo();
            return 0;
        }
        if (fault.Error == 0)
            ::syscall(SYS_exit_group, 99); // no clean-up of any kind
        LogLine("fired\n");
        return fault.Error;
    }
    return 0;
}

template <class TFunction>
TFunction* Next(TFunction*, const char* name)
{
    void* real = ::dlsym(RTLD_NEXT, name);
    if (real == nullptr)
        Die("kestrale fault injector: a C library function is missing\n");
    return reinterpret_cast<TFunction*>(real);
}

#define REAL(name) static auto* const real = Next(&::name, #name)

// A call on a descriptor: counted when the descriptor is the job's.
#define ON_DESCRIPTOR(kind, fd, failed)                                                                               \
    if (TrackedDescriptor(fd))                                                                                        \
        if (const int fault = Fault(kind)) {                                                                          \
            errno = fault;                                                                                            \
            return failed;                                                                                            \
        }

#define ON_PATH(kind, folder, path, failed)                                                                           \
    if (InsidePath(folder, path))                                                                                     \
        if (const int fault = Fault(kind)) {                                                                          \
            errno = fault;                                                                                            \
            return failed;                                                                                            \
        }

int Opened(int fd, bool inside)
{
    if (fd >= 0) {
        int expected = fd;
        FailedClose.compare_exchange_strong(expected, -1); // the number is in use again
        if (inside)
            Track(fd, true);
    }
    return fd;
}

mode_t ModeArgument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | __O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

// An open of a file without a name, where the file system is to have none.
bool RefusedUnnamed(int flags, bool inside)
{
    if (!inside || !Plan.NoTmpFile || (flags & O_TMPFILE) != O_TMPFILE)
        return false;
    errno = EOPNOTSUPP;
    return true;
}

} // namespace

// ---------------------------------------------------------------- the calls

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    REAL(open);
    const bool inside = InsidePath(AT_FDCWD, path);
    ON_PATH(K_open, AT_FDCWD, path, -1);
    if (RefusedUnnamed(flags, inside))
        return -1;
    return Opened(real(path, flags, mode), inside);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    REAL(openat);
    const bool inside = InsidePath(folder, path);
    ON_PATH(K_open, folder, path, -1);
    if (RefusedUnnamed(flags, inside))
        return -1;
    return Opened(real(folder, path, flags, mode), inside);
}
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

int stat(const char* path, struct stat* info)
{
    REAL(stat);
    ON_PATH(K_stat, AT_FDCWD, path, -1);
    return real(path, info);
}
int stat64(const char* path, struct stat64* info) { return stat(path, reinterpret_cast<struct stat*>(info)); }

int lstat(const char* path, struct stat* info)
{
    REAL(lstat);
    ON_PATH(K_stat, AT_FDCWD, path, -1);
    return real(path, info);
}
int lstat64(const char* path, struct stat64* info) { return lstat(path, reinterpret_cast<struct stat*>(info)); }

int fstat(int fd, struct stat* info)
{
    REAL(fstat);
    ON_DESCRIPTOR(K_fstat, fd, -1);
    return real(fd, info);
}
int fstat64(int fd, struct stat64* info) { return fstat(fd, reinterpret_cast<struct stat*>(info)); }

int fstatat(int folder, const char* path, struct stat* info, int flags)
{
    REAL(fstatat);
    // An empty path with AT_EMPTY_PATH asks about the descriptor itself.
    if ((flags & AT_EMPTY_PATH) != 0 && NamesDescriptor(path)) {
        ON_DESCRIPTOR(K_fstatat, folder, -1);
    } else {
        ON_PATH(K_fstatat, folder, path, -1);
    }
    return real(folder, path, info, flags);
}
int fstatat64(int folder, const char* path, struct stat64* info, int flags)
{
    return fstatat(folder, path, reinterpret_cast<struct stat*>(info), flags);
}

int statx(int folder, const char* path, int flags, unsigned mask, struct statx* info)
{
    REAL(statx);
    if ((flags & AT_EMPTY_PATH) != 0 && NamesDescriptor(path)) {
        ON_DESCRIPTOR(K_statx, folder, -1);
    } else {
        ON_PATH(K_statx, folder, path, -1);
    }
    return real(folder, path, flags, mask, info);
}

ssize_t read(int fd, void* buffer, size_t count)
{
    REAL(read);
    ON_DESCRIPTOR(K_read, fd, -1);
    return real(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    REAL(write);
    ON_DESCRIPTOR(K_write, fd, -1);
    return real(fd, buffer, count);
}

off_t lseek(int fd, off_t offset, int whence)
{
    REAL(lseek);
    ON_DESCRIPTOR(K_lseek, fd, -1);
    return real(fd, offset, whence);
}
off_t lseek64(int fd, off_t offset, int whence) __attribute__((alias("lseek")));

int ftruncate(int fd, off_t size)
{
    REAL(ftruncate);
    ON_DESCRIPTOR(K_ftruncate, fd, -1);
    return real(fd, size);
}
int ftruncate64(int fd, off_t size) __attribute__((alias("ftruncate")));

int fdatasync(int fd)
{
    REAL(fdatasync);
    ON_DESCRIPTOR(K_fdatasync, fd, -1);
    return real(fd);
}

// Notes a successful call for the trace; the log line is written in one
// piece, so lines of two threads never mix.
void TraceLine(const std::string& line)
{
    if (Plan.Trace)
        LogLine(line + "\n");
}

int fsync(int fd)
{
    REAL(fsync);
    ON_DESCRIPTOR(K_fsync, fd, -1);
    const int result = real(fd);
    struct stat info;
    if (result == 0 && Plan.Trace && TrackedDescriptor(fd) && ::syscall(SYS_fstat, fd, &info) == 0 &&
        S_ISDIR(info.st_mode))
        TraceLine("flushed folder");
    return result;
}

int flock(int fd, int operation)
{
    REAL(flock);
    ON_DESCRIPTOR(K_flock, fd, -1);
    return real(fd, operation);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    REAL(fchown);
    ON_DESCRIPTOR(K_fchown, fd, -1);
    return real(fd, owner, group);
}

int fchmod(int fd, mode_t mode)
{
    REAL(fchmod);
    ON_DESCRIPTOR(K_fchmod, fd, -1);
    return real(fd, mode);
}

int futimens(int fd, const struct timespec times[2])
{
    REAL(futimens);
    ON_DESCRIPTOR(K_futimens, fd, -1);
    return real(fd, times);
}

int utimensat(int folder, const char* path, const struct timespec times[2], int flags)
{
    REAL(utimensat);
    if (NamesDescriptor(path)) {
        ON_DESCRIPTOR(K_utimensat, folder, -1);
    } else {
        ON_PATH(K_utimensat, folder, path, -1);
    }
    return real(folder, path, times, flags);
}

ssize_t flistxattr(int fd, char* list, size_t size)
{
    REAL(flistxattr);
    ON_DESCRIPTOR(K_flistxattr, fd, -1);
    return real(fd, list, size);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size)
{
    REAL(fgetxattr);
    ON_DESCRIPTOR(K_fgetxattr, fd, -1);
    return real(fd, name, value, size);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    REAL(fsetxattr);
    ON_DESCRIPTOR(K_fsetxattr, fd, -1);
    return real(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name)
{
    REAL(fremovexattr);
    ON_DESCRIPTOR(K_fremovexattr, fd, -1);
    return real(fd, name);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    REAL(renameat2);
    if (InsidePath(fromFolder, from) || InsidePath(toFolder, to)) {
        if (const int fault = Fault(K_renameat2)) {
            errno = fault;
            return -1;
        }
        if (Plan.NoRename && (flags & RENAME_NOREPLACE) != 0) {
            errno = EINVAL;
            return -1;
        }
        const int result = real(fromFolder, from, toFolder, to, flags);
        if (result == 0)
            TraceLine(std::string("named ") + to);
        return result;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    return renameat2(fromFolder, from, toFolder, to, 0);
}

int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    REAL(linkat);
    if (InsidePath(fromFolder, from) || InsidePath(toFolder, to)) {
        if (const int fault = Fault(K_linkat)) {
            errno = fault;
            return -1;
        }
        if (Plan.NoLink) {
            errno = EPERM;
            return -1;
        }
        if (Plan.NoProc && !NamesDescriptor(from) && std::strncmp(from, "/proc/", 6) == 0) {
            errno = ENOENT;
            return -1;
        }
        const int result = real(fromFolder, from, toFolder, to, flags);
        if (result == 0)
            TraceLine(std::string("named ") + to);
        return result;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

int unlinkat(int folder, const char* path, int flags)
{
    REAL(unlinkat);
    ON_PATH(K_unlinkat, folder, path, -1);
    const int result = real(folder, path, flags);
    if (result == 0 && InsidePath(folder, path))
        TraceLine(std::string("unlinked ") + path);
    return result;
}

int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }

int close(int fd)
{
    REAL(close);
    if (!TrackedDescriptor(fd)) {
        if (fd >= 0 && fd == FailedClose.load())
            LogLine("close retried " + std::to_string(fd) + "\n");
        return real(fd);
    }
    Track(fd, false);
    const int fault = Fault(K_close);
    const int result = real(fd);
    if (fault == 0)
        return result;
    FailedClose.store(fd);
    errno = fault;
    return -1;
}

DIR* fdopendir(int fd)
{
    REAL(fdopendir);
    ON_DESCRIPTOR(K_fdopendir, fd, nullptr);
    return real(fd);
}

struct dirent* readdir(DIR* folder)
{
    REAL(readdir);
    ON_DESCRIPTOR(K_readdir, ::dirfd(folder), nullptr);
    return real(folder);
}
struct dirent64* readdir64(DIR* folder)
{
    REAL(readdir64);
    ON_DESCRIPTOR(K_readdir, ::dirfd(folder), nullptr);
    return real(folder);
}

int closedir(DIR* folder)
{
    REAL(closedir);
    const int fd = ::dirfd(folder);
    if (TrackedDescriptor(fd)) {
        Track(fd, false);
        Fault(K_closedir); // counted only: the folder's listing is gone either way
    }
    return real(folder);
}

long fpathconf(int fd, int name)
{
    REAL(fpathconf);
    ON_DESCRIPTOR(K_fpathconf, fd, -1);
    return real(fd, name);
}

int fstatfs(int fd, struct statfs* info)
{
    REAL(fstatfs);
    ON_DESCRIPTOR(K_fstatfs, fd, -1);
    return real(fd, info);
}
int fstatfs64(int fd, struct statfs64* info) { return fstatfs(fd, reinterpret_cast<struct statfs*>(info)); }

int fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    REAL(fcntl);
    ON_DESCRIPTOR(K_fcntl, fd, -1);
    const int result = real(fd, command, argument);
    if (TrackedDescriptor(fd) && result >= 0 &&
        (command == F_DUPFD || command == F_DUPFD_CLOEXEC))
        Track(result, true);
    return result;
}
int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));

int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    REAL(ioctl);
    ON_DESCRIPTOR(K_ioctl, fd, -1);
    return real(fd, request, argument);
}

} // extern "C"
