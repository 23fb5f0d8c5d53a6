/*
 * Computes check words and syndromes for 26-bit RDS blocks by binary polynomial division by the
 * generator, and looks up which offset word a syndrome matches.
 */
#include "mpx/block_code.h"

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
        // Bit 10 is cleared at each step, so the remainder always stays below 2^10.
        if (r & (1u << kCheckBits)) r ^= kGenerator;
    }
    return static_cast<uint16_t>(r);
}

}  // namespace

uint16_t OffsetWord(Offset offset) { return kOffsetWords[static_cast<int>(offset)]; }

uint32_t EncodeBlock(uint16_t info, Offset offset) {
    const uint16_t check = Remainder(static_cast<uint32_t>(info) << kCheckBits, kBlockBits) ^ OffsetWord(offset);
    return (static_cast<uint32_t>(info) << kCheckBits) | check;
}

// In a block sent without errors, the information and check parts divide out exactly, so the
// remainder left is the offset word added to the check.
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


}  // namespace rdstmc::mpx
