// Time services: the wrapping millisecond tick, sleeping, and a monotonic clock
// for deadlines.
#pragma once
#include <cstdint>

namespace rdstmc::platform {

// Milliseconds of a monotonic clock, truncated to 32 bits so it wraps about
// every 49.7 days. Never goes back except by that wrap; any thread.
uint32_t TickCount();

// Milliseconds of the same monotonic clock, 64 bits, for deadlines; never wraps
// and ignores the test offset below.
uint64_t MonotonicMs();

// What is left of the time until `deadline` (a MonotonicMs value), 0 once it
// has passed: one deadline shared by several bounded waits.
inline unsigned MsUntil(uint64_t deadline) {
    const uint64_t now = MonotonicMs();
    return now < deadline ? static_cast<unsigned>(deadline - now) : 0;
}

// Blocks the calling thread for at least `ms` milliseconds.
void SleepMs(unsigned ms);

// The pause before a waiting thread's `tries`-th look (from 0) at what
// another thread is about to give up: a yield for the first few, so a
// hand-over between two calls is taken at once, then a millisecond's
// sleep; never a spin.
inline void PauseBeforeLookingAgain(unsigned tries) {
    constexpr unsigned kYieldingTries = 64;
    SleepMs(tries < kYieldingTries ? 0 : 1);
}

}  // namespace rdstmc::platform
