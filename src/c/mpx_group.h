// A multiplex group as the C interface hands it on, from any decoder.
#pragma once
#include "rdstmc_c.h"
#include "rdstmc_mpx.h"

namespace rdstmc::c_interface {

inline rdstmc_mpx_group GroupOut(const MpxGroup& g) {
    rdstmc_mpx_group out;
    for (int b = 0; b < 4; ++b) {
        out.blocks[b] = g.blocks[b];
        out.states[b] = static_cast<uint8_t>(g.states[b]);
        out.corrected_bits[b] = g.correctedBits[b];
    }
    return out;
}

}  // namespace rdstmc::c_interface
