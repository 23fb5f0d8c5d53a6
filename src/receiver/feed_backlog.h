// What other threads fed a receiver while one feed call was handing its own
// bytes to the decoders: kept in arrival order in a fixed ring, for that call
// to hand on before it ends. So no feed ever waits for another one's
// listeners, and receivers may feed each other from their callbacks.
#pragma once
#include <cstddef>
#include <cstdint>

namespace rdstmc {

// One fed item: bytes (at most kMaxPiece of them) or a group with its tick.
struct FedItem {
    static constexpr size_t kMaxPiece = 512;
    bool isGroup = false;
    uint32_t tick = 0;
    uint16_t blocks[4] = {};
    size_t length = 0;
    char bytes[kMaxPiece];
};

// Not thread-safe: the receiver's feed lock guards it.
class FeedBacklog {
public:
    static constexpr size_t kCapacity = 32 * 1024;

    // Appends as many of `bytes` as fit (whole items of at most kMaxPiece
    // each); returns how many were taken.
    size_t AppendBytes(const char* bytes, size_t length);
    // Appends the group whole; false when there is no room for it.
    bool AppendGroup(const uint16_t blocks[4], uint32_t tick);
    // Moves the oldest item into `out`; false when there is none.
    bool Pop(FedItem& out);
    bool Empty() const { return used_ == 0; }
    size_t Items() const { return items_; }
    void Clear() { head_ = used_ = items_ = 0; }

private:
    static constexpr size_t kHeaderSize = 1 + 4;  // kind, then length or tick
    size_t Free() const { return kCapacity - used_; }
    void Put(const void* data, size_t length);
    void Get(void* data, size_t length);

    unsigned char ring_[kCapacity];
    size_t head_ = 0;  // the oldest byte
    size_t used_ = 0;
    size_t items_ = 0;
};

}  // namespace rdstmc
