#include "mpx/block_code.h"

#include <array>

namespace rdstmc::mpx {
namespace {

constexpr uint32_t kGenerator = 0x5B9;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
constexpr int kCheckBits = 10;
constexpr uint16_t kOffsetWords[kOffsetCount] = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};

// The remainder of `bits` (of `length` bits, most significant first) divided by the generator.
constexpr uint16_t Remainder(uint32_t bits, int length) {
    uint32_t r = 0;
    for (int i = length - 1; i >= 0; --i) {
        r = (r << 1) | ((bits >> i) & 1);
        if (r & (1u << kCheckBits)) r ^= kGenerator;
    }
    return static_cast<uint16_t>(r);
}

// For each syndrome of an error pattern (the offset word taken off), the
// shortest burst that has it, and its length; the code's burst-correcting
// power guarantees that bursts of at most five bits have syndromes of their own.
struct BurstTable {
    std::array<uint32_t, 1 << kCheckBits> pattern{};
    std::array<uint8_t, 1 << kCheckBits> length{};
};

BurstTable MakeBurstTable() {
    BurstTable t;
    for (int burst = kMaxCorrectableBurst; burst >= 1; --burst) {
        // A burst starts and ends with a wrong bit; those between may be either.
        const uint32_t inner = burst > 2 ? 1u << (burst - 2) : 1;
        for (uint32_t middle = 0; middle < inner; ++middle) {
            const uint32_t shape = burst == 1 ? 1 : (1u << (burst - 1)) | (middle << 1) | 1;
            for (int at = 0; at + burst <= kBlockBits; ++at) {
                const uint32_t pattern = shape << at;
                const uint16_t s = Remainder(pattern, kBlockBits);
                t.pattern[s] = pattern;
                t.length[s] = static_cast<uint8_t>(burst);
            }
        }
    }
    return t;
}

const BurstTable& Bursts() {
    static const BurstTable table = MakeBurstTable();
    return table;
}

int PopCount(uint32_t v) {
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

}  // namespace

uint16_t OffsetWord(Offset offset) { return kOffsetWords[static_cast<int>(offset)]; }

uint32_t EncodeBlock(uint16_t info, Offset offset) {
    const uint16_t check = Remainder(static_cast<uint32_t>(info) << kCheckBits, kBlockBits) ^ OffsetWord(offset);
    return (static_cast<uint32_t>(info) << kCheckBits) | check;
}

uint16_t Syndrome(uint32_t block) { return Remainder(block & kBlockMask, kBlockBits); }

bool OffsetOfSyndrome(uint16_t syndrome, Offset& offset) {
    for (int i = 0; i < kOffsetCount; ++i) {
        if (kOffsetWords[i] == syndrome) {
            offset = static_cast<Offset>(i);
            return true;
        }
    }
    return false;
}

int CorrectBurst(uint32_t& block, Offset offset, int maxBurst) {
    const uint16_t error = Syndrome(block) ^ OffsetWord(offset);
    if (error == 0) return 0;
    const BurstTable& t = Bursts();
    if (t.length[error] == 0 || t.length[error] > maxBurst) return -1;
    block ^= t.pattern[error];
    return PopCount(t.pattern[error]);
}

}  // namespace rdstmc::mpx
