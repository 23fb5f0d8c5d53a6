// What each system says of a port that cannot be opened, where its words
// differ: device names, groups and where to look are the system's own.
#pragma once
#include <string>

#include "rdstmc_ext.h"

namespace rdstmc::app {

// Why `device` could not be opened, in this system's terms, for the failures
// whose remedy depends on the system; empty for the others.
std::string SystemPortAdvice(const std::string& device, TmcError why);

}  // namespace rdstmc::app
