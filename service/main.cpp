// rdstmcd: one receiver, many programs. Owns the receiver (a device, a
// network bridge or a recording), or every station of a radio's capture of
// the band, keeps their state and the traffic picture, and serves them as
// JSON lines, over HTTP and on an MQTT broker.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <system_error>

#include <rdstmc.h>
#include <rdstmc_c.h>
#include <rdstmc_ext.h>
#include <rdstmc_receiver.h>
#include <rdstmc_tmc.h>

#include "band_stations.h"
#include "control_worker.h"
#include "geojson.h"
#include "http_server.h"
#include "hub.h"
#include "json_server.h"
#include "map_layer.h"
#include "mqtt_publisher.h"
#include "opening_watch.h"
#include "options.h"
#include "source_options.h"
#include "station.h"
#include "system.h"
#include "tool_support.h"
#include "traffic.h"
#include "view.h"

namespace rdstmc::service {
namespace {

using namespace std::chrono_literals;

constexpr int kFailed = 1;
constexpr auto kPollPeriod = 100ms;
constexpr int kProtocol = 1;

void Log(const std::string& message) { std::fprintf(stderr, "rdstmcd: %s\n", message.c_str()); }

std::string HostName() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 && name[0] ? name : "receiver";
}

// The members of the first object every client gets: what serves it, and
// the library it runs on (which may be newer than the one it was built with).
app::Object Hello(bool control) {
    return app::Object{{"service", app::Value::Text("rdstmcd")},
                       {"version", app::Value::Text(RDSTMC_VERSION_TEXT)},
                       {"library", app::Value::Text(rdstmc_version())},
                       {"protocol", app::Value::Integer(kProtocol)},
                       {"control", app::Value::Bool(control)}};
}

class Service {
public:
    explicit Service(const ServiceOptions& options)
        : options_(options), hub_(Hello(options.allowControl), options.queueBytes), view_(hub_), map_(view_) {}

    int Run() {
        std::string error;
        OpeningWatch opening(Log);
        if (!LoadTables(events_, locations_, error)) return Log(error), kFailed;
        app::StationSettings settings;
        settings.source = options_.source;
        // With no input named, the bundled recording plays over and over.
        settings.loop = options_.loop || (!app::IsLive(options_.source) && options_.source.recording.empty());
        // A radio whose stick was pulled is looked for again, as a port's device is.
        settings.restartLive = true;
        settings.traffic.raw = true;  // a client may ask for the blocks
        settings.traffic.pictureFile = options_.pictureFile;
        settings.traffic.setDamagedFileAside = true;
        settings.traffic.onFileTrouble = Log;
        if (!options_.events.empty()) settings.traffic.events = &events_;
        if (!options_.locations.empty()) settings.traffic.locations = &locations_;
        // Before the picture file is read: its messages go to the broker too.
        if (!options_.mqtt.empty()) mqtt_.emplace(options_.name.empty() ? HostName() : options_.name, Log);
        hub_.OnEvent([this](const app::Event& event, const SharedLine& line) {
            if (event.kind == app::EventKind::kTmcChange) mapStale_ = true;
            if (mqtt_) mqtt_->Take(event, *line);
        });
        hub_.OnDrop(Log);
        if (app::ReadsTheBand(options_.source)) {
            // Every station of the band, each found as it is first heard;
            // a radio whose stick was pulled or whose server went is looked
            // for again.
            bandTables_ = settings.traffic;
            band_.emplace(options_.source, bandTables_, view_, Log, Log, true);
        } else {
            station_.emplace(settings, view_, Log, Log);
        }
        if (!(band_ ? band_->Prepare(error) : station_->Prepare(error))) return Log(error), kFailed;
        if (opening.Done()) return Log("stopping"), 0;
        if (!StartServing(error)) return Log(error), kFailed;

        int result = 0;
        if (!(band_ ? band_->Start(error) : station_->Start(error))) {
            Log(error);
            result = kFailed;
        } else if (!Follow()) {
            result = kFailed;
        }
        if (band_) {
            band_->Stop();
        } else {
            station_->Stop(false);  // and saves the picture
        }
        StopServing();
        return result;
    }

private:
    void StopServing() {
        http_.reset();
        json_.reset();
        control_.reset();
        if (mqtt_) mqtt_->Stop();
    }

    bool LoadTables(EventTable& events, LocationTable& locations, std::string& error) const {
        return app::LoadTables(options_.events, options_.locations, events, locations, error);
    }

