// A receiver's turn: the one thread at a time that runs its callbacks. Every
// path that calls a receiver's listeners holds its turn while it does (the
// reader or replay worker, the status worker, a feed call, an open telling
// its first status), so one receiver's callbacks never overlap. It is not a
// lock: a thread inside the program's code never waits for a turn; what it
// hands over waits in the receiver's backlog for the status worker instead.
#pragma once
#include <cstddef>

namespace rdstmc {

struct ReceiverState;
struct ThreadCalls;

// True when the calling thread holds `s`'s turn.
bool HoldsTurn(const ReceiverState& s);

// True when the calling thread must not wait for a receiver's turn or its
// writer: it runs the program's code for the library (a listener, a write
// function) or holds a turn, so whoever it would wait for may be waiting for
// it.
bool MustNotWait();

// Holds `s`'s turn for the life of a scope. Given up however the scope
// ends, a forced unwind included; when the backlog holds something at that
// moment, the status worker is woken to hand it on. A thread that already
// holds the turn holds it on, and the outer scope gives it up.
class TurnHold {
public:
    enum class Mode { kWait, kTry };
    // kWait waits as long as the holder's callbacks take; kTry never waits.
    TurnHold(ReceiverState& s, Mode mode);
    ~TurnHold();
    TurnHold(const TurnHold&) = delete;
    TurnHold& operator=(const TurnHold&) = delete;
    bool Held() const { return held_; }

private:
    ReceiverState& s_;
    ThreadCalls& thread_;
    bool held_ = false;
    bool owned_ = false;
};

// With `s`'s turn held by the calling thread: hands on the oldest `limit`
// items of the backlog, in order (fed items only while the feed is open).
void HandOnBacklog(ReceiverState& s, size_t limit);

// Wakes `s`'s status worker when its backlog or command queue holds
// something that no holder will hand on.
void WakeHandOn(ReceiverState& s);

// In a copy of the process: the turn stays taken only if the copying thread
// held it. Single-threaded use only.
void KeepTurnInCopy(ReceiverState& s);

}  // namespace rdstmc
