// The tuner's commands on their own thread: submitting never waits for the
// tuner, a newer tune replaces one still waiting, the queue is bounded, and
// every request gets exactly one reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "control_worker.h"

namespace rdstmc::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ControlWorker, ATuneWaitingGivesWayToANewerOneAndNobodyWaitsForTheTuner) {
    Hub hub(app::Object{{"service", app::Value::Text("test")}}, 1 << 20);
    std::mutex mutex;
    std::vector<int> carried;                     // the tunes the tuner got
    // Keyed by client pointer, so the replies to client a and client b are counted apart.
    std::map<const void*, std::vector<std::string>> replies;
    bool release = false;
    std::condition_variable released;
    {
        ControlWorker worker(
            [&](const Request& r) {
                std::unique_lock<std::mutex> lock(mutex);
                carried.push_back(r.tuneUnits);
                // The first command holds the tuner until the test lets it go.
                released.wait(lock, [&] { return release; });
                // Reports success for every request here, since the tunes run from 900 to 919 and
                // the seek's tuneUnits stays 0.
                return r.tuneUnits != 999;
            },
            [&](const Hub::ClientPtr& client, const app::Object& fields) {
                std::lock_guard<std::mutex> guard(mutex);
                replies[client.get()].push_back(app::ToJson(fields));
            });
        const auto a = hub.Join(kDefaultKinds, nullptr, 0, "a", nullptr), b = hub.Join(kDefaultKinds, nullptr, 0, "b", nullptr);
        const auto start = Clock::now();
        Request tune;
        tune.type = Request::Type::kTune;
        for (int units = 900; units < 920; ++units) {
            tune.tuneUnits = units;
            worker.Submit(a, tune);
            // The first one is under way before the others come.
            while (units == 900 && [&] {
                std::lock_guard<std::mutex> guard(mutex);
                return carried.empty();
            }()) {
                // Bounds the wait, because an ASSERT here ends the test if the worker never starts
                // the first tune.
                ASSERT_LT(Clock::now() - start, 10s);
                std::this_thread::sleep_for(1ms);
            }
        }
        Request seek;
        seek.type = Request::Type::kSeek;
        seek.seek = 1;
        worker.Submit(b, seek);
        // All 21 submissions return while the tuner callback is still blocked, which shows that
        // Submit does not wait for the command to run.
        EXPECT_LT(Clock::now() - start, 5s) << "submitting never waits for the tuner (held until released)";
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Set under the mutex that the callback waits with, so the wakeup cannot fall between
            // its check and its wait.
            release = true;
        }
        released.notify_all();
        // 20 tunes: the first under way, 18 superseded, the last carried out; and the seek.
        const auto deadline = Clock::now() + 10s;
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(mutex);
                // Client a expects 900 done, 901 to 918 superseded, and 919 done, which makes 20
                // replies; client b expects one reply to its seek.
                if (replies[a.get()].size() == 20 && replies[b.get()].size() == 1) break;
            }
            ASSERT_LT(Clock::now(), deadline) << "every request gets its reply";
            std::this_thread::sleep_for(1ms);
        }
        std::lock_guard<std::mutex> guard(mutex);
        // The seek was submitted after 919, so it runs after 919; its tuneUnits shows as 0.
        EXPECT_EQ(carried, (std::vector<int>{900, 919, 0}));
        const auto& ra = replies[a.get()];
        EXPECT_EQ(std::count(ra.begin(), ra.end(), app::ToJson(ErrorReply("superseded by a newer tune"))), 18);
        // The 919 units come back as 91.9 in the reply.
        EXPECT_EQ(ra.back(), "{\"ok\":true,\"tune\":91.9}");
        // A seek of 1 is reported as "up".
        EXPECT_EQ(replies[b.get()].front(), "{\"ok\":true,\"seek\":\"up\"}");
    }
}

TEST(ControlWorker, AFullQueueIsRefusedAtOnceAndAStopAnswersWhatWaits) {
    Hub hub(app::Object{{"service", app::Value::Text("test")}}, 1 << 20);
    std::mutex mutex;
    std::vector<std::string> replies;
    std::atomic<bool> busy{false}, release{false};
    const auto client = hub.Join(kDefaultKinds, nullptr, 0, "c", nullptr);
    {
        ControlWorker worker(
            [&](const Request&) {
                // Marks that the first seek has entered the tuner, then spins until released.
                busy = true;
                while (!release) std::this_thread::sleep_for(1ms);
                return true;
            },
            [&](const Hub::ClientPtr&, const app::Object& fields) {
                std::lock_guard<std::mutex> guard(mutex);
                replies.push_back(app::ToJson(fields));
            });
        Request seek;
        seek.type = Request::Type::kSeek;
        seek.seek = -1;
        worker.Submit(client, seek);
        const auto deadline = Clock::now() + 10s;
        while (!busy) ASSERT_LT(Clock::now(), deadline);
        // kMostWaiting submissions fill the queue; the 3 extra are refused at once, inside Submit
        // on this thread.
        for (size_t i = 0; i < ControlWorker::kMostWaiting + 3; ++i) worker.Submit(client, seek);
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Checked before release, so only the refusals can have been answered so far.
            EXPECT_EQ(replies, std::vector<std::string>(3, app::ToJson(ErrorReply("too many tuner commands waiting; try again"))));
        }
        // Releasing lets the running seek finish; leaving the block destroys the worker, which
        // then answers each waiting seek once.
        release = true;
    }
    // The one under way finished; of those waiting, each answered once.
    EXPECT_EQ(replies.size(), 3 + 1 + ControlWorker::kMostWaiting);
}

}  // namespace
}  // namespace rdstmc::service
