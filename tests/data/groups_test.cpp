/*
 * Tests how RDS groups fed as "$PLTTR" sentences flow through the decoders: activity events, the
 * raw and group listeners, the station PI and alternative-frequency lists. Each GroupTest starts
 * from DecoderTest, resets the test tick offset and connects an RDS recorder and a raw recorder,
 * so every test reads results through the recorders, the Tmc* queries or the test counters. The
 * activity tests move time only through SetTickOffsetForTesting and read the two named events
 * without blocking. The last test checks TmcReadGroupSentence directly, with no fixture.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "data/decoders.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "rdstmc_ext.h"
#include "sentences.h"
#include "support/seams.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using app::Frame;
using app::GroupSentence;
using platform::EventWaitResult;
using test::Feed;

// Block B values whose top four bits pick the group type, with low bits ORed in per group, so kB8A
// | 0x0123 gives block B 0x8123.
constexpr unsigned kB0A = 0x0000, kB2A = 0x2000, kB3A = 0x3000, kB4A = 0x4000, kB8A = 0x8000;

// Pads a list with zeros to the 25 entries of the published AF array, so it compares equal to
// PublishedAf(); e.g. {885, 895} becomes 885, 895 and 23 zeros.
std::vector<int> List(std::initializer_list<int> head) {
    std::vector<int> l(head);
    l.resize(25, 0);
    return l;
}

// Copies the 25-entry array TmcGetRdsAF fills; a failing query marks the test failed but the array
// is still returned.
std::vector<int> PublishedAf() {
    int list[25];
    EXPECT_TRUE(TmcGetRdsAF(list));
    return std::vector<int>(list, list + 25);
}

class GroupTest : public test::DecoderTest {
protected:
    void SetUp() override {
        DecoderTest::SetUp();
        // Each test starts with no tick offset, so ticks set by one test never shift the next.
        platform::SetTickOffsetForTesting(0);
        Connect(&rds_);
        Connect(&raw_);
    }
    void TearDown() override {
        // Clears the offset again so tests outside this fixture see the real tick.
        platform::SetTickOffsetForTesting(0);
        DecoderTest::TearDown();
    }
    // Which activity event is set now (taking it), if any.
    EventWaitResult TakeActivity() {
        // A zero timeout makes this a poll: First is the RDS event, Second the TMC event, TimedOut
        // when neither is set.
        platform::Wakeup never;
        return platform::NamedEventWaitEither(test::RdsEvent(), test::TmcEvent(), never, 0);
    }
    test::RdsRecorder rds_;
    test::RawRecorder raw_;
};

TEST_F(GroupTest, ActivityEventsAreSetAtMostOncePerSecond) {
    test::OpenActivityEvents();
    ASSERT_NE(test::TmcEvent(), nullptr);
    // Drains events left set by earlier activity, so each later check sees only this test's
    // groups.
    while (TakeActivity() != EventWaitResult::TimedOut) {
    }
    uint32_t offset = 0;
    // 8A groups set only the TMC event; the second one, in the same millisecond, is held back by
    // the one-second limit.
    Feed(GroupSentence(0x1234, kB8A, 1, 2) + GroupSentence(0x1234, kB8A, 1, 3));
    EXPECT_EQ(TakeActivity(), EventWaitResult::Second);
    EXPECT_EQ(TakeActivity(), EventWaitResult::TimedOut) << "two groups within a second set it once";
    // The tick moves by exactly 1000 ms, the smallest step at which the event may be set again.
    platform::SetTickOffsetForTesting(offset += 1000);
    Feed(GroupSentence(0x1234, kB8A, 1, 4));
    EXPECT_EQ(TakeActivity(), EventWaitResult::Second) << "a second later it is set again";

    platform::SetTickOffsetForTesting(offset += 1000);
    Feed(GroupSentence(0x1234, kB4A, 1, 4));
    EXPECT_EQ(TakeActivity(), EventWaitResult::Second) << "4A is TMC-related";
    EXPECT_EQ(TakeActivity(), EventWaitResult::TimedOut) << "and not RDS activity";

    // The RDS event has not been set in this test yet, so the first 2A sets it at once.
    Feed(GroupSentence(0x1234, kB2A, 0x4142, 0x0D00));
    EXPECT_EQ(TakeActivity(), EventWaitResult::First) << "2A is RDS activity";
    // The RDS event was set by the 2A group at this same tick, so the 0A group inside the same
    // second sets nothing.
    Feed(GroupSentence(0x1234, kB0A, 0, 0));
    EXPECT_EQ(TakeActivity(), EventWaitResult::TimedOut);
}

TEST_F(GroupTest, ActivityTimingSurvivesTheTickWrapping) {
    test::OpenActivityEvents();
    while (TakeActivity() != EventWaitResult::TimedOut) {
    }
    // Put the tick 500 ms before 2^32, then step across it.
    const uint32_t now = platform::TickCount();
    // With the offset at 0 the tick is `now`, so adding 0 - 500 - now puts it at 2^32 - 500.
    platform::SetTickOffsetForTesting(0u - 500u - now);
    Feed(GroupSentence(1, kB8A, 1, 1) + GroupSentence(1, kB0A, 0, 0));
    // The first group of each kind sets its event; when both are set, the poll reports the RDS
    // event first.
    EXPECT_EQ(TakeActivity(), EventWaitResult::First);
    EXPECT_EQ(TakeActivity(), EventWaitResult::Second);
    // Tick is now 100. RDS sees 100 below 2^32 - 500 and counts it as new; TMC takes 100 - (2^32 -
    // 500) in unsigned arithmetic, which is 600, less than 1000.
    platform::SetTickOffsetForTesting(0u - 500u - now + 600u);  // ~100 ms after the wrap
    Feed(GroupSentence(1, kB8A, 1, 2) + GroupSentence(1, kB0A, 0, 0));
    EXPECT_EQ(TakeActivity(), EventWaitResult::First) << "RDS: a tick below the last one counts as new";
    EXPECT_EQ(TakeActivity(), EventWaitResult::TimedOut) << "TMC: only 600 ms have passed, unsigned";
    // Tick 600: TMC's unsigned difference is 1100 ms since its last set, while RDS was set at tick
    // 100, only 500 ms ago.
    platform::SetTickOffsetForTesting(0u - 500u - now + 1100u);
    Feed(GroupSentence(1, kB8A, 1, 3) + GroupSentence(1, kB0A, 0, 0));
    EXPECT_EQ(TakeActivity(), EventWaitResult::Second) << "TMC: 1100 ms across the wrap";
    EXPECT_EQ(TakeActivity(), EventWaitResult::TimedOut) << "RDS: 500 ms since the last set";
}

TEST_F(GroupTest, BeforeTheEventsExistTicksStillAdvance) {
    ASSERT_EQ(test::RdsEvent(), nullptr) << "a fresh process has not opened them";
    Feed(GroupSentence(1, kB0A, 0, 0) + GroupSentence(1, kB8A, 5, 6));
    // The last-activity ticks are recorded even with no event to set, so timing is right once the
    // events are opened.
    EXPECT_NE(test::LastRdsTick(), 0u);
    EXPECT_NE(test::LastTmcTick(), 0u);
}

TEST_F(GroupTest, TmcRelatedGroupsReachTheRawListenerOnlyWhenNew) {
    // The raw listener gets block A << 16 | block B and block C << 16 | block D, e.g. 0xD314 and
    // 0x8123 give 0xD3148123.
    Feed(GroupSentence(0xD314, kB8A | 0x0123, 0x4567, 0x89AB));
    // An identical repeat is not passed on, and the 0A group below is not TMC-related, so only
    // three of the five reach the listener.
    Feed(GroupSentence(0xD314, kB8A | 0x0123, 0x4567, 0x89AB));
    Feed(GroupSentence(0xD314, kB3A | 0x0010, 0x0001, 0x0002));
    Feed(GroupSentence(0xD314, kB4A | 0x0001, 0xC3EF, 0x5AC4));
    Feed(GroupSentence(0xD314, kB0A, 0xE0CD, 0));
    const auto groups = raw_.Groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], std::make_pair(0xD3148123u, 0x456789ABu));
    EXPECT_EQ(groups[1], std::make_pair(0xD3143010u, 0x00010002u));
    EXPECT_EQ(groups[2], std::make_pair(0xD3144001u, 0xC3EF5AC4u));
}

// Unlike the raw listener, the group listener hears every group, repeats too.
TEST_F(GroupTest, TheGroupListenerHearsEveryGroupInOrder) {
    // Records the four blocks of each group in arrival order.
    struct : ITmcGroupListener {
        std::vector<std::array<unsigned short, 4>> groups;
        void OnRdsGroup(const TmcRdsGroup& g) override {
            groups.push_back({g.blocks[0], g.blocks[1], g.blocks[2], g.blocks[3]});
        }
    } all;
    ASSERT_TRUE(Connect(&all));
    Feed(GroupSentence(0xD314, kB8A | 0x0123, 0x4567, 0x89AB));
    Feed(GroupSentence(0xD314, kB8A | 0x0123, 0x4567, 0x89AB));
    Feed(GroupSentence(0xD314, kB2A | 0x0001, 0x4142, 0x4344));
    // Malformed: it has three fields where four blocks are needed, so no group is formed.
    Feed("$PLTTR,1,2,3,*00\r\n");  // a bad sentence is no group
    ASSERT_TRUE(Disconnect(&all));
    // After Disconnect returns, this group is no longer recorded.
    Feed(GroupSentence(0xD314, kB0A, 0xE0CD, 0x4142));
    using G = std::array<unsigned short, 4>;
    EXPECT_EQ(all.groups, (std::vector<G>{{0xD314, 0x8123, 0x4567, 0x89AB},
                                          {0xD314, 0x8123, 0x4567, 0x89AB},
                                          {0xD314, 0x2001, 0x4142, 0x4344}}));
    // The repeat and the 2A and 0A groups do not reach the raw listener, which stays connected
    // throughout.
    EXPECT_EQ(raw_.Groups().size(), 1u) << "the raw listener still hears only the change";
}

TEST_F(GroupTest, ProgrammeIdentificationComesFromType0A) {
    Feed(GroupSentence(0x6201, kB0A, 0xE0CD, 0x4142));
    // Only 0A groups set the PI, so the 0x1111 and 0x2222 blocks A leave 0x6201 in place.
    Feed(GroupSentence(0x1111, kB2A, 0x4142, 0x4344) + GroupSentence(0x2222, kB8A, 0, 0));
    unsigned long pi = 0;
    unsigned short name[9];
    ASSERT_TRUE(TmcGetRdsStation(pi, name, 9));
    EXPECT_EQ(pi, 0x6201u);
}

TEST_F(GroupTest, AMethodAListIsPublishedOnceComplete) {
    // In block C, 227 announces three AFs (227 - 224) and code 10 is 87.5 + 1.0 MHz, stored as
    // 885; the list is still short by two.
    Feed(GroupSentence(1, kB0A, 227 * 256 + 10, 0));
    EXPECT_TRUE(rds_.AfLists().empty());
    // Codes 20 and 30 add 895 and 905, reaching the announced three, so the list is published and
    // told once.
    Feed(GroupSentence(1, kB0A, 20 * 256 + 30, 0));
    EXPECT_EQ(PublishedAf(), List({885, 895, 905}));
    ASSERT_EQ(rds_.AfLists().size(), 1u);
    EXPECT_EQ(rds_.AfLists()[0], List({885, 895, 905}));
    Feed(GroupSentence(1, kB0A, 227 * 256 + 10, 0) + GroupSentence(1, kB0A, 20 * 256 + 30, 0));
    EXPECT_EQ(rds_.AfLists().size(), 1u) << "the same list again publishes nothing";
}

TEST_F(GroupTest, ARealStationsListIsDecoded) {
    // The four groups arrive with different low bits in block B, yet make up one list of seven.
    Feed(GroupSentence(25089, 247, 59140, 21321) + GroupSentence(25089, 240, 8727, 22860) +
         GroupSentence(25089, 241, 4409, 17696) + GroupSentence(25089, 242, 2580, 22859));
    // 0xE7 announces seven: 0x04 0x22 0x17 0x11 0x39 0x0A 0x14.
    EXPECT_EQ(PublishedAf(), List({879, 909, 898, 892, 932, 885, 895}));
    EXPECT_EQ(rds_.AfLists().size(), 1u);
}

TEST_F(GroupTest, FillerAndOutOfRangeCodesAreSkipped) {
    // 226 announces two; code 1 is 875 + 1.
    Feed(GroupSentence(1, kB0A, 226 * 256 + 1, 0));     // two: 87.6
    Feed(GroupSentence(1, kB0A, 250 * 256 + 204, 0));   // 250 skipped, 204 = 107.9
    EXPECT_EQ(PublishedAf(), List({876, 1079}));
    // 224 announces no AFs and 205 is filler, so the expected count drops to 0 while the published
    // array stays.
    Feed(GroupSentence(1, kB0A, 224 * 256 + 205, 0));   // no AFs, filler: clears, publishes nothing
    EXPECT_EQ(PublishedAf(), List({876, 1079}));
    EXPECT_EQ(test::AfExpected(), 0);
    EXPECT_EQ(rds_.AfLists().size(), 1u);
}

TEST_F(GroupTest, AShorterListThatAgreesKeepsThePublishedTail) {
    // 228 announces four: codes 1 to 4 give 876 to 879, and the trailing 205 is filler.
    Feed(GroupSentence(1, kB0A, 228 * 256 + 1, 0) + GroupSentence(1, kB0A, 2 * 256 + 3, 0) +
         GroupSentence(1, kB0A, 4 * 256 + 205, 0));
    EXPECT_EQ(PublishedAf(), List({876, 877, 878, 879}));
    // Two entries that equal the first two published ones leave entries three and four in place
    // and notify nothing.
    Feed(GroupSentence(1, kB0A, 226 * 256 + 1, 0) + GroupSentence(1, kB0A, 2 * 256 + 205, 0));
    EXPECT_EQ(PublishedAf(), List({876, 877, 878, 879}));
    EXPECT_EQ(rds_.AfLists().size(), 1u);
}

TEST_F(GroupTest, AppendsPastTheAccumulatorAreDropped) {
    // A full list of 25, published; then the same list again, which leaves
    // the counts running; then the count code is lost and pairs keep coming.
    std::string list = GroupSentence(1, kB0A, 249 * 256 + 1, 0);
    // Twelve pairs plus the code 1 above make 25 codes; the last pair's second code, 71, lands at
    // index 24 as 875 + 71 = 946.
    for (int i = 0; i < 12; ++i) list += GroupSentence(1, kB0A, (10 + i) * 256 + (60 + i), 0);
    Feed(list + list);
    const auto published = PublishedAf();
    EXPECT_EQ(published[24], 875 + 60 + 11);
    ASSERT_EQ(test::AfExpected(), 25);
    std::string more;
    // With no announcing code these pairs keep counting up past 25, but none of them may be
    // written beyond the array.
    for (int i = 0; i < 40; ++i) more += GroupSentence(1, kB0A, 100 * 256 + 101, 0);
    Feed(more);
    EXPECT_GT(test::AfCollected(), 25);
    EXPECT_EQ(PublishedAf(), published) << "nothing past the 25th entry was stored";
    EXPECT_EQ(rds_.AfLists().size(), 1u);
}

TEST_F(GroupTest, BadGroupsChangeNothing) {
    Feed(GroupSentence(0x6201, kB0A, 226 * 256 + 1, 0));
    // Four fields where five are needed: dropped, so 4660 never becomes the PI.
    Feed(Frame("$PLTTR,0,4660,0,0"));              // four fields
    // Its block B is 32768, an 8A group, so accepting it would have reached the raw listener.
    Feed(app::FrameWithBadChecksum("$PLTTR,0,4660,32768,0,0"));
    unsigned long pi = 0;
    unsigned short name[9];
    ASSERT_TRUE(TmcGetRdsStation(pi, name, 9));
    EXPECT_EQ(pi, 0x6201u);
    EXPECT_TRUE(raw_.Groups().empty());
    // Only the code 1 from the first good group was collected.
    EXPECT_EQ(test::AfCollected(), 1) << "no AF code was taken from a bad group";
}

// One reading of a "$PLTTR" sentence for the decoders, the recording
// reader and the programs: the module's count first, then A to D.
TEST(GroupSentence, ReadsTheBlocksAsTheDecodersDoAndNothingElse) {
    TmcRdsGroup g{};
    // The first field is the module's count; the blocks are A = 54213, B = 1024, C = 65535, D = 7.
    const std::string s = "$PLTTR,3,54213,1024,65535,7*00\r\n";
    ASSERT_TRUE(TmcReadGroupSentence(s.data(), s.size(), g));
    EXPECT_EQ(g.blocks[0], 54213);
    EXPECT_EQ(g.blocks[3], 7);
    const std::string cut = "$PLTTR,3,54213,1024,65535";
    EXPECT_FALSE(TmcReadGroupSentence(cut.data(), cut.size(), g)) << "a field missing";
    // Not terminated where the buffer ends: nothing past it is read.
    const std::string more = s + "99,";
    // Twenty bytes end inside the sentence, before block D is complete, so reading stops at the
    // length and fails.
    EXPECT_FALSE(TmcReadGroupSentence(more.data(), 20, g));
    // Same shape but another sentence tag, so it is not read as a group.
    const std::string other = "$PLTTQ,9690,50,0,0,0*00\r\n";
    EXPECT_FALSE(TmcReadGroupSentence(other.data(), other.size(), g));
}

}  // namespace
}  // namespace rdstmc
