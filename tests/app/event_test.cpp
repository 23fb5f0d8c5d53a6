// Events as the programs pass them on: the one JSON writer, and the view's
// events carrying the state each brings up to date.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "event.h"
#include "view.h"

namespace rdstmc::app {
namespace {

TEST(JsonWriter, WritesStampsNameAndMembersInOrderWithNumbersExact) {
    Object fields{{"pi", Value::Hex(0xD3C5, 4)}, {"name", Value::Text("RIVER \"FM\"\\\x01")}};
    fields.Add("mhz", Value::List({Value::Decimal(969, 1), Value::Decimal(-5, 1), Value::Decimal(1080, 1)}));
    fields.Add("none", Value()).Add("ok", true).Add("at", Value::Real(9.950004, 5));
    std::string line;
    LineStamp stamp = LineStamp::At(12.3456);
    stamp.sequence = 7;
    WriteJsonLine(line, EventKind::kStation, fields, stamp);
    EXPECT_EQ(line,
              "{\"seq\":7,\"t\":12.346,\"event\":\"station\",\"pi\":\"D3C5\",\"name\":\"RIVER \\\"FM\\\"\\\\\\u0001\","
              "\"mhz\":[96.9,-0.5,108.0],\"none\":null,\"ok\":true,\"at\":9.95000}\n");
    // A stamp whose sequence was never set writes no "seq" member. 0.0004 rounds down to 0.000,
    // and empty fields leave only "t" and "event".
    WriteJsonLine(line, EventKind::kTmcGroup, {}, LineStamp::At(0.0004));
    EXPECT_EQ(line, "{\"t\":0.000,\"event\":\"tmc\"}\n");
    // A lines list puts each element on a line of its own, so even an empty one spans two lines.
    EXPECT_EQ(ToJson(Value::LinesList()), "[\n]");
    EXPECT_EQ(ToJson(Value::LinesList({Value::Integer(1), Value::Of(Object{{"a", Value::Integer(2)}})})),
              "[\n1,\n{\"a\":2}\n]");
}

// Holds what each event carried together with its JSON line, so the checks can run after the
// view's calls have returned.
struct Recorded {
    EventKind kind;
    std::string key, line, identity;
    bool removes;
};

class Recorder final : public EventSink {
public:
    // Writes each event with the time it came with, as any sink would, and keeps the line next to
    // the event's own fields.
    void Take(const Event& e, double seconds) override {
        std::string line;
        WriteJson(line, e, seconds);
        events.push_back({e.kind, e.stateKey, line, e.identity, e.removes});
    }
    std::vector<Recorded> events;
};

// Five calls give six events because the RDS update has two flags set, and each flag becomes an
// event with its own key: "rds/ps" and "rds/tp".
TEST(ViewEvents, EachNamesItsKindAndTheStateItBringsUpToDate) {
    Recorder sink;
    View view(sink);
    const unsigned short name[] = {'R', 'I', 'V', 'E', 'R', 0};
    view.Station(0xD3C5, name);
    RdsState rds{};
    rds.pi = 0xD3C5;
    std::strcpy(rds.serviceName, "RIVER FM");
    rds.trafficProgramme = 1;
    view.Rds(kRdsServiceName | kRdsTrafficProgramme, rds);
    view.Note("end of recording");
    TmcStoredMessage stored{};
    stored.message.pi = 0xD3C5;
    stored.message.location = 12345;
    stored.message.eventCount = 1;
    stored.message.events[0] = 101;
    stored.updateClass = 1;
    // A cancel is expected to mark its event as removing the message whose identity it names.
    view.TrafficChange(TrafficPicture::Change::Cancel, stored, nullptr, nullptr);
    const unsigned short padded[] = {'H', 'I', ' ', 'T', 'O', 'O', ' ', ' ', ' ', 0};
    // The padding after the last word is expected to go, while the space between the words stays.
    view.RadioText(padded);
    ASSERT_EQ(sink.events.size(), 6u);
    EXPECT_EQ(sink.events[0].key, "station");
    EXPECT_NE(sink.events[0].line.find("\"event\":\"station\",\"pi\":\"D3C5\",\"name\":\"RIVER\"}"), std::string::npos);
    EXPECT_EQ(sink.events[1].key, "rds/ps");
    EXPECT_NE(sink.events[1].line.find("\"event\":\"rds\",\"pi\":\"D3C5\",\"ps\":\"RIVER FM\"}"), std::string::npos);
    EXPECT_EQ(sink.events[2].key, "rds/tp");
    EXPECT_EQ(sink.events[3].key, "") << "a note is no state";
    EXPECT_EQ(sink.events[4].kind, EventKind::kTmcChange);
    EXPECT_EQ(sink.events[4].identity, "D3C5/12345/positive/1");
    EXPECT_TRUE(sink.events[4].removes);
    EXPECT_NE(sink.events[5].line.find("\"text\":\"HI TOO\"}"), std::string::npos) << "the padding dropped";
}

TEST(Vocabulary, AForecastsIdentityHoldsItsDurationAndEveryKindHasOneFamilyAtMost) {
    TmcStoredMessage forecast{};
    forecast.message.pi = 0x1A;
    forecast.message.location = 7;
    forecast.message.negativeDirection = true;
    forecast.message.eventCount = 1;
    forecast.message.duration = 3;
    // Takes the first code whose nature is Forecast, along with that event's update class.
    for (int code = 1; code < 2048; ++code) {
        const TmcEventProperties* p = TmcEventInfo(code);
        if (p != nullptr && p->nature == TmcNature::Forecast) {
            forecast.message.events[0] = static_cast<uint16_t>(code);
            forecast.updateClass = p->updateClass;
            break;
        }
    }
    ASSERT_NE(forecast.message.events[0], 0) << "the event list has a forecast";
    EXPECT_EQ(MessageIdentity(forecast), "001A/7/negative/" + std::to_string(forecast.updateClass) + "/3");
    // With update class 0, the identity is expected to name the event as "e" plus its code in
    // place of the class.
    forecast.updateClass = 0;
    EXPECT_EQ(MessageIdentity(forecast).find("001A/7/negative/e" + std::to_string(forecast.message.events[0])), 0u);
    unsigned family = 0;
    EXPECT_TRUE(FamilyNamed("raw", family) && family == FamilyOf(EventKind::kTmcGroup));
    EXPECT_FALSE(FamilyNamed("hello", family));
    EXPECT_EQ(FamilyOf(EventKind::kReply), 0u) << "a reply goes to one client, never by family";
}

}  // namespace
}  // namespace rdstmc::app
