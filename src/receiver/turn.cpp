#include "receiver/turn.h"

#include "platform/clock.h"
#include "receiver/call_stack.h"
#include "receiver/listeners.h"
#include "receiver/receiver_state.h"

namespace rdstmc {
namespace {

bool TryTake(ReceiverState& s) { return !s.turnTaken.exchange(true); }

// Counts a waiting thread for as long as it waits, however the wait ends.
struct Waiting {
    explicit Waiting(ReceiverState& s) : s_(s) { s_.turnWaiters.fetch_add(1); }
    ~Waiting() { s_.turnWaiters.fetch_sub(1); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    ReceiverState& s_;
};

}  // namespace

bool HoldsTurn(const ReceiverState& s) { return ThisThread().turns.Count(&s) > 0; }

bool MustNotWait() { return ThisThread().MustNotWait(); }

void WakeHandOn(ReceiverState& s) { s.handOnSignal.Set(); }

TurnHold::TurnHold(ReceiverState& s, Mode mode) : s_(s), thread_(ThisThread()) {
    if (thread_.turns.Count(&s) > 0) {
        held_ = true;
        return;
    }
    // A thread that waits does not let newcomers pass it: one feeding in a
    // tight loop would otherwise hold the turn for good.
    const bool queueBehind = mode == Mode::kWait && s.turnWaiters.load() > 0;
    if (queueBehind || !TryTake(s)) {
        if (mode == Mode::kTry) return;
        const Waiting waiting(s);
        for (unsigned tries = 0;; ++tries) {
            platform::PauseBeforeLookingAgain(tries);
            if (TryTake(s)) break;
        }
    }
    held_ = owned_ = true;
    thread_.turns.Enter(&s);
}

TurnHold::~TurnHold() {
    if (!owned_) return;
    thread_.turns.Leave();
    s_.turnTaken.store(false);
    // Left by a thread that found the turn held: this holder will not look
    // again, so the status worker hands it on.
    if (s_.handOnPending.load() > 0) WakeHandOn(s_);
}

void HandOnBacklog(ReceiverState& s, size_t limit) {
    if (limit == 0) return;
    FedItem item;
    for (size_t i = 0; i < limit; ++i) {
        {
            platform::LockGuard guard(s.feedLock);
            const bool popped = s.feedBacklog.Pop(item);
            s.handOnPending.store(s.feedBacklog.Items());
            if (!popped) return;
        }
        if (item.kind == FedItem::Kind::kStatus) {
            TellStatusListener(s, static_cast<TmcStatus>(item.status));
        } else if (auto take = s.takeFed.load(); take != nullptr && s.feedOpen.load()) {
            take(s, item);
        }
    }
}

void KeepTurnInCopy(ReceiverState& s) { s.turnTaken.store(HoldsTurn(s)); }

}  // namespace rdstmc
