// The multiplex decoder against signals of our own making: every group of a
// clean signal, nearly every one through noise, none at all from noise alone.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "rdstmc_mpx.h"
#include "mpx_signal.h"

namespace rdstmc {
namespace {

// Groups of a station: its PI, then B, C and D varying as real ones do.
std::vector<mpx::Group> StationGroups(int count) {
    std::vector<mpx::Group> groups;
    for (int i = 0; i < count; ++i) {
        const uint16_t type = static_cast<uint16_t>((i % 4 == 3 ? 0x4000 : 0x0000) | (i % 16) << 3 | 0x0400);
        groups.push_back({{0xD3C5, type, static_cast<uint16_t>(0x1000 * (i % 7) + i), static_cast<uint16_t>(0x5249 + i)}});
    }
    return groups;
}

struct Received {
    std::vector<MpxGroup> groups;
    static void Take(void* context, const MpxGroup& g) { static_cast<Received*>(context)->groups.push_back(g); }
};

// How many of `sent` came whole and right, and how many blocks came wrong.
struct Score {
    int whole = 0, wrongBlocks = 0;
};

Score Compare(const std::vector<mpx::Group>& sent, const std::vector<MpxGroup>& got) {
    Score score;
    size_t from = 0;
    for (const MpxGroup& g : got) {
        // Each received group is matched with the sent one its blocks fit.
        for (size_t i = from; i < sent.size(); ++i) {
            if (g.states[1] != MpxBlockState::Lost && g.blocks[1] != sent[i].blocks[1]) continue;
            if (g.states[2] != MpxBlockState::Lost && g.blocks[2] != sent[i].blocks[2]) continue;
            bool whole = true;
            for (int b = 0; b < 4; ++b) {
                if (g.states[b] == MpxBlockState::Lost) {
                    whole = false;
                } else if (g.blocks[b] != sent[i].blocks[b]) {
                    ++score.wrongBlocks;
                    whole = false;
                }
            }
            score.whole += whole;
            from = i + 1;
            break;
        }
    }
    return score;
}

Score Decode(const std::vector<mpx::Group>& sent, const mpx::SignalSettings& settings) {
    const std::vector<float> signal = mpx::MakeMultiplex(sent, settings);
    MpxDecoder decoder(settings.sampleRate);
    Received received;
    decoder.OnGroup(&Received::Take, &received);
    decoder.Process(signal.data(), signal.size());
    const Score score = Compare(sent, received.groups);
    EXPECT_EQ(received.groups.size() <= sent.size(), true);
    return score;
}

TEST(MpxDecoder, EveryGroupOfACleanStereoSignalAndNothingWrong) {
    const std::vector<mpx::Group> sent = StationGroups(120);
    for (double rate : {171000.0, 228000.0}) {
        mpx::SignalSettings settings;
        settings.sampleRate = rate;
        settings.carrierPhase = 0.7;
        const Score score = Decode(sent, settings);
        // The first group or two go to finding the subcarrier's phase and the symbols.
        EXPECT_GE(score.whole, 117) << rate;
        EXPECT_EQ(score.wrongBlocks, 0) << rate;
    }
}

// Each case with the share of its 150 groups it must bring whole: what the
// decoder does today less a margin, so that a change for the worse shows.
struct Case {
    const char* what;
    mpx::SignalSettings settings;
    int whole;
};

void ExpectScores(const std::vector<Case>& cases) {
    const std::vector<mpx::Group> sent = StationGroups(150);
    for (const Case& c : cases) {
        const Score score = Decode(sent, c.settings);
        EXPECT_GE(score.whole, c.whole) << c.what << ", seed " << c.settings.seed;
        EXPECT_EQ(score.wrongBlocks, 0) << c.what << ", seed " << c.settings.seed;
    }
}

TEST(MpxDecoder, NoiseAndAClockOffLoseLittleAndMistakeNothing) {
    std::vector<Case> cases;
    for (uint32_t seed : {1u, 2u}) {
        Case noisy{"4 dB", {}, 135};
        noisy.settings.ebN0Db = 4;
        noisy.settings.seed = seed;
        cases.push_back(noisy);
        Case clock{"10 dB, the clock 300 ppm off", {}, 147};
        clock.settings.ebN0Db = 10;
        clock.settings.clockPpm = seed == 1 ? 300 : -300;
        clock.settings.seed = seed;
        cases.push_back(clock);
    }
    ExpectScores(cases);
}

TEST(MpxDecoder, AMonoStationAndAFadeLoseLittleAndMistakeNothing) {
    Case mono{"a mono station, its carrier 2 Hz off", {}, 147};
    mono.settings.ebN0Db = 10;
    mono.settings.pilot = false;
    mono.settings.carrierOffsetHz = 2;
    // Three seconds hold about 34 groups; the stream is found again at once.
    Case fade{"a 3 s fade", {}, 150 - 34 - 6};
    fade.settings.ebN0Db = 10;
    fade.settings.fadeStart = 4;
    fade.settings.fadeSeconds = 3;
    ExpectScores({mono, fade});
}

TEST(MpxDecoder, AMinuteOfNoiseGivesNoGroupAndATooLowRateNothing) {
    MpxDecoder decoder(171000);
    Received received;
    decoder.OnGroup(&Received::Take, &received);
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0, 0.2f);
    std::vector<float> second(171000);
    for (int s = 0; s < 60; ++s) {
        for (float& x : second) x = gauss(random);
        decoder.Process(second.data(), second.size());
    }
    EXPECT_TRUE(received.groups.empty());
    EXPECT_FALSE(decoder.PilotLocked());

    MpxDecoder tooSlow(96000);
    EXPECT_FALSE(tooSlow.Valid());
    EXPECT_EQ(tooSlow.Process(second.data(), second.size()), 0u);
}

}  // namespace
}  // namespace rdstmc
