// The traffic picture as a map layer: a GeoJSON FeatureCollection (RFC 7946)
// with one feature per stored message.
#pragma once
#include <string>
#include <vector>

#include <rdstmc_tmc.h>

#include "band_picture.h"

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

}  // namespace rdstmc::app
