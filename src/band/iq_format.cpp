/*
 * Turns a format name into an IqFormat, gives each format's bytes per complex sample, and converts
 * interleaved raw pairs to complex floats of about ±1. Multi-byte values are read byte by byte in
 * little-endian order. ConvertIq steps through the input by IqSampleBytes, so a format added here
 * needs a case in all three functions.
 */
#include "band/iq_format.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace rdstmc::band {

bool IqFormatNamed(const std::string& name, IqFormat& format) {
    if (name == "cu8" || name == "cu8_le") return format = IqFormat::kCu8, true;
    if (name == "cs8" || name == "ci8" || name == "ci8_le") return format = IqFormat::kCs8, true;
    if (name == "cs16" || name == "ci16_le") return format = IqFormat::kCs16, true;
    if (name == "cf32" || name == "cf32_le") return format = IqFormat::kCf32, true;
    return false;
}

size_t IqSampleBytes(IqFormat format) {
    switch (format) {
        case IqFormat::kCu8:
        case IqFormat::kCs8: return 2;
        case IqFormat::kCs16: return 4;
        case IqFormat::kCf32: return 8;
    }
    return 2;
}

namespace {

// Little-endian whatever the processor's order, and without an unaligned read.
int16_t Int16At(const unsigned char* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

float FloatAt(const unsigned char* p) {
    const uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // NaN or infinity is read as 0, so one bad value does not carry into later sums.
    return std::isfinite(value) ? value : 0.0f;
}

}  // namespace

void ConvertIq(IqFormat format, const unsigned char* bytes, size_t count, std::complex<float>* out) {
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = bytes + i * IqSampleBytes(format);
        switch (format) {
            // 0 maps to −1 and 255 to +1; with 127.5 as the middle, 127 and 128 land ±1/255 either
            // side of zero.
            case IqFormat::kCu8: out[i] = {(p[0] - 127.5f) / 127.5f, (p[1] - 127.5f) / 127.5f}; break;
            case IqFormat::kCs8:
                out[i] = {static_cast<int8_t>(p[0]) / 128.0f, static_cast<int8_t>(p[1]) / 128.0f};
                break;
            // −32768 gives exactly −1 and 32767 just under +1; cs8 likewise maps −128 to −1.
            case IqFormat::kCs16: out[i] = {Int16At(p) / 32768.0f, Int16At(p + 2) / 32768.0f}; break;
            case IqFormat::kCf32: out[i] = {FloatAt(p), FloatAt(p + 4)}; break;
        }
    }
}

}  // namespace rdstmc::band
