/*
 * A background thread polls for a stop request every 100 ms while the phase is kOpening, and the
 * phase atomic settles a race between two outcomes. If the thread switches it to kEnding, the
 * process exits. If Done switches it to kDone, the service runs on and is handed any late stop
 * through stopAsked_.
 */
#include "opening_watch.h"

#include <unistd.h>

#include <chrono>

#include "system.h"

namespace rdstmc::service {

OpeningWatch::OpeningWatch(std::function<void(const std::string&)> log) : log_(std::move(log)) {
    thread_ = std::thread([this] {
        while (phase_.load() == kOpening) {
            if (app::WaitForRequest(std::chrono::milliseconds(100)) != app::Request::kStop) continue;
            int opening = kOpening;
            if (phase_.compare_exchange_strong(opening, kEnding)) {
                if (log_) log_("stopping");
                _exit(0);
            }
            stopAsked_.store(true);  // the watch ended meanwhile: the caller stops
            return;
        }
    });
}

bool OpeningWatch::Done() {
    int opening = kOpening;
    // Losing the exchange to kEnding means _exit is already under way on the watch's thread;
    // joining it would never return, so this thread waits to be ended.
    if (!phase_.compare_exchange_strong(opening, kDone) && opening == kEnding) {
        // The process is ending on the watch's thread.
        for (;;) pause();
    }
    if (thread_.joinable()) thread_.join();
    return stopAsked_.load();
}

}  // namespace rdstmc::service
