/*
 * Builds an event's output line in one of two forms. The JSON form is an object whose optional
 * "seq" and "t" members come before "event" and the event's own members. The words form is a
 * fixed-width line printed straight to a file. WriteJson turns seconds into a millisecond stamp
 * through LineStamp::At, then hands over to WriteJsonLine.
 */
#include "event.h"

#include <cmath>

namespace rdstmc::app {

LineStamp LineStamp::At(double seconds) {
    LineStamp stamp;
    // Rounds to the nearest millisecond, so 0.0126 s becomes 13. The sequence stays kNone.
    stamp.milliseconds = std::llround(seconds * 1000);
    return stamp;
}

void WriteJsonLine(std::string& line, EventKind kind, const Object& fields, LineStamp stamp) {
    line.assign("{");
    if (stamp.sequence != LineStamp::kNone) {
        line += "\"seq\":";
        AppendJson(line, Value::Integer(stamp.sequence));
        line += ',';
    }
    if (stamp.milliseconds != LineStamp::kNone) {
        line += "\"t\":";
        // The milliseconds go out as seconds with three decimals, the "t":S.mmm of the line's
        // form.
        AppendJson(line, Value::Decimal(stamp.milliseconds, 3));
        line += ',';
    }
    line += "\"event\":\"";
    line += EventName(kind);
    line += '"';
    // The comma is written only when members follow, so an event with no fields ends with "NAME"}
    // and no trailing comma.
    if (!fields.Empty()) line += ',';
    AppendMembers(line, fields);
    line += "}\n";
}

void WriteJson(std::string& line, const Event& event, double seconds) {
    WriteJsonLine(line, event.kind, event.fields, LineStamp::At(seconds));
}

void WriteWords(std::FILE* out, const Event& event, double seconds) {
    // With no station, the label column follows the time directly.
    if (!event.station.empty()) {
        std::fprintf(out, "%8.3f  %6s  %-10s %s\n", seconds, event.station.c_str(),
                     event.label ? event.label : EventName(event.kind), event.words.c_str());
        return;
    }
    std::fprintf(out, "%8.3f  %-10s %s\n", seconds, event.label ? event.label : EventName(event.kind),
                 event.words.c_str());
}

}  // namespace rdstmc::app
