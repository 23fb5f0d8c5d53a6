// The service over HTTP: the live map page and its files, the picture as
// GeoJSON, the state as JSON, and every change as Server-Sent Events. Only
// GET and HEAD of a fixed set of paths are answered; no path from a request
// reaches the file system.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <string>

#include "hub.h"

struct MHD_Daemon;

namespace rdstmc::service {

class HttpServer {
public:
    // Connections served at once, each on a thread of its own; of them at
    // most this many from one address, and this many event streams, so
    // that slow or stalled peers leave slots for everyone else.
    static constexpr unsigned kMostConnections = 256;
    static constexpr unsigned kMostPerAddress = 32;
    static constexpr unsigned kMostStreams = 64;

    struct Sources {
        std::function<std::string()> pictureGeoJson;  // the picture as a map layer
        std::function<std::string()> state;           // what a JSON client gets on joining, as an array
        // Joins an event stream as a JSON client joins.
        std::function<Hub::ClientPtr(unsigned kinds, const std::string& name)> join;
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
    Hub& hub_;
    Sources sources_;
    std::map<std::string, File> files_;  // by path; read once at the start
    MHD_Daemon* daemon_ = nullptr;
    unsigned port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> streams_{0};
};

}  // namespace rdstmc::service
