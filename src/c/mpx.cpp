// The multiplex decoder in C.
#include <new>

#include "c/mpx_group.h"
#include "c/same_layout.h"
#include "rdstmc_c.h"
#include "rdstmc_mpx.h"

// Owns one MpxDecoder and passes each group it decodes to the program's C callback, along with the
// program's own context pointer. Objects of this type are only made with new in
// rdstmc_mpx_decoder_new, so `this` keeps one address for as long as the decoder may call back.
struct rdstmc_mpx_decoder {
    rdstmc_mpx_decoder(double rate, rdstmc_mpx_group_fn function, void* context)
        : decoder(rate), group(function), user(context) {
        // From here on, Take is called with `this` as its context. The object therefore must not
        // be copied or moved while the decoder can still deliver groups.
        decoder.OnGroup(&rdstmc_mpx_decoder::Take, this);
    }

    static void Take(void* context, const rdstmc::MpxGroup& g) {
        auto* self = static_cast<rdstmc_mpx_decoder*>(context);
        // With a null callback, groups are still decoded but are dropped here.
        if (self->group == nullptr) return;
        // The C group is built on the stack. The pointer handed to the callback is valid only for
        // the length of that call.
        const rdstmc_mpx_group out = rdstmc::c_interface::GroupOut(g);
        self->group(self->user, &out);
    }

    rdstmc::MpxDecoder decoder;
    const rdstmc_mpx_group_fn group;
    void* const user;
};

namespace rdstmc::c_interface {

using rdstmc::MpxBlockState;
static_assert(SameValue(RDSTMC_BLOCK_GOOD, MpxBlockState::Good) && SameValue(RDSTMC_BLOCK_CORRECTED, MpxBlockState::Corrected) &&
                  SameValue(RDSTMC_BLOCK_LOST, MpxBlockState::Lost),
              "block states");

}  // namespace rdstmc::c_interface

extern "C" {

rdstmc_mpx_decoder* rdstmc_mpx_decoder_new(double sample_rate, rdstmc_mpx_group_fn group, void* user) {
    // The comparison is negated rather than written as `<`, so a NaN rate also fails and yields
    // null. Every comparison with NaN is false.
    if (!(sample_rate >= rdstmc::MpxDecoder::kMinSampleRate)) return nullptr;
    try {
        // Only std::bad_alloc is turned into a null result here.
        return new rdstmc_mpx_decoder(sample_rate, group, user);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void rdstmc_mpx_decoder_free(rdstmc_mpx_decoder* decoder) { delete decoder; }

size_t rdstmc_mpx_decoder_process_s16(rdstmc_mpx_decoder* decoder, const int16_t* samples, size_t count) {
    // A null handle consumes nothing and returns 0.
    return decoder == nullptr ? 0 : decoder->decoder.Process(samples, count);
}

size_t rdstmc_mpx_decoder_process_float(rdstmc_mpx_decoder* decoder, const float* samples, size_t count) {
    return decoder == nullptr ? 0 : decoder->decoder.Process(samples, count);
}

bool rdstmc_mpx_decoder_pilot_locked(const rdstmc_mpx_decoder* decoder) {
    return decoder != nullptr && decoder->decoder.PilotLocked();
}

double rdstmc_mpx_decoder_block_error_rate(const rdstmc_mpx_decoder* decoder) {
    // A null handle reports 1, as if every block were in error.
    return decoder == nullptr ? 1 : decoder->decoder.BlockErrorRate();
}

void rdstmc_mpx_decoder_reset(rdstmc_mpx_decoder* decoder) {
    if (decoder != nullptr) decoder->decoder.Reset();
}

}  // extern "C"
