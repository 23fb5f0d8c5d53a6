/*
 * Keeps the process's two activity events in atomic pointers. OpenActivityEvents fills each
 * pointer once, and the accessors return null until then.
 */
#include "data/activity.h"

#include <atomic>

namespace rdstmc {

const char kRdsEventName[] = "TmcStatusRdsNotifyEvent";
const char kTmcEventName[] = "TmcStatusTmcNotifyEvent";

namespace {

std::atomic<platform::NamedEvent*> g_rdsEvent{nullptr};
std::atomic<platform::NamedEvent*> g_tmcEvent{nullptr};

// Opens the named event once, whichever receivers' status workers race to it.
void OpenOnce(std::atomic<platform::NamedEvent*>& event, const char* name) {
    if (event.load() != nullptr) return;
    platform::NamedEvent* opened = platform::NamedEventOpen(name);
    platform::NamedEvent* none = nullptr;
    // The thread that loses the race closes its own copy, so one event stays. If opening gave
    // null, null is stored and a later call tries again.
    if (!event.compare_exchange_strong(none, opened)) platform::NamedEventClose(opened);
}

}  // namespace

void OpenActivityEvents() {
    OpenOnce(g_rdsEvent, kRdsEventName);
    OpenOnce(g_tmcEvent, kTmcEventName);
}

platform::NamedEvent* RdsActivityEvent() { return g_rdsEvent.load(); }
platform::NamedEvent* TmcActivityEvent() { return g_tmcEvent.load(); }

}  // namespace rdstmc
