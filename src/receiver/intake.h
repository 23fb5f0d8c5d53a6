// The receive buffer of a live source, the serial reader's or the program's
// feed: bytes in, complete sentences out to the sink given, an unfinished
// sentence carried over to the bytes that follow.
#pragma once
#include <cstddef>

#include "link/framing.h"
#include "link/sentence.h"

namespace rdstmc {

class Intake {
public:
    // Where the next bytes may be read to, and how many fit.
    char* Space() { return buffer_ + carried_; }
    size_t Room() const { return sizeof buffer_ - carried_; }
    // Hands the sentences completed by the `count` bytes just placed at
    // Space() to `sink`.
    void Received(size_t count, SentenceSink sink, void* context);
    // Copies `count` bytes in, in pieces that fit, handing on each.
    void Take(const char* bytes, size_t count, SentenceSink sink, void* context);
    // Forgets an unfinished sentence (its source is gone).
    void Drop() { carried_ = 0; }

private:
    char buffer_[kReceiveBufferSize];
    size_t carried_ = 0;
};

}  // namespace rdstmc
