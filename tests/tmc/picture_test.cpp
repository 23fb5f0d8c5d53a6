// The traffic picture: messages kept, replaced, cancelled and expired.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rdstmc_tmc.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using Change = TrafficPicture::Change;

constexpr int64_t kMidnight = 1796688000;  // 2026-12-08 00:00 UTC
constexpr int64_t kMinute = 60, kHour = 3600;
constexpr uint16_t kPi = 0xA201;
// Events and their update classes in the built-in list.
constexpr uint16_t kDelays = 1601, kTrafficBackToNormal = 1620;  // class 20, and its cancellation
constexpr uint16_t kStationaryTraffic = 101;                     // class 1, dynamic
constexpr uint16_t kClosed = 401;                                // class 5, longer lasting
constexpr uint16_t kForecast = 55;                               // class 2, forecast
constexpr uint16_t kNullMessage = 2047;

// Builds a one-group, one-event message on table 1. The route length, speed limit, start time and
// stop time are set to -1, and a test that needs a stop time sets it afterwards.
TmcMessage Message(uint16_t event, uint16_t location, bool negative = false, int duration = 0) {
    TmcMessage m{};
    m.pi = kPi;
    m.ltn = 1;
    m.groups = 1;
    m.eventCount = 1;
    m.events[0] = event;
    m.location = location;
    m.negativeDirection = negative;
    m.duration = duration;
    m.lengthOfRoute = m.speedLimit = m.startTime = m.stopTime = -1;
    return m;
}

// One callback report, keeping only the first event and the location so a test can tell which
// stored message changed.
struct Seen {
    Change change;
    uint16_t event;
    uint16_t location;
};

class PictureTest : public ::testing::Test {
protected:
    // Both helpers pass a callback that appends every reported change to seen_, in the order the
    // picture reports them.
    void Apply(const TmcMessage& m, int64_t at) {
        picture_.Apply(m, at, [&](Change c, const TmcStoredMessage& s) {
            seen_.push_back({c, s.message.events[0], s.message.location});
        });
    }
    void Advance(int64_t at) {
        picture_.Advance(at, [&](Change c, const TmcStoredMessage& s) {
            seen_.push_back({c, s.message.events[0], s.message.location});
        });
    }
    std::vector<Change> Changes() const {
        std::vector<Change> out;
        for (const Seen& s : seen_) out.push_back(s.change);
        return out;
    }
    TrafficPicture picture_;
    std::vector<Seen> seen_;
};

TEST_F(PictureTest, NewThenRepeatedThenUpdatedThenCancelledAtOnePlace) {
    const int64_t t = kMidnight + 7 * kHour;
    TmcMessage delays = Message(kDelays, 32544);
    Apply(delays, t);
    // Dynamic duration 0 lasts 15 minutes (see the expiry test), so the repeat at t+5 min moves
    // the expiry to t+20 min without a callback.
    Apply(delays, t + 5 * kMinute);
    EXPECT_EQ(picture_.At(0).expires, t + 20 * kMinute) << "a repetition renews the time, quietly";
    // A different extent makes the same event at the same place differ in content, which is
    // reported as Update rather than New.
    delays.extent = 2;
    Apply(delays, t + 6 * kMinute);
    Apply(Message(kDelays, 32544, true), t + 7 * kMinute);  // the other direction: another message
    Apply(Message(kStationaryTraffic, 32544), t + 8 * kMinute);  // another class: another message
    // The class 20 cancellation removes only the positive-direction delays message. The negative
    // one and the class 1 message remain, and these survivors shift down to indices 0 and 1.
    Apply(Message(kTrafficBackToNormal, 32544), t + 9 * kMinute);
    EXPECT_EQ(Changes(), (std::vector<Change>{Change::New, Change::Update, Change::New, Change::New, Change::Cancel}));
    EXPECT_EQ(seen_[1].event, kDelays);
    EXPECT_EQ(seen_.back().event, kDelays) << "a cancel reports the message it removed";
    ASSERT_EQ(picture_.Size(), 2u);
    EXPECT_TRUE(picture_.At(0).message.negativeDirection);
    EXPECT_EQ(picture_.At(0).updateClass, 20);
    EXPECT_EQ(picture_.At(1).message.events[0], kStationaryTraffic);
}

