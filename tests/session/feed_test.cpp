// The feed: bytes a program received itself go through the library exactly
// as bytes read from a port, and the library's commands come back to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "rdstmc_c.h"
#include "rdstmc_ext.h"
#include "rdstmc_receiver.h"
#include "receiver_emulator.h"
#include "receiver/feed_backlog.h"
#include "recording.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using namespace std::chrono_literals;

// Every data notification, in order, as one line each.
class Transcript final : public ITmcFrequencyListener,
                         public ITmcRdsListener,
                         public ITmcRawDataListener {
public:
    // The casts pick which listener base this object is connected as, since Transcript is all
    // three kinds at once; each cast connects it for one kind of notification.
    Transcript() {
        Connect(static_cast<ITmcFrequencyListener*>(this));
        Connect(static_cast<ITmcRdsListener*>(this));
        Connect(static_cast<ITmcRawDataListener*>(this));
    }
    // Disconnecting every listener here means no notification can reach this object once it is
    // destroyed.
    ~Transcript() override { test::DisconnectAll(); }
    void OnFrequencyChanged(int f, int q, unsigned char mode) override {
        Add("f " + std::to_string(f) + " " + std::to_string(q) + " " + std::to_string(mode));
    }
    void OnRadioText(const unsigned short* t) override { Add("rt " + test::Narrow(t)); }
    void OnRdsTime(const TmcRdsTime& t) override { Add("time " + std::to_string(t.hour) + ":" + std::to_string(t.minute)); }
    void OnStationName(int pi, const unsigned short* n) override { Add("ps " + std::to_string(pi) + " " + test::Narrow(n)); }
    // Only the first two entries of the list are recorded, so the callback's list must hold at
    // least two values.
    void OnAlternativeFrequencies(const int* l) override { Add("af " + std::to_string(l[0]) + " " + std::to_string(l[1])); }
    void OnRawData(const unsigned& a, const unsigned& b) override { Add("raw " + std::to_string(a) + " " + std::to_string(b)); }
    // Returns a copy taken under the lock, because listeners may add lines from another thread
    // while the test polls the transcript.
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }

private:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back(line);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The bundled station's sentences, with line noise and a corrupted sentence.
std::string StationBytes() {
    // Fails the calling test, without stopping it, when the bundled recording cannot be read; the
    // bytes then hold only what follows.
    std::vector<app::RecordedSentence> recording;
    std::string error;
    EXPECT_TRUE(app::ReadRecording(RDSTMC_BUNDLED_RECORDING_PATH, recording, error)) << error;
    std::string bytes = "\x00\xFFnoise";
    for (size_t i = 0; i < recording.size(); ++i) {
        bytes += recording[i].sentence;
        // The bad sentence goes in after the eighth recorded sentence (index 7), so both the port
        // and the feed meet it at the same point in the stream.
        if (i == 7) bytes += app::FrameWithBadChecksum("$PLTTQ,9000,40,0,0,0");
    }
    // The last: a frequency nothing else tunes to, so a reader knows it has all.
    return bytes + app::TuningSentence(10790, 1);
}

// A write function with its context: each command the library writes is kept as one string, and
// true reports the write as done.
struct Written {
    std::mutex mutex;
    std::vector<std::string> sentences;
    // The mutex guards the list because the test reads it while the library may still be calling
    // this.
    static bool Write(void* context, const char* bytes, unsigned length) {
        Written* w = static_cast<Written*>(context);
        std::lock_guard<std::mutex> guard(w->mutex);
        w->sentences.emplace_back(bytes, length);
        return true;
    }
};

// Closing, stopping any replay and disconnecting listeners in TearDown leaves the default receiver
// free even when a test stops at a failed assertion.
class FeedTest : public ::testing::Test {
protected:
    void TearDown() override {
        TmcClose();
        TmcStopSimulation();
        test::DisconnectAll();
    }
};

