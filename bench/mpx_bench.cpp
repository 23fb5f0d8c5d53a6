// The multiplex decoder's curves: for signals of our own making at each
// Eb/N0 (and with the faults a real signal has), the share of groups that
// came whole and right, the blocks that came wrong and those lost, and the
// processor time per second of signal. The figures are in BENCHMARKS.md.
//   mpx_bench [GROUPS] [SEEDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mpx_signal.h"
#include "rdstmc_mpx.h"

namespace {

using rdstmc::MpxBlockState;
using rdstmc::MpxGroup;

// Groups as a TMC station sends them: varied types, its PI, changing blocks.
std::vector<rdstmc::mpx::Group> StationGroups(int count, uint32_t seed) {
    std::vector<rdstmc::mpx::Group> groups;
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        const uint16_t types[] = {0x0400, 0x2000, 0x8000, 0x3000, 0x4000, 0x0C00};
        const uint16_t b = static_cast<uint16_t>(types[(x >> 8) % 6] | ((x >> 16) & 0x1F));
        x = x * 1664525u + 1013904223u;
        const uint16_t c = static_cast<uint16_t>(x >> 16);
        const uint16_t d = static_cast<uint16_t>(x);
        groups.push_back({{0xD3C5, b, (b & 0x0800) ? uint16_t{0xD3C5} : c, d}});
    }
    return groups;
}

struct Score {
    int whole = 0, wrong = 0, lost = 0;
};

struct Received {
    std::vector<MpxGroup> groups;
    static void Take(void* context, const MpxGroup& g) { static_cast<Received*>(context)->groups.push_back(g); }
};

// Each received group is matched with the sent one whose place it fits: the
// decoder's groups come in order, and the random blocks of the groups sent
// make the next one that agrees in most of B, C and D received the one.
Score Compare(const std::vector<rdstmc::mpx::Group>& sent, const std::vector<MpxGroup>& got) {
    Score score;
    size_t from = 0;
    for (const MpxGroup& g : got) {
        int known = 0;
        for (int b = 1; b < 4; ++b) known += g.states[b] != MpxBlockState::Lost;
        if (known == 0) {
            score.lost += 3;
            continue;
        }
        for (size_t i = from; i < sent.size(); ++i) {
            int agree = 0;
            for (int b = 1; b < 4; ++b) agree += g.states[b] != MpxBlockState::Lost && g.blocks[b] == sent[i].blocks[b];
            if (agree < std::min(known, 2)) continue;
            bool whole = true;
            for (int b = 0; b < 4; ++b) {
                if (g.states[b] == MpxBlockState::Lost) {
                    whole = false;
                    ++score.lost;
                } else if (g.blocks[b] != sent[i].blocks[b]) {
                    whole = false;
                    ++score.wrong;
                }
            }
            score.whole += whole;
            from = i + 1;
            break;
        }
    }
    return score;
}

struct Result {
    Score score;
    double seconds = 0, cpu = 0;
};

Result Run(const std::vector<rdstmc::mpx::Group>& sent, const rdstmc::mpx::SignalSettings& settings) {
    const std::vector<float> signal = rdstmc::mpx::MakeMultiplex(sent, settings);
    std::vector<int16_t> samples(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) {
        const float v = signal[i] * 32767.0f;
        samples[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    rdstmc::MpxDecoder decoder(settings.sampleRate);
    Received received;
    received.groups.reserve(sent.size());
    decoder.OnGroup(&Received::Take, &received);
    const auto start = std::chrono::steady_clock::now();
    decoder.Process(samples.data(), samples.size());
    const auto end = std::chrono::steady_clock::now();
    Result r;
    r.score = Compare(sent, received.groups);
    r.seconds = static_cast<double>(samples.size()) / settings.sampleRate;
    r.cpu = std::chrono::duration<double>(end - start).count();
    return r;
}

void Line(const char* what, const std::vector<rdstmc::mpx::Group>& sentOne, int seeds,
          rdstmc::mpx::SignalSettings settings, int groups) {
    int whole = 0, wrong = 0, lost = 0, minWhole = groups, maxWhole = 0;
    double seconds = 0, cpu = 0;
    for (int s = 1; s <= seeds; ++s) {
        settings.seed = static_cast<uint32_t>(s);
        const std::vector<rdstmc::mpx::Group> sent = StationGroups(groups, static_cast<uint32_t>(s));
        const Result r = Run(sentOne.empty() ? sent : sentOne, settings);
        whole += r.score.whole;
        wrong += r.score.wrong;
        lost += r.score.lost;
        minWhole = std::min(minWhole, r.score.whole);
        maxWhole = std::max(maxWhole, r.score.whole);
        seconds += r.seconds;
        cpu += r.cpu;
    }
    std::printf("%-28s whole %5.1f %% (%5.1f-%5.1f)  wrong blocks %5.2f  lost blocks %6.1f  per %d groups   cpu %.2f %%\n",
                what, 100.0 * whole / (seeds * groups), 100.0 * minWhole / groups, 100.0 * maxWhole / groups,
                static_cast<double>(wrong) / seeds, static_cast<double>(lost) / seeds, groups, 100 * cpu / seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int groups = argc > 1 ? std::atoi(argv[1]) : 300;
    const int seeds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::vector<rdstmc::mpx::Group> none;
    char what[64];
    for (double db : {2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
        rdstmc::mpx::SignalSettings s;
        s.ebN0Db = db;
        std::snprintf(what, sizeof what, "stereo, %4.1f dB", db);
        Line(what, none, seeds, s, groups);
    }
    for (double ppm : {300.0, -300.0}) {
        rdstmc::mpx::SignalSettings s;
        s.ebN0Db = 10;
        s.clockPpm = ppm;
        std::snprintf(what, sizeof what, "clock %+.0f ppm, 10 dB", ppm);
        Line(what, none, seeds, s, groups);
    }
    rdstmc::mpx::SignalSettings offset;
    offset.ebN0Db = 10;
    offset.pilotOffsetHz = 20;
    Line("pilot 20 Hz off, 10 dB", none, seeds, offset, groups);
    rdstmc::mpx::SignalSettings mono;
    mono.ebN0Db = 10;
    mono.pilot = false;
    mono.carrierOffsetHz = 2;
    Line("mono, carrier +2 Hz, 10 dB", none, seeds, mono, groups);
    rdstmc::mpx::SignalSettings fade;
    fade.ebN0Db = 10;
    fade.fadeStart = 8;
    fade.fadeSeconds = 3;
    Line("3 s fade, 10 dB", none, seeds, fade, groups);
    return 0;
}