TEST_F(PictureTest, NullMessageAndLocation65535ReachEveryClassAndPlaceOfTheStation) {
    const int64_t t = kMidnight + 7 * kHour;
    Apply(Message(kDelays, 100), t);
    Apply(Message(kStationaryTraffic, 100), t);
    Apply(Message(kDelays, 200), t);
    TmcMessage elsewhere = Message(kDelays, 100);
    elsewhere.pi = 0xD3C5;
    Apply(elsewhere, t);
    // The null message clears both classes at location 100 of kPi. Location 200 and the other
    // station's message at 100 stay, leaving 2.
    Apply(Message(kNullMessage, 100), t + kMinute);
    EXPECT_EQ(picture_.Size(), 2u) << "both classes at 100 are gone";
    Apply(Message(kTrafficBackToNormal, 65535, true), t + 2 * kMinute);
    ASSERT_EQ(picture_.Size(), 1u) << "class 20 everywhere, in either direction, of this station only";
    EXPECT_EQ(picture_.At(0).message.pi, 0xD3C5);
    // Seven reports: four New, two from the null message and one from the 65535 cancellation.
    EXPECT_EQ(Changes().size(), 7u);
    // There is nothing left for it to cancel, and a cancellation is never stored itself.
    Apply(Message(kTrafficBackToNormal, 100), t + 3 * kMinute);
    EXPECT_EQ(picture_.Size(), 1u) << "a silent event stores nothing";
}

TEST_F(PictureTest, ForecastsForOtherTimesLiveSideBySide) {
    const int64_t t = kMidnight + 7 * kHour;
    Apply(Message(kForecast, 100, false, 3), t);
    // Durations 3 and 4 are different forecasts, so both are New; the repeat of duration 3 at t+1
    // min reports nothing.
    Apply(Message(kForecast, 100, false, 4), t);
    Apply(Message(kForecast, 100, false, 3), t + kMinute);
    EXPECT_EQ(Changes(), (std::vector<Change>{Change::New, Change::New})) << "the repeat of the first is no change";
}

TEST_F(PictureTest, ExpiryFollowsDurationTypeCodeStopTimeAndLocalMidnight) {
    const int64_t t = kMidnight + 7 * kHour;
    Apply(Message(kStationaryTraffic, 1, false, 0), t);   // dynamic 0: 15 min
    Apply(Message(kStationaryTraffic, 2, false, 5), t);   // dynamic 5: 3 h
    Apply(Message(kClosed, 3, false, 1), t);              // lasting 1: 2 h
    // One second before the 15 minutes all three are kept. At exactly t+15 min the first expires,
    // so expiry includes its own instant.
    Advance(t + 15 * kMinute - 1);
    EXPECT_EQ(picture_.Size(), 3u);
    Advance(t + 15 * kMinute);
    EXPECT_EQ(Changes(), (std::vector<Change>{Change::New, Change::New, Change::New, Change::Expire}));
    EXPECT_EQ(seen_.back().location, 1);
    // With location 1 gone, index 0 is dynamic 5 (3 h) and index 1 is lasting 1 (2 h).
    EXPECT_EQ(picture_.At(0).expires, t + 3 * kHour);
    EXPECT_EQ(picture_.At(1).expires, t + 2 * kHour);

    // Midnight is the station's: at UTC+1, 22:50 UTC is 23:50 local.
    picture_.SetLocalOffset(60);
    const int64_t late = kMidnight + 22 * kHour + 50 * kMinute;
    // late is 23:50 local at offset 60, so dynamic 7 and lasting 2 both end at local midnight, 10
    // minutes on; lasting 4 runs to the midnight after that.
    EXPECT_EQ(TmcMessageExpiry(Message(kStationaryTraffic, 1, false, 7), late, 60), late + 10 * kMinute);
    EXPECT_EQ(TmcMessageExpiry(Message(kClosed, 1, false, 2), late, 60), late + 10 * kMinute);
    EXPECT_EQ(TmcMessageExpiry(Message(kClosed, 1, false, 4), late, 60), late + 10 * kMinute + 24 * kHour)
        << "until midnight of the next day";
    TmcMessage swapped = Message(kClosed, 1, false, 0);
    swapped.durationTypeChanged = true;
    EXPECT_EQ(TmcMessageExpiry(swapped, late, 60), late + 15 * kMinute) << "control code 3 makes it dynamic";

    // A stop time: 10:00 local, received at 11:00 local, means tomorrow.
    TmcMessage stop = Message(kStationaryTraffic, 1);
    // The message is received at 10:00 UTC, which is 11:00 local, after 10:00 local has passed.
    // The stop is therefore 10:00 local the next day, which is 09:00 UTC.
    stop.stopTime = 40;
    EXPECT_EQ(TmcMessageExpiry(stop, kMidnight + 10 * kHour, 60), kMidnight + 24 * kHour + 9 * kHour);
    stop.stopTime = 96 + 24 + 6;  // tomorrow, 06:00 local
    EXPECT_EQ(TmcMessageExpiry(stop, kMidnight + 10 * kHour, 60), kMidnight + 24 * kHour + 5 * kHour);
    stop.stopTime = 232 + 1;  // end of January: next year's, seen from December
    EXPECT_EQ(TmcMessageExpiry(stop, kMidnight, 0), 1801440000);  // the end of 2027-01-31
}