// The port's transcript is the reference; the same bytes are then fed in random pieces three
// times, and each transcript must match it line for line.
TEST_F(FeedTest, BytesFedInAnyChunksGiveWhatThePortGives) {
    const std::string bytes = StationBytes();
    std::vector<std::string> viaPort;
    {
        Transcript port;
        emulator::ReceiverEmulator receiver;
        ASSERT_TRUE(TmcOpen(receiver.DevicePath().c_str(), 115200));
        ASSERT_TRUE(receiver.Send(bytes));
        // The final tuning sentence carries 10790, which the listener reports as 1079, so a last
        // line of "f 1079 1 1" means the port has delivered everything.
        ASSERT_TRUE(test::WaitUntil([&] { return !port.Lines().empty() && port.Lines().back() == "f 1079 1 1"; }));
        ASSERT_TRUE(TmcClose());
        viaPort = port.Lines();
    }
    // A fixed seed makes the chunk sizes the same on every run, so a failure can be repeated.
    std::mt19937 random(20261209);
    for (int round = 0; round < 3; ++round) {
        Transcript fed;
        Written commands;  // as on the port, the module is tuned first
        ASSERT_TRUE(TmcOpenFeed(&Written::Write, &commands));
        for (size_t at = 0; at < bytes.size();) {
            // Round 0 uses pieces of 1 to 3 bytes, which split nearly every sentence; rounds 1 and
            // 2 use 1 to 2000. For example, random() % 3 == 2 gives a 3-byte piece, and the min
            // trims the last piece to what is left.
            const size_t piece = std::min(bytes.size() - at, size_t{1} + random() % (round == 0 ? 3 : 2000));
            ASSERT_TRUE(TmcFeed(bytes.data() + at, piece));
            at += piece;
        }
        // The lines are compared without waiting, so this asserts that every notification for the
        // fed bytes has happened by the time the feed calls return.
        EXPECT_EQ(fed.Lines(), viaPort) << "round " << round;
        unsigned tick = 0;
        // The sentence tick must be readable on a feed, as it is on a port.
        EXPECT_TRUE(TmcGetSentenceTick(tick));
        ASSERT_TRUE(TmcClose());
        // After the close, a feed call reports failure instead of taking the byte.
        EXPECT_FALSE(TmcFeed("$", 1)) << "a closed feed takes nothing";
    }
}

// The open itself writes the first two commands; the tuning and raw commands follow in call order.
TEST_F(FeedTest, CommandsGoToTheWriteFunctionAndWithoutOneNothingIsSent) {
    Written w;
    ASSERT_TRUE(TmcOpenFeed(&Written::Write, &w));
    EXPECT_TRUE(TmcIsOpen());
    EXPECT_EQ(TmcGetStatus(), TmcStatusNoRds);
    EXPECT_TRUE(TmcControlTuner(TmcTune, 1000));
    EXPECT_TRUE(TmcSendCommand("$PLTCM,A1"));
    {
        std::lock_guard<std::mutex> guard(w.mutex);
        // The tune to 1000 is written as H2,10000, ten times the argument, and the raw command
        // gains its checksum and CRLF.
        EXPECT_EQ(w.sentences, (std::vector<std::string>{"$PLTCM,H2,8800*3C\r\n", "$PLTCM,RFA,65535*23\r\n",
                                                        "$PLTCM,H2,10000*0D\r\n", "$PLTCM,A1*1A\r\n"}));
    }
    ASSERT_TRUE(TmcClose());
    // A feed with no write function still opens, but every command is then refused.
    ASSERT_TRUE(TmcOpenFeed(nullptr, nullptr));
    EXPECT_FALSE(TmcControlTuner(TmcTune, 1000));
    EXPECT_FALSE(TmcSendCommand("$PLTCM,A1"));
}

