// A build without SoapySDR: --sdr says so instead of failing obscurely.
#include "iq_input.h"

namespace rdstmc::app {

std::unique_ptr<IqInput> OpenSoapySdr(const IqSettings& settings, std::string& error) {
    error = "--sdr " + settings.sdr + ": this build reads no radio through SoapySDR (it was built without libsoapysdr-dev)";
    return nullptr;
}

}  // namespace rdstmc::app
