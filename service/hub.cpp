#include "hub.h"

#include <algorithm>
#include <array>

namespace rdstmc::service {
namespace {

struct KindName {
    const char* name;
    unsigned kind;
};
constexpr std::array<KindName, 4> kKindNames = {{{"status", kStatus}, {"rds", kRds}, {"tmc", kTmc}, {"raw", kRaw}}};

std::string WithoutNewline(const std::string& line) {
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

class Hub::Client {
public:
    uint64_t id = 0;
    std::string name;
    unsigned kinds = kDefaultKinds;
    std::deque<SharedLine> queue;
    size_t queued = 0;     // bytes in queue
    size_t held = 0;       // bytes taken by its server and not yet sent
    bool dropped = false;  // the queue holds the notice and nothing more comes
    std::function<void()> wake;
};

unsigned KindOf(std::string_view event) {
    if (event == "status" || event == "frequency" || event == "health" || event == "device" || event == "note") {
        return kStatus;
    }
    if (event == "station" || event == "text" || event == "time" || event == "af" || event == "rds") return kRds;
    if (event.substr(0, 4) == "tmc_") return kTmc;
    if (event == "tmc") return kRaw;  // a group's blocks
    return 0;
}

bool KindNamed(std::string_view name, unsigned& kind) {
    for (const KindName& k : kKindNames) {
        if (name == k.name) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

std::string KindNames(unsigned kinds) {
    std::string json = "[";
    for (const KindName& k : kKindNames) {
        if (!(kinds & k.kind)) continue;
        if (json.size() > 1) json += ',';
        json += '"';
        json += k.name;
        json += '"';
    }
    return json + "]";
}

Hub::Hub(std::string hello, size_t queueBytes) : hello_(std::move(hello)), queueBytes_(queueBytes) {}

SharedLine Hub::Stamp(std::string_view event, std::string_view rest) {
    auto line = std::make_shared<std::string>();
    line->reserve(rest.size() + 40);
    *line += "{\"seq\":";
    *line += std::to_string(sequence_);
    if (!event.empty()) {
        *line += ",\"event\":\"";
        *line += event;
        *line += '"';
        if (!rest.empty() && rest[0] != '}') *line += ',';
    } else {
        *line += ',';
    }
    *line += rest;
    return line;
}

void Hub::Queue(Client& client, const SharedLine& line) {
    if (client.dropped) return;
    if (client.queued + client.held + line->size() > queueBytes_) {
        client.dropped = true;
        const std::string note = "client " + client.name + " dropped: it did not read " +
                                 std::to_string(client.queued + client.held) + " bytes of changes waiting for it";
        client.queue.clear();
        client.queued = 0;
        client.queue.push_back(Stamp("dropped", "\"reason\":\"too slow: " + std::to_string(queueBytes_) +
                                                    " bytes were waiting\"}\n"));
        if (onDrop_) onDrop_(note);
        if (client.wake) client.wake();
        return;
    }
    const bool wasEmpty = client.queue.empty();
    client.queue.push_back(line);
    client.queued += line->size();
    if (wasEmpty && client.wake) client.wake();
}

void Hub::Take(const app::Event& event, const std::string& line) {
    if (line.size() < 2 || line[0] != '{') return;
    const unsigned kind = KindOf(event.name);
    const std::string& key = event.stateKey;
    std::lock_guard<std::mutex> guard(mutex_);
    ++sequence_;
    const SharedLine stamped = Stamp("", std::string_view(line).substr(1));
    if (!key.empty()) {
        auto at = std::find_if(state_.begin(), state_.end(), [&](const StateLine& s) { return s.key == key; });
        if (at == state_.end()) {
            state_.push_back({key, kind, stamped});
        } else {
            at->line = stamped;
        }
        if (onState_) onState_(key, stamped);
    }
    if (kind != 0) {
        for (const ClientPtr& c : clients_) {
            if (c->kinds & kind) Queue(*c, stamped);
        }
    }
}

Hub::ClientPtr Hub::Join(unsigned kinds, const std::string& picture, std::string name, std::function<void()> wake) {
    auto client = std::make_shared<Client>();
    client->kinds = kinds;
    client->wake = std::move(wake);
    std::lock_guard<std::mutex> guard(mutex_);
    client->id = nextClientId_++;
    client->name = std::to_string(client->id) + (name.empty() ? "" : " (" + name + ")");
    // The state is given whole, whatever its size, and not counted: the
    // bound is for what waits afterwards.
    client->queue.push_back(Stamp("hello", hello_ + "}\n"));
    for (const StateLine& s : state_) {
        if (s.kind & kinds) client->queue.push_back(s.line);
    }
    if (picture.size() > 1 && (kinds & kTmc)) client->queue.push_back(Stamp("", std::string_view(picture).substr(1)));
    clients_.push_back(client);
    if (client->wake) client->wake();
    return client;
}

void Hub::Leave(const ClientPtr& client) {
    std::lock_guard<std::mutex> guard(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    client->queue.clear();
    client->wake = nullptr;
}

void Hub::SetKinds(const ClientPtr& client, unsigned kinds) {
    std::lock_guard<std::mutex> guard(mutex_);
    client->kinds = kinds;
}

void Hub::Reply(const ClientPtr& client, const std::string& fields) {
    std::lock_guard<std::mutex> guard(mutex_);
    Queue(*client, Stamp("reply", fields + "}\n"));
}

bool Hub::Take(const ClientPtr& client, std::deque<SharedLine>& out) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (SharedLine& line : client->queue) out.push_back(std::move(line));
    client->queue.clear();
    client->queued = 0;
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

std::string Hub::StateArray(const std::string& picture) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string json = "[" + WithoutNewline(*Stamp("hello", hello_ + "}\n"));
    for (const StateLine& s : state_) json += "," + WithoutNewline(*s.line);
    if (picture.size() > 1) json += "," + WithoutNewline(*Stamp("", std::string_view(picture).substr(1)));
    return json + "]\n";
}

void Hub::OnState(std::function<void(const std::string&, const SharedLine&)> observer) {
    std::lock_guard<std::mutex> guard(mutex_);
    onState_ = std::move(observer);
}

void Hub::OnDrop(std::function<void(const std::string&)> observer) {
    std::lock_guard<std::mutex> guard(mutex_);
    onDrop_ = std::move(observer);
}

}  // namespace rdstmc::service
