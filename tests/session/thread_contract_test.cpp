// What a receiver promises when threads and callbacks meet, through the C
// interface as a program uses it: callbacks one at a time; calls made inside
// a callback or a write function never wait; a feed from there takes all its
// bytes or none and says which; nothing fed is lost or reordered; a thread
// ended inside a callback leaves the receiver usable.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rdstmc_c.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs `body` on a thread of its own; false when it has not ended within
// `limit` (it is left running, so a hang fails the test instead of hanging it).
bool EndsWithin(std::chrono::milliseconds limit, std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([done, body] {
        body();
        done->store(true);
    });
    if (!test::WaitUntil([&] { return done->load(); }, test::Scaled(limit))) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

std::string Sentence(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    char body[64], framed[80];
    std::snprintf(body, sizeof body, "$PLTTR,0,%u,%u,%u,%u", a, b, c, d);
    const size_t n = rdstmc_frame_sentence(body, framed, sizeof framed);
    return std::string(framed, n);
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A receiver with a feed open and no write function.
struct Fed {
    rdstmc_receiver* r = rdstmc_receiver_new();
    Fed() { EXPECT_TRUE(rdstmc_receiver_open_feed(r, nullptr, nullptr)); }
    ~Fed() { EXPECT_TRUE(rdstmc_receiver_free(r)); }
};

constexpr uint16_t kPi = 0xD3C5;
constexpr uint16_t kGroup0A = 0x0400;

// A thread ended inside a callback (pthread_exit, cancellation, as an
// interpreter does at shutdown) ends; the process goes on, and so does the
// receiver: its turn, its listener slot and its workers are free again.
struct Ending {
    static std::atomic<int> heard;
    static std::atomic<bool> inside;
    static void ExitInside(void*, const uint16_t b[4]) {
        heard.fetch_add(1);
        if (b[3] == 1) pthread_exit(nullptr);
    }
    static void ExitAlways(void*, const uint16_t*) {
        heard.fetch_add(1);
        pthread_exit(nullptr);
    }
    static void WaitForCancel(void*, const uint16_t b[4]) {
        heard.fetch_add(1);
        if (b[3] != 1) return;
        inside = true;
        for (;;) pause();
    }
};
std::atomic<int> Ending::heard{0};
std::atomic<bool> Ending::inside{false};

void* FeedOne(void* r) {
    const uint16_t blocks[4] = {kPi, kGroup0A, 0, 1};
    rdstmc_receiver_feed_group(static_cast<rdstmc_receiver*>(r), blocks, 0);
    return nullptr;
}

TEST(ThreadContract, AThreadEndedInsideACallbackLeavesTheReceiverUsable) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's own bookkeeping fails on a thread cancelled inside
    // a system call; the cancellation is checked in the other builds.
    const rdstmc_group_fn endings[] = {&Ending::ExitInside};
#else
    const rdstmc_group_fn endings[] = {&Ending::ExitInside, &Ending::WaitForCancel};
#endif
    for (const rdstmc_group_fn callback : endings) {
        Fed fed;
        Ending::heard = 0;
        Ending::inside = false;
        ASSERT_TRUE(rdstmc_receiver_connect_group(fed.r, callback, nullptr));
        pthread_t feeder;
        ASSERT_EQ(pthread_create(&feeder, nullptr, FeedOne, fed.r), 0);
        if (callback == &Ending::WaitForCancel) {
            ASSERT_TRUE(test::WaitUntil([] { return Ending::inside.load(); }));
            pthread_cancel(feeder);
        }
        pthread_join(feeder, nullptr);
        const uint16_t next[4] = {kPi, kGroup0A, 0, 2};
        EXPECT_TRUE(EndsWithin(2000ms, [&] { EXPECT_TRUE(rdstmc_receiver_feed_group(fed.r, next, 0)); }))
            << "the ended thread kept the receiver's turn";
        EXPECT_EQ(Ending::heard.load(), 2);
        const auto start = Clock::now();
        EXPECT_TRUE(rdstmc_receiver_disconnect_group(fed.r));
        EXPECT_LT(MsSince(start), 1000) << "the ended call was still counted";
    }
}

// The same on the library's own worker: a replay whose callback ends its
// thread ends, and the receiver plays again.
TEST(ThreadContract, AWorkerEndedInsideACallbackEndsItsRunAndANewOneStarts) {
    // A copy: a replay holds its file locked, and other tests may be playing the bundled one.
    test::TempDir dir;
    const std::string recording = dir.File("replay.log");
    test::WriteFile(recording, test::ReadFile(RDSTMC_BUNDLED_RECORDING_PATH));
    rdstmc_receiver* r = rdstmc_receiver_new();
    Ending::heard = 0;
    ASSERT_TRUE(rdstmc_receiver_connect_group(r, &Ending::ExitAlways, nullptr));
    ASSERT_TRUE(rdstmc_receiver_start_simulation(r, recording.c_str()));
    ASSERT_TRUE(test::WaitUntil([] { return Ending::heard.load() > 0; }, test::Scaled(10000ms)));
    EXPECT_TRUE(test::WaitUntil([&] { return rdstmc_receiver_get_status(r) == RDSTMC_STATUS_STOPPED; }));
    ASSERT_TRUE(rdstmc_receiver_disconnect_group(r));
    EXPECT_TRUE(rdstmc_receiver_start_simulation(r, recording.c_str())) << rdstmc_receiver_last_error(r);
    EXPECT_TRUE(rdstmc_receiver_stop_simulation(r));
    EXPECT_TRUE(rdstmc_receiver_free(r));
}

// A request/response transport: the write function feeds the module's answer
// from inside itself, and that answer's listener sends the next command.
struct Module {
    rdstmc_receiver* r = rdstmc_receiver_new();
    std::mutex mutex;
    std::vector<std::string> written;
    bool forks = false;
    static bool Write(void* user, const char* bytes, size_t length) {
        Module* m = static_cast<Module*>(user);
        const std::string sentence(bytes, length);
        {
            std::lock_guard<std::mutex> guard(m->mutex);
            m->written.push_back(sentence);
        }
        if (m->forks) {
            // A helper program started for each command.
            const pid_t child = fork();
            if (child == 0) _exit(0);
            if (child > 0) waitpid(child, nullptr, 0);
        }
        if (sentence.rfind("$PLTCM,H2,1012", 0) == 0) {
            const std::string answer = "$PLTTQ,10120,40,0,0,0";
            char framed[80];
            const size_t n = rdstmc_frame_sentence(answer.c_str(), framed, sizeof framed);
            EXPECT_TRUE(rdstmc_receiver_feed(m->r, framed, n));
        }
        return true;
    }
    static void OnFrequency(void* user, int frequency, int, int) {
        if (frequency == 1012) {
            EXPECT_TRUE(rdstmc_receiver_control_tuner(static_cast<Module*>(user)->r, RDSTMC_TUNE, 1013));
        }
    }
    size_t Count(const std::string& prefix) {
        std::lock_guard<std::mutex> guard(mutex);
        size_t n = 0;
        for (const std::string& s : written) n += s.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST(ThreadContract, AWriteFunctionMayFeedTheAnswerAndItsListenerCommandAgain) {
    Module module;
    ASSERT_TRUE(rdstmc_receiver_connect_frequency(module.r, &Module::OnFrequency, &module));
    ASSERT_TRUE(rdstmc_receiver_open_feed(module.r, &Module::Write, &module));
    EXPECT_TRUE(EndsWithin(5000ms, [&] { EXPECT_TRUE(rdstmc_receiver_control_tuner(module.r, RDSTMC_TUNE, 1012)); }))
        << "the write function's feed, or its listener's command, hung";
    EXPECT_TRUE(test::WaitUntil([&] { return module.Count("$PLTCM,H2,1013") == 1; }))
        << "the listener's command was not sent";
    int frequency = 0;
    EXPECT_TRUE(rdstmc_receiver_get_frequency(module.r, &frequency));
    EXPECT_EQ(frequency, 1012);
    EXPECT_TRUE(rdstmc_receiver_free(module.r));
}

TEST(ThreadContract, AWriteFunctionMayForkDuringTheOpen) {
    Module module;
    module.forks = true;
    EXPECT_TRUE(EndsWithin(5000ms, [&] { EXPECT_TRUE(rdstmc_receiver_open_feed(module.r, &Module::Write, &module)); }))
        << "a fork from the write function hung on a lock the open held";
    EXPECT_EQ(module.Count("$PLTCM,"), 2u);
    EXPECT_TRUE(rdstmc_receiver_free(module.r));
}

// A control thread's write function feeds while another thread's feed runs a
// listener that sends a command: neither waits for the other.
TEST(ThreadContract, AWriteFunctionFeedingAndAListenerCommandingDoNotWaitForEachOther) {
    struct Both {
        rdstmc_receiver* r = rdstmc_receiver_new();
        std::atomic<int> commanded{0};
        static bool Write(void* user, const char*, size_t) {
            const std::string s = Sentence(kPi, kGroup0A, 0, 7);
            rdstmc_receiver_feed(static_cast<Both*>(user)->r, s.data(), s.size());
            return true;
        }
        static void OnGroup(void* user, const uint16_t b[4]) {
            Both* both = static_cast<Both*>(user);
            if (b[3] % 64 == 0 && rdstmc_receiver_control_tuner(both->r, RDSTMC_TUNE, 900)) both->commanded.fetch_add(1);
        }
    } both;
    ASSERT_TRUE(rdstmc_receiver_connect_group(both.r, &Both::OnGroup, &both));
    ASSERT_TRUE(rdstmc_receiver_open_feed(both.r, &Both::Write, &both));
    const bool ended = EndsWithin(20000ms, [&] {
        std::thread control([&] {
            for (int i = 0; i < 10; ++i) rdstmc_receiver_control_tuner(both.r, RDSTMC_TUNE, 950 + i);
        });
        for (uint16_t i = 1; i < 20000; ++i) {
            const uint16_t blocks[4] = {kPi, kGroup0A, 0, i};
            rdstmc_receiver_feed_group(both.r, blocks, 0);
        }
        control.join();
    });
    ASSERT_TRUE(ended) << "the write function's feed and the listener's command waited for each other";
    EXPECT_GT(both.commanded.load(), 0);
    EXPECT_TRUE(rdstmc_receiver_free(both.r));
}

// Receiver B, fed at full speed, relays each of its groups to A from its
// callback as a sentence split over two feeds, while another thread feeds A
// too: A hears every relayed sentence, whole and in order. (The reordering
// this guards against needed a holder to give the turn up between two
// relays: a window of nanoseconds, so the run is long.)
TEST(ThreadContract, FeedsFromACallbackArriveWholeAndInOrder) {
    constexpr uint16_t kMark = 0x8000;
    struct Relay {
        Fed a, b;
        std::atomic<int> relayed{0}, outOfOrder{0}, refused{0};
        int last = -1;  // A's callbacks run one at a time
        static void OnB(void* user, const uint16_t blk[4]) {
            Relay* relay = static_cast<Relay*>(user);
            const std::string s = Sentence(blk[0], blk[1], blk[2], blk[3] | kMark);
            const size_t half = s.size() / 2;
            // A full backlog refuses a feed whole: try again, as a caller may.
            while (!rdstmc_receiver_feed(relay->a.r, s.data(), half)) relay->refused.fetch_add(1);
            while (!rdstmc_receiver_feed(relay->a.r, s.data() + half, s.size() - half)) relay->refused.fetch_add(1);
        }
        static void OnA(void* user, const uint16_t blk[4]) {
            Relay* relay = static_cast<Relay*>(user);
            if (!(blk[3] & kMark)) return;
            const int n = blk[2] * kMark + (blk[3] & ~kMark);
            if (n != relay->last + 1) relay->outOfOrder.fetch_add(1);
            relay->last = n;
            relay->relayed.fetch_add(1);
        }
    } relay;
    ASSERT_TRUE(rdstmc_receiver_connect_group(relay.b.r, &Relay::OnB, &relay));
    ASSERT_TRUE(rdstmc_receiver_connect_group(relay.a.r, &Relay::OnA, &relay));
    std::atomic<bool> stop{false};
    std::thread other([&] {
        const uint16_t blocks[4] = {kPi, kGroup0A, 0, 0};
        while (!stop) rdstmc_receiver_feed_group(relay.a.r, blocks, 0);
    });
    int sent = 0;
    for (const auto start = Clock::now(); MsSince(start) < 3000; ++sent) {
        const uint16_t blocks[4] = {kPi, kGroup0A, static_cast<uint16_t>(sent / kMark),
                                    static_cast<uint16_t>(sent % kMark)};
        ASSERT_TRUE(rdstmc_receiver_feed_group(relay.b.r, blocks, 0));
    }
    EXPECT_TRUE(test::WaitUntil([&] { return relay.relayed.load() == sent; }))
        << relay.relayed.load() << " of " << sent << " relayed sentences arrived";
    stop = true;
    other.join();
    EXPECT_EQ(relay.outOfOrder.load(), 0);
}

// While A's turn is held by a slow listener, a 40 KiB feed from B's callback
// is taken whole at once; a second that does not fit is refused at once and
// leaves nothing behind.
TEST(ThreadContract, AFeedFromACallbackTakesAllOrNothingAtOnce) {
    struct Slow {
        Fed a, b;
        std::atomic<bool> holding{false};
        std::atomic<int> first{0}, second{0};
        std::string big[2];
        double took[2] = {};
        bool fed[2] = {};
        static void OnA(void* user, const uint16_t blk[4]) {
            Slow* slow = static_cast<Slow*>(user);
            if (blk[3] == 0xFFFF) {
                slow->holding = true;
                std::this_thread::sleep_for(1000ms);
            }
            if (blk[2] == 1) slow->first.fetch_add(1);
            if (blk[2] == 2) slow->second.fetch_add(1);
        }
        static void OnB(void* user, const uint16_t*) {
            Slow* slow = static_cast<Slow*>(user);
            for (int i = 0; i < 2; ++i) {
                const auto start = Clock::now();
                slow->fed[i] = rdstmc_receiver_feed(slow->a.r, slow->big[i].data(), slow->big[i].size());
                slow->took[i] = MsSince(start);
            }
        }
    } slow;
    int sentences = 0;
    for (uint16_t i = 0; slow.big[0].size() < 40 * 1024; ++i, ++sentences) {
        slow.big[0] += Sentence(kPi, kGroup0A, 1, i);
        slow.big[1] += Sentence(kPi, kGroup0A, 2, i);
    }
    ASSERT_TRUE(rdstmc_receiver_connect_group(slow.a.r, &Slow::OnA, &slow));
    ASSERT_TRUE(rdstmc_receiver_connect_group(slow.b.r, &Slow::OnB, &slow));
    std::thread holder([&] {
        const uint16_t blocks[4] = {kPi, kGroup0A, 0, 0xFFFF};
        rdstmc_receiver_feed_group(slow.a.r, blocks, 0);
    });
    ASSERT_TRUE(test::WaitUntil([&] { return slow.holding.load(); }));
    const uint16_t blocks[4] = {kPi, kGroup0A, 0, 0};
    ASSERT_TRUE(rdstmc_receiver_feed_group(slow.b.r, blocks, 0));
    holder.join();
    EXPECT_LT(slow.took[0], test::Scaled(250ms).count()) << "a feed from a callback waited";
    EXPECT_LT(slow.took[1], test::Scaled(250ms).count()) << "a feed from a callback waited";
    EXPECT_TRUE(slow.fed[0]);
    EXPECT_FALSE(slow.fed[1]) << "80 KiB fitted a 64 KiB backlog";
    EXPECT_TRUE(test::WaitUntil([&] { return slow.first.load() == sentences; })) << slow.first.load();
    EXPECT_EQ(slow.second.load(), 0) << "a refused feed left part of itself";
}

// One feed call of a program's thread hands on at most what was waiting
// before it, not everything other threads keep relaying meanwhile.
TEST(ThreadContract, AFeedCallDoesNotDoOtherThreadsWorkForEver) {
    Fed a, b;
    const rdstmc_group_fn relay = [](void* user, const uint16_t blk[4]) {
        rdstmc_receiver_feed_group(static_cast<rdstmc_receiver*>(user), blk, 0);
    };
    ASSERT_TRUE(rdstmc_receiver_connect_group(b.r, relay, a.r));
    // A's listener is slower than B's, so relays come faster than A takes them.
    ASSERT_TRUE(rdstmc_receiver_connect_group(a.r, [](void*, const uint16_t*) {
        const auto until = Clock::now() + 5us;
        while (Clock::now() < until) {
        }
    }, nullptr));
    std::atomic<bool> stop{false};
    std::thread fast([&] {
        const uint16_t blocks[4] = {kPi, kGroup0A, 0, 0};
        while (!stop) rdstmc_receiver_feed_group(b.r, blocks, 0);
    });
    double longest = 0;
    const auto start = Clock::now();
    while (MsSince(start) < 3000) {
        const auto call = Clock::now();
        const uint16_t blocks[4] = {kPi, kGroup0A, 0, 1};
        EXPECT_TRUE(rdstmc_receiver_feed_group(a.r, blocks, 0));
        longest = std::max(longest, MsSince(call));
    }
    stop = true;
    fast.join();
    EXPECT_LT(longest, test::Scaled(1000ms).count()) << "one feed call ran " << longest << " ms";
}

// Emptying another receiver's slot from inside a callback does not wait for
// that receiver's callback under way.
TEST(ThreadContract, DisconnectingFromACallbackNeverWaits) {
    struct Pair {
        Fed a, b;
        std::atomic<bool> aInside{false};
        double took = -1;
        static void OnA(void* user, const uint16_t*) {
            static_cast<Pair*>(user)->aInside = true;
            std::this_thread::sleep_for(1500ms);
        }
        static void OnB(void* user, const uint16_t*) {
            Pair* pair = static_cast<Pair*>(user);
            const auto start = Clock::now();
            rdstmc_receiver_disconnect_group(pair->a.r);
            pair->took = MsSince(start);
        }
    } pair;
    ASSERT_TRUE(rdstmc_receiver_connect_group(pair.a.r, &Pair::OnA, &pair));
    ASSERT_TRUE(rdstmc_receiver_connect_group(pair.b.r, &Pair::OnB, &pair));
    const uint16_t blocks[4] = {kPi, kGroup0A, 0, 0};
    std::thread slow([&] { rdstmc_receiver_feed_group(pair.a.r, blocks, 0); });
    ASSERT_TRUE(test::WaitUntil([&] { return pair.aInside.load(); }));
    ASSERT_TRUE(rdstmc_receiver_feed_group(pair.b.r, blocks, 0));
    slow.join();
    EXPECT_GE(pair.took, 0);
    EXPECT_LT(pair.took, test::Scaled(200ms).count());
}

// The status callback, on the status worker, and the group callbacks, on the
// feeding thread: never at the same time.
TEST(ThreadContract, AReceiversStatusAndDataCallbacksNeverOverlap) {
    struct Watch {
        std::atomic<int> inside{0}, statuses{0};
        std::atomic<bool> overlapped{false};
        void Enter() {
            if (inside.fetch_add(1) != 0) overlapped = true;
        }
        static void OnGroup(void* user, const uint16_t*) {
            Watch* w = static_cast<Watch*>(user);
            w->Enter();
            std::this_thread::sleep_for(2ms);
            w->inside.fetch_sub(1);
        }
        static void OnStatus(void* user, int) {
            Watch* w = static_cast<Watch*>(user);
            w->Enter();
            w->statuses.fetch_add(1);
            std::this_thread::sleep_for(2ms);
            w->inside.fetch_sub(1);
        }
    } watch;
    rdstmc_receiver* r = rdstmc_receiver_new();
    ASSERT_TRUE(rdstmc_receiver_connect_group(r, &Watch::OnGroup, &watch));
    ASSERT_TRUE(rdstmc_receiver_connect_status(r, &Watch::OnStatus, &watch));
    ASSERT_TRUE(rdstmc_receiver_open_feed(r, nullptr, nullptr));
    // The status rises to RDS only while groups come.
    const auto start = Clock::now();
    for (uint16_t i = 0; MsSince(start) < test::Scaled(4000ms).count(); ++i) {
        const uint16_t blocks[4] = {kPi, kGroup0A, 0, i};
        rdstmc_receiver_feed_group(r, blocks, 0);
    }
    EXPECT_TRUE(rdstmc_receiver_close(r));
    EXPECT_TRUE(test::WaitUntil([&] { return rdstmc_receiver_get_status(r) == RDSTMC_STATUS_STOPPED; }));
    EXPECT_TRUE(rdstmc_receiver_free(r));
    EXPECT_GE(watch.statuses.load(), 3) << "no RDS, RDS only, stopped";
    EXPECT_FALSE(watch.overlapped.load());
}

}  // namespace
}  // namespace rdstmc
