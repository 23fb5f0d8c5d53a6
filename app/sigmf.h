// SigMF, the open format radios' recordings are kept in: NAME.sigmf-meta
// (JSON: the data type, the rate, where each capture was tuned) beside
// NAME.sigmf-data (the samples). Reading the metadata is a pure function of
// its text, so lying or broken metadata is refused with a reason.
#pragma once
#include <cstdint>
#include <string>

#include <rdstmc_band.h>

namespace rdstmc::app {

struct SigmfRecording {
    BandSampleFormat format = BandSampleFormat::Cu8;
    double rate = 0;
    double centreHz = 0;       // 0: the metadata does not say
    uint64_t sampleStart = 0;  // the first capture's first sample
};

// Whether `name` is either file of a SigMF recording; `base` is its name
// without the extension.
bool IsSigmfName(const std::string& name, std::string& base);

// The recording `meta` (a .sigmf-meta file's text) describes; false, with
// why, for text that is no JSON object, samples that are not complex or in
// a type not read here, a rate or frequency that is no positive number.
bool ReadSigmfMeta(const std::string& meta, SigmfRecording& recording, std::string& error);

// The metadata of a recording of `datatype` samples (SigMF's name for it)
// at `rate`, tuned to `centreHz`, said to be `description`.
std::string SigmfMetaText(const std::string& datatype, double rate, double centreHz, const std::string& description);

}  // namespace rdstmc::app
