// FM demodulation of one channel: the multiplex from the phase each sample
// turned by since the one before.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

#include "band/fft.h"

namespace rdstmc::band {

// The angle of (x, y) to within 1e-5 rad, without a library call: the
// demodulator takes one per sample of every station, and a library atan2
// was a sixth of the whole band's cost. An error of 1e-5 rad lies 70 dB
// under RDS's own share of the deviation.
inline float Angle(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float most = std::max(ax, ay), least = std::min(ax, ay);
    if (most == 0) return 0;
    const float t = least / most, s = t * t;
    // Abramowitz and Stegun 4.4.49: atan on [0, 1].
    float a = t * (0.9998660f + s * (-0.3302995f + s * (0.1801410f + s * (-0.0851330f + s * 0.0208351f))));
    if (ay > ax) a = static_cast<float>(kPi / 2) - a;
    if (x < 0) a = static_cast<float>(kPi) - a;
    return y < 0 ? -a : a;
}

class FmDemodulator {
public:
    // Full scale (±1) at 75 kHz deviation, the FM broadcast's.
    explicit FmDemodulator(double sampleRate) : scale_(static_cast<float>(sampleRate / (2 * kPi * 75000))) {}

    void Process(const std::complex<float>* in, size_t count, float* out) {
        for (size_t i = 0; i < count; ++i) {
            const std::complex<float> x = in[i];
            const float re = x.real() * last_.real() + x.imag() * last_.imag();
            const float im = x.imag() * last_.real() - x.real() * last_.imag();
            out[i] = Angle(im, re) * scale_;
            last_ = x;
        }
    }

private:
    float scale_;
    std::complex<float> last_{1, 0};
};

}  // namespace rdstmc::band
