// Fuzz entry point for the multiplex decoder: arbitrary samples, as 16-bit
// integers or as floats (NaN, infinities and huge values among them), at a
// rate the input picks, fed in uneven pieces; every group given must keep
// the promises of the header, and the decoder must go on taking samples.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rdstmc_mpx.h"
#include "require.h"

namespace {

using namespace rdstmc;

void Check(void*, const MpxGroup& g) {
    for (int b = 0; b < 4; ++b) {
        Require(g.states[b] == MpxBlockState::Good || g.states[b] == MpxBlockState::Corrected ||
                g.states[b] == MpxBlockState::Lost);
        if (g.states[b] == MpxBlockState::Lost) Require(g.blocks[b] == 0 && g.correctedBits[b] == 0);
        if (g.states[b] == MpxBlockState::Good) Require(g.correctedBits[b] == 0);
        if (g.states[b] == MpxBlockState::Corrected) Require(g.correctedBits[b] >= 1 && g.correctedBits[b] <= 26);
    }
    // A group goes out only with its station's identification.
    Require(g.states[0] != MpxBlockState::Lost);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool floats = data[0] & 1;
    const double rate = MpxDecoder::kMinSampleRate + (data[1] << 8 | data[2]) * 4.0;
    MpxDecoder decoder(rate);
    Require(decoder.Valid());
    decoder.OnGroup(&Check, nullptr);
    data += 3;
    size -= 3;
    const size_t width = floats ? sizeof(float) : sizeof(int16_t);
    std::vector<float> f;
    std::vector<int16_t> s;
    for (size_t at = 0; at + width <= size; at += width) {
        if (floats) {
            float v;
            std::memcpy(&v, data + at, sizeof v);
            f.push_back(v);
        } else {
            int16_t v;
            std::memcpy(&v, data + at, sizeof v);
            s.push_back(v);
        }
    }
    // Pieces of 1, 2, 3, ... samples.
    size_t done = 0, piece = 1, count = floats ? f.size() : s.size();
    while (done < count) {
        const size_t n = piece < count - done ? piece : count - done;
        if (floats) {
            decoder.Process(f.data() + done, n);
        } else {
            decoder.Process(s.data() + done, n);
        }
        done += n;
        ++piece;
    }
    const double rateLost = decoder.BlockErrorRate();
    Require(rateLost >= 0 && rateLost <= 1);
    return 0;
}