TEST_F(PictureTest, AFullPictureMakesRoomByExpiringWhatEndsFirst) {
    // With room for two, the third Apply first expires the message that ends soonest. That is the
    // 15-minute stationary traffic at 2, not the 2-hour closure, and it is reported as Expire
    // before the New.
    TrafficPicture small(2);
    std::vector<Change> changes;
    const auto note = [&](Change c, const TmcStoredMessage&) { changes.push_back(c); };
    const int64_t t = kMidnight + 7 * kHour;
    small.Apply(Message(kClosed, 1, false, 1), t, note);
    small.Apply(Message(kStationaryTraffic, 2), t, note);
    small.Apply(Message(kClosed, 3, false, 1), t, note);
    EXPECT_EQ(changes, (std::vector<Change>{Change::New, Change::New, Change::Expire, Change::New}));
    ASSERT_EQ(small.Size(), 2u);
    EXPECT_EQ(small.At(0).message.location, 1);
    EXPECT_EQ(small.At(1).message.location, 3);
}

TEST_F(PictureTest, SavedAndLoadedWholeOrNotAtAll) {
    const int64_t t = kMidnight + 7 * kHour;
    TmcMessage rich = Message(kDelays, 31273, true, 3);  // an hour
    rich.groups = 3;
    rich.eventCount = 3;
    rich.events[1] = 215;
    rich.events[2] = 500;
    rich.quantifierCount = 1;
    rich.quantifiers[0] = {0, 5, 7};
    rich.ecc = 0xE0;
    // The offset is part of what Save writes and Load restores.
    picture_.SetLocalOffset(120);
    Apply(rich, t);
    Apply(Message(kStationaryTraffic, 2), t);
    test::TempDir dir;
    const std::string path = dir.File("picture.txt");
    std::string error;
    ASSERT_TRUE(picture_.Save(path, error)) << error;

    TrafficPicture back;
    // Loaded 16 minutes on, the 15-minute stationary traffic has ended and is dropped, while the
    // one-hour message at 31273 stays.
    ASSERT_TRUE(back.Load(path, t + 16 * kMinute, error)) << error;
    EXPECT_EQ(back.LocalOffset(), 120);
    ASSERT_EQ(back.Size(), 1u) << "what ended meanwhile is dropped";
    // Compared with a picture holding only rich, applied at the same time and offset, so the
    // stored times and every field must match.
    EXPECT_EQ(back.Serialize(), [&] {
        TrafficPicture only;
        only.SetLocalOffset(120);
        only.Apply(rich, t, [](Change, const TmcStoredMessage&) {});
        return only.Serialize();
    }()) << "every field comes back";

    // A file of the first version: the same fields but the country code.
    std::string first = back.Serialize();
    // 224 is the ecc 0xE0 in decimal; four characters go, so the newline after it stays.
    first.replace(first.find(" 224\n"), 4, "");
    // The header's version drops to 1 so that Restore reads the older layout.
    first.replace(first.find("picture 2"), 9, "picture 1");
    const size_t end = first.rfind("end ");
    char checksum[9];
    uint32_t hash = 2166136261u;
    // The checksum is recomputed over every byte before the last "end ": each byte is XORed into
    // the hash, which is then multiplied by the constant.
    for (size_t i = 0; i < end; ++i) hash = (hash ^ static_cast<unsigned char>(first[i])) * 16777619u;
    std::snprintf(checksum, sizeof checksum, "%08x", hash);
    // The eight hex digits overwrite those just before the text's last character, matching the
    // layout of the checksum line.
    first.replace(first.size() - 9, 8, checksum);
    ASSERT_TRUE(back.Restore(first, t + 16 * kMinute, error)) << error;
    ASSERT_EQ(back.Size(), 1u);
    EXPECT_EQ(back.At(0).message.ecc, -1) << "the first version knew no country code";

    const std::string text = picture_.Serialize();
    std::string altered = text;
    // Swapping 9 and 8 always changes the character, so only the checksum can reveal the change.
    altered[40] = altered[40] == '9' ? '8' : '9';  // a digit of the first message's time
    // A cut-off file, text that is no picture, and a bad checksum: each Load fails with an error
    // and leaves back, which held a message, empty.
    for (const std::string& bad : {text.substr(0, text.size() / 2), std::string("hello\n"), altered}) {
        test::WriteFile(path, bad);
        EXPECT_FALSE(back.Load(path, t, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(back.Size(), 0u) << "a refused file leaves the picture empty";
    }
}

TEST(EventTableLayouts, TheCirculatedListGivesTextsWithTheQuantifierInItsUnit) {
    test::TempDir dir;
    const std::string path = dir.File("events.csv");
    // The header names the columns, lines end in CRLF and fields are separated by ';'.
    test::WriteFile(path,
                    "Code;Description;Description with Q;N;Q;T;D;U;C;R\r\n"
                    "1601;delays;delays (Q);;5;D;1;;20;\r\n"
                    "2;queuing traffic;queuing traffic with average speeds (Q);;4;D;1;U;1;\r\n"
                    "201;accident;(Q) accidents;;0;D;1;U;5;\r\n");
    EventTable events;
    ASSERT_TRUE(test::Loads(events, path));
    EXPECT_EQ(events.Size(), 3u);
    TmcMessage m = Message(kDelays, 1);
    EXPECT_EQ(events.TextOf(m, 0), "delays");
    m.quantifierCount = 1;
    m.quantifiers[0] = {0, 5, 12};
    // With a quantifier present, the "Description with Q" text is used and (Q) is replaced by the
    // quantity in its unit.
    EXPECT_EQ(events.TextOf(m, 0), "delays of up to 2 hours");
    m.events[0] = 2;
    m.quantifiers[0].value = 6;
    EXPECT_EQ(events.TextOf(m, 0), "queuing traffic with average speeds of up to 30 km/h");
    // The U column of code 2 makes it Urgent.
    EXPECT_EQ(events.UrgencyOf(m), TmcUrgency::Urgent);
    m.events[0] = 201;
    m.quantifiers[0].value = 30;
    // A (Q) at the start is replaced in place, not moved to the end.
    EXPECT_EQ(events.TextOf(m, 0), "32 accidents");
    EXPECT_EQ(TmcQuantifierText(6, 48), "-3 degrees Celsius");
    EXPECT_EQ(TmcQuantifierText(2, 0), "less than 320 metres") << "a 5-bit zero is 32";
}

TEST(EventProperties, EveryCodeOfTheListIsBuiltIn) {
    int codes = 0;
    for (int code = 0; code < 2048; ++code) codes += TmcEventInfo(code) != nullptr;
    // Codes with built-in properties, counted across the whole 11-bit range from 0 to 2047.
    EXPECT_EQ(codes, 1552);
    const TmcEventProperties* cancel = TmcEventInfo(kTrafficBackToNormal);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->kind, TmcEventKind::Cancellation);
    EXPECT_EQ(cancel->updateClass, 20);
    const TmcEventProperties* rain = TmcEventInfo(11);
    ASSERT_NE(rain, nullptr);
    EXPECT_FALSE(rain->durationSpoken);
    EXPECT_EQ(TmcEventInfo(kNullMessage)->kind, TmcEventKind::Null);
    EXPECT_EQ(TmcEventInfo(0), nullptr);
}

TEST(ClockTime, AGroup4AGivesUtcAndTheLocalOffset) {
    // MJD 61382 (2026-12-08), 07:31 UTC, +1 h.
    const unsigned mjd = 61382, hour = 7, minute = 31;
    // w0 holds the PI and the group's second block: type 4A and the MJD's top two bits (61382 >>
    // 15 = 1).
    const uint32_t w0 = 0xD3C5u << 16 | 0x4000u | (mjd >> 15);
    // w1 holds the rest. Its upper half carries the MJD's low 15 bits and the hour's top bit;
    // below come the hour's low four bits, the minute, and an offset of 2 half-hours, the +1 h.
    const uint32_t w1 = ((mjd & 0x7FFF) << 1 | hour >> 4) << 16 | (hour & 0xF) << 12 | minute << 6 | 2;
    int64_t utc = 0;
    int offset = 0;
    ASSERT_TRUE(TmcClockTimeOf(w0, w1, utc, offset));
    EXPECT_EQ(utc, kMidnight + 7 * kHour + 31 * kMinute);
    EXPECT_EQ(offset, 60);
    EXPECT_FALSE(TmcClockTimeOf(0xD3C58000u, w1, utc, offset)) << "an 8A group";
    // Day 0 (a station without a clock) and days before 1900, where the
    // standard's date conversion no longer holds, are no time.
    for (const uint32_t day : {0u, 15078u}) {
        // Hour 7 is below 16, so its top bit in the upper half is 0 and is left out.
        EXPECT_FALSE(TmcClockTimeOf(0xD3C54000u, (day << 1) << 16 | (hour & 0xF) << 12 | minute << 6, utc, offset))
            << day;
    }
}

}  // namespace
}  // namespace rdstmc
