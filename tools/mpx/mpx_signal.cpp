#include "mpx_signal.h"

#include <cmath>
#include <random>

#include "mpx/block_code.h"

namespace rdstmc::mpx {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPilotHz = 19000;
constexpr double kBitRate = kPilotHz / 16;  // 1187.5

// The biphase symbol's shape: each half a smooth pulse of the data's sign,
// its edges rounded over a sixteenth of a bit so it keeps to about 2.4 kHz.
double SymbolShape(double phaseInBit) {
    constexpr double kEdge = 1.0 / 16;
    const double half = phaseInBit < 0.5 ? phaseInBit : phaseInBit - 0.5;
    double level = 1;
    if (half < kEdge) level = 0.5 - 0.5 * std::cos(kPi * half / kEdge);
    if (half > 0.5 - kEdge) level = 0.5 - 0.5 * std::cos(kPi * (0.5 - half) / kEdge);
    return phaseInBit < 0.5 ? level : -level;
}

}  // namespace

std::vector<uint8_t> GroupBits(const Group& g) {
    const Offset offsets[4] = {Offset::kA, Offset::kB, g.versionB() ? Offset::kCPrime : Offset::kC, Offset::kD};
    std::vector<uint8_t> bits;
    bits.reserve(4 * kBlockBits);
    for (int i = 0; i < 4; ++i) {
        const uint32_t block = EncodeBlock(g.blocks[i], offsets[i]);
        for (int b = kBlockBits - 1; b >= 0; --b) bits.push_back(static_cast<uint8_t>((block >> b) & 1));
    }
    return bits;
}

std::vector<float> MakeMultiplex(const std::vector<Group>& groups, const SignalSettings& s, double leadSeconds) {
    // The data, differentially coded: a 1 changes the symbol's sign.
    std::vector<int8_t> signs;
    int8_t level = 1;
    for (const Group& g : groups) {
        for (uint8_t bit : GroupBits(g)) {
            if (bit) level = static_cast<int8_t>(-level);
            signs.push_back(level);
        }
    }
    // The signal's own time runs `clockPpm` faster than the samples say.
    const double secondsPerSample = (1 + s.clockPpm * 1e-6) / s.sampleRate;
    const double dataSeconds = static_cast<double>(signs.size()) / kBitRate;
    const size_t count = static_cast<size_t>((dataSeconds + 2 * leadSeconds) / secondsPerSample);
    std::mt19937 random(s.seed);
    std::normal_distribution<double> gauss(0, 1);
    // Eb = RDS power / bit rate; the symbol's mean square is about 0.85 of its
    // peak's, times a half for the carrier.
    const double rdsPower = s.rdsLevel * s.rdsLevel * 0.5 * 0.85;
    const double n0 = rdsPower / kBitRate / std::pow(10, s.ebN0Db / 10);
    const double sigma = s.ebN0Db > 200 ? 0 : std::sqrt(n0 * s.sampleRate / 2);
    const double pilotHz = kPilotHz + s.pilotOffsetHz;
    std::vector<float> out(count);
    for (size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) * secondsPerSample;
        const double pilotPhase = 2 * kPi * pilotHz * t;
        const bool faded = s.fadeSeconds > 0 && t >= s.fadeStart && t < s.fadeStart + s.fadeSeconds;
        double x = 0;
        // Programme audio: a few tones for the sum, others for the difference.
        const double mono = 0.4 * std::sin(2 * kPi * 440 * t) + 0.3 * std::sin(2 * kPi * 3100 * t) +
                            0.3 * std::sin(2 * kPi * 11000 * t + 1);
        x += s.audioLevel * 0.5 * mono;
        if (s.pilot && s.stereo) {
            const double difference = 0.5 * std::sin(2 * kPi * 700 * t) + 0.5 * std::sin(2 * kPi * 9000 * t + 2);
            x += s.audioLevel * 0.5 * difference * std::sin(2 * pilotPhase);
        }
        if (!faded && s.pilot) x += s.pilotLevel * std::sin(pilotPhase);
        const double bitTime = (t - leadSeconds) * (s.pilot ? pilotHz : kPilotHz) / 16;
        if (!faded && bitTime >= 0 && bitTime < static_cast<double>(signs.size())) {
            const size_t bit = static_cast<size_t>(bitTime);
            const double carrier = s.pilot ? 3 * pilotPhase + s.carrierPhase
                                           : 2 * kPi * (3 * kPilotHz + s.carrierOffsetHz) * t + s.carrierPhase;
            x += s.rdsLevel * signs[bit] * SymbolShape(bitTime - static_cast<double>(bit)) * std::cos(carrier);
        }
        if (sigma > 0) x += sigma * gauss(random);
        out[n] = static_cast<float>(x);
    }
    return out;
}

}  // namespace rdstmc::mpx
