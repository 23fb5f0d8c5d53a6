#include "receiver/operations.h"

#include "receiver/listeners.h"
#include "platform/lock.h"
#include "session/run.h"

namespace rdstmc {
namespace {

// As long as a new run waits for the last one's callbacks.
constexpr unsigned kCallbackWaitMs = 2000;

bool CallsEnded(ListenerSlots& slots) {
    for (ListenerSlot* slot : slots.All()) {
        if (!WaitForOtherCalls(*slot, kCallbackWaitMs) || slot->callsInProgress.load() != 0) return false;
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
    bool ended;
    {
        // The same wait a new run makes for the old one's workers and feed calls.
        platform::LockGuard guard(s.lifecycleLock);
        ended = session::MayStartRun(s) == TmcErrorNone;
    }
    if (!ended || !CallsEnded(s.slots)) return false;
    Unregister(receiver);
    delete receiver;
    return true;
}

}  // namespace rdstmc
