// A client's request: one line holding one JSON object with one member.
//   {"kinds":["status","rds","tmc"]}       what to be sent from now on, of
//                                          status, rds, tmc, raw and map
//   {"tune":98.5}                          tune to 98.5 MHz (control)
//   {"seek":"up"} or {"seek":"down"}       search the next station (control)
//   {"station":98.2} or {"station":"all"}  one station of a band from now
//                                          on, or every station (the default)
//   {"ping":ANY}                           answered, nothing done
// A pure function of the line's bytes: anything else is refused with a
// reason, whatever the bytes are.
#pragma once
#include <string>
#include <string_view>

#include "json.h"

namespace rdstmc::service {

// The longest request line read; a longer one is refused whole.
constexpr size_t kRequestLineLimit = 4096;

struct Request {
    enum class Type { kInvalid, kKinds, kTune, kSeek, kStation, kPing };
    Type type = Type::kInvalid;
    unsigned kinds = 0;   // kKinds: Kind bits
    int tuneUnits = 0;    // kTune: 100 kHz units, 87.5 to 108.0 MHz
    int seek = 0;         // kSeek: +1 up, -1 down
    long long stationKhz = 0;  // kStation: the station's frequency in kHz; 0 for all
    std::string error;    // kInvalid: why, for the reply
};

Request ParseRequest(std::string_view line);

// A station as a client names it, "98.2" (MHz) or "all" (0): false for
// anything else.
bool ParseStation(std::string_view text, long long& khz);

// A reply's members for a refused request: "ok":false and the reason.
app::Object ErrorReply(const std::string& reason);

}  // namespace rdstmc::service
