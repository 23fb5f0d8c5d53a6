/*
 * Implements the shared test helpers: polling with scaled deadlines, pushing bytes through the
 * sentence path as live data, converting between UTF-8 and 16-bit strings, temporary directories
 * and files, log parsing and recorders. Most helpers reach the library through its one state
 * record, so tests in a process share it and reset it between runs.
 */
#include "support/test_support.h"

#include "all_listeners.h"
#include "support/seams.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "receiver/listeners.h"
#include "rdstmc_ext.h"
#include "receiver/receiver_state.h"
#include "session/sentence_path.h"
#include "platform/clock.h"
#include "link/sentence.h"

namespace rdstmc::test {

// The condition is checked once more at the deadline, so a state reached during the last sleep
// still counts; with 5000 ms and a scale of 2 it polls every 5 ms for up to 10 s.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Each pass fills the buffer after its first carried bytes, kReceiveBufferSize at most in all, and
// stamps receivedTick just before processing, as a live source would.
void Feed(const std::string& bytes) {
    char buffer[kReceiveBufferSize];
    size_t carried = 0;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t n = std::min(sizeof buffer - carried, bytes.size() - at);
        bytes.copy(buffer + carried, n, at);
        at += n;
        State().scratch.receivedTick = platform::TickCount();  // received now, as a source says
        ProcessBuffer(State(), buffer, buffer + carried + n, carried, true);
    }
}

// Widen fills a fixed buffer of kWideCapacity units, and the result is read up to its first zero
// unit.
std::u16string Wide(const std::string& utf8) {
    unsigned short w[rdstmc_detail::kWideCapacity];
    rdstmc_detail::Widen(utf8.c_str(), w);
    return std::u16string(reinterpret_cast<const char16_t*>(w));
}

// Encodes each 16-bit unit on its own as one to three UTF-8 bytes; for example 0xE9 gives 0xC3
// 0xA9.
std::string Narrow(const unsigned short* wide) {
    std::string out;
    for (; *wide; ++wide) {
        const unsigned c = *wide;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void FreshState() { ResetDecoders(); }

QueriesAvailable::QueriesAvailable() { SetQueriesAvailable(true); }
QueriesAvailable::~QueriesAvailable() { SetQueriesAvailable(false); }

// Names join the steady-clock count with a process-wide serial, so two TempDirs in one run differ;
// create_directory fails on a name that exists, and after 100 such names the constructor throws.
TempDir::TempDir() {
    static std::atomic<unsigned> serial{0};
    const auto base = std::filesystem::temp_directory_path();
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            base / ("rdstmc-test-" + std::to_string(stamp) + "-" + std::to_string(serial.fetch_add(1)));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.u8string();
            return;
        }
    }
    throw std::runtime_error("no temporary directory could be made in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << content;
}

// Each record must hold "]," before its newline; the text after it through the newline is kept, so
// "[123],$A\n" gives "$A\n". A record without that shape fails the test and returns what came
// before it.
std::string LoggedSentences(const std::string& log) {
    std::string sentences;
    sentences.reserve(log.size());
    for (size_t at = 0; at < log.size();) {
        const size_t comma = log.find("],", at);
        const size_t end = log.find('\n', at);
        if (comma == std::string::npos || end == std::string::npos || comma > end) {
            ADD_FAILURE() << "malformed record at byte " << at;
            break;
        }
        sentences.append(log, comma + 2, end + 1 - (comma + 2));
        at = end + 1;
    }
    return sentences;
}

void RdsRecorder::OnRadioText(const unsigned short* text) { texts_.Add(Narrow(text)); }
void RdsRecorder::OnStationName(int pi, const unsigned short* name) { stations_.Add({pi, Narrow(name)}); }

// Only the latest status heard is compared, so a status the worker has already left does not end
// the wait.
bool StatusRecorder::WaitFor(TmcStatus status, std::chrono::milliseconds timeout) const {
    return WaitUntil(
        [&] {
            const std::vector<TmcStatus> heard = statuses_.All();
            return !heard.empty() && heard.back() == status;
        },
        timeout);
}

// The slot is compared first, so a recorder's destructor never empties a slot that another
// listener now holds.
void DisconnectIfConnected(ITmcFrequencyListener* l) {
    if (State().slots.frequency.listener.load() == l) Disconnect(l);
}
void DisconnectIfConnected(ITmcRdsListener* l) {
    if (State().slots.rds.listener.load() == l) Disconnect(l);
}
void DisconnectIfConnected(ITmcStatusListener* l) {
    if (State().slots.status.listener.load() == l) Disconnect(l);
}
void DisconnectIfConnected(ITmcRawDataListener* l) {
    if (State().slots.rawData.listener.load() == l) Disconnect(l);
}

void DisconnectAll() { app::DisconnectAll(); }

}  // namespace rdstmc::test
