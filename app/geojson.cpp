#include "geojson.h"

#include <cstdio>

#include "view.h"

namespace rdstmc::app {
namespace {

std::string Coordinate(double degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", degrees);
    return text;
}

std::string Geometry(const TmcStretch* stretch) {
    std::vector<std::string> points;
    if (stretch != nullptr) {
        for (const TmcPlace& p : stretch->points) {
            if (p.hasCoordinates) points.push_back("[" + Coordinate(p.longitude) + "," + Coordinate(p.latitude) + "]");
        }
    }
    if (points.empty()) return "null";
    if (points.size() == 1) return "{\"type\":\"Point\",\"coordinates\":" + points[0] + "}";
    std::string line;
    for (const std::string& p : points) line += (line.empty() ? "" : ",") + p;
    return "{\"type\":\"LineString\",\"coordinates\":[" + line + "]}";
}

// A message's properties are those of its "tmc_change" line, and what a
// map colours it by (whether it is a forecast rather than what is happening
// now) and labels it with (its events in words).
std::string Feature(const TmcStoredMessage& s, const EventTable* events, const LocationTable* locations) {
    const TmcMessage& m = s.message;
    TmcStretch stretch;
    const bool found = locations != nullptr && locations->Stretch(m, stretch);
    std::string texts;
    for (int i = 0; i < m.eventCount && events; ++i) {
        const std::string words = events->TextOf(m, i);
        if (!words.empty()) texts += (texts.empty() ? "" : ". ") + words;
    }
    const TmcEventProperties* first = m.eventCount > 0 ? TmcEventInfo(m.events[0]) : nullptr;
    const TmcNature nature = first ? first->nature : TmcNature::Information;
    std::string properties = StoredMessageJson(s, events, locations);
    properties += std::string(",\"nature\":\"") +
                  (nature == TmcNature::Forecast ? "forecast" : nature == TmcNature::Silent ? "silent" : "information") +
                  "\"";
    if (!texts.empty()) properties += ",\"text\":" + JsonString(texts);
    return "{\"type\":\"Feature\",\"geometry\":" + Geometry(found ? &stretch : nullptr) + ",\"properties\":{" +
           properties + "}}";
}

}  // namespace

std::string GeoJson(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                    const LocationTable* locations) {
    std::string features;
    for (const TmcStoredMessage& s : messages) {
        features += (features.empty() ? "\n" : ",\n") + Feature(s, events, locations);
    }
    return "{\"type\":\"FeatureCollection\",\"features\":[" + features + "\n]}\n";
}

}  // namespace rdstmc::app
