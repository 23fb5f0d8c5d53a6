// The stretch of a message along a location table's chain of offsets.
#include <gtest/gtest.h>

#include <vector>

#include "rdstmc_tmc.h"
#include "support/tmc_tables.h"

namespace rdstmc {
namespace {

// A message on table 7 with event 101; ecc is left at 0, and the extent and direction come from
// the arguments.
TmcMessage At(uint16_t location, int extent, bool negative) {
    TmcMessage m{};
    m.pi = 0xD201;
    m.ltn = 7;
    m.eventCount = 1;
    m.events[0] = 101;
    m.location = location;
    m.extent = extent;
    m.negativeDirection = negative;
    return m;
}

// The location codes of the stretch's points, in the order they were walked.
std::vector<int> Codes(const TmcStretch& s) {
    std::vector<int> codes;
    for (const TmcPlace& p : s.points) codes.push_back(p.location);
    return codes;
}

class StretchTest : public ::testing::Test {
protected:
    // Each test gets a fresh table written into its own directory; a failed load stops the test in
    // SetUp.
    void SetUp() override {
        test::WriteRingRoadTable(dir_);
        ASSERT_TRUE(test::Loads(table_, dir_.Path()));
    }
    test::TempDir dir_;
    LocationTable table_;
};

TEST_F(StretchTest, PositiveAndNegativeExtentsFollowTheChainWithNamesAndCoordinates) {
    TmcStretch s;
    // From 11, extent 2 in the positive direction walks two offsets: 11, 12, 13.
    ASSERT_TRUE(table_.Stretch(At(11, 2, false), s));
    EXPECT_EQ(Codes(s), (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(s.steps, 2);
    EXPECT_FALSE(s.chainEnded);
    EXPECT_EQ(s.roadNumber, "A99");
    EXPECT_EQ(s.roadName, "Nordring");
    EXPECT_EQ(s.primary.firstName, "Zentrum S\xC3\xBC" "d");
    EXPECT_EQ(s.primary.junction, "3");
    EXPECT_EQ(s.secondary.firstName, "\xC3\x9C" "berseestadt");
    EXPECT_EQ(s.towards, "Hafen") << "held-up traffic travels against the extent";
    EXPECT_TRUE(s.points[0].hasCoordinates);
    EXPECT_DOUBLE_EQ(s.points[0].longitude, 1.5);
    EXPECT_DOUBLE_EQ(s.points[0].latitude, 51.34);
    EXPECT_FALSE(s.points[2].hasCoordinates);

    // The negative direction walks the chain backwards: 12, 11, 10.
    ASSERT_TRUE(table_.Stretch(At(12, 2, true), s));
    EXPECT_EQ(Codes(s), (std::vector<int>{12, 11, 10}));
    EXPECT_EQ(s.towards, "Flughafen");
    EXPECT_DOUBLE_EQ(s.points[2].longitude, -0.12345) << "signed coordinates";
}

TEST_F(StretchTest, AnExtentBeyondTheChainStopsAtItsEndAndAnUnknownLocationHasNone) {
    TmcStretch s;
    // From 12 only one offset, to 13, exists, so the walk stops there. steps counts what was
    // taken, and secondary is the chain's last point.
    ASSERT_TRUE(table_.Stretch(At(12, 5, false), s));
    EXPECT_TRUE(s.chainEnded);
    EXPECT_EQ(s.steps, 1);
    EXPECT_EQ(s.secondary.location, 13);
    // A failed lookup leaves points empty rather than keeping the previous stretch.
    EXPECT_FALSE(table_.Stretch(At(99, 1, false), s)) << "never guessed";
    EXPECT_TRUE(s.points.empty());
    TmcMessage encrypted = At(11, 1, false);
    encrypted.encrypted = true;
    EXPECT_FALSE(table_.Stretch(encrypted, s)) << "an encrypted location is no table code";
}

TEST_F(StretchTest, ASegmentStandsForItsPointsInChainOrder) {
    TmcStretch s;
    // Segment 2000 with extent 0 expands to its points, in reverse order for the negative
    // direction.
    ASSERT_TRUE(table_.Stretch(At(2000, 0, false), s));
    EXPECT_EQ(Codes(s), (std::vector<int>{10, 11, 12, 13}));
    ASSERT_TRUE(table_.Stretch(At(2000, 0, true), s));
    EXPECT_EQ(Codes(s), (std::vector<int>{13, 12, 11, 10}));
}

}  // namespace
}  // namespace rdstmc
