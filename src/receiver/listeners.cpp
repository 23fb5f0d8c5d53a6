#include "receiver/listeners.h"

#include "receiver/call_stack.h"
#include "receiver/receiver_state.h"
#include "platform/clock.h"
#include "platform/lock.h"

namespace rdstmc {
namespace {

// A callback that disconnects its own slot must not wait for the call it is part of.
using ListenerCalls = CallStack<ListenerSlot>;

constexpr unsigned kWaitPollMs = 1;

int OwnCalls(const ListenerSlot& slot) { return ListenerCalls::Count(&slot); }

bool InsideCallOfReceiver(const void* receiver) {
    const void* calls[ListenerCalls::kMaxDepth];
    const int count = ListenerCalls::Copy(calls);
    for (int i = 0; i < count; ++i) {
        if (static_cast<const ListenerSlot*>(calls[i])->receiver == receiver) return true;
    }
    return false;
}

// A thread waiting, from inside callbacks, for another receiver's slot: what
// it waits for and the calls it is inside, so that waiters can tell when
// they wait for each other.
struct Waiter {
    const ListenerSlot* waitsFor;
    const void* inside[ListenerCalls::kMaxDepth];
    int insideCount;
    bool Inside(const void* slot) const {
        for (int i = 0; i < insideCount; ++i) {
            if (inside[i] == slot) return true;
        }
        return false;
    }
};

class Waiters {
public:
    // False when there is no room to record one more.
    bool Add(const Waiter* w) {
        platform::LockGuard guard(lock_);
        for (const Waiter*& entry : entries_) {
            if (entry == nullptr) return (entry = w, true);
        }
        return false;
    }
    void Remove(const Waiter* w) {
        platform::LockGuard guard(lock_);
        for (const Waiter*& entry : entries_) {
            if (entry == w) entry = nullptr;
        }
    }
    // Around a copy of the process: held, so no entry is half written; in
    // the copy, where the waiting threads do not exist, emptied.
    void HoldForCopy() { lock_.Acquire(); }
    void ReleaseAfterCopy(bool inCopy) {
        if (inCopy) {
            for (const Waiter*& entry : entries_) entry = nullptr;
        }
        lock_.Release();
    }
    // True when `me` waits, through a chain of waiters each inside the slot
    // the one before waits for, for a waiter that waits for a slot `me` is
    // inside: none of them can ever stop waiting.
    bool InCircle(const Waiter& me) {
        platform::LockGuard guard(lock_);
        const void* awaited[kMaxWaiters + 1] = {me.waitsFor};
        int awaitedCount = 1;
        bool seen[kMaxWaiters] = {};
        for (bool grew = true; grew;) {
            grew = false;
            for (int i = 0; i < kMaxWaiters; ++i) {
                const Waiter* w = entries_[i];
                if (w == nullptr || w == &me || seen[i] || !InsideAny(*w, awaited, awaitedCount)) continue;
                if (me.Inside(w->waitsFor)) return true;
                seen[i] = grew = true;
                awaited[awaitedCount++] = w->waitsFor;
            }
        }
        return false;
    }

private:
    static constexpr int kMaxWaiters = 64;
    static bool InsideAny(const Waiter& w, const void* const* slots, int count) {
        for (int i = 0; i < count; ++i) {
            if (w.Inside(slots[i])) return true;
        }
        return false;
    }
    platform::Lock lock_;
    const Waiter* entries_[kMaxWaiters] = {};
};

// Never destroyed: a worker may wait while the process exits.
Waiters& TheWaiters() {
    static Waiters* const waiters = new Waiters;
    return *waiters;
}

bool OthersDone(const ListenerSlot& slot, int own) { return slot.callsInProgress.load() <= own; }

}  // namespace

void HoldWaitersForCopy() { TheWaiters().HoldForCopy(); }
void ReleaseWaitersAfterCopy(bool inCopy) { TheWaiters().ReleaseAfterCopy(inCopy); }

bool InAnyCallback() { return ListenerCalls::Depth() > 0; }

bool InCallbackOf(const ListenerSlots& slots) {
    const void* calls[ListenerCalls::kMaxDepth];
    const int count = ListenerCalls::Copy(calls);
    return count > 0 && static_cast<const ListenerSlot*>(calls[count - 1])->receiver == &slots;
}

void* ExchangeListener(ListenerSlot& slot, void* listener) { return slot.listener.exchange(listener); }

bool WaitForOtherCalls(ListenerSlot& slot, unsigned timeoutMs) {
    if (InsideCallOfReceiver(slot.receiver)) return false;
    const int own = OwnCalls(slot);
    const bool bounded = timeoutMs != kWaitForever;
    const uint64_t giveUpAt = bounded ? platform::MonotonicMs() + timeoutMs : 0;
    const bool nested = ListenerCalls::Depth() > 0;
    Waiter me{&slot, {}, 0};
    if (nested) {
        me.insideCount = ListenerCalls::Copy(me.inside);
        if (!TheWaiters().Add(&me)) return false;
    }
    bool done;
    while (!(done = OthersDone(slot, own))) {
        if ((bounded && platform::MonotonicMs() >= giveUpAt) || (nested && TheWaiters().InCircle(me))) break;
        platform::SleepMs(kWaitPollMs);
    }
    if (nested) TheWaiters().Remove(&me);
    return done;
}

void EnterListenerCall(ListenerSlot& slot) {
    slot.callsInProgress.fetch_add(1);
    ListenerCalls::Enter(&slot);
}

void LeaveListenerCall(ListenerSlot& slot) {
    ListenerCalls::Leave();
    slot.callsInProgress.fetch_sub(1);
}

void ForgetCallsOfOtherThreads(ListenerSlots& slots) {
    for (ListenerSlot* slot : slots.All()) slot->callsInProgress.store(OwnCalls(*slot));
}

// Stores `listener` (null to empty the slot); returns whether the slot held
// one. On a client thread, once it returns the old listener is called by no
// thread.
bool ReplaceListener(ListenerSlot& slot, void* listener) {
    void* old = ExchangeListener(slot, listener);
    if (old != nullptr && old != listener) WaitForOtherCalls(slot);
    return old != nullptr;
}

}  // namespace rdstmc

