/*
 * Keeps fed items as records in one byte ring: a kind byte, a four-byte word holding the piece
 * length, tick or status, then a payload whose size the kind fixes, except that a bytes item takes
 * its size from the word. Each append checks for room before writing, so a record is either whole
 * or absent. Put and Get wrap at the ring's end, and Pop reads records in the order they were
 * written.
 */
#include "receiver/feed_backlog.h"

#include <algorithm>
#include <cstring>

namespace rdstmc {
namespace {
// Kind tags: the first byte of each record. Pop reads any tag it does not know as bytes.
constexpr unsigned char kBytesItem = 0;
constexpr unsigned char kGroupItem = 1;
constexpr unsigned char kStatusItem = 2;
constexpr unsigned char kTuningItem = 3;
constexpr unsigned char kNameItem = 4;
constexpr size_t kGroupSize = 4 * sizeof(uint16_t);
constexpr size_t kTuningSize = 2 * sizeof(int32_t);
}  // namespace

// Copies in at most two runs. For example, with at = 65530 and length 10, it copies 6 bytes, then
// 4 bytes at offset 0. It does not check room, so callers check first.
void FeedBacklog::Put(const void* data, size_t length) {
    const unsigned char* from = static_cast<const unsigned char*>(data);
    size_t at = (head_ + used_) % kCapacity;
    for (size_t done = 0; done < length;) {
        const size_t run = std::min(length - done, kCapacity - at);
        std::memcpy(ring_ + at, from + done, run);
        done += run;
        at = (at + run) % kCapacity;
    }
    used_ += length;
}

// Mirrors Put and advances head_. The caller must know that `length` bytes are stored.
void FeedBacklog::Get(void* data, size_t length) {
    unsigned char* to = static_cast<unsigned char*>(data);
    for (size_t done = 0; done < length;) {
        const size_t run = std::min(length - done, kCapacity - head_);
        std::memcpy(to + done, ring_ + head_, run);
        done += run;
        head_ = (head_ + run) % kCapacity;
    }
    used_ -= length;
}

bool FeedBacklog::AppendBytes(const char* bytes, size_t length) {
    // Rounds up: 1100 bytes with kMaxPiece 512 gives 3 pieces, so 1100 + 15 header bytes must fit.
    const size_t pieces = (length + FedItem::kMaxPiece - 1) / FedItem::kMaxPiece;
    if (length > kCapacity || length + pieces * kHeaderSize > FreeForFed()) return false;
    size_t taken = 0;
    // Each piece is a record and item of its own. A length of 0 appends nothing and returns true.
    while (taken < length) {
        const size_t piece = std::min(length - taken, FedItem::kMaxPiece);
        const uint32_t size = static_cast<uint32_t>(piece);
        Put(&kBytesItem, 1);
        Put(&size, sizeof size);
        Put(bytes + taken, piece);
        taken += piece;
        ++items_;
    }
    return true;
}

bool FeedBacklog::AppendGroup(const uint16_t blocks[4], uint32_t tick) {
    if (FreeForFed() < kHeaderSize + kGroupSize) return false;
    Put(&kGroupItem, 1);
    Put(&tick, sizeof tick);
    Put(blocks, kGroupSize);
    ++items_;
    return true;
}

bool FeedBacklog::AppendTuning(int frequency, int quality, uint32_t tick) {
    if (FreeForFed() < kHeaderSize + kTuningSize) return false;
    // Quality is the second value; Pop returns it in FedItem::status.
    const int32_t values[2] = {frequency, quality};
    Put(&kTuningItem, 1);
    Put(&tick, sizeof tick);
    Put(values, kTuningSize);
    ++items_;
    return true;
}

bool FeedBacklog::AppendStationName(const char name[8], uint32_t tick) {
    if (FreeForFed() < kHeaderSize + FedItem::kNameLength) return false;
    Put(&kNameItem, 1);
    Put(&tick, sizeof tick);
    Put(name, FedItem::kNameLength);
    ++items_;
    return true;
}

bool FeedBacklog::AppendStatus(int status) {
    // Checks Free, not FreeForFed, so status records may use the 16 × 5 = 80 bytes that fed items
    // leave free.
    if (Free() < kHeaderSize) return false;
    const uint32_t word = static_cast<uint32_t>(status);
    Put(&kStatusItem, 1);
    Put(&word, sizeof word);
    ++items_;
    return true;
}

bool FeedBacklog::Pop(FedItem& out) {
    // Every record opens with a kind and a word, so both are read before the payload is chosen.
    if (used_ == 0) return false;
    unsigned char kind;
    uint32_t word;
    Get(&kind, 1);
    Get(&word, sizeof word);
    --items_;
    if (kind == kGroupItem) {
        out.kind = FedItem::Kind::kGroup;
        out.tick = word;
        Get(out.blocks, kGroupSize);
    } else if (kind == kTuningItem) {
        int32_t values[2];
        Get(values, kTuningSize);
        out.kind = FedItem::Kind::kTuning;
        out.tick = word;
        out.frequency = values[0];
        out.status = values[1];
    } else if (kind == kNameItem) {
        out.kind = FedItem::Kind::kStationName;
        out.tick = word;
        out.length = FedItem::kNameLength;
        Get(out.bytes, FedItem::kNameLength);
    } else if (kind == kStatusItem) {
        out.kind = FedItem::Kind::kStatus;
        out.status = static_cast<int>(word);
    } else {
        out.kind = FedItem::Kind::kBytes;
        out.length = word;
        Get(out.bytes, word);
    }
    return true;
}

}  // namespace rdstmc