// Only one source may be open at a time: a feed, a port or a replay each refuse the others, and a
// refused open leaves the current source as it was.
TEST_F(FeedTest, AFeedAPortAndAReplayRefuseEachOther) {
    emulator::ReceiverEmulator receiver;
    test::TempDir dir;
    const std::string log = dir.File("r.log");
    test::WriteFile(log, "[0]," + app::TuningSentence(9000, 40));

    ASSERT_TRUE(TmcOpenFeed(nullptr, nullptr));
    // A second feed is refused while one is open.
    EXPECT_FALSE(TmcOpenFeed(nullptr, nullptr));
    EXPECT_FALSE(TmcOpen(receiver.DevicePath().c_str(), 9600));
    EXPECT_FALSE(TmcStartSimulation(log.c_str()));
    EXPECT_FALSE(TmcReopen()) << "a feed has no device to open again";
    EXPECT_TRUE(TmcIsOpen()) << "and stays open";
    ASSERT_TRUE(TmcClose());
    EXPECT_FALSE(TmcIsOpen());

    ASSERT_TRUE(TmcOpen(receiver.DevicePath().c_str(), 9600));
    EXPECT_FALSE(TmcOpenFeed(nullptr, nullptr));
    ASSERT_TRUE(TmcClose());
    ASSERT_TRUE(TmcStartSimulation(log.c_str()));
    EXPECT_FALSE(TmcOpenFeed(nullptr, nullptr));
    ASSERT_TRUE(TmcStopSimulation());
    // The feed open is retried until it succeeds, rather than asserted once, because the replay's
    // end may not be complete when the stop call returns.
    ASSERT_TRUE(test::WaitUntil([] { return TmcOpenFeed(nullptr, nullptr); })) << "free again once the replay ended";
}

}  // namespace
}  // namespace rdstmc

