// The band decoder's cost and yield: captures of our own making at a
// stick's 2.4 MS/s in its own 8-bit samples, decoded whole (sample
// conversion, I/Q correction, channel bank, demodulation, every station's
// multiplex decoder). Reports the share of one core a second of signal
// takes with 1, 5 and 10 stations, the cost per station, the groups each
// station gave whole at falling signal levels, and what noise alone gives.
// Beside each yield, the same station through the single-station path as a
// textbook receiver feeds it, and how much more signal the band decoder
// needs for the same share of groups. The figures are in BENCHMARKS.md.
//   band_bench [SECONDS]
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "iq_signal.h"
#include "rdstmc_band.h"
#include "rdstmc_mpx.h"

namespace {

using rdstmc::mpx::Group;

std::vector<Group> StationGroups(uint16_t pi, int count) {
    std::vector<Group> groups;
    for (int i = 0; i < count; ++i) {
        const uint16_t b = static_cast<uint16_t>((i % 3 == 0 ? 0x8000 : 0x0400) | (i & 0x1F));
        groups.push_back({{pi, b, static_cast<uint16_t>(0x1000 + i * 7), static_cast<uint16_t>(0x4142 + i)}});
    }
    return groups;
}

class Bytes final : public rdstmc::mpx::CaptureWriter {
public:
    bool Write(const std::complex<float>* samples, size_t count) override {
        for (size_t i = 0; i < count; ++i) {
            cu8.push_back(static_cast<unsigned char>(std::lround(samples[i].real() * 127.5f + 127.5f)));
            cu8.push_back(static_cast<unsigned char>(std::lround(samples[i].imag() * 127.5f + 127.5f)));
        }
        return true;
    }
    std::vector<unsigned char> cu8;
};

bool Whole(const rdstmc::MpxGroup& g) {
    for (rdstmc::MpxBlockState s : g.states) {
        if (s == rdstmc::MpxBlockState::Lost) return false;
    }
    return true;
}

struct Heard {
    std::map<double, int> whole;
    static void Group(void* context, double hz, const rdstmc::MpxGroup& g) {
        if (Whole(g)) ++static_cast<Heard*>(context)->whole[hz];
    }
};

constexpr double kRate = 2400000, kCentre = 98.0e6;

// Decodes `capture`; the seconds of processor it took.
double Decode(const std::vector<unsigned char>& capture, Heard& heard) {
    rdstmc::BandDecoder band(kRate, kCentre);
    band.OnGroup(&Heard::Group, &heard);
    const auto start = std::chrono::steady_clock::now();
    constexpr size_t kChunk = 16384;
    for (size_t at = 0; at < capture.size() / 2; at += kChunk) {
        band.Process(rdstmc::BandSampleFormat::Cu8, capture.data() + 2 * at, std::min(kChunk, capture.size() / 2 - at));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<unsigned char> Capture(const std::vector<rdstmc::mpx::IqStation>& stations, double noiseDb, int groups) {
    rdstmc::mpx::CaptureSettings settings;
    settings.sampleRate = kRate;
    settings.noiseDb = noiseDb;
    Bytes bytes;
    std::vector<rdstmc::mpx::IqStation> made = stations;
    for (auto& s : made) s.groups = StationGroups(static_cast<uint16_t>(0x1000 + s.offsetHz / 1000), groups);
    rdstmc::mpx::MakeCapture(made, settings, bytes);
    return bytes.cu8;
}

// Groups whole of the station `offsetHz` from the centre of `capture`,
// through the single-station path as a textbook receiver feeds it: mixed to
// 0 Hz in double precision, a 191-tap Blackman-windowed low-pass at 110 kHz,
// every tenth sample kept, an exact FM discriminator, the multiplex
// decoder. What the band decoder gives less is what its channel bank and
// demodulator lose.
int ReferenceWhole(const std::vector<unsigned char>& capture, double offsetHz) {
    constexpr int kTaps = 191, kDecimation = 10;
    const double pi = std::acos(-1.0), cutoff = 110000 / kRate;
    std::vector<float> taps(kTaps);
    for (int i = 0; i < kTaps; ++i) {
        const double n = i - (kTaps - 1) / 2.0, w = 2 * pi * i / (kTaps - 1);
        const double sinc = n == 0 ? 2 * cutoff : std::sin(2 * pi * cutoff * n) / (pi * n);
        taps[i] = static_cast<float>(sinc * (0.42 - 0.5 * std::cos(w) + 0.08 * std::cos(2 * w)));
    }
    rdstmc::MpxDecoder decoder(kRate / kDecimation);
    int whole = 0;
    decoder.OnGroup(
        [](void* context, const rdstmc::MpxGroup& g) {
            if (Whole(g)) ++*static_cast<int*>(context);
        },
        &whole);
    const size_t count = capture.size() / 2;
    std::vector<std::complex<float>> mixed(count);
    const double step = -2 * pi * offsetHz / kRate;
    for (size_t i = 0; i < count; ++i) {
        const std::complex<float> x((capture[2 * i] - 127.5f) / 127.5f, (capture[2 * i + 1] - 127.5f) / 127.5f);
        mixed[i] = x * std::complex<float>(std::polar(1.0, std::fmod(step * static_cast<double>(i), 2 * pi)));
    }
    const float scale = static_cast<float>(kRate / kDecimation / (2 * pi * 75000));
    std::vector<float> multiplex;
    std::complex<float> last(1, 0);
    for (size_t n = kTaps - 1; n < count; n += kDecimation) {
        std::complex<float> sum(0, 0);
        for (int k = 0; k < kTaps; ++k) sum += taps[k] * mixed[n - k];
        multiplex.push_back(std::arg(sum * std::conj(last)) * scale);
        last = sum;
    }
    decoder.Process(multiplex.data(), multiplex.size());
    return whole;
}

// The C/N at which a path's share of groups first falls below `share`,
// between the levels measured; NaN when it never does.
double CarrierToNoiseAt(const std::vector<double>& cn, const std::vector<double>& yield, double share) {
    for (size_t i = 1; i < cn.size(); ++i) {
        if (yield[i] < share && yield[i - 1] >= share) {
            return cn[i] + (cn[i - 1] - cn[i]) * (share - yield[i]) / (yield[i - 1] - yield[i]);
        }
    }
    return std::nan("");
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const int groups = static_cast<int>(seconds * 11.4);
    std::printf("cost: %.0f s of a 2.4 MS/s cu8 capture, every station decoded\n", seconds);
    std::printf("%9s %14s %16s\n", "stations", "share of core", "per station");
    double alone = 0;
    for (int count : {0, 1, 5, 10}) {
        std::vector<rdstmc::mpx::IqStation> stations;
        for (int i = 0; i < count; ++i) {
            rdstmc::mpx::IqStation s;
            s.offsetHz = -1000000 + 200000.0 * i + (i >= 5 ? 100000 : 0);
            s.levelDb = -22;
            stations.push_back(s);
        }
        std::vector<unsigned char> capture = Capture(stations, -45, groups);
        if (count == 0) capture.resize(static_cast<size_t>(2 * kRate * seconds));
        Heard heard;
        const double cpu = Decode(capture, heard) / (static_cast<double>(capture.size()) / 2 / kRate);
        if (count == 0) alone = cpu;
        std::printf("%9d %13.1f%% %15.2f%%%s\n", count, 100 * cpu, count ? 100 * (cpu - alone) / count : 0.0,
                    count == 0 && !heard.whole.empty() ? "  (noise gave groups!)" : "");
        if (count == 0 && !heard.whole.empty()) return 1;
    }
    std::printf("\nyield: one station of %d groups beside the spike, at each level (noise -45 dBFS a sample),\n"
                "through the band decoder and through a textbook receiver's single-station path\n", groups);
    std::printf("%10s %10s %8s %10s\n", "level dB", "C/N dB", "band", "textbook");
    std::vector<double> cn, band, textbook;
    for (double level = -30; level >= -41; level -= 1) {
        rdstmc::mpx::IqStation s;
        s.offsetHz = 300000;
        s.levelDb = level;
        const std::vector<unsigned char> capture = Capture({s}, -45, groups);
        Heard heard;
        Decode(capture, heard);
        // The noise in the station's 200 kHz against its carrier.
        cn.push_back(level - (-45 + 10 * std::log10(200000 / kRate)));
        band.push_back(static_cast<double>(heard.whole[kCentre + 300000]) / groups);
        textbook.push_back(static_cast<double>(ReferenceWhole(capture, 300000)) / groups);
        std::printf("%10.0f %10.1f %7.0f%% %9.0f%%\n", level, cn.back(), 100 * band.back(), 100 * textbook.back());
    }
    for (double share : {0.9, 0.5, 0.1}) {
        const double needs = CarrierToNoiseAt(cn, band, share), reference = CarrierToNoiseAt(cn, textbook, share);
        std::printf("%.0f%% of groups whole down to C/N %.1f dB through the band decoder, %.1f dB through the textbook path:"
                    " %+.1f dB\n", 100 * share, needs, reference, needs - reference);
    }
    return 0;
}
