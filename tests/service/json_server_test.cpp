// The JSON server out of descriptors: accepting pauses (said once in the
// log) instead of spinning on a listener that stays readable, and resumes,
// serving the clients that waited, once descriptors are free again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "json_server.h"

namespace rdstmc::service {
namespace {

using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

double ProcessCpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

TEST(JsonServer, OutOfDescriptorsAcceptingPausesInsteadOfSpinningAndResumes) {
    // An emulator runs in the process and needs descriptors of its own.
    if (RDSTMC_TEST_LAUNCHER[0] != 0) GTEST_SKIP() << "under an emulator";
    Hub hub(app::Object{{"service", app::Value::Text("test")}}, 1 << 20);
    JsonServer server(hub, [&](unsigned kinds, long long stationKhz, const std::string& name, std::function<void()> wake) {
        return hub.Join(kinds, nullptr, 0, name, std::move(wake), stationKhz);
    }, nullptr);
    std::mutex mutex;
    std::string log;
    server.OnLog([&](const std::string& line) {
        std::lock_guard<std::mutex> guard(mutex);
        log += line + "\n";
    });
    const auto logged = [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return log;
    };
    std::string error;
    ASSERT_TRUE(server.Listen("127.0.0.1:0", "", error)) << error;
    server.Start();

    // No descriptor left for the server to accept with, then clients
    // connected (the system completes their handshake).
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> clients;
    for (int i = 0; i < 5; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        clients.push_back(fd);
    }
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(clients.back() + 1);  // no number above the last one open
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    for (int fd : clients) ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const bool paused = WaitUntil([&] { return logged().find("accepting paused") != std::string::npos; });
    // The processor the server takes over a second of being out of descriptors.
    const double before = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    WaitUntil([&] { return std::chrono::steady_clock::now() - start >= 1s; });
    const double cpu = (ProcessCpuSeconds() - before) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_TRUE(paused) << logged();
    EXPECT_LT(cpu, 0.3) << "a paused listener is not polled";

    // Descriptors again: every waiting client is served, and the log says so once.
    for (int fd : clients) {
        char hello[256];
        timeval wait{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const ssize_t n = recv(fd, hello, sizeof hello, 0);
        EXPECT_GT(n, 0) << "a client that waited got its hello";
        close(fd);
    }
    EXPECT_TRUE(WaitUntil([&] { return logged().find("accepting clients again") != std::string::npos; }));
    const std::string said = logged();
    EXPECT_EQ(said.find("accepting paused"), said.rfind("accepting paused")) << "said once: " << said;
    server.Stop();
}

}  // namespace
}  // namespace rdstmc::service
