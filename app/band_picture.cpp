#include "band_picture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "vocabulary.h"

namespace rdstmc::app {
namespace {

// What makes two stations' messages one: the service, then the message.
using Service = std::pair<int, int>;  // location table, service identifier; or -1 and the PI
// A forecast's duration keeps forecasts for other times apart, as in a
// station's own picture; -1 for what is not a forecast.
using MessageKey = std::tuple<Service, uint16_t, bool, int, int, std::vector<uint16_t>>;

// A station that has not told its service yet sends that of another
// station under the same PI, if one has; else its PI stands for it.
Service ServiceOf(const StationPicture& station, uint16_t pi, const std::map<uint16_t, Service>& known) {
    if (station.ltn > 0 && station.sid >= 0) return {station.ltn, station.sid};
    const auto at = known.find(pi);
    return at != known.end() ? at->second : Service{-1, pi};
}

MessageKey KeyOf(const Service& service, const TmcMessage& m) {
    const int events = std::clamp(m.eventCount, 0, int{TmcMessage::kMaxEvents});
    const int duration = NatureOf(m) == TmcNature::Forecast ? m.duration : -1;
    return MessageKey{service, m.location, m.negativeDirection, m.extent, duration,
                      std::vector<uint16_t>(m.events, m.events + events)};
}

}  // namespace

std::vector<MergedMessage> MergePictures(std::vector<StationPicture> stations) {
    std::stable_sort(stations.begin(), stations.end(), [](const auto& a, const auto& b) { return a.hz < b.hz; });
    std::map<uint16_t, Service> known;
    for (const StationPicture& station : stations) {
        if (station.ltn <= 0 || station.sid < 0) continue;
        for (const TmcStoredMessage& s : station.messages) known.emplace(s.message.pi, Service{station.ltn, station.sid});
    }
    std::vector<MergedMessage> merged;
    std::map<MessageKey, size_t> at;
    for (const StationPicture& station : stations) {
        for (const TmcStoredMessage& s : station.messages) {
            const Service service = ServiceOf(station, s.message.pi, known);
            const auto [entry, added] = at.emplace(KeyOf(service, s.message), merged.size());
            if (added) {
                merged.push_back({s, {station.hz}});
                continue;
            }
            MergedMessage& m = merged[entry->second];
            const int64_t expires = std::max(m.stored.expires, s.expires);
            const int64_t first = std::min(m.stored.firstReceived, s.firstReceived);
            if (s.lastReceived > m.stored.lastReceived) m.stored = s;
            m.stored.expires = expires;
            m.stored.firstReceived = first;
            if (m.stationsHz.back() != station.hz) m.stationsHz.push_back(station.hz);
        }
    }
    return merged;
}

Value StationMhz(long long khz) {
    const bool raster = khz % 100 == 0;
    return Value::Decimal(raster ? khz / 100 : khz / 10, raster ? 1 : 2);
}

Value StationsMhz(const std::vector<double>& hz) {
    Value list = Value::List();
    for (double f : hz) list.Add(StationMhz(std::llround(f / 1e3)));
    return list;
}

}  // namespace rdstmc::app
