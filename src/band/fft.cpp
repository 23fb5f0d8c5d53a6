/*
 * Builds, once per size, each radix-2 stage's twiddle factors and the index pairs of the
 * bit-reversal permutation. Run then swaps those pairs and performs log2(N) butterfly stages in
 * place on the interleaved floats. Forward and inverse share the cosine table and differ only in
 * which sine table they read, so the inverse is the unscaled conjugate transform.
 */
#include "band/fft.h"

#include <cmath>
#include <utility>

namespace rdstmc::band {

Fft::Fft(size_t size) : size_(size) {
    // Stages have half = 1, 2, 4, … below size, so for N = 8 the tables hold 1 + 2 + 4 = 7
    // entries, N − 1 in all.
    for (size_t half = 1; half < size; half *= 2) {
        for (size_t k = 0; k < half; ++k) {
            const double angle = -kPi * static_cast<double>(k) / static_cast<double>(half);
            cos_.push_back(static_cast<float>(std::cos(angle)));
            sin_.push_back(static_cast<float>(std::sin(angle)));
            inverseSin_.push_back(-sin_.back());
        }
    }
    size_t bits = 0;
    while ((size_t{1} << bits) < size) ++bits;
    for (size_t i = 0; i < size; ++i) {
        size_t reversed = 0;
        for (size_t b = 0; b < bits; ++b) reversed |= ((i >> b) & 1) << (bits - 1 - b);
        // Keeping only i < reversed swaps each pair once and skips fixed points such as 0; storing
        // both orders would undo the swap.
        if (i < reversed) swaps_.emplace_back(i, reversed);
    }
}

void Fft::Run(std::complex<float>* data, bool inverse) const {
    for (const auto& [a, b] : swaps_) std::swap(data[a], data[b]);
    // As floats, real and imaginary parts side by side (as std::complex
    // promises), so the inner loop is plain arithmetic the compiler can
    // vectorise; std::complex's product would also check for infinities.
    float* d = reinterpret_cast<float*>(data);
    const float* sines = inverse ? inverseSin_.data() : sin_.data();
    size_t table = 0;
    for (size_t half = 1; half < size_; half *= 2) {
        const float* wr = cos_.data() + table;
        const float* wi = sines + table;
        for (size_t start = 0; start < size_; start += 2 * half) {
            float* top = d + 2 * start;
            float* bottom = top + 2 * half;
            for (size_t k = 0; k < half; ++k) {
                const float br = bottom[2 * k], bi = bottom[2 * k + 1];
                const float tr = br * wr[k] - bi * wi[k], ti = br * wi[k] + bi * wr[k];
                const float ar = top[2 * k], ai = top[2 * k + 1];
                bottom[2 * k] = ar - tr;
                bottom[2 * k + 1] = ai - ti;
                top[2 * k] = ar + tr;
                top[2 * k + 1] = ai + ti;
            }
        }
        table += half;
    }
}

}  // namespace rdstmc::band