    // Calls `f` with the picture as it stands, the band's merged, while no
    // change can come between; with `stationKhz`, only what that station of
    // the band carries.
    void WithPicture(const std::function<void(const app::Event& picture)>& f, long long stationKhz = 0) {
        const EventTable* events = Events();
        const LocationTable* locations = Locations();
        if (band_) {
            return band_->WithPictures([&](const std::vector<app::StationPicture>& pictures) {
                std::vector<app::MergedMessage> merged = app::MergePictures(pictures);
                if (stationKhz != 0) {
                    merged.erase(std::remove_if(merged.begin(), merged.end(),
                                                [&](const app::MergedMessage& m) {
                                                    return std::none_of(m.stationsHz.begin(), m.stationsHz.end(), [&](double hz) {
                                                        return std::llround(hz / 1e3) == stationKhz;
                                                    });
                                                }),
                                 merged.end());
                }
                f(view_.TrafficPictureEvent(merged, events, locations));
            });
        }
        station_->traffic().WithPicture([&](const std::vector<TmcStoredMessage>& messages) {
            f(view_.TrafficPictureEvent(messages, events, locations));
        });
    }

    // A client joins with the picture as it stands: no change comes between.
    Hub::ClientPtr Join(unsigned kinds, long long stationKhz, const std::string& name, std::function<void()> wake) {
        // A client that wants no traffic (the page) costs the decoding threads nothing.
        if (!(kinds & kTmc)) return hub_.Join(kinds, nullptr, view_.Seconds(), name, std::move(wake), stationKhz);
        Hub::ClientPtr client;
        WithPicture(
            [&](const app::Event& picture) {
                client = hub_.Join(kinds, &picture, view_.Seconds(), name, std::move(wake), stationKhz);
            },
            stationKhz);
        return client;
    }

    // Brings the map layer up to the picture once it has changed: from the
    // following thread, and before the layer is served, so that it is never
    // behind a change a client has been told of. Its features are made from
    // a copy, without the lock the decoding threads need; only a reload of
    // the tables waits for them.
    void RefreshMap() {
        if (options_.http.empty()) return;  // the layer is served over HTTP alone
        // One at a time, so that a layer made from an older copy never
        // follows one made from a newer.
        std::lock_guard<std::mutex> refreshing(refreshing_);
        if (!mapStale_.exchange(false)) return;
        if (band_) {
            const std::vector<app::MergedMessage> merged = band_->Merged();
            std::shared_lock<std::shared_mutex> reading(tablesInUse_);
            return map_.Update(app::Features(merged, Events(), Locations()));
        }
        std::vector<TmcStoredMessage> copy;
        station_->traffic().WithPicture([&](const std::vector<TmcStoredMessage>& messages) { copy = messages; });
        std::shared_lock<std::shared_mutex> reading(tablesInUse_);
        map_.Update(app::Features(copy, Events(), Locations()));
    }

    // The tables the user named, or null.
    const EventTable* Events() const { return options_.events.empty() ? nullptr : &events_; }
    const LocationTable* Locations() const { return options_.locations.empty() ? nullptr : &locations_; }

    // The JSON clients the process's descriptors leave room for, beside the
    // device, the files, the broker and HTTP's connections (when served);
    // the soft limit is raised to the hard one first. Said in the log when
    // it is fewer than the service would take.
    static size_t ClientsTheDescriptorsAllow(bool http) {
        constexpr size_t kMostClients = 1024;
        const size_t others = (http ? HttpServer::kMostConnections : 0) + 64;
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return kMostClients;
        if (limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_NOFILE, &limit);
            getrlimit(RLIMIT_NOFILE, &limit);
        }
        const size_t descriptors = limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(limit.rlim_cur);
        const size_t most = descriptors > others + 16 ? std::min(kMostClients, descriptors - others) : 16;
        if (most < kMostClients) {
            Log("at most " + std::to_string(most) + " JSON clients: the process may hold " + std::to_string(descriptors) +
                " descriptors");
        }
        return most;
    }

