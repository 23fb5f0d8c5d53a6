#include "byte_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace rdstmc::app {
namespace {

// How long a read waits before looking at the stop request again.
constexpr int kPollMs = 100;
// How long a program asked to end gets before it is made to.
constexpr auto kEndGrace = std::chrono::seconds(2);

class DescriptorStream : public ByteStream {
public:
    DescriptorStream(int fd, bool owned, std::string name) : fd_(fd), owned_(owned), name_(std::move(name)) {}
    ~DescriptorStream() override {
        if (owned_) close(fd_);
    }

    size_t Read(void* bytes, size_t size, const std::atomic<bool>& stop) override {
        for (;;) {
            if (stop.load()) return 0;
            pollfd p = {fd_, POLLIN, 0};
            const int ready = poll(&p, 1, kPollMs);
            if (ready < 0 && errno != EINTR) return Failed();
            if (ready <= 0) continue;
            const ssize_t n = read(fd_, bytes, size);
            if (n > 0) return static_cast<size_t>(n);
            if (n == 0) return 0;
            if (errno != EINTR && errno != EAGAIN) return Failed();
        }
    }
    std::string Trouble() const override { return trouble_; }

protected:
    size_t Failed() {
        trouble_ = name_ + ": " + std::strerror(errno);
        return 0;
    }

    const int fd_;
    const bool owned_;
    const std::string name_;
    std::string trouble_;
};

// A program's output. Its standard error is read as it comes, beside the
// output, so a program that says much never blocks on a full pipe; the last
// of it is kept for the last thing it said.
class ProgramStream final : public DescriptorStream {
public:
    ProgramStream(pid_t pid, int out, int err, std::string name)
        : DescriptorStream(out, true, std::move(name)), pid_(pid), err_(err) {}
    ~ProgramStream() override {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(err_);
    }

    size_t Read(void* bytes, size_t size, const std::atomic<bool>& stop) override {
        for (;;) {
            if (stop.load()) return 0;
            pollfd p[2] = {{fd_, POLLIN, 0}, {err_, POLLIN, 0}};
            const int ready = poll(p, errOpen_ ? 2 : 1, kPollMs);
            if (ready < 0 && errno != EINTR) return Failed();
            if (ready <= 0) continue;
            if (errOpen_ && p[1].revents != 0) TakeMessages();
            if (p[0].revents == 0) continue;
            const ssize_t n = read(fd_, bytes, size);
            if (n > 0) return static_cast<size_t>(n);
            if (n == 0) return 0;
            if (errno != EINTR && errno != EAGAIN) return Failed();
        }
    }

    std::string Trouble() const override {
        if (!trouble_.empty()) return trouble_;
        TakeMessages();
        std::string said = said_;
        // The last line it wrote says why it quit.
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        const size_t start = said.find_last_of('\n');
        if (start != std::string::npos) said.erase(0, start + 1);
        return said.empty() ? name_ + " ended" : name_ + " ended: " + said;
    }

private:
    // What fits of its messages: enough for its last lines.
    static constexpr size_t kKept = 4096;

    // Takes what the program has written to its standard error so far.
    void TakeMessages() const {
        char text[4096];
        for (;;) {
            const ssize_t n = read(err_, text, sizeof text);
            if (n == 0) errOpen_ = false;
            if (n <= 0) return;
            said_.append(text, static_cast<size_t>(n));
            if (said_.size() > 2 * kKept) said_.erase(0, said_.size() - kKept);
        }
    }

    const pid_t pid_;
    const int err_;
    // The reading thread's alone.
    mutable std::string said_;
    mutable bool errOpen_ = true;
};

}  // namespace

std::unique_ptr<ByteStream> OpenFileStream(const std::string& name, std::string& error) {
    if (name == "-") return std::make_unique<DescriptorStream>(STDIN_FILENO, false, "standard input");
    // A pipe is opened without waiting for its writer, so a program reading
    // one stays answerable (and stoppable) until the writer comes; the read
    // waits for it instead, looking at its stop request meanwhile.
    struct stat info;
    const bool pipe = stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
    if (fd < 0) {
        error = name + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<DescriptorStream>(fd, true, name);
}

std::unique_ptr<ByteStream> StartProgramStream(const std::vector<std::string>& argv, std::string& error) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = argv[0] + ": " + std::strerror(errno);
        return nullptr;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        error = argv[0] + ": " + std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The program starts with the signals a program expects: the tools
    // block their stop signals and ignore a broken pipe.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    close(err[1]);
    if (failed != 0) {
        error = argv[0] + ": cannot be run (" + std::strerror(failed) + ")";
        close(out[0]);
        close(err[0]);
        return nullptr;
    }
    fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
    return std::make_unique<ProgramStream>(pid, out[0], err[0], argv[0]);
}

}  // namespace rdstmc::app
