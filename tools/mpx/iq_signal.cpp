#include "iq_signal.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace rdstmc::mpx {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeviationHz = 75000;
// The multiplex is made at the capture's rate divided by a whole number, no
// lower than this (the stereo signal and RDS lie below 60 kHz), and
// interpolated: making it at a stick's full rate would take ten times longer.
constexpr double kMultiplexRate = 200000;

struct Modulator {
    std::vector<float> multiplex;
    double step = 0;     // multiplex samples per capture sample
    double amplitude = 0;
    // The carrier as a phasor, turned each sample by its offset and by the
    // deviation: a product instead of a sine and cosine per sample (which
    // an emulated ARM takes long over); its length is set right now and then.
    std::complex<double> carrier{1, 0}, offsetTurn{1, 0};
};

// e^(jx) for |x| up to about 1 rad (a sample's deviation), to 1e-6 at 0.5.
std::complex<double> SmallTurn(double x) {
    const double x2 = x * x;
    return {1 - x2 / 2 * (1 - x2 / 12 * (1 - x2 / 30)), x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42)))};
}

}  // namespace

std::vector<std::complex<float>> MakeCapture(const std::vector<IqStation>& stations, const CaptureSettings& settings) {
    struct Kept final : CaptureWriter {
        bool Write(const std::complex<float>* samples, size_t count) override {
            all.insert(all.end(), samples, samples + count);
            return true;
        }
        std::vector<std::complex<float>> all;
    } kept;
    MakeCapture(stations, settings, kept);
    return std::move(kept.all);
}

uint64_t MakeCapture(const std::vector<IqStation>& stations, const CaptureSettings& settings, CaptureWriter& write) {
    const double rate = settings.sampleRate;
    const int factor = std::max(1, static_cast<int>(rate / kMultiplexRate));
    std::vector<Modulator> modulators;
    size_t length = 0;
    for (const IqStation& s : stations) {
        SignalSettings multiplex = s.multiplex;
        multiplex.sampleRate = rate / factor;
        Modulator m;
        m.multiplex = MakeMultiplex(s.groups, multiplex, settings.leadSeconds);
        m.step = 1.0 / factor;
        m.amplitude = std::pow(10.0, s.levelDb / 20);
        m.offsetTurn = std::polar(1.0, 2 * kPi * s.offsetHz / rate);
        length = std::max(length, m.multiplex.size() * static_cast<size_t>(factor));
        modulators.push_back(std::move(m));
    }
    std::mt19937 random(settings.seed);
    std::normal_distribution<float> gauss(0, static_cast<float>(std::sqrt(std::pow(10.0, settings.noiseDb / 10) / 2)));
    const float gain = static_cast<float>(std::pow(10.0, settings.gainImbalanceDb / 20));
    const double skew = settings.phaseImbalanceDegrees * kPi / 180;
    const auto skewCos = static_cast<float>(std::cos(skew)), skewSin = static_cast<float>(std::sin(skew));
    const auto dc = static_cast<float>(settings.dcLevel);
    std::vector<std::complex<float>> block(65536);
    for (size_t at = 0; at < length; at += block.size()) {
        const size_t n = std::min(block.size(), length - at);
        for (size_t i = 0; i < n; ++i) block[i] = {gauss(random), gauss(random)};
        for (Modulator& m : modulators) {
            for (size_t i = 0; i < n; ++i) {
                const double x = static_cast<double>(at + i) * m.step;
                const auto k = static_cast<size_t>(x);
                if (k + 1 >= m.multiplex.size()) break;
                const double f = x - static_cast<double>(k);
                const double value = m.multiplex[k] * (1 - f) + m.multiplex[k + 1] * f;
                m.carrier *= m.offsetTurn * SmallTurn(2 * kPi * kDeviationHz * value / rate);
                block[i] += std::complex<float>(m.amplitude * m.carrier);
            }
            m.carrier /= std::abs(m.carrier);
        }
        for (size_t i = 0; i < n; ++i) {
            const float in = block[i].real(), quad = block[i].imag();
            const float i2 = std::clamp(in + dc, -1.0f, 1.0f);
            const float q2 = std::clamp(gain * (quad * skewCos + in * skewSin) + dc, -1.0f, 1.0f);
            block[i] = {i2, q2};
        }
        if (!write.Write(block.data(), n)) return at;
    }
    return length;
}

}  // namespace rdstmc::mpx
