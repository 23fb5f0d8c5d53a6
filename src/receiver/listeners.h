// The listener slots and the one way the library calls a listener.
#pragma once
#include <cxxabi.h>

#include <array>
#include <atomic>

#include "rdstmc.h"
#include "rdstmc_ext.h"
#include "receiver/call_stack.h"

namespace rdstmc {

// One client listener. A call in progress is counted before the pointer is
// read, so Disconnect can wait until no call can still reach the old object.
struct ListenerSlot {
    std::atomic<void*> listener{nullptr};
    std::atomic<int> callsInProgress{0};
    const void* receiver = nullptr;  // the slots it belongs to
};

// A receiver's slots, one per listener interface.
struct ListenerSlots {
    ListenerSlots() {
        for (ListenerSlot* slot : All()) slot->receiver = this;
    }
    ListenerSlots(const ListenerSlots&) = delete;
    ListenerSlots& operator=(const ListenerSlots&) = delete;
    ListenerSlot frequency, rds, status, rawData, device, group;
    std::array<ListenerSlot*, 6> All() { return {&frequency, &rds, &status, &rawData, &device, &group}; }
};

// No time limit for WaitForOtherCalls.
constexpr unsigned kWaitForever = ~0u;

// Marks the calling thread as inside a call on `slot` for the life of a
// scope, however it ends: a Disconnect made from inside the callback then
// does not wait, and once the call is over (a thread ending inside it
// included) no wait counts it.
class ListenerCall {
public:
    explicit ListenerCall(ListenerSlot& slot);
    ~ListenerCall();
    ListenerCall(const ListenerCall&) = delete;
    ListenerCall& operator=(const ListenerCall&) = delete;

private:
    ListenerSlot& slot_;
    ThreadCalls& thread_;
};

// Marks the calling thread as inside a program's write function for the
// life of a scope.
class WriteFunctionCall {
public:
    WriteFunctionCall();
    ~WriteFunctionCall();
    WriteFunctionCall(const WriteFunctionCall&) = delete;
    WriteFunctionCall& operator=(const WriteFunctionCall&) = delete;

private:
    ThreadCalls& thread_;
};

// True when the innermost listener call the calling thread is inside is on
// one of `slots`: it runs in a callback of that receiver (not merely in one
// of another receiver that this receiver's callback led to).
bool InCallbackOf(const ListenerSlots& slots);
// True when the calling thread runs the program's code for the library: a
// listener of any receiver or a write function.
bool InProgramCode();

// Stores `listener` (null to empty the slot) and returns what it held. Does
// not wait: see WaitForOtherCalls.
void* ExchangeListener(ListenerSlot& slot, void* listener);

// Returns true once no other thread is inside a call on `slot`, so whatever
// the slot held before is called by no thread. Returns false at once, not
// having waited, from the program's code the library called (a callback of
// any receiver, a write function): the call waited for may be waiting for
// this one, through the library or a lock of the program's. False too once
// `timeoutMs` has passed.
bool WaitForOtherCalls(ListenerSlot& slot, unsigned timeoutMs = kWaitForever);

// Stores `listener` (null to empty the slot); returns whether the slot held
// one. On a client thread, once it returns the old listener is called by no
// thread.
bool ReplaceListener(ListenerSlot& slot, void* listener);

// In a copy of the process, where only the calling thread exists: calls that
// other threads had in progress will never end, so they no longer count.
void ForgetCallsOfOtherThreads(ListenerSlots& slots);

// A function that lets a thread being ended pass through its catch-all. The
// runtime hands such an unwind to a handler of abi::__forced_unwind with no
// object behind the reference, which the sanitizer's null check would report.
// Never inlined: inlined into a caller, it would be checked as the caller is.
#define RDSTMC_LETS_THREADS_END __attribute__((no_sanitize("null"), noinline))

// Calls `call(listener)` if a listener of type L is connected. Exceptions the
// client throws are swallowed: one bad callback must not end a worker. A
// thread being ended inside it (pthread_exit, cancellation, an interpreter
// shutting down) is not an exception to swallow: the runtime aborts the
// process if that unwind stops, so it passes on.
template <class L, class F>
RDSTMC_LETS_THREADS_END void NotifyListener(ListenerSlot& slot, F&& call) {
    // An empty slot needs no bookkeeping: a listener connected meanwhile
    // misses only a call that began before it was there.
    if (slot.listener.load() == nullptr) return;
    ListenerCall inCall(slot);
    if (L* l = static_cast<L*>(slot.listener.load())) {
        try {
            call(l);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
        }
    }
}

}  // namespace rdstmc
