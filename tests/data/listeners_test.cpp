/*
 * Tests the single-slot listener registry in the shared State(): Connect puts a listener into its
 * type's slot and refuses null, and Disconnect empties the slot whatever pointer it is given.
 * NotifyListener and SetStatus deliver through the slot while callsInProgress counts running
 * calls, and the threaded tests check that Disconnect and Connect return only after any call to
 * the old listener has finished. They also check that a listener may disconnect itself from inside
 * its own callback without deadlock. SetUp gives each test a fresh state and TearDown empties
 * every slot.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>
#include <thread>

#include "receiver/listeners.h"
#include "receiver/receiver_state.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override { test::FreshState(); }
    void TearDown() override { test::DisconnectAll(); }
};

TEST_F(ListenerTest, ConnectKeepsTheLastAndRefusesNull) {
    test::StatusRecorder first, second;
    // A null pointer is refused while the slot is empty, leaving it empty.
    EXPECT_FALSE(Connect(static_cast<ITmcStatusListener*>(nullptr)));
    EXPECT_EQ(State().slots.status.listener.load(), nullptr);
    EXPECT_TRUE(Connect(&first));
    EXPECT_FALSE(Connect(static_cast<ITmcStatusListener*>(nullptr)));
    // The later Connect takes the slot, so only `second` hears the status change.
    EXPECT_TRUE(Connect(&second));
    SetStatus(State(), TmcStatusNoRds);
    EXPECT_TRUE(first.Statuses().empty());
    EXPECT_EQ(second.Statuses(), std::vector<TmcStatus>{TmcStatusNoRds});
}

TEST_F(ListenerTest, DisconnectIgnoresItsArgumentAndReportsAnEmptySlot) {
    test::RdsRecorder connected, other;
    // The return value reports whether the slot was filled, not whether `other` was in it.
    EXPECT_FALSE(Disconnect(&other));
    Connect(&connected);
    EXPECT_TRUE(Disconnect(&other)) << "any pointer empties a filled slot";
    EXPECT_FALSE(Disconnect(&connected));
    EXPECT_EQ(State().slots.rds.listener.load(), nullptr);
}

TEST_F(ListenerTest, EachStatusChangeIsToldOnce) {
    test::StatusRecorder status;
    Connect(&status);
    SetStatus(State(), TmcStatusNoRds);
    // The repeated status is not told again, since SetStatus only notifies on a change.
    SetStatus(State(), TmcStatusNoRds);
    SetStatus(State(), TmcStatusTmc);
    EXPECT_EQ(status.Statuses(), (std::vector<TmcStatus>{TmcStatusNoRds, TmcStatusTmc}));
    EXPECT_EQ(TmcGetStatus(), TmcStatusTmc);
}

// Blocks inside its callback until released.
class SlowListener : public ITmcStatusListener {
public:
    // Empties the slot if this object is still in it, so the slot does not keep a pointer to a
    // destroyed listener.
    ~SlowListener() override { test::DisconnectIfConnected(this); }
    void OnStatusChanged(const TmcStatus&) override {
        inside = true;
        while (!release) std::this_thread::sleep_for(1ms);
        inside = false;
        ++calls;
    }
    std::atomic<bool> inside{false}, release{false};
    std::atomic<int> calls{0};
};

TEST_F(ListenerTest, DisconnectWaitsForACallInProgressOnAnotherThread) {
    SlowListener slow;
    Connect(&slow);
    // The status differs from the fresh state's, so SetStatus calls the listener and blocks there.
    std::thread worker([] { SetStatus(State(), TmcStatusRdsOnly); });
    ASSERT_TRUE(test::WaitUntil([&] { return slow.inside.load(); }));
    std::atomic<bool> disconnected{false};
    std::thread client([&] {
        Disconnect(&slow);
        disconnected = true;
    });
    // While the callback runs, Disconnect must not return.
    EXPECT_FALSE(test::WaitUntil([&] { return disconnected.load(); }, 100ms));
    slow.release = true;
    client.join();
    worker.join();
    EXPECT_TRUE(disconnected);
    EXPECT_FALSE(slow.inside);
    // The slot is empty now, so this change reaches no one and `calls` stays 1.
    SetStatus(State(), TmcStatusTmc);
    EXPECT_EQ(slow.calls, 1) << "never called after Disconnect returned";
}

class SelfDisconnecting : public ITmcRawDataListener {
public:
    ~SelfDisconnecting() override { test::DisconnectIfConnected(this); }
    void OnRawData(const unsigned int&, const unsigned int&) override {
        ++calls;
        // The call is made while this object is being notified; Disconnect must not wait for that
        // same call, or it would never return.
        disconnected = Disconnect(this);
    }
    int calls = 0;
    bool disconnected = false;
};

TEST_F(ListenerTest, AListenerMayDisconnectItselfWithoutDeadlock) {
    SelfDisconnecting l;
    Connect(&l);
    const unsigned a = 1, b = 2;
    NotifyListener<ITmcRawDataListener>(State().slots.rawData, [&](ITmcRawDataListener* x) { x->OnRawData(a, b); });
    // The slot was emptied during the first call, so this one reaches nobody.
    NotifyListener<ITmcRawDataListener>(State().slots.rawData, [&](ITmcRawDataListener* x) { x->OnRawData(a, b); });
    EXPECT_EQ(l.calls, 1);
    EXPECT_TRUE(l.disconnected);
}

// Notices any call that is still running, or starts, after the client was
// told by Connect or Disconnect that the listener is gone.
class RetiringListener : public ITmcRawDataListener {
public:
    void OnRawData(const unsigned int&, const unsigned int&) override {
        // Checks `retired` before and after a short spin, so a call still running when its client
        // was told the listener is gone is caught at either end.
        if (retired.load()) ++lateCalls;
        ++calls;
        for (int i = 0; i < 100; ++i) spin.fetch_add(1, std::memory_order_relaxed);
        if (retired.load()) ++lateCalls;
    }
    std::atomic<bool> retired{false};
    std::atomic<int> calls{0}, lateCalls{0}, spin{0};
};

TEST_F(ListenerTest, NoCallReachesAListenerOnceItsReplacementOrDisconnectReturned) {
    std::vector<std::unique_ptr<RetiringListener>> listeners;
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        const unsigned w0 = 1, w1 = 2;
        while (!stop) {
            // Notifies as fast as it can, so every Connect and Disconnect below races a call in
            // progress.
            NotifyListener<ITmcRawDataListener>(State().slots.rawData, [&](ITmcRawDataListener* l) { l->OnRawData(w0, w1); });
        }
    });
    RetiringListener* current = nullptr;
    // Two of every three rounds connect a new listener and the third disconnects, giving 60
    // listeners in all; `listeners` keeps each alive until the notifier has joined.
    for (int i = 0; i < 90; ++i) {
        // Each listener is called at least once before it goes, so the
        // replacement always races a notifier that is really running.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (current != nullptr && current->calls == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (i % 3 == 2) {
            // `current` is never null here, since round i - 1 always connected one.
            Disconnect(current);
        } else {
            listeners.push_back(std::make_unique<RetiringListener>());
            Connect(listeners.back().get());
        }
        // Marked only after Connect or Disconnect has returned, so any call it counts as late
        // broke the guarantee.
        if (current != nullptr) current->retired = true;
        current = i % 3 == 2 ? nullptr : listeners.back().get();
        std::this_thread::yield();
    }
    stop = true;
    notifier.join();
    int calls = 0, late = 0;
    for (const auto& l : listeners) {
        calls += l->calls;
        late += l->lateCalls;
    }
    // A loose bound against the 60 listeners, each waited on for up to two seconds before it was
    // replaced.
    EXPECT_GE(calls, 59) << "the notifier reached every listener";
    EXPECT_EQ(late, 0);
    // With the notifier joined, no call may be left counted as running.
    EXPECT_EQ(State().slots.rawData.callsInProgress.load(), 0);
}

}  // namespace
}  // namespace rdstmc
