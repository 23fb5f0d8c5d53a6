/*
 * POSIX helpers for stop requests, file writing and program paths. CatchStopRequests must run
 * before any thread starts: the signals then stay blocked everywhere and are collected
 * synchronously by WaitForRequest through sigtimedwait. WriteTemporaryFile and ReplaceFileContent
 * both write through WriteAllThenClose, which always closes the descriptor.
 */
#include "system.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rdstmc::app {
namespace {

// Blocking and waiting must use this same set, or a signal that is waited for could still reach a
// default handler.
sigset_t StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    sigaddset(&stop, SIGUSR1);
    return stop;
}

}  // namespace

// Arguments arrive as bytes already, so each is copied unchanged.
std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void CatchStopRequests() {
    // Blocked here, the signals stay pending until sigtimedwait takes them;
    // threads started afterwards inherit the mask.
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // With SIGPIPE ignored, writing to a closed pipe or socket fails with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
}

Request WaitForRequest(std::chrono::milliseconds timeout) {
    const sigset_t stop = StopSignals();
    // Negative timeouts become 0, a check that does not wait; 1500 ms becomes {1 s, 500000000 ns}.
    const long long ms = timeout.count() < 0 ? 0 : timeout.count();
    const timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // sigtimedwait returns -1 on timeout or interruption, which falls through to kNone.
    const int signal = sigtimedwait(&stop, nullptr, &ts);
    if (signal == SIGUSR1) return Request::kReport;
    if (signal == SIGHUP) return Request::kHangup;
    // Any other caught signal, SIGINT or SIGTERM, means stop.
    return signal > 0 ? Request::kStop : Request::kNone;
}

bool WaitForStopRequest(std::chrono::milliseconds timeout) {
    const Request request = WaitForRequest(timeout);
    // A hangup also ends the wait here, unlike in WaitForRequest, where the caller can tell it
    // apart.
    return request == Request::kStop || request == Request::kHangup;
}

void UseBinaryStandardStreams() {}

namespace {

// Writes all of `content` to `fd` and closes it; true when every byte went
// and the close succeeded.
bool WriteAllThenClose(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        // An interrupted write is retried; a zero or a failed write ends the loop, and the short
        // count makes the result false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close runs even after a failed write, so the descriptor is released either way.
    return close(fd) == 0 && done == content.size();
}

}  // namespace

std::string WriteTemporaryFile(const std::string& content) {
    const char* dir = std::getenv("TMPDIR");
    // mkstemp replaces the trailing XXXXXX in place, which needs the writable buffer that data()
    // gives.
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/rdstmc-XXXXXX";
    const int fd = mkstemp(name.data());
    // The empty string is the failure result; nothing is left behind.
    if (fd < 0) return "";
    if (!WriteAllThenClose(fd, content)) {
        unlink(name.c_str());
        return "";
    }
    return name;
}

bool ReplaceFileContent(const std::string& path, const std::string& content) {
    // The new content goes to a sibling file named with the process ID, so rename swaps it in
    // within one directory and readers see either the old or the new file.
    const std::string beside = path + ".new-" + std::to_string(getpid());
    const int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // On any failure the sibling is removed and the original file is left untouched.
    if (!WriteAllThenClose(fd, content) || rename(beside.c_str(), path.c_str()) != 0) {
        unlink(beside.c_str());
        return false;
    }
    return true;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

bool CanWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

std::string ProgramDirectory() {
    char path[PATH_MAX];
    // readlink does not add a terminator, so only the `n` bytes it reports are used; failure gives
    // "".
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    const std::string program(path, static_cast<size_t>(n));
    // Keeps everything before the last '/'; a path without one would come back whole.
    return program.substr(0, program.rfind('/'));
}

}  // namespace rdstmc::app
