#include "status/status_worker.h"

#include "receiver/receiver_state.h"
#include "data/activity.h"
#include "platform/clock.h"
#include "receiver/turn.h"
#include "status/reception_rule.h"

namespace rdstmc {

namespace {

constexpr unsigned kTickMs = 1000;
// Bounds the gate wait; TmcOpen and TmcStartSimulation always open it.
constexpr unsigned kGateTimeoutMs = 5000;
// A wake-up seen while the run goes on is stale; it is cleared and the loop
// pauses this long rather than spin on it.
constexpr unsigned kStaleWakeupPauseMs = 100;

bool RunActive(const ReceiverState& s) { return s.readerRunning.load() || s.replayRunning.load(); }

// What no holder of the turn or the writer will hand on: left by threads
// that must not wait. A thread waiting for the turn goes first; it hands on
// what was left before its own bytes, and wakes this worker again after.
void HandOn(void* arg) {
    ReceiverState& s = *static_cast<ReceiverState*>(arg);
    if (s.handOnPending.load() > 0 && s.turnWaiters.load() == 0) {
        const TurnHold turn(s, TurnHold::Mode::kTry);
        if (turn.Held()) HandOnBacklog(s, s.handOnPending.load());
    }
    if (auto write = s.writeQueued.load()) write(s);
}

// At the run's end, whatever is left is handed on, waiting for the turn.
void HandOnEverything(ReceiverState& s) {
    const TurnHold turn(s, TurnHold::Mode::kWait);
    while (s.handOnPending.load() > 0) HandOnBacklog(s, s.handOnPending.load());
}

}  // namespace

std::optional<Activity> WaitOneTick(platform::Wakeup& rds, platform::Wakeup& tmc, const platform::Wakeup& stop,
                                    platform::Wakeup* handOn, void (*work)(void*), void* context) {
    const uint64_t tickEnd = platform::MonotonicMs() + kTickMs;
    for (;;) {
        const uint64_t now = platform::MonotonicMs();
        const unsigned left = now < tickEnd ? static_cast<unsigned>(tickEnd - now) : 0;
        // The stop first: it wins whatever else is set.
        const platform::Wakeup* const order[] = {&stop, &rds, &tmc, handOn};
        switch (platform::Wakeup::WaitAny(order, handOn != nullptr ? 4 : 3, left)) {
            case 0: return std::nullopt;
            case 1: rds.Reset(); return Activity::Rds;
            case 2: tmc.Reset(); return Activity::Tmc;
            case 3:
                handOn->Reset();
                work(context);
                continue;
            default: return Activity::Quiet;
        }
    }
}

void StatusWorker(void* arg) {
    ReceiverState& s = *static_cast<ReceiverState*>(arg);
    s.statusStartGate.Wait(kGateTimeoutMs);
    // Opened for the programs that wait on them; the status itself follows
    // this process's own activity, whatever other processes signal.
    OpenActivityEvents();

    ReceptionRule rule;
    while (RunActive(s)) {
        const std::optional<Activity> activity =
            WaitOneTick(s.rdsActivity, s.tmcActivity, s.stopSignal, &s.handOnSignal, HandOn, &s);
        if (!activity) {
            // The run is ending; the loop test sees it.
            if (RunActive(s)) {
                s.stopSignal.Reset();
                s.stopSignal.Wait(kStaleWakeupPauseMs);
            }
            continue;
        }
        if (const std::optional<TmcStatus> status = rule.Next(*activity)) SetStatus(s, *status);
    }
    SetStatus(s, TmcStatusStopped);
    HandOnEverything(s);
    if (auto write = s.writeQueued.load()) write(s);
}

}  // namespace rdstmc
