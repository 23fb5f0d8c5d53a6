// The traffic picture as a map layer: a GeoJSON FeatureCollection (RFC 7946)
// with one feature per stored message.
#pragma once
#include <string>
#include <vector>

#include <rdstmc_tmc.h>

#include "band_picture.h"
#include "json.h"

namespace rdstmc::app {

// Each feature's id is the message's identity (PI/location/direction/
// update class, and a forecast's duration), the same while it is updated.
// Its geometry runs from the message's primary location to its
// secondary one ([longitude, latitude] in degrees): a LineString, a Point
// when one location has coordinates, null when the location is not in
// `locations` (or none is given). Properties: pi, location, direction,
// extent, events, update_class, expires, urgency, nature (information,
// forecast or silent), and with tables road, from, to, towards, text.
std::string GeoJson(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                    const LocationTable* locations);
// The merged picture of a band: each feature also lists the "stations"
// carrying it, by their frequencies in MHz.
std::string GeoJson(const std::vector<MergedMessage>& messages, const EventTable* events,
                    const LocationTable* locations);

// One feature of the layer, with its id.
struct MapFeature {
    std::string id;
    Value feature;
};
// The features GeoJson writes, in its order. Within a band's merged
// picture, a message whose identity another entry already has (the same
// PI sent with another extent elsewhere) gets "#2", "#3" after it, so that
// every id names one feature.
std::vector<MapFeature> Features(const std::vector<TmcStoredMessage>& messages, const EventTable* events,
                                 const LocationTable* locations);
std::vector<MapFeature> Features(const std::vector<MergedMessage>& messages, const EventTable* events,
                                 const LocationTable* locations);
// A FeatureCollection of features already written as JSON, one a line,
// with `members` of its own (RFC 7946's foreign members) before them.
std::string FeatureCollection(const std::vector<std::string>& features, Object members = {});

}  // namespace rdstmc::app
