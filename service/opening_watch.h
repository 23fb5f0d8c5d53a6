// Keeps the service stoppable while it opens and reads what the user named
// (a recording, the tables): a pipe with no writer yet, given as a
// recording, would otherwise hold the start for good, deaf to SIGTERM,
// which the main loop takes only once it runs.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace rdstmc::service {

class OpeningWatch {
public:
    // From here until Done(), a stop request ends the process at once, with
    // status 0 after `log` is told "stopping": nothing has been served or
    // changed yet, so nothing is lost.
    explicit OpeningWatch(std::function<void(const std::string&)> log);
    ~OpeningWatch() { Done(); }
    OpeningWatch(const OpeningWatch&) = delete;
    OpeningWatch& operator=(const OpeningWatch&) = delete;

    // Ends the watch; true when a stop request came as it ended, which the
    // caller then carries out itself.
    bool Done();

private:
    enum Phase { kOpening, kDone, kEnding };
    std::function<void(const std::string&)> log_;
    std::atomic<int> phase_{kOpening};
    std::atomic<bool> stopAsked_{false};
    std::thread thread_;
};

}  // namespace rdstmc::service
