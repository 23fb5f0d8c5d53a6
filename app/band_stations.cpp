/*
 * Makes a Station for each frequency the band reports, each with a View of its own derived from
 * the program's, and treats their traffic as one picture. Found runs on the band's thread while
 * holding adding_; Follow, Stop and WriteMap run on the main loop. WithPictures holds adding_ and
 * then each station's picture in turn, so `f` sees every picture at one moment. Merged copies
 * those pictures and merges them; WriteMap writes the result as GeoJSON when it changed.
 */
#include "band_stations.h"

#include <chrono>
#include <utility>

#include "geojson.h"
#include "system.h"

namespace rdstmc::app {

IqSettings BandInputOf(const SourceSettings& source) {
    IqSettings settings;
    settings.name = source.iq;
    settings.rtlTcp = source.rtlTcp;
    settings.sdr = source.sdr;
    settings.format = source.iqFormat;
    settings.rate = source.mpxRate;
    settings.centreHz = source.centreHz;
    settings.gainDb = source.gainDb;
    return settings;
}

BandStations::BandStations(const SourceSettings& source, const TrafficOptions& tables, View& view, Note trouble,
                           Note log, bool lookAgain)
    : tables_(tables), view_(view), trouble_(std::move(trouble)),
      band_(
          BandInputOf(source),
          [&view, log](const std::string& note) {
              // The band's notes go to the program's view, and to `log` when one is given.
              view.InputNote(note);
              if (log) log(note);
          },
          lookAgain) {}

BandStations::~BandStations() { Stop(); }

bool BandStations::Prepare(std::string& error) { return band_.Prepare(error); }

bool BandStations::Start(std::string& error) {
    return band_.Start([this](double hz) { return Found(hz); }, error);
}

BandSource::StationFeed BandStations::Found(double hz) {
    // Held for the whole of making a station, so WithPictures never sees one half made.
    std::lock_guard<std::mutex> adding(adding_);
    auto heard = std::make_unique<Heard>();
    heard->hz = hz;
    heard->view = std::make_unique<View>(view_, hz);
    StationSettings settings;
    settings.traffic = tables_;
    settings.traffic.geoJsonFile.clear();  // the band's map layer is the merged picture's
    // Each station's source is its share of the band: the band's thread feeds its receiver.
    settings.makeSource = [this](Receiver& receiver, Note) { return MakeBandStationSource(receiver, band_); };
    heard->station = std::make_unique<Station>(settings, *heard->view, trouble_);
    std::string error;
    // On failure the reason goes to `trouble` and an empty feed is returned, so the band leaves
    // this frequency out and never asks again; the half-made station is destroyed here.
    if (!heard->station->Prepare(error) || !heard->station->Start(error)) {
        trouble_(error);
        return {};
    }
    const BandSource::StationFeed feed{&heard->station->receiver(), &heard->station->listeners()};
    std::lock_guard<std::mutex> lock(mutex_);
    stations_.push_back(std::move(heard));
    return feed;
}

std::vector<BandStations::Heard*> BandStations::Stations() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Heard*> stations;
    // The pointers stay valid because entries are never removed while the band runs and each Heard
    // lives in its own allocation.
    for (const auto& heard : stations_) stations.push_back(heard.get());
    return stations;
}

void BandStations::Follow(bool showPicture) {
    for (Heard* heard : Stations()) {
        if (showPicture) heard->station->traffic().ShowPicture();
        heard->station->Follow();
    }
    // nextMap_ starts at the clock's epoch, so the first Follow writes the map; after that, at
    // most once a second.
    if (std::chrono::steady_clock::now() >= nextMap_) {
        WriteMap();
        nextMap_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
}

void BandStations::Stop() {
    // The band is stopped first, and on every call, so no station gets groups after this; the
    // exchange lets the rest happen only once.
    band_.Stop();
    if (std::exchange(stopped_, true)) return;
    for (Heard* heard : Stations()) heard->station->Stop(true);
    WriteMap();
}

void BandStations::WriteMap() {
    if (tables_.geoJsonFile.empty()) return;
    std::string map = GeoJson(Merged(), tables_.events, tables_.locations);
    // A map equal to the last one written is not written again.
    if (map == map_) return;
    const bool written = ReplaceFileContent(tables_.geoJsonFile, map);
    // Only a change is noted: the first failure, then nothing until a write succeeds and "written
    // again" is noted.
    if (written == mapFailing_) {
        mapFailing_ = !written;
        view_.Note(tables_.geoJsonFile + (written ? ": written again" : ": the map layer could not be written"));
    }
    // After a failed write map_ keeps the old text, so the next call tries again.
    if (written) map_ = std::move(map);
}

void BandStations::Lock(size_t next, const std::vector<Heard*>& stations, std::vector<StationPicture>& pictures,
                        const std::function<void(const std::vector<StationPicture>&)>& f) {
    // Each station's WithPicture holds its picture while the next is taken; `f` runs innermost
    // with all held, so with three stations it runs inside three nested calls.
    if (next == stations.size()) return f(pictures);
    Traffic& traffic = stations[next]->station->traffic();
    const TmcSystemInfo system = traffic.System();
    traffic.WithPicture([&](const std::vector<TmcStoredMessage>& messages) {
        pictures.push_back({stations[next]->hz, system.ltn, system.sid, messages});
        Lock(next + 1, stations, pictures, f);
    });
}

void BandStations::WithPictures(const std::function<void(const std::vector<StationPicture>&)>& f) {
    std::lock_guard<std::mutex> adding(adding_);
    std::vector<StationPicture> pictures;
    const std::vector<Heard*> stations = Stations();
    pictures.reserve(stations.size());
    Lock(0, stations, pictures, f);
}

std::vector<MergedMessage> BandStations::Merged() {
    std::vector<StationPicture> copy;
    // The pictures are copied while held and merged after every picture is let go.
    WithPictures([&](const std::vector<StationPicture>& pictures) { copy = pictures; });
    return MergePictures(std::move(copy));
}

}  // namespace rdstmc::app
