// What the calling thread is inside a call on, innermost last: listener
// slots, receivers whose turn it holds. A thread must not wait for a call it
// is itself part of, so waits look here first. All of a thread's marks live
// in one thread-local record, found once per call: in a shared library each
// lookup of thread-local storage is a function call.
#pragma once

namespace rdstmc {

// Calls nest only through one receiver's callback reaching another receiver,
// so the depth is small; entries past kMaxDepth are counted in the depth but
// not recorded (a wait from that deep then waits for the calls around it,
// never for itself alone).
class CallStack {
public:
    void Enter(const void* object) {
        if (depth_ < kMaxDepth) entries_[depth_] = object;
        ++depth_;
    }
    void Leave() { --depth_; }
    // How many calls on `object` this thread is inside.
    int Count(const void* object) const {
        int count = 0;
        for (int i = 0; i < Recorded(); ++i) count += entries_[i] == object;
        return count;
    }
    // How many calls this thread is inside, recorded or not.
    int Depth() const { return depth_; }
    // The innermost recorded call; null when there is none.
    const void* Innermost() const { return depth_ > 0 ? entries_[Recorded() - 1] : nullptr; }

    static constexpr int kMaxDepth = 64;

private:
    int Recorded() const { return depth_ < kMaxDepth ? depth_ : kMaxDepth; }
    const void* entries_[kMaxDepth] = {};
    int depth_ = 0;
};

// The calling thread's marks.
struct ThreadCalls {
    CallStack listeners;   // listener slots whose callback it runs
    CallStack turns;       // receivers whose turn it holds
    int writeFunctions = 0;  // write functions it runs
    // Running the program's code for the library, or holding a turn: such a
    // thread must not wait for a turn or a writer.
    bool MustNotWait() const { return listeners.Depth() > 0 || writeFunctions > 0 || turns.Depth() > 0; }
};

ThreadCalls& ThisThread();

}  // namespace rdstmc
