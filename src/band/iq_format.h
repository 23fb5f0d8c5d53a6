// Complex samples as radios and their recordings hold them, to the
// channel bank's complex floats of full scale ±1.
#pragma once
#include <complex>
#include <cstddef>
#include <string>

namespace rdstmc::band {

enum class IqFormat {
    kCu8,   // unsigned 8-bit pairs, 127.5 the middle: rtl_sdr's files and rtl_tcp
    kCs8,   // signed 8-bit pairs: HackRF's
    kCs16,  // signed 16-bit little-endian pairs: most SDR programs' own
    kCf32   // 32-bit float little-endian pairs
};

// The format a name says ("cu8", "cs8", "cs16", "cf32", or SigMF's "ci8",
// "ci16_le", "cf32_le", "cu8"); false for any other.
bool IqFormatNamed(const std::string& name, IqFormat& format);

// Bytes one complex sample takes.
size_t IqSampleBytes(IqFormat format);

// Converts `count` whole samples from `bytes`; a float that is no number
// counts as 0.
void ConvertIq(IqFormat format, const unsigned char* bytes, size_t count, std::complex<float>* out);

}  // namespace rdstmc::band
