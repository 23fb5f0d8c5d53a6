#include "band/fft.h"

#include <cmath>
#include <utility>

namespace rdstmc::band {

Fft::Fft(size_t size) : size_(size), twiddles_(size / 2) {
    for (size_t k = 0; k < size / 2; ++k) {
        const double angle = -2 * kPi * static_cast<double>(k) / static_cast<double>(size);
        twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
    size_t bits = 0;
    while ((size_t{1} << bits) < size) ++bits;
    for (size_t i = 0; i < size; ++i) {
        size_t reversed = 0;
        for (size_t b = 0; b < bits; ++b) reversed |= ((i >> b) & 1) << (bits - 1 - b);
        if (i < reversed) swaps_.emplace_back(i, reversed);
    }
}

void Fft::Run(std::complex<float>* data, bool inverse) const {
    for (const auto& [a, b] : swaps_) std::swap(data[a], data[b]);
    for (size_t half = 1; half < size_; half *= 2) {
        const size_t stride = size_ / (2 * half);
        for (size_t start = 0; start < size_; start += 2 * half) {
            for (size_t k = 0; k < half; ++k) {
                std::complex<float> w = twiddles_[k * stride];
                if (inverse) w = std::conj(w);
                std::complex<float>& top = data[start + k];
                std::complex<float>& bottom = data[start + k + half];
                // Written out: std::complex's product checks for infinities.
                const std::complex<float> t(bottom.real() * w.real() - bottom.imag() * w.imag(),
                                            bottom.real() * w.imag() + bottom.imag() * w.real());
                bottom = top - t;
                top += t;
            }
        }
    }
}

}  // namespace rdstmc::band
