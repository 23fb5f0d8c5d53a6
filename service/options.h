// rdstmcd's command line.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "source_settings.h"

namespace rdstmc::service {

struct ServiceOptions {
    // The source: a receiver, a recording (the bundled one when none), or
    // the FM multiplex decoded here.
    app::SourceSettings source;
    bool loop = false;
    // What the messages are read with, and where the picture is kept.
    std::string events, locations, pictureFile;
    // Where it is served.
    std::string listen = "127.0.0.1:2950";  // "" for no TCP clients
    std::string socket;
    std::string http;
    std::string tiles;
    std::string attribution;
    std::string leaflet = "/usr/share/javascript/leaflet";
    std::string mqtt;
    std::string name;        // in MQTT topics; "" the host's name
    bool allowControl = false;
    size_t queueBytes = 4u << 20;
    bool help = false, version = false;
};

// Fills `options` from the arguments; false with a message for the user.
bool ParseServiceOptions(const std::vector<std::string>& argv, ServiceOptions& options, std::string& error);
const char* ServiceUsage();

}  // namespace rdstmc::service
