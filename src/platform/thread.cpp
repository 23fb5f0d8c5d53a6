// The bookkeeping of a worker, the same on every platform; creating, reaping
// and naming the thread are the platform's.
#include "platform/thread.h"

#include <cstring>

namespace rdstmc::platform {
Thread::Thread() { std::memset(handle_, 0, sizeof handle_); }

// A thread still running when its object dies would run on freed state; the
// library's Thread objects live for the whole process, so this never happens.
Thread::~Thread() = default;

void Thread::RunBody() {
    // The end is signalled however the body ends, a thread ended inside it
    // (pthread_exit, cancellation) included, so a join never waits for it.
    struct Finish {
        Thread& thread;
        ~Finish() {
            thread.finished_.store(true, std::memory_order_release);
            thread.finishedSignal_.Set();
        }
    } finish{*this};
    body_(arg_);
}

bool Thread::Start(void (*body)(void*), void* arg, const char* name) {
    if (started_.load(std::memory_order_acquire)) return false;
    body_ = body;
    arg_ = arg;
    std::strncpy(name_, name ? name : "", sizeof name_ - 1);
    name_[sizeof name_ - 1] = 0;
    finished_.store(false, std::memory_order_relaxed);
    finishedSignal_.Reset();
    if (!CreateNative()) return false;
    started_.store(true, std::memory_order_release);
    return true;
}

bool Thread::Join(unsigned timeoutMs) {
    if (!started_.load(std::memory_order_acquire)) return true;
    if (IsCurrent()) return false;
    if (!finished_.load(std::memory_order_acquire)) {
        finishedSignal_.Wait(timeoutMs);
        if (!finished_.load(std::memory_order_acquire)) return false;
    }
    ReapNative();
    started_.store(false, std::memory_order_release);
    return true;
}

void Thread::Abandon() {
    started_.store(false, std::memory_order_release);
    finished_.store(true, std::memory_order_release);
    finishedSignal_.Renew();
}

}  // namespace rdstmc::platform
