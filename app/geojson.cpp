/*
 * Turns stored traffic messages into GeoJSON features and wraps them into a FeatureCollection
 * string. Feature builds each one from the message's JSON members, its nature and its event texts,
 * plus the stations for a band's merged picture. Its geometry comes from the stretch the location
 * table gives. The two Features overloads differ only in how ids are chosen. GeoJson and
 * FeatureCollection both end in CollectionOf, which puts the collection's own members before
 * "features".
 */
#include "geojson.h"

#include <map>

#include "band_picture.h"
#include "view.h"
#include "vocabulary.h"

namespace rdstmc::app {
namespace {

// Only points with coordinates count, each as [longitude, latitude] with five decimals. None gives
// a null value, one gives a Point, and two or more give a LineString in the stretch's order.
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
MapFeature Feature(std::string id, const TmcStoredMessage& s, const EventTable* events, const LocationTable* locations,
                   const std::vector<double>* stationsHz = nullptr) {
    const TmcMessage& m = s.message;
    TmcStretch stretch;
    // False with no table or no stretch found; the geometry is then null.
    const bool found = locations != nullptr && locations->Stretch(m, stretch);
    std::string texts;
    // The loop condition also tests events, so with no event table no text is sought. Non-empty
    // words are joined by ". ", so "Queue" and "Roadworks" give "Queue. Roadworks".
    for (int i = 0; i < m.eventCount && events; ++i) {
        const std::string words = events->TextOf(m, i);
        if (!words.empty()) texts += (texts.empty() ? "" : ". ") + words;
    }
    Object properties = StoredMessageJson(s, events, locations);
    // Added after the stored message's own members, so these properties follow them.
    properties.Add("nature", NatureName(NatureOf(m)));
    if (!texts.empty()) properties.Add("text", texts);
    // Only the merged picture passes stations; for a single station's messages the member is left
    // out.
    if (stationsHz != nullptr) properties.Add("stations", StationsMhz(*stationsHz));
    Value feature = Value::Of(Object{{"type", Value::Text("Feature")},
                                     {"id", Value::Text(id)},
                                     {"geometry", Geometry(found ? &stretch : nullptr)},
                                     {"properties", Value::Of(std::move(properties))}});
    return MapFeature{std::move(id), std::move(feature)};
}

// A FeatureCollection of `features` (a list, one a line), with `members`
// of its own before them.
std::string CollectionOf(Value features, Object members = {}) {
    Object collection{{"type", Value::Text("FeatureCollection")}};
    // The collection's own members are appended before "features", so they come first in the
    // output.
    collection.Append(std::move(members)).Add("features", std::move(features));
    return ToJson(Value::Of(std::move(collection))) + "\n";
}

std::string Collection(std::vector<MapFeature> features) {
    // A list written one item a line, as the collection's features are.
    Value list = Value::LinesList();
    for (MapFeature& f : features) list.Add(std::move(f.feature));
    return CollectionOf(std::move(list));
}

}  // namespace

std::vector<MapFeature> Features(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                                 const LocationTable* locations) {
    std::vector<MapFeature> features;
    features.reserve(messages.size());
    for (const TmcStoredMessage& s : messages) features.push_back(Feature(MessageIdentity(s), s, events, locations));
    return features;
}

std::vector<MapFeature> Features(const std::vector<MergedMessage>& messages, const EventTable* events,
                                 const LocationTable* locations) {
    std::vector<MapFeature> features;
    features.reserve(messages.size());
    std::map<std::string, int> seen;
    for (const MergedMessage& m : messages) {
        std::string id = MessageIdentity(m.stored);
        // Counts each identity across the whole list: the first keeps its bare id, the next two
        // get "X#2" and "X#3".
        const int n = ++seen[id];
        if (n > 1) id += "#" + std::to_string(n);
        features.push_back(Feature(std::move(id), m.stored, events, locations, &m.stationsHz));
    }
    return features;
}

std::string FeatureCollection(const std::vector<std::string>& features, Object members) {
    Value list = Value::LinesList();
    // Each feature is already JSON text and is added as written, not parsed again.
    for (const std::string& f : features) list.Add(Value::Written(f));
    return CollectionOf(std::move(list), std::move(members));
}

std::string GeoJson(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                    const LocationTable* locations) {
    return Collection(Features(messages, events, locations));
}

std::string GeoJson(const std::vector<MergedMessage>& messages, const EventTable* events,
                    const LocationTable* locations) {
    return Collection(Features(messages, events, locations));
}

}  // namespace rdstmc::app
