// The words the programs' output is made of, each defined once: the events
// and the families a client asks for them by, the reception status, a
// message's urgency and nature, a change of the picture, and a traffic
// message's identity. The JSON writer, the human view, the service's page
// (served these very tables) and MQTT all take them from here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include <rdstmc.h>
#include <rdstmc_tmc.h>

#include "json.h"

namespace rdstmc::app {

enum class EventKind : uint8_t {
    kStatus, kFrequency, kHealth, kDevice, kNote,          // the receiver and the program
    kStation, kText, kTime, kAf, kRds,                     // the station's RDS
    kTmcMessage, kTmcChange, kTmcPicture, kTmcSystem, kTmcTuning,  // traffic
    kTmcGroup,                                             // a TMC group's blocks
    kMapFeature,                                           // the map layer
    kHello, kReply, kDropped, kError,                      // the service to one client
};

// Its "event" in JSON: "status", "tmc_change", a TMC group's "tmc", ...
const char* EventName(EventKind kind);

// What a client asks for events by; each event belongs to at most one.
enum EventFamily : unsigned { kStatusFamily = 1, kRdsFamily = 2, kTmcFamily = 4, kRawFamily = 8, kMapFamily = 16 };
constexpr unsigned kAllFamilies = kStatusFamily | kRdsFamily | kTmcFamily | kRawFamily | kMapFamily;
// 0 for the service's own objects, which go to one client.
unsigned FamilyOf(EventKind kind);
// "status", "rds", "tmc", "raw" or "map"; false for another name.
bool FamilyNamed(std::string_view name, unsigned& family);
// The families' names, in a fixed order, as a JSON list.
Value FamilyNames(unsigned families);
// Every family's name, in that order, for a person: "status, rds, ...".
std::string FamilyWords();

// A status as JSON names it ("NoRds") and in words ("no RDS").
const char* StatusName(TmcStatus status);
const char* StatusWords(TmcStatus status);
// "information", "forecast" or "silent".
const char* NatureName(TmcNature nature);
// The nature of a message: that of its first event.
TmcNature NatureOf(const TmcMessage& message);
// "new", "update", "cancel" or "expire".
const char* ChangeName(TrafficPicture::Change change);
// What a change means for a message: gone from the picture, or there.
bool Removes(TrafficPicture::Change change);

// Where a message stands among the others, as a path: PI/location/
// direction/update class (or "e" and the event's code when the event has
// none), and for a forecast its duration, as forecasts for several times
// stand side by side. Two messages with one identity are one message of the
// picture. The MQTT topic and the map's feature id.
std::string MessageIdentity(const TmcStoredMessage& stored);

// The tables above as one JSON object, for the page.
Value VocabularyJson();

}  // namespace rdstmc::app
