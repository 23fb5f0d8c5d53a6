// The band's merged picture: one entry per message of one service however
// many stations carry it, naming them, gone only when all have dropped it.
#include <gtest/gtest.h>

#include "band_picture.h"
#include "geojson.h"
#include "json.h"

namespace rdstmc::app {
namespace {

TmcStoredMessage Message(uint16_t pi, uint16_t location, uint16_t event, int extent, int64_t last) {
    TmcStoredMessage s{};
    s.message.pi = pi;
    s.message.location = location;
    s.message.eventCount = 1;
    s.message.events[0] = event;
    s.message.extent = extent;
    s.updateClass = 1;
    s.firstReceived = last;
    s.lastReceived = last;
    s.expires = last + 900;
    return s;
}

std::string Stations(const MergedMessage& m) { return ToJson(StationsMhz(m.stationsHz)); }

TEST(BandPicture, OneServiceOnSeveralStationsIsOneEntryNamingThemUntilNoneCarriesIt) {
    // Two transmitters of one service (table 1, service 33) under their
    // own PIs, and a third station of another service sending the same codes.
    StationPicture a{99.1e6, 1, 33, {Message(0xD301, 12345, 101, 2, 100), Message(0xD301, 777, 401, 0, 100)}};
    StationPicture b{96.05e6, 1, 33, {Message(0xD302, 12345, 101, 2, 160)}};
    StationPicture other{104.0e6, 1, 40, {Message(0xD303, 12345, 101, 2, 100)}};

    std::vector<MergedMessage> merged = MergePictures({a, b, other});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(Stations(merged[0]), "[96.05,99.1]") << "the message both carry, stations by frequency";
    EXPECT_EQ(merged[0].stored.message.pi, 0xD302) << "the copy received last stands for it";
    EXPECT_EQ(merged[0].stored.firstReceived, 100) << "first heard when its first copy was";
    EXPECT_EQ(Stations(merged[1]), "[99.1]");
    EXPECT_EQ(Stations(merged[2]), "[104.0]") << "another service's message is its own";

    // Another extent, direction or event is another message.
    StationPicture c = b;
    c.messages[0].message.extent = 3;
    EXPECT_EQ(MergePictures({a, c}).size(), 3u);
    c = b;
    c.messages[0].message.negativeDirection = true;
    EXPECT_EQ(MergePictures({a, c}).size(), 3u);
    // Under one PI the two extents share an identity; the map's ids stay apart.
    c = a;
    c.hz = 96.05e6;
    c.messages[0].message.extent = 3;
    const std::vector<MapFeature> features = Features(MergePictures({a, c}), nullptr, nullptr);
    ASSERT_EQ(features.size(), 3u);
    EXPECT_EQ(features[0].id, "D301/12345/positive/1");
    EXPECT_EQ(features[2].id, "D301/12345/positive/1#2");

    // A station that has not told its service is one with a station of
    // the same PI; with no such station, only the same PI is one service.
    StationPicture unknown = b;
    unknown.sid = -1;
    EXPECT_EQ(MergePictures({a, unknown}).size(), 3u);
    unknown.messages[0].message.pi = 0xD301;
    EXPECT_EQ(MergePictures({a, unknown}).size(), 2u);
    StationPicture alsoUnknown = unknown;
    alsoUnknown.hz = 90.0e6;
    EXPECT_EQ(MergePictures({alsoUnknown, unknown}).size(), 1u);
    alsoUnknown.messages[0].message.pi = 0xD309;
    EXPECT_EQ(MergePictures({alsoUnknown, unknown}).size(), 2u);

    // Forecasts for other times stay apart; other messages' durations do not count.
    StationPicture forecasts{90.0e6, 1, 33, {Message(0xD301, 500, 0, 0, 100), Message(0xD301, 500, 0, 0, 100)}};
    for (int code = 1; code < 2048 && forecasts.messages[0].message.events[0] == 0; ++code) {
        const TmcEventProperties* p = TmcEventInfo(code);
        if (p != nullptr && p->nature == TmcNature::Forecast) {
            for (TmcStoredMessage& f : forecasts.messages) f.message.events[0] = static_cast<uint16_t>(code);
        }
    }
    forecasts.messages[1].message.duration = 3;
    EXPECT_EQ(MergePictures({forecasts}).size(), 2u);
    StationPicture later = b;
    later.messages[0].message.duration = 3;
    EXPECT_EQ(MergePictures({a, later}).size(), 2u);

    // It leaves when the last station drops it.
    a.messages.erase(a.messages.begin());
    merged = MergePictures({a, b});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(Stations(merged[0]), "[96.05]");
    b.messages.clear();
    EXPECT_EQ(MergePictures({a, b}).size(), 1u);
}

}  // namespace
}  // namespace rdstmc::app
