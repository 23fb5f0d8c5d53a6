// The service over HTTP: the live map page and its files, the picture as
// GeoJSON, the state as JSON, and every change as Server-Sent Events. Only
// GET and HEAD of a fixed set of paths are answered; no path from a request
// reaches the file system. One thread polls every connection, event streams
// included, as the JSON server does: a slow or stalled peer costs a little
// memory, never a thread, and never delays another.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hub.h"

struct MHD_Daemon;

namespace rdstmc::service {

class HttpServer {
public:
    // Connections served at once; of them at most this many from one
    // address, and this many event streams, so that slow or stalled peers
    // leave slots for everyone else.
    static constexpr unsigned kMostConnections = 512;
    static constexpr unsigned kMostPerAddress = 32;
    // Once fewer than this many are free, each new connection has the one
    // that has waited longest for a request's header closed.
    static constexpr unsigned kKeptFree = 64;
    // Event streams: at most this many in all and from one address. When
    // all are taken, an address holding fewer than the most is given the
    // place of the oldest stream of the address holding the most.
    static constexpr unsigned kMostStreams = 64;
    static constexpr unsigned kMostStreamsPerAddress = 16;
    // A request's whole header must come within this time of the
    // connection's start or of the answer before it; a keep-alive
    // connection left idle as long is closed too.
    static constexpr unsigned kHeaderSeconds = 10;

    struct Sources {
        std::function<std::string()> pictureGeoJson;  // the picture as a map layer
        std::function<std::string()> state;           // what a JSON client gets on joining, as an array
        // Joins an event stream as a JSON client joins; `stationKhz` and
        // `wake` as for Hub::Join.
        std::function<Hub::ClientPtr(unsigned kinds, long long stationKhz, const std::string& name,
                                     std::function<void()> wake)>
            join;
        std::string config;                           // the page's settings, a JSON object
        std::string leafletDirectory;                 // leaflet.js and leaflet.css; "" for none
    };

    HttpServer(Hub& hub, Sources sources);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves on `address` ("HOST:PORT"); false with a reason when it cannot.
    bool Start(const std::string& address, std::string& error);
    // The port served on (the one the system chose for port 0).
    unsigned Port() const { return port_; }
    // Ends every event stream and stops serving.
    void Stop();

    struct File {
        std::string type;
        std::string body;
    };

private:
    friend struct HttpHandlers;
    struct Stream;
    struct Watch;
    void Run();
    void Wake();
    void ResumeStreams(bool ending);
    // True when a new event stream from `address` may be served, once the
    // place of another has been made free if the shares say it must.
    bool MakeRoomForStream(const std::string& address);
    void MakeRoomForConnection(const Watch* newcomer);
    void CloseLateHeaders();

    Hub& hub_;
    Sources sources_;
    std::map<std::string, File> files_;  // by path; read once at the start
    MHD_Daemon* daemon_ = nullptr;
    unsigned port_ = 0;
    int wake_ = -1;  // an eventfd: news for a stream, or the stop
    std::atomic<bool> stopping_{false}, wakePending_{false};
    // The server's thread only (and Stop, once that thread has ended).
    std::vector<Stream*> streams_;
    std::set<Watch*> watches_;
    std::thread thread_;
};

}  // namespace rdstmc::service