using rdstmc::ReplaceListener;
using rdstmc::State;

ITmcFrequencyListener::~ITmcFrequencyListener() = default;
ITmcRdsListener::~ITmcRdsListener() = default;
ITmcStatusListener::~ITmcStatusListener() = default;
ITmcRawDataListener::~ITmcRawDataListener() = default;
ITmcDeviceListener::~ITmcDeviceListener() = default;
ITmcGroupListener::~ITmcGroupListener() = default;

bool Connect(ITmcFrequencyListener* l) { return l != nullptr && (ReplaceListener(State().slots.frequency, l), true); }
bool Connect(ITmcRdsListener* l) { return l != nullptr && (ReplaceListener(State().slots.rds, l), true); }
bool Connect(ITmcStatusListener* l) { return l != nullptr && (ReplaceListener(State().slots.status, l), true); }
bool Connect(ITmcRawDataListener* l) { return l != nullptr && (ReplaceListener(State().slots.rawData, l), true); }
bool Connect(ITmcDeviceListener* l) { return l != nullptr && (ReplaceListener(State().slots.device, l), true); }
bool Connect(ITmcGroupListener* l) { return l != nullptr && (ReplaceListener(State().slots.group, l), true); }

bool Disconnect(ITmcFrequencyListener*) { return ReplaceListener(State().slots.frequency, nullptr); }
bool Disconnect(ITmcRdsListener*) { return ReplaceListener(State().slots.rds, nullptr); }
bool Disconnect(ITmcStatusListener*) { return ReplaceListener(State().slots.status, nullptr); }
bool Disconnect(ITmcRawDataListener*) { return ReplaceListener(State().slots.rawData, nullptr); }
bool Disconnect(ITmcDeviceListener*) { return ReplaceListener(State().slots.device, nullptr); }
bool Disconnect(ITmcGroupListener*) { return ReplaceListener(State().slots.group, nullptr); }