    bool StartServing(std::string& error) {
        JsonServer::Control control;
        if (options_.allowControl) {
            control_ = std::make_unique<ControlWorker>(
                [this](const Request& r) {
                    return r.type == Request::Type::kTune ? station_->receiver().ControlTuner(TmcTune, r.tuneUnits)
                                                          : station_->receiver().ControlTuner(r.seek > 0 ? TmcSeekUp : TmcSeekDown, 0);
                },
                [this](const Hub::ClientPtr& client, const app::Object& fields) { hub_.Reply(client, fields); });
            control = [this](const Hub::ClientPtr& client, const Request& r) { control_->Submit(client, r); };
        }
        json_ = std::make_unique<JsonServer>(
            hub_,
            [this](unsigned kinds, long long stationKhz, const std::string& name, std::function<void()> wake) {
                return Join(kinds, stationKhz, name, std::move(wake));
            },
            control);
        json_->OnLog(Log);
        json_->LimitClients(ClientsTheDescriptorsAllow(!options_.http.empty()));
        if (!json_->Listen(options_.listen, options_.socket, error)) return false;
        json_->Start();
        if (!options_.listen.empty()) Log("JSON clients on " + options_.listen + " (port " + std::to_string(json_->Port()) + ")");
        if (!options_.socket.empty()) Log("JSON clients on " + options_.socket);
        if (!options_.http.empty()) {
            HttpServer::Sources sources;
            sources.pictureGeoJson = [this] {
                RefreshMap();
                return map_.Collection();
            };
            sources.state = [this] {
                std::string state;
                WithPicture([&](const app::Event& picture) { state = hub_.StateArray(&picture, view_.Seconds()); });
                return state;
            };
            sources.join = [this](unsigned kinds, long long stationKhz, const std::string& name, std::function<void()> wake) {
                return Join(kinds, stationKhz, name, std::move(wake));
            };
            sources.config = app::ToJson(app::Object{{"tiles", app::Value::Text(options_.tiles)},
                                                     {"attribution", app::Value::Text(options_.attribution)},
                                                     {"vocabulary", app::VocabularyJson()}});
            sources.leafletDirectory = options_.leaflet;
            http_ = std::make_unique<HttpServer>(hub_, std::move(sources));
            if (!http_->Start(options_.http, error)) return false;
            Log("HTTP on " + options_.http + " (port " + std::to_string(http_->Port()) + ")");
        }
        if (mqtt_ && !mqtt_->Start(options_.mqtt, error)) return false;
        return true;
    }

    void Reload() {
        EventTable events;
        LocationTable locations;
        std::string error;
        if (!LoadTables(events, locations, error)) return Log("the tables were not reloaded: " + error);
        // Under every picture's lock: no decoding thread is naming a message.
        std::unique_lock<std::shared_mutex> replacing(tablesInUse_);
        const auto replace = [&] {
            events_ = std::move(events);
            locations_ = std::move(locations);
        };
        if (band_) {
            band_->WithPictures([&](const std::vector<app::StationPicture>&) { replace(); });
        } else {
            station_->traffic().WithPicture([&](const std::vector<TmcStoredMessage>&) { replace(); });
        }
        mapStale_ = true;  // the messages' names and places may differ
        Log("tables reloaded");
        view_.Note("tables reloaded");
    }

    // Serves until told to stop (true), or until a recording played again
    // cannot start (false). What a recording said stays served after its end.
    bool Follow() {
        for (;;) {
            const app::Request request = app::WaitForRequest(kPollPeriod);
            if (request == app::Request::kStop) return Log("stopping"), true;
            if (request == app::Request::kHangup) Reload();
            RefreshMap();
            if (band_) {
                band_->Follow(request == app::Request::kReport);
                continue;
            }
            if (request == app::Request::kReport) station_->traffic().ShowPicture();
            if (station_->Follow() == app::Station::Progress::kFailed) return false;
        }
    }

    const ServiceOptions& options_;
    Hub hub_;
    app::View view_;
    // events_ and locations_ are replaced under tablesInUse_ and the
    // picture's lock; read under either.
    std::shared_mutex tablesInUse_;
    EventTable events_;
    LocationTable locations_;
    std::optional<MqttPublisher> mqtt_;
    std::optional<app::Station> station_;
    // With a band, its stations in place of the one station.
    app::TrafficOptions bandTables_;
    std::optional<app::BandStations> band_;
    // The picture as the page's map layer, brought up to date by the
    // following thread once a change has made it stale.
    app::MapLayer map_;
    std::atomic<bool> mapStale_{true};
    std::mutex refreshing_;
    std::unique_ptr<ControlWorker> control_;
    std::unique_ptr<JsonServer> json_;
    std::unique_ptr<HttpServer> http_;
};

}  // namespace
}  // namespace rdstmc::service

int main(int argc, char** argv) {
    using namespace rdstmc::service;
    ServiceOptions options;
    std::string error;
    if (!ParseServiceOptions(rdstmc::app::Utf8Arguments(argc, argv), options, error)) {
        return rdstmc::app::RefuseArguments("rdstmcd", error);
    }
    if (options.help) return std::fputs(ServiceUsage(), stdout), 0;
    if (options.version) return std::printf("rdstmcd %s\n", RDSTMC_VERSION_TEXT), 0;
    // Before any thread starts, so every thread leaves the signals to the main loop.
    rdstmc::app::CatchStopRequests();
    return Service(options).Run();
}
