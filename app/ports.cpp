#include "ports.h"

#include "port_advice.h"

namespace rdstmc::app {

std::string ExplainPortFailure(const std::string& device, unsigned baud, TmcError why) {
    std::string advice = SystemPortAdvice(device, why);
    if (!advice.empty()) return advice;
    switch (why) {
        case TmcErrorInUse: return device + ": in use by another program; close it and try again.";
        case TmcErrorBadRate:
            return device + ": cannot be used at " + std::to_string(baud) + " baud: the adapter does not support it.";
        default: return device + ": " + TmcErrorText(why) + ".";
    }
}

}  // namespace rdstmc::app
