// Runs the C scenarios against the shared library, as a C program links it,
// with a receiver emulator on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "c/c_client.h"
#include "mpx_signal.h"
#include "receiver_emulator.h"
#include "sentences.h"

namespace {

using namespace std::chrono_literals;
using rdstmc::emulator::ReceiverEmulator;

// Adapts the harness send to the C side: `self` is the ReceiverEmulator, and the body is framed by
// `rdstmc::app::Frame` before sending. The bool result becomes 1 or 0 so C code can test it as an
// int.
int Send(void* self, const char* body) {
    return static_cast<ReceiverEmulator*>(self)->Send(rdstmc::app::Frame(body)) ? 1 : 0;
}

// A line counts when its first `prefix.size()` characters equal `prefix`. A line shorter than the
// prefix compares unequal and is not counted.
size_t Count(const ReceiverEmulator& receiver, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : receiver.Received()) n += line.text.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Polls every 5 ms for up to 10 s. The final count is returned, so it can be below `count` at the
// deadline, or above it if more matching lines arrived before the last check.
size_t WaitForLines(void* self, const char* prefix, size_t count) {
    const auto& receiver = *static_cast<ReceiverEmulator*>(self);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Count(receiver, prefix) < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    return Count(receiver, prefix);
}

class CInterface : public ::testing::Test {
protected:
    ReceiverEmulator receiver_;
    // The harness holds a raw pointer to `receiver_`, so it is only usable while this fixture
    // lives.
    c_harness harness_{&receiver_, Send, WaitForLines};
};

// gtest's EXPECT on a C scenario: null, or the check that failed.
#define EXPECT_SCENARIO(call)        \
    do {                             \
        const char* failed = (call); \
        EXPECT_EQ(failed, nullptr) << failed; \
    } while (0)

TEST_F(CInterface, AProgramReceivesStationTextAndTrafficMessagesAndCloses) {
    EXPECT_SCENARIO(c_receives_station_text_and_tmc(receiver_.DevicePath().c_str(), &harness_));
}

TEST_F(CInterface, AProgramSteersTheTunerLogsAndPlaysTheLogBack) {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why this is a writable array rather
    // than a string literal.
    char dir[] = "/tmp/rdstmc-c-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/session.log";
    EXPECT_SCENARIO(c_controls_logs_and_replays(receiver_.DevicePath().c_str(), &harness_, log.c_str()));
    // The log is removed first because rmdir only removes an empty directory. If mkdtemp failed,
    // the ASSERT has already returned and none of this runs.
    unlink(log.c_str());
    rmdir(dir);
}

// A plain TEST rather than the fixture, because the scenario needs two emulators of its own.
TEST(CInterfaceReceivers, TwoReceiversInOneProgramHearEachTheirOwnModule) {
    ReceiverEmulator modules[2];
    const c_harness a{&modules[0], Send, WaitForLines}, b{&modules[1], Send, WaitForLines};
    // The paths are kept in strings that outlive the call, so the `c_str` pointers handed to C
    // stay valid throughout the scenario.
    const std::string paths[2] = {modules[0].DevicePath(), modules[1].DevicePath()};
    const char* devices[2] = {paths[0].c_str(), paths[1].c_str()};
    const c_harness* harnesses[2] = {&a, &b};
    EXPECT_SCENARIO(c_two_receivers_hear_each_their_own(devices, harnesses));
}

TEST(CInterfaceOffline, ARecordingsMessagesAreDecodedAndKeptWithoutAReceiver) {
    EXPECT_SCENARIO(c_decodes_and_keeps_messages(RDSTMC_BUNDLED_RECORDING_PATH));
}

TEST(CInterfaceOffline, BadArgumentsAreRefusedNotFollowed) { EXPECT_SCENARIO(c_refuses_bad_arguments()); }

TEST(CInterfaceOffline, TheMultiplexDecoderGivesTheGroupsOfASignal) {
    namespace mpx = rdstmc::mpx;
    std::vector<mpx::Group> groups;
    // Block B carries `0x0400 | i` and block D carries `i`, so every group differs and
    // `groups[1].blocks` names exactly the second one sent.
    for (uint16_t i = 0; i < 40; ++i) groups.push_back({{0xD3C5, static_cast<uint16_t>(0x0400 | i), 0xE1E2, i}});
    const std::vector<float> signal = mpx::MakeMultiplex(groups, mpx::SignalSettings{});
    std::vector<int16_t> samples;
    // Scales to 16-bit samples with rounding: 1.0 becomes 32767 and -0.5 becomes -16384.
    for (float x : signal) samples.push_back(static_cast<int16_t>(std::lround(x * 32767)));
    EXPECT_SCENARIO(c_decodes_the_multiplex(samples.data(), samples.size(), 40, groups[1].blocks));
}

}  // namespace
