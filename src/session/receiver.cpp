#include "receiver/operations.h"

#include "receiver/listeners.h"
#include "platform/clock.h"
#include "platform/lock.h"
#include "session/run.h"

namespace rdstmc {
namespace {

// How long a free waits, all told, for the workers, feed calls and
// callbacks of the receiver to end.
constexpr unsigned kFreeWaitMs = 2000;

bool CallsEnded(ListenerSlots& slots, uint64_t giveUpAt) {
    for (ListenerSlot* slot : slots.All()) {
        if (!WaitForOtherCalls(*slot, platform::MsUntil(giveUpAt)) || slot->callsInProgress.load() != 0) return false;
    }
    return true;
}

}  // namespace

bool FreeReceiver(ReceiverState* receiver) {
    if (receiver == nullptr || receiver == &State()) return false;
    ReceiverState& s = *receiver;
    Close(s);
    StopSimulation(s);
    StopLogging(s);
    // Emptied at once; the calls still in progress are waited for below, for
    // a bounded time.
    for (ListenerSlot* slot : s.slots.All()) ExchangeListener(*slot, nullptr);
    const uint64_t giveUpAt = platform::MonotonicMs() + kFreeWaitMs;
    bool ended;
    {
        // The same wait a new run makes for the old one's workers and feed calls.
        platform::LockGuard guard(s.lifecycleLock);
        ended = session::MayStartRun(s, giveUpAt) == TmcErrorNone;
    }
    if (!ended || !CallsEnded(s.slots, giveUpAt)) return false;
    Unregister(receiver);
    delete receiver;
    return true;
}

}  // namespace rdstmc
