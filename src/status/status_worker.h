// The status worker: turns the activity events into the reception status.
#pragma once

#include <optional>

#include "data/activity.h"
#include "platform/wakeup.h"
#include "status/reception_rule.h"

namespace rdstmc {

// Thread body for the receiver `arg` points to. Runs while a port is open
// or a replay runs, after statusStartGate is set; reports TmcStatusStopped last.
void StatusWorker(void* arg);

// Waits one status tick (a second) for this process's RDS or TMC activity,
// taking the one it reports (RDS first when both are set, leaving TMC for the
// next tick), or for `stop`, which gives no value. A tick without activity
// lasts its second even when the wait itself fails, so the worker never spins.
// Each time `handOn` is set meanwhile, it is cleared and `work(context)`
// runs, within the same tick.
std::optional<Activity> WaitOneTick(platform::Wakeup& rds, platform::Wakeup& tmc, const platform::Wakeup& stop,
                                    platform::Wakeup* handOn = nullptr, void (*work)(void*) = nullptr,
                                    void* context = nullptr);

}  // namespace rdstmc
