// The RDS block code: what an encoder sends checks out at its offset, and
// every burst the code promises to correct is corrected, at every place.
#include <gtest/gtest.h>

#include "mpx/block_code.h"

namespace rdstmc::mpx {
namespace {

constexpr Offset kAll[] = {Offset::kA, Offset::kB, Offset::kC, Offset::kCPrime, Offset::kD};

TEST(BlockCode, ABlockChecksOutAtItsOwnOffsetOnly) {
    // A group from the standard's annex: PI 0xD3C5 in block A.
    EXPECT_EQ(EncodeBlock(0xD3C5, Offset::kA) >> 10, 0xD3C5u);
    for (uint32_t info : {0x0000u, 0xFFFFu, 0xD3C5u, 0x1234u}) {
        for (Offset at : kAll) {
            const uint32_t block = EncodeBlock(static_cast<uint16_t>(info), at);
            Offset found;
            ASSERT_TRUE(OffsetOfSyndrome(Syndrome(block), found));
            EXPECT_EQ(found, at);
            for (Offset other : kAll) {
                uint32_t copy = block;
                if (other != at) {
                    EXPECT_NE(CorrectBurst(copy, other, 1), 0) << "a right block read at another offset";
                }
            }
        }
    }
}

TEST(BlockCode, EveryBurstUpToFiveBitsIsCorrectedAndLongerOnesAreNotTakenForShorter) {
    const uint32_t sent = EncodeBlock(0xA5C3, Offset::kB);
    int checked = 0;
    for (int burst = 1; burst <= kMaxCorrectableBurst; ++burst) {
        const uint32_t inner = burst > 2 ? 1u << (burst - 2) : 1;
        for (uint32_t middle = 0; middle < inner; ++middle) {
            const uint32_t shape = burst == 1 ? 1 : (1u << (burst - 1)) | (middle << 1) | 1;
            for (int at = 0; at + burst <= kBlockBits; ++at, ++checked) {
                uint32_t received = sent ^ (shape << at);
                ASSERT_GT(CorrectBurst(received, Offset::kB, kMaxCorrectableBurst), 0) << burst << " at " << at;
                ASSERT_EQ(received, sent) << burst << " at " << at;
                uint32_t shortOnly = sent ^ (shape << at);
                if (burst > 2) {
                    EXPECT_EQ(CorrectBurst(shortOnly, Offset::kB, 2), -1) << "a limit of two bits holds";
                }
            }
        }
    }
    EXPECT_EQ(checked, 26 + 25 + 2 * 24 + 4 * 23 + 8 * 22);
    uint32_t right = sent;
    EXPECT_EQ(CorrectBurst(right, Offset::kB, 1), 0);
}

}  // namespace
}  // namespace rdstmc::mpx
