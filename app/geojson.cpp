#include "geojson.h"

#include "band_picture.h"
#include "view.h"
#include "vocabulary.h"

namespace rdstmc::app {
namespace {

Value Geometry(const TmcStretch* stretch) {
    Value points = Value::List();
    if (stretch != nullptr) {
        for (const TmcPlace& p : stretch->points) {
            if (p.hasCoordinates) points.Add(Value::List({Value::Real(p.longitude, 5), Value::Real(p.latitude, 5)}));
        }
    }
    if (points.Items().empty()) return Value();
    if (points.Items().size() == 1) {
        return Value::Of(Object{{"type", Value::Text("Point")}, {"coordinates", points.Items()[0]}});
    }
    return Value::Of(Object{{"type", Value::Text("LineString")}, {"coordinates", std::move(points)}});
}

// A message's properties are those of its "tmc_change" line, and what a
// map colours it by (whether it is a forecast rather than what is happening
// now) and labels it with (its events in words). Its id is the message's
// identity, which stays while the message is updated.
Value Feature(const TmcStoredMessage& s, const EventTable* events, const LocationTable* locations,
              const std::vector<double>* stationsHz = nullptr) {
    const TmcMessage& m = s.message;
    TmcStretch stretch;
    const bool found = locations != nullptr && locations->Stretch(m, stretch);
    std::string texts;
    for (int i = 0; i < m.eventCount && events; ++i) {
        const std::string words = events->TextOf(m, i);
        if (!words.empty()) texts += (texts.empty() ? "" : ". ") + words;
    }
    Object properties = StoredMessageJson(s, events, locations);
    properties.Add("nature", NatureName(NatureOf(m)));
    if (!texts.empty()) properties.Add("text", texts);
    if (stationsHz != nullptr) properties.Add("stations", StationsMhz(*stationsHz));
    return Value::Of(Object{{"type", Value::Text("Feature")},
                            {"id", Value::Text(MessageIdentity(s))},
                            {"geometry", Geometry(found ? &stretch : nullptr)},
                            {"properties", Value::Of(std::move(properties))}});
}

std::string Collection(Value features) {
    return ToJson(Value::Of(Object{{"type", Value::Text("FeatureCollection")}, {"features", std::move(features)}})) + "\n";
}

}  // namespace

std::string GeoJson(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                    const LocationTable* locations) {
    Value features = Value::LinesList();
    for (const TmcStoredMessage& s : messages) features.Add(Feature(s, events, locations));
    return Collection(std::move(features));
}

std::string GeoJson(const std::vector<MergedMessage>& messages, const EventTable* events,
                    const LocationTable* locations) {
    Value features = Value::LinesList();
    for (const MergedMessage& m : messages) features.Add(Feature(m.stored, events, locations, &m.stationsHz));
    return Collection(std::move(features));
}

}  // namespace rdstmc::app
