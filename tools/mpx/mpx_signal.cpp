#include "mpx_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace rdstmc::mpx {
namespace {

// The RDS block as a sender makes it, written here apart from the
// decoder's code so that the signal checks the decoder rather than agrees
// with it: 16 information bits, then their 10-bit check word (the
// remainder by x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1) plus the block's
// offset word. C' is block 3 of a version-B group.
constexpr int kBlockBits = 26;
enum OffsetWord : uint16_t { kA = 0x0FC, kB = 0x198, kC = 0x168, kCPrime = 0x350, kD = 0x1B4 };

uint32_t Block(uint16_t info, uint16_t offsetWord) {
    uint32_t r = static_cast<uint32_t>(info) << 10;
    for (int bit = 25; bit >= 10; --bit) {
        if (r & (1u << bit)) r ^= 0x5B9u << (bit - 10);
    }
    return (static_cast<uint32_t>(info) << 10) | ((r & 0x3FF) ^ offsetWord);
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kPilotHz = 19000;
constexpr double kBitRate = kPilotHz / 16;  // 1187.5

// The data's shaping, half of it at the sender as the standard splits it: a
// low-pass of cos(pi f td / 4) up to 2/td (2375 Hz), td one bit. Its impulse
// response, in bits from its centre.
double Shaping(double t) {
    const double x = 8 * t;
    if (std::fabs(std::fabs(x) - 1) < 1e-9) return kPi / 4;
    return std::cos(kPi * x / 2) / (1 - x * x);
}

// A biphase symbol: an impulse at the bit's start and its opposite half a
// bit later, both shaped; it reaches out this many bits to each side.
constexpr double kSymbolReach = 2;
double Symbol(double t) { return Shaping(t) - Shaping(t - 0.5); }

// The symbol at 1024 points a bit, read between them in a straight line:
// the same to a part in a million, and signals of minutes made in seconds.
class SymbolTable {
public:
    SymbolTable() {
        for (size_t i = 0; i < values_.size(); ++i) values_[i] = Symbol(static_cast<double>(i) / kSteps - kSymbolReach);
    }
    double operator()(double t) const {
        const double at = (t + kSymbolReach) * kSteps;
        if (at < 0 || at >= static_cast<double>(values_.size() - 1)) return 0;
        const size_t i = static_cast<size_t>(at);
        const double f = at - static_cast<double>(i);
        return values_[i] + f * (values_[i + 1] - values_[i]);
    }

private:
    static constexpr int kSteps = 1024;
    std::array<double, static_cast<size_t>(2 * kSymbolReach * kSteps) + 2> values_{};
};

// A tone at `hz` from `phase`, advanced one sample at a time; its length is
// set right again now and then, so rounding never grows or shrinks it.
class Phasor {
public:
    Phasor(double hz, double phase, double secondsPerSample)
        : re_(std::cos(phase)), im_(std::sin(phase)),
          stepRe_(std::cos(2 * kPi * hz * secondsPerSample)), stepIm_(std::sin(2 * kPi * hz * secondsPerSample)) {}
    double Sin() const { return im_; }
    double Cos() const { return re_; }
    void Turn() {
        const double re = re_ * stepRe_ - im_ * stepIm_;
        im_ = re_ * stepIm_ + im_ * stepRe_;
        re_ = re;
        if (++turns_ % 4096 == 0) {
            const double length = std::hypot(re_, im_);
            re_ /= length;
            im_ /= length;
        }
    }

private:
    double re_, im_, stepRe_, stepIm_;
    unsigned turns_ = 0;
};

}  // namespace

std::vector<uint8_t> GroupBits(const Group& g) {
    const uint16_t offsets[4] = {kA, kB, g.versionB() ? kCPrime : kC, kD};
    std::vector<uint8_t> bits;
    bits.reserve(4 * kBlockBits);
    for (int i = 0; i < 4; ++i) {
        const uint32_t block = Block(g.blocks[i], offsets[i]);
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
    // The symbols' peak is `rdsLevel`; Eb is the energy of one symbol (their
    // signs are random, so their energies add), times a half for the carrier.
    double peak = 0, energy = 0;
    for (double t = -kSymbolReach; t < kSymbolReach; t += 1.0 / 1024) {
        peak = std::max(peak, std::fabs(Symbol(t)));
        energy += Symbol(t) * Symbol(t) / 1024;
    }
    const double scale = s.rdsLevel / peak;
    const double eb = scale * scale * energy * 0.5 / kBitRate;
    const double n0 = eb / std::pow(10, s.ebN0Db / 10);
    const double sigma = s.ebN0Db > 200 ? 0 : std::sqrt(n0 * s.sampleRate / 2);
    const double pilotHz = kPilotHz + s.pilotOffsetHz;
    static const SymbolTable symbol;
    // Tones turn as phasors, one complex product a sample: a sine a sample
    // made signals of minutes slow to build, far slower under emulation.
    Phasor mono440(440, 0, secondsPerSample), mono3100(3100, 0, secondsPerSample),
        mono11000(11000, 1, secondsPerSample), side700(700, 0, secondsPerSample),
        side9000(9000, 2, secondsPerSample), pilot(pilotHz, 0, secondsPerSample),
        monoCarrier(3 * kPilotHz + s.carrierOffsetHz, s.carrierPhase, secondsPerSample);
    const double phaseRe = std::cos(s.carrierPhase), phaseIm = std::sin(s.carrierPhase);
    std::vector<float> out(count);
    for (size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) * secondsPerSample;
        const bool faded = s.fadeSeconds > 0 && t >= s.fadeStart && t < s.fadeStart + s.fadeSeconds;
        double x = 0;
        // Programme audio: a few tones for the sum, others for the difference.
        const double mono = 0.4 * mono440.Sin() + 0.3 * mono3100.Sin() + 0.3 * mono11000.Sin();
        x += s.audioLevel * 0.5 * mono;
        // The pilot's second and third harmonics, locked to it.
        const double p2Re = pilot.Cos() * pilot.Cos() - pilot.Sin() * pilot.Sin();
        const double p2Im = 2 * pilot.Cos() * pilot.Sin();
        if (s.pilot && s.stereo) {
            const double difference = 0.5 * side700.Sin() + 0.5 * side9000.Sin();
            x += s.audioLevel * 0.5 * difference * p2Im;
        }
        if (!faded && s.pilot) x += s.pilotLevel * pilot.Sin();
        const double bitTime = (t - leadSeconds) * (s.pilot ? pilotHz : kPilotHz) / 16;
        if (!faded && bitTime >= -kSymbolReach && bitTime < static_cast<double>(signs.size()) + kSymbolReach) {
            double data = 0;
            const long first = static_cast<long>(std::floor(bitTime - kSymbolReach)) + 1;
            for (long b = std::max(0L, first); b <= static_cast<long>(bitTime + kSymbolReach) &&
                                                b < static_cast<long>(signs.size()); ++b) {
                data += signs[static_cast<size_t>(b)] * symbol(bitTime - static_cast<double>(b));
            }
            double carrier;
            if (s.pilot) {
                const double p3Re = p2Re * pilot.Cos() - p2Im * pilot.Sin();
                const double p3Im = p2Re * pilot.Sin() + p2Im * pilot.Cos();
                carrier = p3Re * phaseRe - p3Im * phaseIm;
            } else {
                carrier = monoCarrier.Cos();
            }
            x += scale * data * carrier;
        }
        for (Phasor* p : {&mono440, &mono3100, &mono11000, &side700, &side9000, &pilot, &monoCarrier}) p->Turn();
        if (sigma > 0) x += sigma * gauss(random);
        out[n] = static_cast<float>(x);
    }
    return out;
}

}  // namespace rdstmc::mpx
