// What the library reported, as every program passes it on: one event with
// its kind, the state it brings up to date, its members for JSON and its
// words for a person; and the two writers of events. The monitor writes
// events to its output; the service's hub routes them to its clients by
// kind and state key.
#pragma once
#include <cstdio>
#include <string>

#include "json.h"
#include "vocabulary.h"

namespace rdstmc::app {

struct Event {
    EventKind kind = EventKind::kNote;
    // What of the receiver's state it brings up to date ("station",
    // "rds/ps"); empty for a change that leaves nothing standing.
    std::string stateKey;
    // Its JSON members after "event", when the view makes JSON.
    Object fields;
    // Its words for a person, when the view makes words.
    std::string words;
    // The human view's column; the event's name when null.
    const char* label = nullptr;
    // The station's frequency in MHz, a column before the label, when the
    // program follows many; empty otherwise.
    std::string station;
    // The same frequency in kHz, for routing by station; 0 otherwise.
    long long stationKhz = 0;
    // For a change of the traffic picture: the message's identity, and
    // whether the change takes the message out of the picture.
    std::string identity;
    bool removes = false;
};

// Takes a program's events in place of a file: the service's hub.
class EventSink {
public:
    virtual ~EventSink() = default;
    // Called in the order events are made, one call at a time; `seconds`
    // since the program began.
    virtual void Take(const Event& event, double seconds) = 0;
};

// What stands before an event's name on its line: the service's sequence
// number, the seconds since the program began; either may be left out.
struct LineStamp {
    static constexpr long long kNone = -1;
    long long sequence = kNone;
    long long milliseconds = kNone;

    static LineStamp At(double seconds);
};

// The one JSON line writer: {"seq":N,"t":S.mmm,"event":"NAME",MEMBERS}\n
// into `line` (replacing what it held).
void WriteJsonLine(std::string& line, EventKind kind, const Object& fields, LineStamp stamp);
// An event's JSON line with its time: the monitor's --json.
void WriteJson(std::string& line, const Event& event, double seconds);

// The human writer: the seconds, the label in a column of ten and the words.
void WriteWords(std::FILE* out, const Event& event, double seconds);

}  // namespace rdstmc::app
