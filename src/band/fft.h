// A complex FFT of one power-of-two size, made once and run many times: the
// channel bank's transforms, with no allocation per call and no library the
// DLL would have to carry.
#pragma once
#include <complex>
#include <cstddef>
#include <vector>

namespace rdstmc::band {

// Not every C library the builds use defines M_PI.
inline constexpr double kPi = 3.14159265358979323846;

class Fft {
public:
    // `size` a power of two, at least 2.
    explicit Fft(size_t size);
    size_t Size() const { return size_; }
    // In place: forward X[k] = sum x[n] e^(-2 pi i k n / N); inverse with the
    // opposite sign and no scaling.
    void Forward(std::complex<float>* data) const { Run(data, false); }
    void Inverse(std::complex<float>* data) const { Run(data, true); }

private:
    void Run(std::complex<float>* data, bool inverse) const;
    size_t size_;
    // Each stage's twiddles one after the other, e^(-i pi k / half) for
    // k < half, as cosines and sines apart (the inverse's sines negated),
    // so a stage's inner loop reads them in order.
    std::vector<float> cos_, sin_, inverseSin_;
    std::vector<std::pair<size_t, size_t>> swaps_;  // the bit-reversal permutation
};

}  // namespace rdstmc::band
