// The traffic of every station of a band as one picture. Networks send the
// same service from several transmitters, so the same message is heard on
// several frequencies; a map or a list shows it once, naming the stations
// that carry it, until the last of them drops it.
#pragma once
#include <string>
#include <vector>

#include <rdstmc_tmc.h>

#include "json.h"

namespace rdstmc::app {

// One station's picture, with its TMC service as far as it is known.
struct StationPicture {
    double hz = 0;
    int ltn = -1;  // the service's location table; -1 unknown
    int sid = -1;  // its service identifier; -1 unknown
    std::vector<TmcStoredMessage> messages;
};

struct MergedMessage {
    // The most recently received of its copies; it lives as long as the
    // longest-lived copy.
    TmcStoredMessage stored;
    std::vector<double> stationsHz;  // rising
};

// One entry per message of one service (location table and service
// identifier; where a station has not said them, those of another station
// under the same PI, else the PI), location, events, direction and extent;
// in the order first met, the stations taken by rising frequency. Forecasts
// for other times (durations) stay apart, as in a station's own picture.
std::vector<MergedMessage> MergePictures(std::vector<StationPicture> stations);

// A station's frequency as its lines give it: 98.2 on the 100 kHz raster,
// 98.05 off it.
Value StationMhz(long long khz);
// The stations carrying a merged message, as a "stations" member lists them.
Value StationsMhz(const std::vector<double>& hz);

}  // namespace rdstmc::app
