#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/posix/open_failure_errno.h"
#include "platform/posix/syscalls.h"

namespace rdstmc::platform {
namespace {

// A lock can outlive the close of its descriptor by a moment: whoever looks
// at this process's open files (lsof, a listing of /proc/<pid>/fd) holds each
// file while it looks, and the lock goes only with the last holder. Retried
// briefly, such a look never costs a logged record; a real holder is given up
// on once this much time has passed.
constexpr uint64_t kBusyRetryMs = 10;
constexpr unsigned kBusyRetryPauseMs = 1;

File OpenLocked(const char* path, int flags, OpenFailure* why = nullptr) {
    File f;
    OpenFailure ignored;
    OpenFailure& failure = why ? *why : ignored;
    failure = OpenFailure::kNotFound;
    if (path == nullptr) return f;
    const SystemCalls& sys = Sys();
    // Not waiting: a pipe with nobody at its other end would hold the open
    // (and its caller) for good; it fails at once instead. Reads and writes
    // wait as usual.
    const int fd = sys.open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        failure = OpenFailureFromErrno(errno);
        return f;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const uint64_t giveUpAt = MonotonicMs() + kBusyRetryMs;
    while (sys.flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK || MonotonicMs() >= giveUpAt) {
            failure = OpenFailureFromErrno(errno);
            sys.close(fd);
            return f;
        }
        SleepMs(kBusyRetryPauseMs);
    }
    f.handle = fd;
    failure = OpenFailure::kNone;
    return f;
}

}  // namespace

File FileOpenAppend(const char* path) { return OpenLocked(path, O_WRONLY | O_CREAT | O_APPEND); }

File FileOpenExisting(const char* path, OpenFailure* why) { return OpenLocked(path, O_RDWR, why); }

File FileOpenRead(const char* path) {
    File f;
    if (path == nullptr) return f;
    const int fd = Sys().open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) f.handle = fd;
    return f;
}

namespace {

// Removes "<path>.new-<pid>" files whose process is no more: replaces it did
// not finish. Another live process's, and this one's, are left alone.
void RemoveUnfinishedReplaces(const char* path) {
    char dir[4096];
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    if (slash == nullptr) {
        std::strcpy(dir, ".");
    } else if (static_cast<size_t>(slash - path) + 2 > sizeof dir) {
        return;
    } else {
        std::memcpy(dir, path, static_cast<size_t>(slash - path) + 1);
        dir[slash - path + 1] = 0;
    }
    char prefix[4096];
    if (std::snprintf(prefix, sizeof prefix, "%s.new-", base) >= static_cast<int>(sizeof prefix)) return;
    const size_t prefixLength = std::strlen(prefix);
    DIR* d = opendir(dir);
    if (d == nullptr) return;
    while (const dirent* entry = readdir(d)) {
        if (std::strncmp(entry->d_name, prefix, prefixLength) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name + prefixLength, &end, 10);
        if (end == entry->d_name + prefixLength || *end != 0 || pid <= 0 || pid == getpid()) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(d), entry->d_name, 0);
    }
    closedir(d);
}

}  // namespace

bool FileReplace(const char* path, const void* data, size_t length) {
    if (path == nullptr) return false;
    char beside[4096];
    if (std::snprintf(beside, sizeof beside, "%s.new-%ld", path, static_cast<long>(getpid())) >=
        static_cast<int>(sizeof beside)) {
        return false;
    }
    const int fd = Sys().open(beside, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    File f;
    f.handle = fd;
    // On disk before the rename, so a crash leaves the old file or the new.
    const bool written = FileWrite(f, data, length) && fsync(fd) == 0;
    FileClose(f);
    if (!written || rename(beside, path) != 0) {
        unlink(beside);
        return false;
    }
    RemoveUnfinishedReplaces(path);
    return true;
}

long FileRead(File file, void* buffer, size_t capacity) {
    if (!file.IsOpen()) return -1;
    for (;;) {
        const ssize_t n = Sys().read(static_cast<int>(file.handle), buffer, capacity);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

bool FileWrite(File file, const void* data, size_t length) {
    if (!file.IsOpen()) return false;
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = Sys().write(static_cast<int>(file.handle), p, length);
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

void FileClose(File& file) {
    if (!file.IsOpen()) return;
    Sys().close(static_cast<int>(file.handle));
    file.handle = -1;
}

}  // namespace rdstmc::platform
