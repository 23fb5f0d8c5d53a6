// The service's fan-out: what a joining client is given, the order and
// numbering of what follows, and the bound on a client that stops reading.
#include <gtest/gtest.h>

#include "hub.h"

namespace rdstmc::service {
namespace {

using app::EventKind;
using app::Object;
using app::Value;

// Every event is taken at time 1.0, which the lines show as "t":1.000. Each event taken gets the
// next seq.
void Say(Hub& hub, EventKind kind, const std::string& key, Object fields) {
    app::Event e;
    e.kind = kind;
    e.stateKey = key;
    e.fields = std::move(fields);
    hub.Take(e, 1.0);
}

const Object kHello{{"service", Value::Text("test")}};

// Drains what the hub has queued for the client; each call returns only the lines added since the
// previous call.
std::vector<std::string> Lines(Hub& hub, const Hub::ClientPtr& client) {
    std::deque<SharedLine> taken;
    hub.Take(client, taken);
    std::vector<std::string> lines;
    for (const SharedLine& l : taken) lines.push_back(*l);
    return lines;
}

TEST(Hub, AJoiningClientGetsTheLatestStateThenEveryChangeInOrder) {
    Hub hub(kHello, 1 << 20);
    Say(hub, EventKind::kStation, "station", Object{{"name", Value::Text("OLD")}});
    Say(hub, EventKind::kRds, "rds/ps", Object{{"ps", Value::Text("A")}});
    Say(hub, EventKind::kStation, "station", Object{{"name", Value::Text("NEW")}});
    Say(hub, EventKind::kTmcChange, "", Object{{"change", Value::Text("new")}});
    Say(hub, EventKind::kHealth, "health", Object{{"health", Value::Integer(5)}});
    app::Event picture;
    picture.kind = EventKind::kTmcPicture;
    picture.fields.Add("messages", Value::List());
    // kRds selects the station and rds lines, but not health, the change or the picture.
    const auto rdsOnly = hub.Join(kRds, &picture, 1.0, "rds", nullptr);
    const auto all = hub.Join(kDefaultKinds, &picture, 1.0, "", nullptr);
    // Hello carries the latest seq so far, 5, which is the health event's. The station key is
    // first seen before "rds/ps", so NEW (seq 3) comes before A (seq 2). OLD is replaced, and the
    // change has no key, so it is not kept as state.
    EXPECT_EQ(Lines(hub, rdsOnly), (std::vector<std::string>{
                                       "{\"seq\":5,\"event\":\"hello\",\"service\":\"test\"}\n",
                                       "{\"seq\":3,\"t\":1.000,\"event\":\"station\",\"name\":\"NEW\"}\n",
                                       "{\"seq\":2,\"t\":1.000,\"event\":\"rds\",\"ps\":\"A\"}\n"}))
        << "the state in the order first seen, each key's latest line, no change, no other kind";
    // No change line, because a change with an empty key is not replayed to a joining client.
    EXPECT_EQ(Lines(hub, all).size(), 5u) << "hello, station, rds, health and the picture";
    Say(hub, EventKind::kRds, "rds/ps", Object{{"ps", Value::Text("B")}});
    Say(hub, EventKind::kHealth, "health", Object{{"health", Value::Integer(6)}});
    // Seq keeps counting from the hub's total, giving 6, and the health line (seq 7) is filtered
    // out for this client.
    EXPECT_EQ(Lines(hub, rdsOnly), (std::vector<std::string>{"{\"seq\":6,\"t\":1.000,\"event\":\"rds\",\"ps\":\"B\"}\n"}));
    const auto next = Lines(hub, all);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[1], "{\"seq\":7,\"t\":1.000,\"event\":\"health\",\"health\":6}\n");
}

TEST(Hub, AClientOfOneStationGetsItsStateAndLinesAndThoseOfNoStationAndMayAskForAllAgain) {
    Hub hub(kHello, 1 << 20);
    const auto say = [&](long long khz, const std::string& key, const char* name) {
        app::Event e;
        e.kind = EventKind::kStation;
        e.stateKey = key;
        e.stationKhz = khz;
        e.fields = Object{{"name", Value::Text(name)}};
        hub.Take(e, 1.0);
    };
    say(98200, "98.2/station", "ONE");
    say(99100, "99.1/station", "TWO");
    say(0, "input", "BAND");
    // The last argument limits this client to 98200 kHz; events with stationKhz 0 still reach it.
    const auto one = hub.Join(kDefaultKinds, nullptr, 1.0, "one", nullptr, 98200);
    const auto all = hub.Join(kDefaultKinds, nullptr, 1.0, "all", nullptr);
    const auto names = [&](const Hub::ClientPtr& client) {
        std::string seen;
        for (const std::string& line : Lines(hub, client)) {
            const size_t at = line.find("\"name\":\"");
            if (at != std::string::npos) seen += line.substr(at + 8, line.find('"', at + 8) - at - 8) + " ";
        }
        return seen;
    };
    // BAND has no station, so both clients get it; only the unlimited client sees TWO.
    EXPECT_EQ(names(one), "ONE BAND ");
    EXPECT_EQ(names(all), "ONE TWO BAND ");
    say(99100, "99.1/station", "TWO'");
    say(98200, "98.2/station", "ONE'");
    EXPECT_EQ(names(one), "ONE' ");
    // Setting the station to 0 opens the client to every station from now on, without a replay of
    // the state it missed.
    hub.SetStation(one, 0);
    say(99100, "99.1/station", "TWO''");
    EXPECT_EQ(names(one), "TWO'' ");
    // The unlimited client gets each line in the order taken, whatever its station.
    EXPECT_EQ(names(all), "TWO' ONE' TWO'' ");
}

TEST(Hub, AClientThatStopsReadingIsToldOnceAndDroppedAloneWithoutSlowingOthers) {
    Hub hub(kHello, 200);
    std::string dropped;
    hub.OnDrop([&](const std::string& note) { dropped = note; });
    // The stalled client drains its hello once and never reads again, while the reader drains
    // after every event.
    const auto stalled = hub.Join(kStatus, nullptr, 0, "stalled", nullptr);
    const auto reader = hub.Join(kStatus, nullptr, 0, "reader", nullptr);
    Lines(hub, stalled);
    for (int i = 0; i < 10; ++i) {
        Say(hub, EventKind::kHealth, "health", Object{{"health", Value::Integer(i)}});
        // The first drain holds the hello plus one health line; later drains hold one line each,
        // which keeps the reader under the 200-byte bound.
        EXPECT_EQ(Lines(hub, reader).size(), i == 0 ? 2u : 1u);
    }
    // Ten unread health lines push the stalled client past 200 bytes. The OnDrop note names it.
    EXPECT_TRUE(hub.Dropped(stalled));
    EXPECT_NE(dropped.find("stalled"), std::string::npos);
    const auto last = Lines(hub, stalled);
    // After the drop, only the dropped line is left for the stalled client; its unread lines are
    // gone.
    ASSERT_EQ(last.size(), 1u);
    EXPECT_NE(last[0].find("\"event\":\"dropped\""), std::string::npos);
    EXPECT_FALSE(hub.Dropped(reader));
}

// What its server took but could not send counts as much as what waits here.
TEST(Hub, BytesTakenButNotSentCountAgainstTheBound) {
    Hub hub(kHello, 200);
    const auto client = hub.Join(kStatus, nullptr, 0, "held", nullptr);
    Lines(hub, client);
    Say(hub, EventKind::kHealth, "health", Object{{"health", Value::Integer(1)}});
    EXPECT_EQ(Lines(hub, client).size(), 1u);
    // Tells the hub that the server took 160 bytes for this client but sent none of them.
    hub.Held(client, 160);  // its socket took none of it
    Say(hub, EventKind::kHealth, "health", Object{{"health", Value::Integer(2)}});
    EXPECT_TRUE(hub.Dropped(client)) << "160 held and a line of about 50 pass 200";
    hub.Held(client, 0);
}

}  // namespace
}  // namespace rdstmc::service
