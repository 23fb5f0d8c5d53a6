// The FM multiplex turned into what other tools read: a recording in the
// library's log format (a tuning report each second of signal, each whole
// group at its time in it), or a list of hexadecimal groups, one line a
// group, "----" for a block that was lost, as RDS Spy and other decoders
// write them, so that any decoder's output can be compared with ours.
#pragma once
#include <string>

#include "mpx_input.h"

namespace rdstmc::app {

struct MpxConversion {
    std::string out;
    unsigned groups = 0;   // groups written
    unsigned whole = 0;    // of them, with every block received
    std::string trouble;   // why the input ended early, if it did
    bool pilot = false;    // the 19 kHz pilot was found
};

// Decodes all of `input`; `wire` is the frequency the tuning reports name
// (10 kHz units, 0 for none).
MpxConversion ConvertMpx(MpxInput& input, bool hex, int wire);

}  // namespace rdstmc::app
