// Commands sent by threads that must not wait for the receiver's writer (a
// callback, a write function): kept framed, in order, in a few fixed slots
// until the writer or the status worker writes them. A few suffice: the
// writer spaces commands 150 ms apart, so a callback that sends more than
// that is told no.
#pragma once
#include <cstddef>
#include <cstring>

#include "link/sentence.h"

namespace rdstmc {

// Not thread-safe: the receiver's command lock guards it.
class CommandQueue {
public:
    static constexpr size_t kSlots = 8;

    // False, keeping nothing, when every slot is taken.
    bool Push(const char* framed, size_t length) {
        if (count_ == kSlots || length > kLineBufferSize) return false;
        Slot& slot = slots_[(head_ + count_) % kSlots];
        std::memcpy(slot.text, framed, length);
        slot.length = length;
        ++count_;
        return true;
    }
    // Moves the oldest into `out` (room for kLineBufferSize); its length, 0 when none.
    size_t Pop(char* out) {
        if (count_ == 0) return 0;
        const Slot& slot = slots_[head_];
        std::memcpy(out, slot.text, slot.length);
        head_ = (head_ + 1) % kSlots;
        --count_;
        return slot.length;
    }
    size_t Count() const { return count_; }
    void Clear() { head_ = count_ = 0; }

private:
    struct Slot {
        char text[kLineBufferSize];
        size_t length;
    };
    Slot slots_[kSlots];
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace rdstmc
