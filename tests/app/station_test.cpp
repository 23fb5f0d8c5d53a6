// A station followed as a program follows it: a recording of TMC groups
// played to its end builds the picture, says the end once, and plays again
// when looped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "station.h"

namespace rdstmc::app {
namespace {

using Clock = std::chrono::steady_clock;

// A clock group, the TMC service's announcement and three messages.
const char kGroups[] =
    "D3C5 4001 DF8C 7000\n"
    "D3C5 3010 0300 CD46\n"
    "D3C5 8009 0865 3039\n"
    "D3C5 8002 9991 A4AC\n"
    "D3C5 8002 495C C000\n";

// Seen counts TMC change events and keeps the text of each note. A mutex guards both, since Take
// may run on a thread other than the test's.
class Seen final : public EventSink {
public:
    void Take(const Event& e, double) override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (e.kind == EventKind::kTmcChange) ++changes_;
        // This line relies on every note event carrying a "text" field.
        if (e.kind == EventKind::kNote) notes_.push_back(e.fields.Find("text")->TextValue());
    }
    int Changes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return changes_;
    }
    // Notes returns a copy, so the caller can go through it without holding the lock.
    std::vector<std::string> Notes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return notes_;
    }

private:
    std::mutex mutex_;
    int changes_ = 0;
    std::vector<std::string> notes_;
};

std::string GroupFile(const char* name) {
    // testing::TempDir ends with a separator, so the name is simply appended; each test passes its
    // own name, so the files stay apart.
    const std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << kGroups;
    return path;
}

// Follows until `done` or 20 s, as a program's loop does.
Station::Progress FollowUntil(Station& station, const std::function<bool(Station::Progress)>& done) {
    // The deadline keeps a hung station from stalling the test. On timeout the last progress is
    // returned, and the expectations after the call catch it.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        const Station::Progress p = station.Follow();
        if (done(p) || Clock::now() > deadline) return p;
        // A short sleep between calls keeps the loop from spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(Station, ARecordingPlaysToItsEndOnceAndAgainWhenLooped) {
    StationSettings settings;
    settings.source.recording = GroupFile("station_once.txt");
    settings.source.speed = 0;
    settings.source.tellSteps = true;  // each play is said
    Seen seen;
    View view(seen);
    {
        Station station(settings, view, nullptr);
        std::string error;
        ASSERT_TRUE(station.Prepare(error)) << error;
        ASSERT_TRUE(station.Start(error)) << error;
        // The station must end rather than fail once the five groups have played.
        EXPECT_EQ(FollowUntil(station, [](Station::Progress p) { return p != Station::Progress::kRunning; }),
                  Station::Progress::kEnded);
        // Follow still answers kEnded after the end, and the note count below shows that asking
        // again does not tell the end twice.
        EXPECT_EQ(station.Follow(), Station::Progress::kEnded);
        station.Stop(false);
    }
    // The first station has gone out of scope by here, so all its events are in.
    const std::vector<std::string> notes = seen.Notes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "end of recording"), 1) << "the end is told once";
    EXPECT_GE(seen.Changes(), 2) << "the messages reached the picture";

    settings.source.recording = GroupFile("station_looped.txt");
    // With `loop` set, the recording restarts at its end. Plays are counted by notes starting
    // "playing", which `tellSteps` asks for.
    settings.loop = true;
    Seen looped;
    View loopView(looped);
    Station station(settings, loopView, nullptr);
    std::string error;
    ASSERT_TRUE(station.Prepare(error) && station.Start(error)) << error;
    const auto playings = [&] {
        int n = 0;
        // rfind from position 0 can only match at the very start, so this is a prefix test.
        for (const std::string& note : looped.Notes()) n += note.rfind("playing", 0) == 0;
        return n;
    };
    // Following stops at three plays, or if the station stops running.
    FollowUntil(station, [&](Station::Progress p) { return p != Station::Progress::kRunning || playings() >= 3; });
    station.Stop(false);
    EXPECT_GE(playings(), 3) << "a looped recording starts again at its end";
    const std::vector<std::string> notes2 = looped.Notes();
    EXPECT_EQ(std::count(notes2.begin(), notes2.end(), "end of recording"), 0);
}

}  // namespace
}  // namespace rdstmc::app
