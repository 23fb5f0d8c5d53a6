// The sentence path allocates nothing per sentence, the multiplex and band
// decoders nothing per sample.
#include <gtest/gtest.h>

#include "iq_signal.h"
#include "mpx_signal.h"
#include "rdstmc_band.h"
#include "rdstmc_mpx.h"
#include "receiver_emulator.h"
#include "status/status_worker.h"
#include "support/allocation_counter.h"
#include "support/test_support.h"

namespace rdstmc {
namespace {

using app::GroupSentence;

// The zero below means something only if an allocation would be seen.
TEST(Allocation, TheCounterSeesAnAllocation) {
    test::StartCountingAllocations();
    // A direct call: a new-expression whose result is unused may be elided.
    ::operator delete(::operator new(sizeof(int)));
    EXPECT_EQ(test::StopCountingAllocations(), 1);
}

TEST(Allocation, TheSentencePathAllocatesNothingPerSentence) {
    test::FreshState();
    test::QueriesAvailable available;
    OpenActivityEvents();
    test::TempDir dir;
    ASSERT_TRUE(TmcStartLogging(dir.File("a.log").c_str()));
    std::string mix;
    for (int i = 0; i < 50; ++i) {
        mix += app::TuningSentence(8800 + 10 * i, 40) + app::StationSentence("ALLOC   ") +
               GroupSentence(0x6201, 0x0000, 0xE300 | static_cast<unsigned>(i + 1), 0x1234) +
               GroupSentence(0x6201, 0x2000 | static_cast<unsigned>(i & 0xF), 0x4142, 0x430D) +
               GroupSentence(0x6201, 0x4001, 50159, 23236) +
               GroupSentence(0x6201, 0x8000, static_cast<unsigned>(i), 1) + app::Frame("$PLTTS,1,2") +
               app::FrameWithBadChecksum("$PLTTQ,1,2,3,4,5") + "garbage";
    }
    test::StartCountingAllocations();
    test::Feed(mix);
    const long allocations = test::StopCountingAllocations();
    TmcStopLogging();
    EXPECT_EQ(allocations, 0) << "over 400 sentences, logging on";
}

TEST(Allocation, TheMultiplexDecoderAllocatesNothingOnceMade) {
    std::vector<mpx::Group> groups;
    for (uint16_t i = 0; i < 30; ++i) groups.push_back({{0xD3C5, static_cast<uint16_t>(0x0400 | i), 0xE1E2, i}});
    mpx::SignalSettings settings;
    settings.ebN0Db = 6;
    const std::vector<float> signal = mpx::MakeMultiplex(groups, settings);
    MpxDecoder decoder(settings.sampleRate);
    int received = 0;
    decoder.OnGroup([](void* count, const MpxGroup&) { ++*static_cast<int*>(count); }, &received);
    test::StartCountingAllocations();
    decoder.Process(signal.data(), signal.size());
    decoder.Reset();
    decoder.Process(signal.data(), signal.size());
    const long allocations = test::StopCountingAllocations();
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(received, 50) << "the signal was decoded, twice";
}

// Once its stations are found, the band decoder's memory stays as it is:
// bounded by the stations, not by the length of the run.
TEST(Allocation, TheBandDecoderAllocatesNothingOnceItsStationsAreFound) {
    std::vector<mpx::IqStation> stations(2);
    for (size_t s = 0; s < stations.size(); ++s) {
        stations[s].offsetHz = s == 0 ? -200000 : 300000;
        for (uint16_t i = 0; i < 60; ++i) stations[s].groups.push_back({{static_cast<uint16_t>(0x1000 + s), 0x0400, 0xE1E2, i}});
    }
    mpx::CaptureSettings settings;
    settings.sampleRate = 1024000;
    const std::vector<std::complex<float>> capture = mpx::MakeCapture(stations, settings);
    const float* iq = reinterpret_cast<const float*>(capture.data());
    BandDecoder band(settings.sampleRate, 98.0e6);
    int received = 0;
    band.OnGroup([](void* count, double, const MpxGroup&) { ++*static_cast<int*>(count); }, &received);
    // The first 2 s find the stations; the rest is the steady path.
    const size_t found = static_cast<size_t>(2 * settings.sampleRate), all = capture.size();
    band.Process(iq, found);
    const int first = received;
    test::StartCountingAllocations();
    for (size_t at = found; at < all; at += 4096) band.Process(iq + 2 * at, std::min<size_t>(4096, all - at));
    const long allocations = test::StopCountingAllocations();
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(first, 0) << "both stations were found in the first 2 s";
    EXPECT_GT(received - first, 60) << "and decoded after";
}

}  // namespace
}  // namespace rdstmc
