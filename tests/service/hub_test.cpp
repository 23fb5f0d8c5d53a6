// The service's fan-out: what a joining client is given, the order and
// numbering of what follows, and the bound on a client that stops reading.
#include <gtest/gtest.h>

#include "hub.h"

namespace rdstmc::service {
namespace {

void Say(Hub& hub, const char* name, const std::string& key, const std::string& fields) {
    app::Event e;
    e.name = name;
    e.stateKey = key;
    e.fields = fields;
    std::string line;
    app::WriteJson(line, e, 1.0);
    hub.Take(e, line);
}

std::vector<std::string> Lines(Hub& hub, const Hub::ClientPtr& client) {
    std::deque<SharedLine> taken;
    hub.Take(client, taken);
    std::vector<std::string> lines;
    for (const SharedLine& l : taken) lines.push_back(*l);
    return lines;
}

TEST(Hub, AJoiningClientGetsTheLatestStateThenEveryChangeInOrder) {
    Hub hub("\"service\":\"test\"", 1 << 20);
    Say(hub, "station", "station", "\"name\":\"OLD\"");
    Say(hub, "rds", "rds/ps", "\"ps\":\"A\"");
    Say(hub, "station", "station", "\"name\":\"NEW\"");
    Say(hub, "tmc_change", "", "\"change\":\"new\"");
    Say(hub, "health", "health", "\"health\":5");
    const auto rdsOnly = hub.Join(kRds, "", "rds", nullptr);
    const auto all = hub.Join(kDefaultKinds, "{\"t\":1.000,\"event\":\"tmc_picture\",\"messages\":[]}\n", "", nullptr);
    EXPECT_EQ(Lines(hub, rdsOnly), (std::vector<std::string>{
                                       "{\"seq\":5,\"event\":\"hello\",\"service\":\"test\"}\n",
                                       "{\"seq\":3,\"t\":1.000,\"event\":\"station\",\"name\":\"NEW\"}\n",
                                       "{\"seq\":2,\"t\":1.000,\"event\":\"rds\",\"ps\":\"A\"}\n"}))
        << "the state in the order first seen, each key's latest line, no change, no other kind";
    EXPECT_EQ(Lines(hub, all).size(), 5u) << "hello, station, rds, health and the picture";
    Say(hub, "rds", "rds/ps", "\"ps\":\"B\"");
    Say(hub, "health", "health", "\"health\":6");
    EXPECT_EQ(Lines(hub, rdsOnly), (std::vector<std::string>{"{\"seq\":6,\"t\":1.000,\"event\":\"rds\",\"ps\":\"B\"}\n"}));
    const auto next = Lines(hub, all);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[1], "{\"seq\":7,\"t\":1.000,\"event\":\"health\",\"health\":6}\n");
}

TEST(Hub, AClientThatStopsReadingIsToldOnceAndDroppedAloneWithoutSlowingOthers) {
    Hub hub("\"service\":\"test\"", 200);
    std::string dropped;
    hub.OnDrop([&](const std::string& note) { dropped = note; });
    const auto stalled = hub.Join(kStatus, "", "stalled", nullptr);
    const auto reader = hub.Join(kStatus, "", "reader", nullptr);
    Lines(hub, stalled);
    for (int i = 0; i < 10; ++i) {
        Say(hub, "health", "health", "\"health\":" + std::to_string(i));
        EXPECT_EQ(Lines(hub, reader).size(), i == 0 ? 2u : 1u);
    }
    EXPECT_TRUE(hub.Dropped(stalled));
    EXPECT_NE(dropped.find("stalled"), std::string::npos);
    const auto last = Lines(hub, stalled);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_NE(last[0].find("\"event\":\"dropped\""), std::string::npos);
    EXPECT_FALSE(hub.Dropped(reader));
}

// What its server took but could not send counts as much as what waits here.
TEST(Hub, BytesTakenButNotSentCountAgainstTheBound) {
    Hub hub("\"service\":\"test\"", 200);
    const auto client = hub.Join(kStatus, "", "held", nullptr);
    Lines(hub, client);
    Say(hub, "health", "health", "\"health\":1");
    EXPECT_EQ(Lines(hub, client).size(), 1u);
    hub.Held(client, 160);  // its socket took none of it
    Say(hub, "health", "health", "\"health\":2");
    EXPECT_TRUE(hub.Dropped(client)) << "160 held and a line of about 50 pass 200";
    hub.Held(client, 0);
}

}  // namespace
}  // namespace rdstmc::service
