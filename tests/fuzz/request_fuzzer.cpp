// The service's request parser on any bytes: it never crashes, refuses with
// a reason, and what it accepts is within the ranges it promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "request.h"
#include "vocabulary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using rdstmc::service::Request;
    const Request r = rdstmc::service::ParseRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    const bool valid = (r.type == Request::Type::kInvalid && !r.error.empty()) ||
                       (r.type == Request::Type::kKinds && (r.kinds & ~rdstmc::app::kAllFamilies) == 0) ||
                       (r.type == Request::Type::kTune && r.tuneUnits >= 875 && r.tuneUnits <= 1080) ||
                       (r.type == Request::Type::kSeek && (r.seek == 1 || r.seek == -1)) ||
                       (r.type == Request::Type::kStation &&
                        (r.stationKhz == 0 || (r.stationKhz >= 87500 && r.stationKhz <= 108000))) ||
                       r.type == Request::Type::kPing;
    if (!valid) std::abort();
    return 0;
}
