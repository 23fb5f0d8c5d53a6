// What names a program's input: a port, a recording, the multiplex or a
// radio, with how each is read. Filled by the source options every program
// takes (source_options.h), and made into a Source by MakeSource.
#pragma once
#include <limits>
#include <string>

namespace rdstmc::app {

struct SourceSettings {
    std::string port;       // a device, or tcp:HOST:PORT for a bridge; empty for a recording
    unsigned baud = 0;      // 0: found by listening
    std::string recording;  // a file, or "-" for standard input; empty for the bundled one
    double speed = -1;      // a recording's pace: below 0 the library's own, 0 as fast as it goes, else a factor
    // The FM multiplex, decoded here: a file or "-" for standard input (raw
    // samples at `mpxRate`, 0 for rtl_fm's, or a sound file, `channel` of it),
    // or, with `radioHz`, what rtl_fm gives tuned there (tuned and seeking
    // again as the receiver is told to).
    std::string mpx;
    double mpxRate = 0;
    int channel = 0;
    double radioHz = 0;
    // A capture of the band, every station in it decoded: a file, "-" for
    // standard input, or a SigMF recording; raw samples in `iqFormat` at
    // `mpxRate`, tuned to `centreHz` (which a recording may say itself).
    std::string iq;
    std::string iqFormat;
    double centreHz = 0;
    // Instead, a stick behind an rtl_tcp server (HOST:PORT), or a radio here
    // by its SoapySDR arguments ("driver=rtlsdr"), tuned to `centreHz` at
    // `mpxRate` (2.4 MS/s when 0) with `gainDb` (NaN: automatic).
    std::string rtlTcp;
    std::string sdr;
    double gainDb = std::numeric_limits<double>::quiet_NaN();
    // Also tell the steps a person watching wants to see: each rate tried,
    // the bridge being reached, the recording being played.
    bool tellSteps = false;
};

}  // namespace rdstmc::app
