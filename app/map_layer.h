// The traffic picture as a live map layer. Each feature that comes,
// changes or goes is told as a "map_feature" event carrying the layer's
// next revision, so a map applies the changes one by one; the whole layer
// carries the revision it stands at, so a map that joins, or finds a
// revision missing, fetches it once and goes on from there.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "geojson.h"
#include "view.h"

namespace rdstmc::app {

class MapLayer {
public:
    // The layer's events go to `view`, which outlives it.
    explicit MapLayer(View& view) : view_(view) {}

    // Brings the layer to `features` (ids unique, in the order the layer
    // lists them): one event for each feature that is new or differs from
    // its last form, then one for each that is gone. Nothing is told when
    // nothing differs. Any thread; updates are told one at a time.
    void Update(const std::vector<MapFeature>& features);

    // The layer as a GeoJSON FeatureCollection with its "revision": made
    // when the layer changes, so a reader never waits for a picture's lock.
    std::string Collection() const;

private:
    struct Drawn {
        std::string id;
        std::string json;
    };

    View& view_;
    mutable std::mutex mutex_;
    uint64_t revision_ = 0;     // mutex_
    std::vector<Drawn> drawn_;  // mutex_
    std::string collection_;    // mutex_; empty until the first update
};

}  // namespace rdstmc::app
