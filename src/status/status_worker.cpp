#include "status/status_worker.h"

#include "receiver/receiver_state.h"
#include "data/activity.h"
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

}  // namespace

std::optional<Activity> WaitOneTick(platform::Wakeup& rds, platform::Wakeup& tmc, const platform::Wakeup& stop) {
    // The stop first: it wins whatever else is set.
    const platform::Wakeup* const order[] = {&stop, &rds, &tmc};
    switch (platform::Wakeup::WaitAny(order, 3, kTickMs)) {
        case 0: return std::nullopt;
        case 1: rds.Reset(); return Activity::Rds;
        case 2: tmc.Reset(); return Activity::Tmc;
        default: return Activity::Quiet;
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
        const std::optional<Activity> activity = WaitOneTick(s.rdsActivity, s.tmcActivity, s.stopSignal);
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
}

}  // namespace rdstmc
