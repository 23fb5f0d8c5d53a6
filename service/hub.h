// The service's fan-out. Every event the view makes is written once, as a
// JSON line with the next sequence number (but for the map layer's, which
// count by their own revision); it updates the state a new client
// is first given (by the event's state key), and is queued for each client
// that asked for its family. A client's queue is
// bounded: one that stops reading is told once and dropped, and never slows
// the receiver or the other clients. Lines are shared between the queues,
// so memory grows with the lines waiting, not with the number of clients.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "event.h"

namespace rdstmc::service {

// What a client may ask for (the families of events, by the names
// "status", "rds", "tmc", "raw" and "map"); the default is all but raw
// groups and the map layer's changes.
enum Kind : unsigned {
    kStatus = app::kStatusFamily,
    kRds = app::kRdsFamily,
    kTmc = app::kTmcFamily,
    kRaw = app::kRawFamily,
    kMap = app::kMapFamily
};
constexpr unsigned kDefaultKinds = kStatus | kRds | kTmc;
constexpr unsigned kAllKinds = app::kAllFamilies;

using SharedLine = std::shared_ptr<const std::string>;

class Hub : public app::EventSink {
public:
    class Client;
    using ClientPtr = std::shared_ptr<Client>;

    // `hello` is the members of the first object every client gets;
    // `queueBytes` bounds each client's queue.
    Hub(app::Object hello, size_t queueBytes);

    // An event from a view; any thread.
    void Take(const app::Event& event, double seconds) override;

    // A new client: its queue starts with the hello, the state as last
    // reported and `picture` when given (a "tmc_picture" event made while
    // no change could come between: the changes queued after it are the
    // ones that follow it), stamped `seconds`. `name` is for the log. `wake` is
    // called, possibly under the hub's lock, when its empty queue gets a
    // line; it must not call back into the hub. `stationKhz` narrows what
    // it is sent to one station of a band, as SetStation.
    ClientPtr Join(unsigned kinds, const app::Event* picture, double seconds, std::string name,
                   std::function<void()> wake, long long stationKhz = 0);
    // The client is gone; its queue is freed.
    void Leave(const ClientPtr& client);
    void SetKinds(const ClientPtr& client, unsigned kinds);
    // From now on the client is sent one station's events (its frequency
    // in kHz) beside those of no station, or every station's (0).
    void SetStation(const ClientPtr& client, long long stationKhz);
    // Queues a reply object with these members for this client alone.
    void Reply(const ClientPtr& client, const app::Object& fields);
    // Moves the client's queued lines to the end of `out`. False once the
    // client was dropped and its last line (the notice) was taken.
    bool Take(const ClientPtr& client, std::deque<SharedLine>& out);
    // How many bytes of what the client's server took it has not sent yet:
    // counted with its queue against the bound, so a reader that stops is
    // dropped whether its lines wait here or with its server.
    void Held(const ClientPtr& client, size_t bytes);
    // True once the client was dropped; its notice waits for Take.
    bool Dropped(const ClientPtr& client);

    // The objects a client gets on joining, as one JSON array.
    std::string StateArray(const app::Event* picture, double seconds);

    // Told of each event with its line, after the clients, under the hub's
    // lock: it must not call back into the hub.
    void OnEvent(std::function<void(const app::Event& event, const SharedLine& line)> observer);
    // Told when a client is dropped, with why, for the log.
    void OnDrop(std::function<void(const std::string& note)> observer);

private:
    // The line of an object of the service's own, or of an event, with the
    // sequence number as it stands.
    SharedLine Line(app::EventKind kind, const app::Object& fields, double seconds = -1, bool numbered = true) const;
    void Queue(Client& client, const SharedLine& line);

    const app::Object hello_;
    const size_t queueBytes_;
    std::mutex mutex_;
    uint64_t sequence_ = 0;
    uint64_t nextClientId_ = 1;
    struct StateLine {
        std::string key;
        unsigned kind;
        long long stationKhz;
        SharedLine line;
    };
    std::vector<StateLine> state_;  // by key, in the order first seen
    std::vector<ClientPtr> clients_;
    std::function<void(const app::Event&, const SharedLine&)> onEvent_;
    std::function<void(const std::string&)> onDrop_;
};

}  // namespace rdstmc::service
