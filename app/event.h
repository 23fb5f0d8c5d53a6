// What the library reported, as every program passes it on: one event with
// the state it brings up to date and its two forms, and the one JSON writer
// and the one human writer of events. The monitor writes events to its
// output; the service routes them to its clients by name and state key.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace rdstmc::app {

struct Event {
    // The "event" of its JSON line: "status", "rds", "tmc_change", ...
    const char* name = "";
    // What of the receiver's state it brings up to date ("station",
    // "rds/ps"); empty for a change that leaves nothing standing.
    std::string stateKey;
    // Its JSON members after "event", without braces.
    std::string fields;
    // Its words for a person.
    std::string words;
    // The human view's column; the name when null.
    const char* label = nullptr;
};

// Takes a program's events in place of a file: the service's hub.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `line` is the event as WriteJson made it, newline included. Called in
    // the order events are made, one call at a time.
    virtual void Take(const Event& event, const std::string& line) = 0;
};

// The JSON writer: {"t":S.mmm,"event":"NAME",FIELDS}\n into `line`, with
// `seconds` since the program began to the millisecond.
void WriteJson(std::string& line, const Event& event, double seconds);

// A JSON string literal of UTF-8 text.
std::string JsonString(const std::string& text);

// A JSON array of numbers: [1,2,3].
std::string NumberList(const int* values, int count);
std::string NumberList(const uint16_t* values, int count);

// The human writer: the seconds, the label in a column of ten and the words.
void WriteWords(std::FILE* out, const Event& event, double seconds);

}  // namespace rdstmc::app
