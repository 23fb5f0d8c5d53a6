// What threads that must not wait fed a receiver (its callbacks, other
// receivers' callbacks, write functions): kept in arrival order in a fixed
// ring until the receiver's turn hands it on. So no feed from a callback
// ever waits for a listener, and receivers may feed each other.
#pragma once
#include <cstddef>
#include <cstdint>

namespace rdstmc {

// One item: fed bytes (at most kMaxPiece of them), a fed group, tuning
// report or station name with its tick, or a status change the status
// listener has still to hear.
struct FedItem {
    static constexpr size_t kMaxPiece = 512;
    static constexpr size_t kNameLength = 8;
    enum class Kind : unsigned char { kBytes, kGroup, kStatus, kTuning, kStationName };
    Kind kind = Kind::kBytes;
    uint32_t tick = 0;
    int status = 0;
    int frequency = 0;  // kTuning, with its quality in `status`
    uint16_t blocks[4] = {};
    size_t length = 0;
    char bytes[kMaxPiece];
};

// Not thread-safe: the receiver's feed lock guards it.
class FeedBacklog {
public:
    static constexpr size_t kCapacity = 64 * 1024;

    // Appends all of `bytes` (as items of at most kMaxPiece each), or none
    // when they do not all fit: a caller told "no" may try again with the
    // same bytes, and no sentence is left cut.
    bool AppendBytes(const char* bytes, size_t length);
    // Appends the group whole; false when there is no room for it.
    bool AppendGroup(const uint16_t blocks[4], uint32_t tick);
    // The same for a tuning report and a station's name (its 8 characters,
    // kept in the item's bytes).
    bool AppendTuning(int frequency, int quality, uint32_t tick);
    bool AppendStationName(const char name[8], uint32_t tick);
    // Appends a status change. Fed items leave room for kStatusRoom of
    // these, so a backlog full of bytes still takes the status.
    bool AppendStatus(int status);
    static constexpr size_t kStatusRoom = 16;
    // Moves the oldest item into `out`; false when there is none.
    bool Pop(FedItem& out);
    bool Empty() const { return used_ == 0; }
    size_t Items() const { return items_; }
    void Clear() { head_ = used_ = items_ = 0; }

private:
    static constexpr size_t kHeaderSize = 1 + 4;  // kind, then length, tick or status
    size_t Free() const { return kCapacity - used_; }
    // What fed items may take.
    size_t FreeForFed() const { return Free() > kStatusRoom * kHeaderSize ? Free() - kStatusRoom * kHeaderSize : 0; }
    void Put(const void* data, size_t length);
    void Get(void* data, size_t length);

    unsigned char ring_[kCapacity];
    size_t head_ = 0;  // the oldest byte
    size_t used_ = 0;
    size_t items_ = 0;
};

}  // namespace rdstmc
