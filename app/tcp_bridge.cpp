/*
 * Connects the receiver to a TCP serial bridge. Start connects once and registers Write as the
 * library's way out. A reader thread then runs Run, which feeds every block it reads to the
 * receiver and reconnects after a pause when the peer closes. Write and the reader's close and
 * reconnect share mutex_, so a command never goes out on a connection that is being replaced.
 */
#include "tcp_bridge.h"

#include <chrono>

#include <rdstmc.h>
#include <rdstmc_ext.h>

namespace rdstmc::app {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 3s;
// Between attempts to reach a bridge that went away.
constexpr auto kRetryPause = 2s;
constexpr size_t kReadBlock = 4096;

}  // namespace

TcpBridge::~TcpBridge() { Stop(); }

bool TcpBridge::Start(const std::string& host, unsigned port, std::string& error) {
    host_ = host;
    port_ = port;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!connection_.Connect(host, port, kConnectTimeout, error)) return false;
    }
    note_("connected to " + host + ":" + std::to_string(port));
    // The start-up sentences go out through the bridge just connected.
    if (!receiver_.OpenFeed(&TcpBridge::Write, this)) {
        error = "the library refused to take the bridge's bytes (is a port open or a replay running?)";
        return false;
    }
    // Recorded so that Stop closes the feed only if it was opened, and only once.
    opened_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool TcpBridge::Write(void* context, const char* bytes, unsigned length) {
    TcpBridge* self = static_cast<TcpBridge*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    return self->connection_.Write(bytes, length);
}

void TcpBridge::Run() {
    char block[kReadBlock];
    while (!stop_.load()) {
        // Read runs outside the lock. It returns -1 on a closed or failed connection, and Stop's
        // Shutdown makes a waiting Read return.
        const long n = connection_.Read(block, sizeof block, TcpConnection::kReadSlice);
        if (n > 0) {
            receiver_.Feed(block, static_cast<size_t>(n));
            continue;
        }
        // A slice passed with no bytes, so loop and check stop_ again.
        if (n == 0) continue;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            connection_.Close();
        }
        if (stop_.load()) break;
        note_("the bridge " + host_ + ":" + std::to_string(port_) + " closed the connection; trying again");
        std::string error;
        // Retries until connected or stopped, dropping each failed attempt's error. The 2 s pause
        // runs as ten 200 ms slices.
        for (;;) {
            // Waits in slices, so a stop is not held up by the pause.
            for (auto waited = 0ms; waited < kRetryPause && !stop_.load(); waited += TcpConnection::kReadSlice) {
                std::this_thread::sleep_for(TcpConnection::kReadSlice);
            }
            if (stop_.load()) return;
            std::lock_guard<std::mutex> guard(mutex_);
            if (connection_.Connect(host_, port_, kConnectTimeout, error)) break;
        }
        note_("connected to " + host_ + ":" + std::to_string(port_) + " again");
    }
}

void TcpBridge::Stop() {
    stop_.store(true);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        connection_.Shutdown();
    }
    if (thread_.joinable()) thread_.join();
    // The exchange means a second Stop, such as the destructor's after an explicit one, leaves the
    // already closed feed alone.
    if (opened_.exchange(false)) receiver_.Close();
    connection_.Close();
}

}  // namespace rdstmc::app
