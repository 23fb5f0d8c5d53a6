/*
 * Tests the decoding of station names from "$PLTCH" sentences, radiotext from 2A groups and clock
 * time from 4A groups, all fed through Feed. Results are read through TmcGetRdsStation,
 * TmcGetRadioText and TmcGetRdsTime and through the RDS recorder the fixture connects, which holds
 * text as UTF-8 strings. The ClockTime tests call DecodeClockTime directly, packing a Modified
 * Julian Day into blocks B and C, and compare it with TmcDateFromDays and with known dates, in
 * range and out.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "data/decoders.h"
#include "rdstmc_tmc.h"
#include "sentences.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using app::Frame;
using app::GroupSentence;
using app::StationSentence;
using test::Feed;
using test::Narrow;

constexpr unsigned kB2A = 0x2000, kB4A = 0x4000;

// Segment `s` of a 2A group carrying four characters.
std::string TextSegment(unsigned s, const char (&four)[5]) {
    // Bytes go through unsigned char first, so a character above 0x7F is not sign-extended; "Hell"
    // gives block C 'H' << 8 | 'e'.
    const auto b = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(four[i])); };
    return GroupSentence(0x1234, kB2A | s, b(0) << 8 | b(1), b(2) << 8 | b(3));
}

std::string RadioText() {
    // Room for the 64 characters of a full text plus the terminator.
    unsigned short text[65];
    EXPECT_TRUE(TmcGetRadioText(text, 65));
    return Narrow(text);
}

class StationTest : public test::DecoderTest {
protected:
    void SetUp() override {
        DecoderTest::SetUp();
        Connect(&rds_);
    }
    test::RdsRecorder rds_;
};

TEST_F(StationTest, EveryValidNameReportIsNotifiedWithThePi) {
    // Block B is 0x0000, a 0A group, which carries the PI that station notifications report.
    Feed(app::GroupSentence(0x6201, 0x0000, 0, 0));  // the PI comes with the 0A groups
    // Two identical names are both notified, so the recorder holds two entries.
    Feed(StationSentence("NDR 2   ") + StationSentence("NDR 2   "));
    ASSERT_EQ(rds_.Stations().size(), 2u) << "changed or not";
    EXPECT_EQ(rds_.Stations()[1], std::make_pair(0x6201, std::string("NDR 2   ")));
    unsigned long pi = 0;
    unsigned short name[9];
    ASSERT_TRUE(TmcGetRdsStation(pi, name, 9));
    EXPECT_EQ(Narrow(name), "NDR 2   ");
    EXPECT_EQ(pi, 0x6201u);
}

TEST_F(StationTest, NamesWithoutTheirQuotesChangeNothing) {
    Feed(StationSentence("GOOD ONE"));
    Feed(Frame("$PLTCH,NDR 2   \""));
    // An opening quote without the closing one; the quoted three-letter name on the next line is
    // refused too.
    Feed(Frame("$PLTCH,\"NDR 2    "));
    Feed(Frame("$PLTCH,\"NDR\""));
    Feed(Frame("$PLTCH"));
    EXPECT_EQ(rds_.Stations().size(), 1u);
    unsigned long pi;
    unsigned short name[9];
    ASSERT_TRUE(TmcGetRdsStation(pi, name, 9));
    EXPECT_EQ(Narrow(name), "GOOD ONE");
}

TEST_F(StationTest, NamesAreDecodedInTheRdsCharacterSet) {
    // The single byte 0x91 is decoded through the RDS character set, and the recorder holds the
    // result as a two-byte UTF-8 sequence.
    Feed(Frame("$PLTCH,\"K\x91RNTEN \""));
    ASSERT_EQ(rds_.Stations().size(), 1u);
    EXPECT_EQ(rds_.Stations()[0].second, "K\xC3\xA4RNTEN ");
}

TEST_F(StationTest, QueriesHonourTheCallersCapacity) {
    Feed(StationSentence("ABCDEFGH"));
    Feed(TextSegment(0, "Hell") + TextSegment(1, "o\r  "));
    unsigned long pi;
    unsigned short buf[8];
    // Fills the buffer with a marker value so any write past the capacity would show.
    for (unsigned short& c : buf) c = 0xAAAA;
    // A capacity of 4 holds three characters and the terminator.
    ASSERT_TRUE(TmcGetRdsStation(pi, buf, 4));
    EXPECT_EQ(Narrow(buf), "ABC");
    EXPECT_EQ(buf[4], 0xAAAA) << "nothing written past capacity";
    EXPECT_FALSE(TmcGetRdsStation(pi, buf, 0));
    EXPECT_FALSE(TmcGetRadioText(buf, 0));
    // A capacity of one has room for the terminator only, so the text comes back empty.
    ASSERT_TRUE(TmcGetRadioText(buf, 1));
    EXPECT_EQ(buf[0], 0);
    // The carriage return in segment 1 ended the text at "Hello".
    ASSERT_TRUE(TmcGetRadioText(buf, 8));
    EXPECT_EQ(Narrow(buf), "Hello");
}

TEST_F(StationTest, ACarriageReturnCompletesTheTextAtOnce) {
    // Characters after the carriage return, here "X", are not part of the text.
    Feed(TextSegment(0, "ABCD") + TextSegment(1, "EF\rX"));
    EXPECT_EQ(RadioText(), "ABCDEF");
    EXPECT_EQ(rds_.RadioTexts(), std::vector<std::string>{"ABCDEF"});
    Feed(TextSegment(1, "EF\rX"));
    EXPECT_EQ(rds_.RadioTexts().size(), 1u) << "an unchanged text is not notified again";
}

TEST_F(StationTest, SegmentsArriveInAnyOrderAndSegment15CutsAt64) {
    const char* chunks[16] = {"0000", "1111", "2222", "3333", "4444", "5555", "6666", "7777",
                              "8888", "9999", "AAAA", "BBBB", "CCCC", "DDDD", "EEEE", "FFFF"};
    std::string stream = TextSegment(0, "0000");
    // Segment 0 first, then 14 down to 1; without segment 15 and with no carriage return the text
    // is not yet complete.
    for (int s = 14; s >= 1; --s) {
        char four[5];
        std::memcpy(four, chunks[s], 5);
        stream += GroupSentence(0x1234, kB2A | static_cast<unsigned>(s),
                                static_cast<unsigned>(four[0]) << 8 | static_cast<unsigned>(four[1]),
                                static_cast<unsigned>(four[2]) << 8 | static_cast<unsigned>(four[3]));
    }
    Feed(stream);
    EXPECT_TRUE(rds_.RadioTexts().empty()) << "no carriage return, not complete yet";
    // Segment 15 fills characters 61 to 64, which completes the text at its full length.
    Feed(TextSegment(15, "FFFF"));
    std::string expected;
    for (const char* c : chunks) expected += c;
    EXPECT_EQ(RadioText(), expected);
    EXPECT_EQ(RadioText().size(), 64u);
}

TEST_F(StationTest, ANewSegmentZeroWipesTheOldText) {
    Feed(TextSegment(0, "LONG") + TextSegment(1, " OLD") + TextSegment(2, " TXT"));
    // The new segment 0 clears " OLD TXT" too, not only the first four characters.
    Feed(TextSegment(0, "NEW\r"));
    EXPECT_EQ(RadioText(), "NEW");
}

TEST_F(StationTest, RealBroadcastRadioTexts) {
    Feed(GroupSentence(51540, 9456, 19009, 17227) + GroupSentence(51540, 9457, 8249, 13870) +
         GroupSentence(51540, 9458, 14605, 0));
    EXPECT_EQ(RadioText(), "JACK 96.9");
    // The byte 0xF7 in segment 3 comes back as a two-byte UTF-8 sequence.
    Feed(TextSegment(0, "FONK") + TextSegment(1, "! De") + TextSegment(2, "t er") + TextSegment(3, " l\xF7r") +
         TextSegment(4, "dag\r"));
    EXPECT_EQ(RadioText(), "FONK! Det er l\xC3\xB8rdag");
}

TEST_F(StationTest, ClockTimeFromARealGroup) {
    Feed(GroupSentence(54036, 16833, 50159, 23236));
    TmcRdsTime t;
    ASSERT_TRUE(TmcGetRdsTime(t));
    EXPECT_EQ(t.year, 2017);
    EXPECT_EQ(t.month, 4);
    EXPECT_EQ(t.day, 4);
    EXPECT_EQ(t.weekDay, 2);
    EXPECT_EQ(t.hour, 21);
    EXPECT_EQ(t.minute, 43);
    EXPECT_EQ(t.reserved, 0);
    Feed(GroupSentence(54036, 16833, 50159, 23236));
    EXPECT_EQ(rds_.Times().size(), 2u) << "every clock group is told, changed or not";
}

// The broadcast formula (floating point, as the standard gives it) against
// the integer era calendar the library keeps for traffic times.
TEST(ClockTime, MatchesAnIndependentCalendarOverItsWholeRange) {
    constexpr long kMjdOfUnixEpoch = 40587;
    for (unsigned mjd = 15079; mjd <= 88127; ++mjd) {
        // MJD is 17 bits: bit 16 goes into the low bit of block B and bits 0 to 14 into block C
        // shifted left by one; the day is checked against the integer calendar.
        const TmcRdsTime t = DecodeClockTime(static_cast<int>(kB4A | (mjd >> 15)), static_cast<int>((mjd & 0x7FFF) << 1), 0);
        int year = 0, month = 0, day = 0;
        TmcDateFromDays(static_cast<long>(mjd) - kMjdOfUnixEpoch, year, month, day);
        ASSERT_EQ(t.year, year) << mjd;
        ASSERT_EQ(t.month, month) << mjd;
        ASSERT_EQ(t.day, day) << mjd;
        // 1970-01-01 was a Thursday (4).
        const long weekday = ((static_cast<long>(mjd) - kMjdOfUnixEpoch) % 7 + 7 + 3) % 7 + 1;
        ASSERT_EQ(t.weekDay, weekday) << mjd;
    }
}

TEST(ClockTime, KnownDatesAndWhatLiesOutsideTheRange) {
    auto date = [](unsigned mjd) {
        const TmcRdsTime t = DecodeClockTime(static_cast<int>(kB4A | (mjd >> 15)), static_cast<int>((mjd & 0x7FFF) << 1), 0);
        return std::vector<int>{t.year, t.month, t.day, t.weekDay};
    };
    EXPECT_EQ(date(54381), (std::vector<int>{2007, 10, 8, 1}));
    EXPECT_EQ(date(45218), (std::vector<int>{1982, 9, 6, 1}));
    // 2000 is divisible by 400, so February 29 exists.
    EXPECT_EQ(date(51603), (std::vector<int>{2000, 2, 29, 2}));
    EXPECT_EQ(date(15079), (std::vector<int>{1900, 3, 1, 4}));
    EXPECT_EQ(date(88127), (std::vector<int>{2100, 2, 28, 7}));
    // Outside 1900-03-01 .. 2100-02-28 the formula is not a calendar, and
    // what it gives is stored as it is: 1900-02-28 comes out as "February
    // 31", 2100 is taken for a leap year, MJD 0 (1858-11-17) has month -1,
    // and the 17-bit maximum (really Saturday 2217-09-27) comes out two days
    // early, the weekday still right.
    EXPECT_EQ(date(15078), (std::vector<int>{1900, 2, 31, 3}));
    EXPECT_EQ(date(88128), (std::vector<int>{2100, 2, 29, 1}));
    EXPECT_EQ(date(0), (std::vector<int>{1859, -1, 19, 3}));
    EXPECT_EQ(date(131071), (std::vector<int>{2217, 9, 25, 6}));
}

TEST(ClockTime, HourAndMinuteAreNotRangeChecked) {
    // The hour is block C's low bit << 4 | block D's top four bits: 1 << 4 | 0xF = 31; the minute
    // is bits 6 to 11 of D, 63.
    const TmcRdsTime t = DecodeClockTime(static_cast<int>(kB4A | 1), (1 << 1) | 1, 0xF000 | (63 << 6));
    EXPECT_EQ(t.hour, 31);
    EXPECT_EQ(t.minute, 63);
    // The low six bits of block D, all set here, are the local offset, which leaves the hour and
    // minute as 8 and 47.
    const TmcRdsTime u = DecodeClockTime(0x4000, static_cast<int>((54381u & 0x7FFF) << 1), (8 << 12) | (47 << 6) | 0x3F);
    EXPECT_EQ(u.hour, 8);
    EXPECT_EQ(u.minute, 47) << "the local offset bits are ignored";
}

}  // namespace
}  // namespace rdstmc
