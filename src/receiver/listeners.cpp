/*
 * Tracks which listener calls and write functions each thread is inside, using a per-thread record
 * and a count of calls in progress on each slot. ReplaceListener swaps the pointer and then polls
 * that count until other threads' calls end, unless the caller runs program code. Connect and
 * Disconnect route each interface to its slot in State().
 */
#include "receiver/listeners.h"

#include "receiver/call_stack.h"
#include "receiver/receiver_state.h"
#include "platform/clock.h"

namespace rdstmc {
namespace {

constexpr unsigned kWaitPollMs = 1;

bool NoCallsLeft(const ListenerSlot& slot) { return slot.callsInProgress.load() == 0; }

}  // namespace

ThreadCalls& ThisThread() {
    // One record per thread, built the first time that thread asks for it.
    static thread_local ThreadCalls calls;
    return calls;
}

ListenerCall::ListenerCall(ListenerSlot& slot) : slot_(slot), thread_(ThisThread()) {
    // The count rises before NotifyListener reads the pointer a second time. A waiter that sees
    // zero after its exchange therefore knows no call can still load the old listener.
    slot_.callsInProgress.fetch_add(1);
    thread_.listeners.Enter(&slot_);
}

ListenerCall::~ListenerCall() {
    thread_.listeners.Leave();
    slot_.callsInProgress.fetch_sub(1);
}

WriteFunctionCall::WriteFunctionCall() : thread_(ThisThread()) { ++thread_.writeFunctions; }
WriteFunctionCall::~WriteFunctionCall() { --thread_.writeFunctions; }

bool InProgramCode() {
    const ThreadCalls& me = ThisThread();
    // Turns are left out here; MustNotWait adds them.
    return me.listeners.Depth() > 0 || me.writeFunctions > 0;
}

bool InCallbackOf(const ListenerSlots& slots) {
    // Past CallStack::kMaxDepth, this is the deepest recorded call, not the true innermost one.
    const void* innermost = ThisThread().listeners.Innermost();
    return innermost != nullptr && static_cast<const ListenerSlot*>(innermost)->receiver == &slots;
}

void* ExchangeListener(ListenerSlot& slot, void* listener) { return slot.listener.exchange(listener); }

bool WaitForOtherCalls(ListenerSlot& slot, unsigned timeoutMs) {
    if (InProgramCode()) return false;
    const bool bounded = timeoutMs != kWaitForever;
    // Example: timeoutMs 200 starting at 1000 gives up once the clock reads 1200 or later.
    const uint64_t giveUpAt = bounded ? platform::MonotonicMs() + timeoutMs : 0;
    while (!NoCallsLeft(slot)) {
        if (bounded && platform::MonotonicMs() >= giveUpAt) return false;
        platform::SleepMs(kWaitPollMs);
    }
    return true;
}

void ForgetCallsOfOtherThreads(ListenerSlots& slots) {
    const ThreadCalls& me = ThisThread();
    // Sets each count to the calls on that slot that this thread's own stack records.
    for (ListenerSlot* slot : slots.All()) slot->callsInProgress.store(me.listeners.Count(slot));
}

// Stores `listener` (null to empty the slot); returns whether the slot held
// one. On a client thread, once it returns the old listener is called by no
// thread.
bool ReplaceListener(ListenerSlot& slot, void* listener) {
    void* old = ExchangeListener(slot, listener);
    // Waits only when a different listener was displaced. The wait's result is ignored, so from
    // program code this returns without waiting.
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

// A null listener gives false. Otherwise the listener replaces any connected one and the call
// returns true.
bool Connect(ITmcFrequencyListener* l) { return l != nullptr && (ReplaceListener(State().slots.frequency, l), true); }
bool Connect(ITmcRdsListener* l) { return l != nullptr && (ReplaceListener(State().slots.rds, l), true); }
bool Connect(ITmcStatusListener* l) { return l != nullptr && (ReplaceListener(State().slots.status, l), true); }
bool Connect(ITmcRawDataListener* l) { return l != nullptr && (ReplaceListener(State().slots.rawData, l), true); }
bool Connect(ITmcDeviceListener* l) { return l != nullptr && (ReplaceListener(State().slots.device, l), true); }
bool Connect(ITmcGroupListener* l) { return l != nullptr && (ReplaceListener(State().slots.group, l), true); }

// The argument is not compared: whatever listener is connected is removed.
bool Disconnect(ITmcFrequencyListener*) { return ReplaceListener(State().slots.frequency, nullptr); }
bool Disconnect(ITmcRdsListener*) { return ReplaceListener(State().slots.rds, nullptr); }
bool Disconnect(ITmcStatusListener*) { return ReplaceListener(State().slots.status, nullptr); }
bool Disconnect(ITmcRawDataListener*) { return ReplaceListener(State().slots.rawData, nullptr); }
bool Disconnect(ITmcDeviceListener*) { return ReplaceListener(State().slots.device, nullptr); }
bool Disconnect(ITmcGroupListener*) { return ReplaceListener(State().slots.group, nullptr); }
