// The RDS block code: what an encoder sends checks out at its offset alone.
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
        }
    }
}

}  // namespace
}  // namespace rdstmc::mpx
