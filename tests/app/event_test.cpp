// Events as the programs pass them on: the one JSON writer, and the view's
// events carrying the state each brings up to date.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "event.h"
#include "view.h"

namespace rdstmc::app {
namespace {

TEST(JsonWriter, WritesTheTimeNameAndMembersAsOneLine) {
    Event e;
    e.name = "station";
    e.fields = "\"pi\":\"D3C5\",\"name\":" + JsonString("RIVER \"FM\"\\\x01");
    std::string line;
    WriteJson(line, e, 12.3456);
    EXPECT_EQ(line, "{\"t\":12.346,\"event\":\"station\",\"pi\":\"D3C5\",\"name\":\"RIVER \\\"FM\\\"\\\\\\u0001\"}\n");
    e.fields.clear();
    WriteJson(line, e, 0.0004);
    EXPECT_EQ(line, "{\"t\":0.000,\"event\":\"station\"}\n");
    const uint16_t blocks[2] = {1, 65535};
    EXPECT_EQ(NumberList(blocks, 2), "[1,65535]");
}

struct Recorded {
    std::string name, key, fields, line;
};

class Recorder final : public EventSink {
public:
    void Take(const Event& e, const std::string& line) override {
        events.push_back({e.name, e.stateKey, e.fields, line});
    }
    std::vector<Recorded> events;
};

TEST(ViewEvents, EachNamesTheStateItBringsUpToDate) {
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
    ASSERT_EQ(sink.events.size(), 4u);
    EXPECT_EQ(sink.events[0].key, "station");
    EXPECT_EQ(sink.events[0].fields, "\"pi\":\"D3C5\",\"name\":\"RIVER\"");
    EXPECT_EQ(sink.events[1].key, "rds/ps");
    EXPECT_EQ(sink.events[1].fields, "\"pi\":\"D3C5\",\"ps\":\"RIVER FM\"");
    EXPECT_EQ(sink.events[2].key, "rds/tp");
    EXPECT_EQ(sink.events[3].key, "") << "a note is no state";
    for (const Recorded& r : sink.events) {
        EXPECT_NE(r.line.find(",\"event\":\"" + r.name + "\"," + r.fields + "}\n"), std::string::npos) << r.line;
    }
}

}  // namespace
}  // namespace rdstmc::app
