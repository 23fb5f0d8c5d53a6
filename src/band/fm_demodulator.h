// FM demodulation of one channel: the multiplex from the phase each sample
// turned by since the one before.
#pragma once
#include <cmath>
#include <complex>
#include <cstddef>

#include "band/fft.h"

namespace rdstmc::band {

class FmDemodulator {
public:
    // Full scale (±1) at 75 kHz deviation, the FM broadcast's.
    explicit FmDemodulator(double sampleRate) : scale_(static_cast<float>(sampleRate / (2 * kPi * 75000))) {}

    void Process(const std::complex<float>* in, size_t count, float* out) {
        for (size_t i = 0; i < count; ++i) {
            const std::complex<float> x = in[i];
            const float re = x.real() * last_.real() + x.imag() * last_.imag();
            const float im = x.imag() * last_.real() - x.real() * last_.imag();
            out[i] = std::atan2(im, re) * scale_;
            last_ = x;
        }
    }

private:
    float scale_;
    std::complex<float> last_{1, 0};
};

}  // namespace rdstmc::band
