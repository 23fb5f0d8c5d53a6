// Every station of a band as a program follows them: the band read on a
// thread of its own, and each station found there a Station of its own,
// with a view of its own beside the program's, made as it is first heard.
// The main loop follows them all; the traffic of all is one picture.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "band_picture.h"
#include "band_source.h"
#include "source_settings.h"
#include "station.h"
#include "traffic.h"
#include "view.h"

namespace rdstmc::app {

// The band's input as the source options name it.
IqSettings BandInputOf(const SourceSettings& source);

class BandStations {
public:
    // Each station's events go to a view of its own beside `view`, which
    // hears what the input says of itself, as `log` does when given;
    // `trouble` hears what a station could not do. `tables` and `view`
    // outlive this. A live radio that is lost is looked for again when
    // `lookAgain` (BandSource).
    BandStations(const SourceSettings& source, const TrafficOptions& tables, View& view, Note trouble,
                 Note log = nullptr, bool lookAgain = false);
    ~BandStations();
    BandStations(const BandStations&) = delete;
    BandStations& operator=(const BandStations&) = delete;

    // Opens the input; false with why.
    bool Prepare(std::string& error);
    // Starts reading it; false with why.
    bool Start(std::string& error);
    // True once the input has ended by itself.
    bool Ended() const { return band_.Ended(); }
    // A look at every station, a few times a second (Station::Follow);
    // `showPicture` shows each one's picture. The map layer the tables
    // name (geoJsonFile) is kept equal to the merged picture, looked at
    // once a second.
    void Follow(bool showPicture);
    // Stops the input, then every station (once), and brings the map layer
    // up to date.
    void Stop();

    // Calls `f` with every station's picture while no change can come
    // between, nor a station be added: a reader that joins takes the
    // picture and the changes after it. The tables may be replaced in `f`.
    void WithPictures(const std::function<void(const std::vector<StationPicture>&)>& f);
    // The band's picture, merged, as it stands.
    std::vector<MergedMessage> Merged();

private:
    struct Heard {
        double hz = 0;
        std::unique_ptr<View> view;
        std::unique_ptr<Station> station;
    };

    BandSource::StationFeed Found(double hz);
    // Writes the merged picture's map layer when it changed.
    void WriteMap();
    std::vector<Heard*> Stations();
    void Lock(size_t next, const std::vector<Heard*>& stations, std::vector<StationPicture>& pictures,
              const std::function<void(const std::vector<StationPicture>&)>& f);

    const TrafficOptions& tables_;
    View& view_;
    const Note trouble_;
    BandSource band_;
    // Held while a station is added and while the pictures are read, so
    // that no station comes between; never while a station's events go out.
    std::mutex adding_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Heard>> stations_;  // mutex_; never removed while the band runs
    bool stopped_ = false;
    // The main loop's: the map layer as last written, and when to look again.
    std::string map_;
    bool mapFailing_ = false;
    std::chrono::steady_clock::time_point nextMap_{};
};

}  // namespace rdstmc::app
