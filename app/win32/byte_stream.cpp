/*
 * Gives the program a ByteStream over a file, standard input or a started program's standard
 * output, each read through one Windows handle. HandleStream reads that handle; when it is a pipe,
 * it peeks and sleeps in short steps so that a stop flag is seen while no data comes.
 * ProgramStream adds the child's standard-error pipe, drains it on every wait so the child never
 * blocks writing to it, and keeps its tail to explain why the program ended. Its destructor
 * terminates a child that is still running. OpenFileStream and StartProgramStream build these
 * streams and report any failure through their error argument, using the system's message text.
 */
#include "byte_stream.h"

#include <windows.h>

#include <algorithm>

#include "command_line.h"
#include "wide_text.h"

namespace rdstmc::app {
namespace {

// How long a wait on an empty pipe lasts before it looks again.
constexpr DWORD kPollMs = 20;
// How long ProgramStream's destructor waits for a terminated child to exit before closing its
// handle.
constexpr DWORD kEndGraceMs = 2000;

// FormatMessageW allocates the buffer itself. Trailing newlines, carriage returns and full stops
// are stripped so the text can sit inside a longer sentence, and when no text is found the bare
// code number is used.
std::string SystemText(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text != nullptr ? Utf8(text) : "error " + std::to_string(code);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
    return out;
}

class HandleStream : public ByteStream {
public:
    HandleStream(HANDLE handle, bool owned, std::string name)
        : handle_(handle), owned_(owned), pipe_(GetFileType(handle) == FILE_TYPE_PIPE), name_(std::move(name)) {}
    ~HandleStream() override {
        if (owned_) CloseHandle(handle_);
    }

    // A pipe is looked into before it is read, so that a stop request is
    // seen while it stays empty; a file never makes a read wait.
    size_t Read(void* bytes, size_t size, const std::atomic<bool>& stop) override {
        // ReadFile takes a DWORD count, so a single read asks for at most 1 MiB (1 << 20 bytes),
        // whatever size the caller offers.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
        while (pipe_) {
            TakeSideOutput();
            if (stop.load()) return 0;
            DWORD available = 0;
            // A failed peek, such as a broken pipe once the writer has closed, ends the stream
            // through Ended.
            if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) return Ended(GetLastError());
            if (available > 0) break;
            Sleep(kPollMs);
        }
        // A file skips the loop, so the stop flag is checked here for files as well as after data
        // arrives on a pipe.
        if (stop.load()) return 0;
        DWORD got = 0;
        if (!ReadFile(handle_, bytes, want, &got, nullptr)) return Ended(GetLastError());
        // A successful read of 0 bytes, at the end of a file, also returns 0 and leaves trouble_
        // empty.
        return got;
    }
    std::string Trouble() const override { return trouble_; }

protected:
    // Called while a read waits and before it reads, for a stream with more
    // than one pipe to empty the others.
    virtual void TakeSideOutput() const {}

    // Returns 0 so a read can pass its result straight back. A broken pipe or end of file counts
    // as a normal end and leaves trouble_ empty; any other code is recorded with the stream's
    // name.
    size_t Ended(DWORD code) {
        if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) trouble_ = name_ + ": " + SystemText(code);
        return 0;
    }

    const HANDLE handle_;
    // pipe_ is fixed at construction from GetFileType and chooses between polled reads and direct
    // reads.
    const bool owned_, pipe_;
    const std::string name_;
    std::string trouble_;
};

