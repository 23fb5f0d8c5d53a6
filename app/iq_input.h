// Complex samples of a stretch of the band as the programs read them: raw
// interleaved pairs (a file, standard input or a pipe, as rtl_sdr writes
// them), a SigMF recording, or a two-channel WAV file as SDR programs
// record IQ. Each says, or is told, its rate and where it was tuned.
#pragma once
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <rdstmc_band.h>

namespace rdstmc::app {

struct IqSettings {
    std::string name;    // a file, "-" for standard input, or either file of a SigMF recording
    std::string format;  // raw samples' format ("cu8" when empty); the others say theirs
    double rate = 0;     // raw and WAV: as given (a WAV file's header must agree); SigMF: as its metadata says
    double centreHz = 0; // where the radio was tuned; a SigMF recording may say it
    std::string rtlTcp;  // instead of `name`, an rtl_tcp server's HOST:PORT, tuned to `centreHz` at `rate`
    std::string sdr;     // or a radio here, by its SoapySDR arguments ("driver=rtlsdr"), tuned likewise
    double gainDb = std::numeric_limits<double>::quiet_NaN();  // a live radio's gain; NaN: automatic
};

class IqInput {
public:
    virtual ~IqInput() = default;
    // Reads up to `count` whole samples into `bytes`, `count` times
    // SampleBytes long: how many, 0 at the end or once `stop` is set.
    virtual size_t Read(unsigned char* bytes, size_t count, const std::atomic<bool>& stop) = 0;
    virtual BandSampleFormat Format() const = 0;
    virtual double Rate() const = 0;
    virtual double CentreHz() const = 0;
    size_t SampleBytes() const { return BandSampleBytes(Format()); }
    // Why the input ended early (cut in the middle of a sample, short of
    // what its header promised, a read error); "" when it simply ended.
    virtual std::string Trouble() const = 0;
    // The input in words: "capture.cu8", "standard input".
    virtual std::string Described() const = 0;
    // Whether it is a live radio, which Retune steers.
    virtual bool Tunable() const { return false; }
    // How often a live radio has dropped samples because they were not
    // taken in time (this machine too slow or too busy), so far.
    virtual uint64_t Dropped() const { return 0; }
    // A live radio tuned to `centreHz` from now on; false for a recording
    // or a radio that did not take it (Trouble then says why).
    virtual bool Retune(double centreHz) { return (void)centreHz, false; }
};

// The input `settings` name; null, with why, for one that cannot be
// decoded: a rate too low for a station, a centre not known, an unknown
// or real (not complex) sample type, metadata that is broken or lies.
std::unique_ptr<IqInput> OpenIqInput(const IqSettings& settings, std::string& error);

// The stick behind an rtl_tcp server (`settings.rtlTcp`), tuned; null, with
// why, when it cannot be reached or is no rtl_tcp server.
std::unique_ptr<IqInput> OpenRtlTcp(const IqSettings& settings, std::string& error);

// The radio `settings.sdr` names through SoapySDR, streaming at `rate`
// (its best up to 2.4 MS/s when 0); null, with why, and the radios
// SoapySDR finds when none matches.
std::unique_ptr<IqInput> OpenSoapySdr(const IqSettings& settings, std::string& error);

}  // namespace rdstmc::app
