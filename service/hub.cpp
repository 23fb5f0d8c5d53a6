/*
 * Fans each event out to the clients that asked for it. Take writes the event once as a shared
 * JSON line, keeps it in the state under its key, and queues it for every client whose kinds and
 * station match. Join gives a new client the hello, its matching state lines and an optional
 * picture. The client's server then empties the queue with Take(client, out) and reports what it
 * still holds with Held. Queue keeps each client within the byte bound: a client over it gets one
 * dropped notice and nothing more. Every call after construction locks mutex_; Line and Queue run
 * under their caller's lock.
 */
#include "hub.h"

#include <algorithm>
#include <array>

namespace rdstmc::service {
class Hub::Client {
public:
    // Whether it is sent a line of this family and station.
    bool Wants(unsigned kind, long long khz) const {
        // Both a line of station 0 and a client of station 0 match anything: a client on 98500
        // gets lines of 98500 and of 0, but not of 101200.
        return (kinds & kind) != 0 && (stationKhz == 0 || khz == 0 || khz == stationKhz);
    }

    uint64_t id = 0;
    std::string name;
    unsigned kinds = kDefaultKinds;
    long long stationKhz = 0;  // one station's events; 0 for every station's
    std::deque<SharedLine> queue;
    size_t queued = 0;     // bytes in queue
    // Counted with queued against the bound; only Held sets it, and Take does not reset it.
    size_t held = 0;       // bytes taken by its server and not yet sent
    bool dropped = false;  // the queue holds the notice and nothing more comes
    std::function<void()> wake;
};

Hub::Hub(app::Object hello, size_t queueBytes) : hello_(std::move(hello)), queueBytes_(queueBytes) {}

SharedLine Hub::Line(app::EventKind kind, const app::Object& fields, double seconds, bool numbered) const {
    auto line = std::make_shared<std::string>();
    // A negative time, such as Line's default of -1 for the hello and replies, gives a line with
    // no time stamp.
    app::LineStamp stamp = seconds >= 0 ? app::LineStamp::At(seconds) : app::LineStamp();
    // sequence_ is read, never advanced: the hello and replies repeat the number of the last
    // event.
    if (numbered) stamp.sequence = static_cast<long long>(sequence_);
    app::WriteJsonLine(*line, kind, fields, stamp);
    return line;
}

void Hub::Queue(Client& client, const SharedLine& line) {
    if (client.dropped) return;
    // With a bound of 1000, 600 bytes queued, 300 held and a 200-byte line, the total of 1100
    // drops the client even though the line alone would fit.
    if (client.queued + client.held + line->size() > queueBytes_) {
        client.dropped = true;
        const std::string note = "client " + client.name + " dropped: it did not read " +
                                 std::to_string(client.queued + client.held) + " bytes of changes waiting for it";
        client.queue.clear();
        client.queued = 0;
        // The notice is not added to queued, so it is never refused.
        client.queue.push_back(Line(app::EventKind::kDropped,
                                    app::Object{{"reason", app::Value::Text("too slow: " + std::to_string(queueBytes_) +
                                                                           " bytes were waiting")}}));
        if (onDrop_) onDrop_(note);
        // This wakes the client even if its queue was not empty, so its server learns of the drop.
        if (client.wake) client.wake();
        return;
    }
    const bool wasEmpty = client.queue.empty();
    client.queue.push_back(line);
    client.queued += line->size();
    // Only the change from empty to not empty wakes the client; lines added to a non-empty queue
    // come with the earlier wake.
    if (wasEmpty && client.wake) client.wake();
}

void Hub::Take(const app::Event& event, double seconds) {
    const unsigned kind = app::FamilyOf(event.kind);
    const std::string& key = event.stateKey;
    // The map layer's lines are a view of the picture's changes, counted by
    // its own revision: the changes' numbers stay one apart for every client.
    const bool numbered = kind != app::kMapFamily;
    std::lock_guard<std::mutex> guard(mutex_);
    // The counter goes up before Line, so this event's line carries the new number, while map
    // lines keep the current one.
    if (numbered) ++sequence_;
    const SharedLine stamped = Line(event.kind, event.fields, seconds, numbered);
    // A keyed event replaces the earlier line of its key in place, so the state keeps the order in
    // which keys were first seen; the search is linear in the number of keys.
    if (!key.empty()) {
        auto at = std::find_if(state_.begin(), state_.end(), [&](const StateLine& s) { return s.key == key; });
        if (at == state_.end()) {
            state_.push_back({key, kind, event.stationKhz, stamped});
        } else {
            at->line = stamped;
        }
    }
    // An event of family 0 still updates the state and is still shown to the observer, but no
    // client is sent it.
    if (kind != 0) {
        for (const ClientPtr& c : clients_) {
            if (c->Wants(kind, event.stationKhz)) Queue(*c, stamped);
        }
    }
    if (onEvent_) onEvent_(event, stamped);
}

Hub::ClientPtr Hub::Join(unsigned kinds, const app::Event* picture, double seconds, std::string name,
                         std::function<void()> wake, long long stationKhz) {
    auto client = std::make_shared<Client>();
    client->kinds = kinds;
    client->stationKhz = stationKhz;
    client->wake = std::move(wake);
    std::lock_guard<std::mutex> guard(mutex_);
    client->id = nextClientId_++;
    client->name = std::to_string(client->id) + (name.empty() ? "" : " (" + name + ")");
    // The state is given whole, whatever its size, and not counted: the
    // bound is for what waits afterwards.
    client->queue.push_back(Line(app::EventKind::kHello, hello_));
    for (const StateLine& s : state_) {
        if (client->Wants(s.kind, s.stationKhz)) client->queue.push_back(s.line);
    }
    if (picture && (kinds & app::FamilyOf(picture->kind))) {
        // This line carries the sequence as it stands, so the changes queued after it continue
        // from the next number.
        client->queue.push_back(Line(picture->kind, picture->fields, seconds));
    }
    clients_.push_back(client);
    // The queue always holds at least the hello here, so the client is always woken.
    if (client->wake) client->wake();
    return client;
}

void Hub::Leave(const ClientPtr& client) {
    std::lock_guard<std::mutex> guard(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    client->queue.clear();
    // After Leave, a Reply can still queue to the client, but with wake cleared no server is
    // called.
    client->wake = nullptr;
}

void Hub::SetKinds(const ClientPtr& client, unsigned kinds) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Lines already queued stay in the queue; only later lines follow the new kinds.
    client->kinds = kinds;
}

void Hub::SetStation(const ClientPtr& client, long long stationKhz) {
    std::lock_guard<std::mutex> guard(mutex_);
    client->stationKhz = stationKhz;
}

void Hub::Reply(const ClientPtr& client, const app::Object& fields) {
    std::lock_guard<std::mutex> guard(mutex_);
    Queue(*client, Line(app::EventKind::kReply, fields));
}

bool Hub::Take(const ClientPtr& client, std::deque<SharedLine>& out) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the shared pointers move. held is left to the server to set through Held.
    for (SharedLine& line : client->queue) out.push_back(std::move(line));
    client->queue.clear();
    client->queued = 0;
    // dropped is set when the notice is queued, so the Take that hands over the notice already
    // returns false.
    return !client->dropped;
}

void Hub::Held(const ClientPtr& client, size_t bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    client->held = bytes;
}

bool Hub::Dropped(const ClientPtr& client) {
    std::lock_guard<std::mutex> guard(mutex_);
    return client->dropped;
}

std::string Hub::StateArray(const app::Event* picture, double seconds) {
    std::lock_guard<std::mutex> guard(mutex_);
    const SharedLine hello = Line(app::EventKind::kHello, hello_);
    const SharedLine pictureLine = picture ? Line(picture->kind, picture->fields, seconds) : nullptr;
    std::vector<const std::string*> lines{hello.get()};
    // Unlike Join, this includes every state line, whatever its kinds or station.
    for (const StateLine& s : state_) lines.push_back(s.line.get());
    if (pictureLine) lines.push_back(pictureLine.get());
    return app::LinesAsArray(lines);
}

void Hub::OnEvent(std::function<void(const app::Event&, const SharedLine&)> observer) {
    std::lock_guard<std::mutex> guard(mutex_);
    onEvent_ = std::move(observer);
}

void Hub::OnDrop(std::function<void(const std::string&)> observer) {
    std::lock_guard<std::mutex> guard(mutex_);
    onDrop_ = std::move(observer);
}

}  // namespace rdstmc::service