class ProgramStream final : public HandleStream {
public:
    ProgramStream(HANDLE process, HANDLE out, HANDLE err, std::string name)
        : HandleStream(out, true, std::move(name)), process_(process), err_(err) {}
    // A zero-time wait that times out means the child is still running, so it is terminated with
    // exit code 1 and given kEndGraceMs to exit. The output handle is closed afterwards by
    // HandleStream's destructor.
    ~ProgramStream() override {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, kEndGraceMs);
        }
        CloseHandle(process_);
        CloseHandle(err_);
    }

    // A recorded read error takes precedence. Otherwise the last non-empty line of standard error
    // is reported: said "warn\nno device\r\n" gives "<name> ended: no device", and nothing said
    // gives "<name> ended".
    std::string Trouble() const override {
        if (!trouble_.empty()) return trouble_;
        TakeSideOutput();
        std::string said = said_;
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        const size_t start = said.find_last_of('\n');
        if (start != std::string::npos) said.erase(0, start + 1);
        return said.empty() ? name_ + " ended" : name_ + " ended: " + said;
    }

protected:
    // Its standard error, read as it comes so a program that says much never
    // blocks on a full pipe; the last of it is kept for the last thing said.
    void TakeSideOutput() const override {
        char text[4096];
        DWORD available = 0, got = 0;
        // Only as many bytes as the peek reports are read, capped at the 4096-byte buffer, so
        // ReadFile never waits on an empty pipe. The loop stops at the first empty or failed peek.
        while (PeekNamedPipe(err_, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
               ReadFile(err_, text, std::min<DWORD>(available, sizeof text), &got, nullptr) && got > 0) {
            said_.append(text, got);
            // Trimmed only once the text exceeds 2*kKept, and then back to the last kKept bytes;
            // at 8193 bytes the last 4096 are kept. This way the erase runs once per few
            // kilobytes, not on every read.
            if (said_.size() > 2 * kKept) said_.erase(0, said_.size() - kKept);
        }
    }

private:
    static constexpr size_t kKept = 4096;
    const HANDLE process_, err_;
    // The reading thread's alone.
    mutable std::string said_;
};

}  // namespace

std::unique_ptr<ByteStream> OpenFileStream(const std::string& name, std::string& error) {
    // Standard input is passed as not owned, so the stream never closes it.
    if (name == "-") return std::make_unique<HandleStream>(GetStdHandle(STD_INPUT_HANDLE), false, "standard input");
    // Sharing read and write lets the stream read a file that another program still has open for
    // writing.
    const HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = name + ": " + SystemText(GetLastError());
        return nullptr;
    }
    return std::make_unique<HandleStream>(h, true, name);
}

std::unique_ptr<ByteStream> StartProgramStream(const std::vector<std::string>& argv, std::string& error) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    // The output pipe asks for a 1 MiB buffer, while the error pipe takes the system's default
    // size (0).
    if (!CreatePipe(&outRead, &outWrite, &inherit, 1 << 20)) {
        error = argv[0] + ": " + SystemText(GetLastError());
        return nullptr;
    }
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        error = argv[0] + ": " + SystemText(GetLastError());
        CloseHandle(outRead);
        CloseHandle(outWrite);
        return nullptr;
    }
    // Only the write ends and NUL are meant for the child; since CreateProcessW is called with
    // inheritance on, the read ends are marked non-inheritable here.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // The child's standard input is the NUL device, so it reads end of file at once.
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::wstring line;
    // QuotedArgument quotes each argument so the child's C runtime splits the line back into the
    // same argv.
    for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + QuotedArgument(Wide(a));
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                        &startup, &process);
    // Read before the CloseHandle calls below, which may overwrite the last error.
    const DWORD why = GetLastError();
    // The parent's copies of the write ends are closed whether or not the child started. Once the
    // child exits, its copies close too, and reads on outRead end with a broken pipe, which Ended
    // treats as a normal end.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        error = argv[0] + ": cannot be run (" + SystemText(why) + ")";
        CloseHandle(outRead);
        CloseHandle(errRead);
        return nullptr;
    }
    // Only the process handle is kept, for ProgramStream's destructor, and ProgramStream owns
    // outRead and errRead from here on.
    CloseHandle(process.hThread);
    return std::make_unique<ProgramStream>(process.hProcess, outRead, errRead, argv[0]);
}

}  // namespace rdstmc::app