namespace rdstmc {
namespace {

// The bundled recording's groups handed over as groups give every listener
// and query what their "$PLTTR" sentences give.
// A radio the program tunes itself: commands come as values, nothing at
// the open; its reports go in as values and come out as a module's would,
// in the listeners and in the log.
TEST_F(FeedTest, ATunerFeedHearsCommandsAsValuesAndReportsGiveWhatTheirSentencesGive) {
    // Collects each tuner command as a pair of frequency and search direction, in the order the
    // library sends them.
    struct Tuned {
        std::mutex mutex;
        std::vector<std::pair<int, int>> commands;
        static bool Take(void* context, int frequency, int search) {
            Tuned* t = static_cast<Tuned*>(context);
            std::lock_guard<std::mutex> guard(t->mutex);
            t->commands.emplace_back(frequency, search);
            return true;
        }
    } tuned;
    test::TempDir dir;
    Transcript transcript;
    // A tuner feed hands commands to Take as values instead of writing sentences, and the expected
    // list shows nothing is sent at the open.
    ASSERT_TRUE(TmcOpenTunerFeed(&Tuned::Take, &tuned));
    ASSERT_TRUE(TmcStartLogging(dir.File("fed.log").c_str()));
    // The fed report shows up as "f 969 50 1" in the listener and as a tuning sentence carrying
    // 9690 in the log.
    ASSERT_TRUE(TmcFeedTuning(969, 50, 1000));
    ASSERT_TRUE(TmcFeedStationName("RIVER FM", 1100));
    // A step up from the fed 969 is sent as the frequency it reaches, {970, 0}.
    EXPECT_TRUE(TmcControlTuner(TmcStepUp, 0));
    // A search is sent with no frequency and its direction alone, {0, -1}; the mode change that
    // follows sends nothing.
    EXPECT_TRUE(TmcControlTuner(TmcSeekDownF470, 0));
    EXPECT_TRUE(TmcControlTuner(TmcModeA1, 0));
    EXPECT_TRUE(TmcControlTuner(TmcTune, 1011));
    int frequency = 0;
    // Commands do not change the reported frequency; it stays at the last fed report, 969.
    EXPECT_TRUE(TmcGetTunerFrequency(frequency) && frequency == 969);
    ASSERT_TRUE(TmcStopLogging());
    ASSERT_TRUE(TmcClose());
    // After the close, a fed report is refused.
    EXPECT_FALSE(TmcFeedTuning(969, 50, 1200)) << "a closed feed takes nothing";
    {
        std::lock_guard<std::mutex> guard(tuned.mutex);
        EXPECT_EQ(tuned.commands, (std::vector<std::pair<int, int>>{{970, 0}, {0, -1}, {1011, 0}}))
            << "a step as the frequency it reaches, a search as its way, a mode not at all, nothing at the open";
    }
    // The station name was fed without a PI, so the listener reports PI 0.
    EXPECT_EQ(transcript.Lines(), (std::vector<std::string>{"f 969 50 1", "ps 0 RIVER FM"}));
    std::vector<app::RecordedSentence> logged;
    std::string error;
    ASSERT_TRUE(app::ReadRecording(dir.File("fed.log"), logged, error)) << error;
    // The log holds the two fed reports and none of the commands.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].sentence, app::TuningSentence(9690, 50));
    EXPECT_EQ(logged[1].sentence, app::StationSentence("RIVER FM"));
}

// The recording is played twice, once as sentences and once as the groups parsed from them;
// transcripts, radio text and AF list must all match.
TEST(FeedGroups, GroupsGiveWhatTheirSentencesGive) {
    std::vector<app::RecordedSentence> recording;
    std::string error;
    ASSERT_TRUE(app::ReadRecording(RDSTMC_BUNDLED_RECORDING_PATH, recording, error)) << error;
    struct Heard {
        std::vector<std::string> lines;
        std::u16string text;
        int af[25];
    };
    const auto play = [&](bool asGroups) {
        Heard heard{};
        Transcript transcript;
        EXPECT_TRUE(TmcOpenFeed(nullptr, nullptr));
        for (const app::RecordedSentence& r : recording) {
            TmcRdsGroup g;
            // %*d skips the sentence's first field; sentences that do not yield four blocks are
            // skipped in both runs, so both runs handle the same set.
            if (std::sscanf(r.sentence.c_str(), "$PLTTR,%*d,%hu,%hu,%hu,%hu", &g.blocks[0], &g.blocks[1],
                            &g.blocks[2], &g.blocks[3]) != 4) {
                continue;
            }
            EXPECT_TRUE(asGroups ? TmcFeedGroup(g, static_cast<unsigned>(r.stamp))
                                 : TmcFeed(r.sentence.data(), r.sentence.size()));
        }
        heard.lines = transcript.Lines();
        // Zero-filled, so the text is terminated even if the receiver writes fewer than 80 units;
        // the length is then counted up to the first zero.
        unsigned short text[80] = {};
        EXPECT_TRUE(TmcGetRadioText(text, 80));
        heard.text = std::u16string(text, text + std::char_traits<char16_t>::length(reinterpret_cast<char16_t*>(text)));
        EXPECT_TRUE(TmcGetRdsAF(heard.af));
        EXPECT_TRUE(TmcClose());
        return heard;
    };
    const Heard sentences = play(false), groups = play(true);
    // More than 20 lines, so the equality below cannot pass on two empty transcripts.
    EXPECT_GT(sentences.lines.size(), 20u);
    EXPECT_EQ(groups.lines, sentences.lines);
    EXPECT_EQ(groups.text, sentences.text);
    EXPECT_TRUE(std::equal(groups.af, groups.af + 25, sentences.af));
}

// Two receivers whose group callbacks feed each other, fed at once from two
// threads: neither waits for the other's listeners, and every group arrives
// (a relay refused by a full backlog says so, and is sent again).
TEST(FeedGroups, ReceiversMayFeedEachOtherFromTheirCallbacks) {
    // Each receiver relays its own groups to the other with the top bit of block 3 set; a marked
    // group is only counted, so relays never bounce back and forth.
    constexpr int kGroups = 20000;
    constexpr uint16_t kForwarded = 0x8000;
    struct Side {
        rdstmc_receiver* self = rdstmc_receiver_new();
        Side* other = nullptr;
        std::atomic<int> own{0}, forwarded{0}, refused{0};
        static void OnGroup(void* user, const uint16_t b[4]) {
            Side* side = static_cast<Side*>(user);
            if (b[3] & kForwarded) {
                side->forwarded.fetch_add(1);
                return;
            }
            side->own.fetch_add(1);
            const uint16_t copy[4] = {b[0], b[1], b[2], static_cast<uint16_t>(b[3] | kForwarded)};
            while (!rdstmc_receiver_feed_group(side->other->self, copy, 0)) side->refused.fetch_add(1);
        }
    };
    Side a, b;
    a.other = &b;
    b.other = &a;
    for (Side* side : {&a, &b}) {
        ASSERT_NE(side->self, nullptr);
        ASSERT_TRUE(rdstmc_receiver_open_feed(side->self, nullptr, nullptr));
        ASSERT_TRUE(rdstmc_receiver_connect_group(side->self, &Side::OnGroup, side));
    }
    auto done = std::make_shared<std::atomic<int>>(0);
    // Shared pointers keep the counters alive for a detached thread if the test gives up on a
    // deadlock.
    auto ready = std::make_shared<std::atomic<int>>(0);
    const auto feed = [done, ready](rdstmc_receiver* r) {
        // Both start together, so their feeds overlap.
        ready->fetch_add(1);
        while (ready->load() < 2) std::this_thread::yield();
        // i runs from 0 to 19999, below 0x8000, so no own group already carries the relay mark.
        for (uint16_t i = 0; i < kGroups; ++i) {
            const uint16_t blocks[4] = {0xD3C5, 0x0400, 0, i};
            rdstmc_receiver_feed_group(r, blocks, i);
        }
        done->fetch_add(1);
    };
    std::thread first(feed, a.self), second(feed, b.self);
    // On a deadlock the threads are left running and the test fails, instead of hanging on join.
    const bool finished = test::WaitUntil([&] { return done->load() == 2; }, test::Scaled(20000ms));
    if (!finished) {
        // Deadlocked: leave the threads, so the failure is reported rather than hung on.
        first.detach();
        second.detach();
        FAIL() << "two receivers feeding each other from their callbacks deadlocked";
    }
    first.join();
    second.join();
    for (Side* side : {&a, &b}) {
        // Own groups are counted at once after the joins; relayed ones are waited for, since some
        // may still be handed on after the feeds return.
        EXPECT_EQ(side->own.load(), kGroups);
        // What is still left when the feeds end, the status worker hands on.
        EXPECT_TRUE(test::WaitUntil([&] { return side->forwarded.load() == kGroups; }))
            << side->forwarded.load() << ": a group left for the turn's holder was lost";
        EXPECT_TRUE(rdstmc_receiver_free(side->self));
    }
}

// Callbacks of two receivers, running at once, each disconnecting the
// other's listener: neither waits for the other for ever.
TEST(FeedGroups, CallbacksOfTwoReceiversMayDisconnectEachOther) {
    // Each callback waits until both are under way, then disconnects the other receiver's
    // listener; the test passes only if both disconnects return.
    struct Side {
        rdstmc_receiver* self = rdstmc_receiver_new();
        Side* other = nullptr;
        std::atomic<bool> inside{false}, disconnected{false};
        static void OnGroup(void* user, const uint16_t*) {
            Side* side = static_cast<Side*>(user);
            side->inside = true;
            // Both callbacks under way before either disconnects.
            test::WaitUntil([&] { return side->other->inside.load(); }, test::Scaled(5000ms));
            rdstmc_receiver_disconnect_group(side->other->self);
            side->disconnected = true;
        }
    };
    Side a, b;
    a.other = &b;
    b.other = &a;
    for (Side* side : {&a, &b}) {
        ASSERT_TRUE(rdstmc_receiver_open_feed(side->self, nullptr, nullptr));
        ASSERT_TRUE(rdstmc_receiver_connect_group(side->self, &Side::OnGroup, side));
    }
    const auto feed = [](rdstmc_receiver* r) {
        const uint16_t blocks[4] = {0xD3C5, 0x0400, 0, 0};
        rdstmc_receiver_feed_group(r, blocks, 0);
    };
    std::thread first(feed, a.self), second(feed, b.self);
    const bool finished =
        test::WaitUntil([&] { return a.disconnected.load() && b.disconnected.load(); }, test::Scaled(20000ms));
    if (!finished) {
        first.detach();
        second.detach();
        FAIL() << "two callbacks disconnecting each other's listeners waited for each other";
    }
    first.join();
    second.join();
    for (Side* side : {&a, &b}) EXPECT_TRUE(rdstmc_receiver_free(side->self));
}

// Plain threads feeding one receiver at once take turns: every group is
// handed on once, none while another is being handled.
TEST(FeedGroups, ThreadsFeedingOneReceiverTakeTurns) {
    constexpr int kGroups = 5000;
    struct Groups final : ITmcGroupListener {
        std::atomic<int> heard{0}, inside{0};
        std::atomic<bool> overlapped{false};
        void OnRdsGroup(const TmcRdsGroup&) override {
            // fetch_add returns the previous count, so a nonzero value means another callback was
            // still running when this one entered.
            if (inside.fetch_add(1) != 0) overlapped = true;
            heard.fetch_add(1);
            inside.fetch_sub(1);
        }
    } groups;
    Receiver r;
    ASSERT_TRUE(r.OpenFeed(nullptr, nullptr));
    ASSERT_TRUE(r.Connect(&groups));
    const auto feed = [&r] {
        const TmcRdsGroup group = {{0xD3C5, 0x0400, 0, 0}};
        for (int i = 0; i < kGroups; ++i) EXPECT_TRUE(r.FeedGroup(group, 0));
    };
    std::thread first(feed), second(feed);
    first.join();
    second.join();
    // Two threads of 5000 groups each: every one of the 10000 must be heard exactly once.
    EXPECT_EQ(groups.heard.load(), 2 * kGroups);
    EXPECT_FALSE(groups.overlapped.load());
    EXPECT_TRUE(r.Disconnect(&groups));
}

// The C++ handle: each Receiver hears only what it is fed; the default one
// is the one the classic functions act on.
TEST(ReceiverHandles, EachHearsItsOwnAndTheDefaultIsTheClassicOne) {
    // Three listeners count separately what each receiver hands on.
    struct Groups final : ITmcGroupListener {
        std::atomic<int> heard{0};
        void OnRdsGroup(const TmcRdsGroup&) override { heard.fetch_add(1); }
    } first, second, classic;
    {
        Receiver a, b;
        ASSERT_TRUE(a.OpenFeed(nullptr, nullptr));
        ASSERT_TRUE(b.OpenFeed(nullptr, nullptr));
        ASSERT_TRUE(a.Connect(&first));
        ASSERT_TRUE(b.Connect(&second));
        ASSERT_TRUE(Receiver::Default().Connect(&classic));
        const TmcRdsGroup group = {{0xD3C5, 0x0400, 0, 0}};
        // a is fed twice and b once, which the counts below check per listener.
        EXPECT_TRUE(a.FeedGroup(group, 0) && a.FeedGroup(group, 0) && b.FeedGroup(group, 0));
        // The default receiver has no feed open yet, so this group is refused and classic hears
        // nothing from it.
        EXPECT_FALSE(TmcFeedGroup(group, 0)) << "the default receiver has no feed open";
        EXPECT_TRUE(a.IsOpen() && !Receiver::Default().IsOpen());
        EXPECT_EQ(rdstmc_receiver_is_open(a.Handle()), true);
        ASSERT_TRUE(TmcOpenFeed(nullptr, nullptr));
        // Once the classic open succeeds, this group reaches classic, its only one.
        EXPECT_TRUE(TmcFeedGroup(group, 0));
        EXPECT_TRUE(Receiver::Default().Close());
    }
    EXPECT_EQ(first.heard.load(), 2);
    EXPECT_EQ(second.heard.load(), 1);
    EXPECT_EQ(classic.heard.load(), 1);
    EXPECT_TRUE(Receiver::Default().Disconnect(&classic));
}

// The backlog keeps bytes, groups and status changes in order across its
// ring's end; a feed goes in whole or not at all, and a backlog full of fed
// items still takes a status change.
TEST(FeedBacklogRing, ItemsComeOutInOrderWholeOrNotAtAll) {
    // The ring is filled and drained across three rounds, each starting where the last stopped, so
    // items cross the ring's end.
    static FeedBacklog backlog;
    FedItem item;
    std::string in, out;
    for (int round = 0; round < 3; ++round) {
        // Each chunk is a third of the capacity, and its letters shift with the round, e.g. i = 0
        // gives 'a', 'b', 'c' in rounds 0, 1, 2, so misplaced bytes would show in the final
        // comparison.
        std::string chunk(FeedBacklog::kCapacity / 3, '\0');
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('a' + (i * 7 + round) % 26);
        ASSERT_TRUE(backlog.AppendBytes(chunk.data(), chunk.size()));
        in += chunk;
        // A refused append is not added to `in`, so the final comparison with `out` also proves
        // that no part of it went in.
        EXPECT_FALSE(backlog.AppendBytes(chunk.data(), 2 * chunk.size())) << "more than the ring holds";
        const uint16_t blocks[4] = {1, 2, 3, static_cast<uint16_t>(round)};
        // Half out, a group and a status in, the rest out: the next round starts mid-ring.
        const size_t half = out.size() + chunk.size() / 2;
        while (out.size() < half && backlog.Pop(item)) out.append(item.bytes, item.length);
        ASSERT_TRUE(backlog.AppendGroup(blocks, 9));
        ASSERT_TRUE(backlog.AppendStatus(round));
        // seen goes 0 before the group, 1 after a matching group and 2 after a matching status; -1
        // marks a wrong tick, block or status.
        int seen = 0;
        while (backlog.Pop(item)) {
            if (item.kind == FedItem::Kind::kGroup) {
                EXPECT_EQ(seen, 0);
                seen = item.tick == 9 && item.blocks[3] == round ? 1 : -1;
            } else if (item.kind == FedItem::Kind::kStatus) {
                EXPECT_EQ(seen, 1) << "the status came before the group fed before it";
                seen = item.status == round ? 2 : -1;
            } else {
                EXPECT_EQ(seen, 0) << "bytes left before the group came after it";
                out.append(item.bytes, item.length);
            }
        }
        EXPECT_EQ(seen, 2);
        // The group, the status and all the bytes have been popped, so the ring must be empty
        // before the next round.
        EXPECT_TRUE(backlog.Empty());
    }
    // Every byte taken in all rounds came out, whole and in order.
    EXPECT_EQ(out, in);
    // Fills the ring one byte at a time until it refuses.
    while (backlog.AppendBytes("x", 1)) {
    }
    const uint16_t blocks[4] = {};
    // A full ring refuses a group just as it refuses bytes.
    EXPECT_FALSE(backlog.AppendGroup(blocks, 0));
    // A status change is still taken when fed items have filled the ring.
    EXPECT_TRUE(backlog.AppendStatus(1)) << "no room kept for a status change";
    // The backlog is static and outlives the test, so it is emptied for any later run of it.
    backlog.Clear();
}

}  // namespace
}  // namespace rdstmc
