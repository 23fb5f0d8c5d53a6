/*
 * Starts child processes from an argument vector and later reports their exit codes. Spawn records
 * each process handle by pid in a mutex-guarded map. ExitCode takes the handle out, waits for the
 * process and closes the handle, so each pid can be waited for once and an unknown pid gives -1.
 */
#include "support/spawn.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "win32/command_line.h"
#include "win32/wide_text.h"

namespace rdstmc::test {
namespace {

using app::QuotedArgument;
using app::Wide;

// The children started and not yet waited for, by process id.
std::mutex g_mutex;
std::map<int, HANDLE> g_children;

}  // namespace

std::vector<std::string> LaunchArgv(const std::vector<std::string>& argv) { return argv; }

int Spawn(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const std::string& a : argv) line += (line.empty() ? L"" : L" ") + QuotedArgument(Wide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No application name: the program is looked for beside this one first.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(process.hThread);
    std::lock_guard<std::mutex> guard(g_mutex);
    g_children[static_cast<int>(process.dwProcessId)] = process.hProcess;
    return static_cast<int>(process.dwProcessId);
}

int ExitCode(int pid) {
    HANDLE process;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        const auto found = g_children.find(pid);
        if (found == g_children.end()) return -1;
        process = found->second;
        // The entry is erased under the lock but the wait happens outside it, so a long wait never
        // blocks Spawn or another ExitCode call.
        g_children.erase(found);
    }
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return ended ? static_cast<int>(code) : -1;
}

}  // namespace rdstmc::test
