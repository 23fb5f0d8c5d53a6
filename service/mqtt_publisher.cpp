#include "mqtt_publisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "tcp.h"

namespace rdstmc::service {
namespace {

constexpr int kDefaultPort = 1883;
constexpr int kKeepAliveSeconds = 30;
constexpr int kQos = 1;
// Messages sent and not yet acknowledged; beyond them a broker is lagging,
// and what would be sent waits as the latest value of its topic. Sending
// resumes when half of them are acknowledged.
constexpr size_t kMostUnacknowledged = 256;
// How long the network loop waits in one look at the socket, and before it
// connects again after an error the library does not retry by itself.
constexpr int kLoopTimeoutMs = 1000;
constexpr std::chrono::seconds kRetryPause{1};

// A topic level from a name: MQTT's separators and wildcards are left out.
std::string Level(const std::string& name) {
    std::string level;
    for (char c : name) level += (c == '/' || c == '+' || c == '#' || c < 0x20) ? '_' : c;
    return level.empty() ? "_" : level;
}

}  // namespace

MqttPublisher::MqttPublisher(const std::string& name, std::function<void(const std::string&)> log)
    : prefix_("rdstmc/" + Level(name) + "/"), log_(std::move(log)) {
    mosquitto_lib_init();
}

MqttPublisher::~MqttPublisher() {
    Stop();
    mosquitto_lib_cleanup();
}

bool MqttPublisher::Start(const std::string& broker, std::string& error) {
    broker_ = broker;
    std::string host = broker;
    unsigned port = kDefaultPort;
    if (broker.find(':') != std::string::npos && !app::SplitHostPort(broker, host, port)) {
        return error = broker + ": not HOST or HOST:PORT", false;
    }
    const std::string id = "rdstmcd-" + prefix_.substr(7, prefix_.size() - 8) + "-" + std::to_string(getpid());
    client_ = mosquitto_new(id.c_str(), true, this);
    if (client_ == nullptr) return error = "the MQTT client could not be made", false;
    const std::string online = prefix_ + "online";
    mosquitto_will_set(client_, online.c_str(), 5, "false", kQos, true);
    mosquitto_connect_callback_set(client_, &OnConnect);
    mosquitto_message_callback_set(client_, &OnMessage);
    mosquitto_disconnect_callback_set(client_, &OnDisconnect);
    mosquitto_publish_callback_set(client_, &OnPublish);
    // Refused only for a bad argument: an absent broker is tried again.
    const int status = mosquitto_connect_async(client_, host.c_str(), static_cast<int>(port), kKeepAliveSeconds);
    if (status == MOSQ_ERR_INVAL) return error = broker + ": " + mosquitto_strerror(status), false;
    // Published from the service's threads while the loop runs on its own.
    mosquitto_threaded_set(client_, true);
    stopping_ = false;
    try {
        loop_ = std::thread(&MqttPublisher::Loop, this);
    } catch (const std::system_error&) {
        return error = "the MQTT client's thread could not start", false;
    }
    return true;
}

void MqttPublisher::Loop() {
    while (!stopping_) {
        // Returns only on our own disconnect or an error it does not retry.
        const int status = mosquitto_loop_forever(client_, kLoopTimeoutMs, 1);
        if (stopping_) return;
        {
            std::unique_lock<std::mutex> guard(mutex_);
            connected_ = false;
            Tell("connection to " + broker_ + " failed (" + mosquitto_strerror(status) + "); trying again");
            stopped_.wait_for(guard, kRetryPause, [this] { return stopping_.load(); });
        }
        if (!stopping_) mosquitto_reconnect_async(client_);
    }
}

void MqttPublisher::Stop() {
    if (client_ == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (connected_) {
            const std::string online = prefix_ + "online";
            mosquitto_publish(client_, nullptr, online.c_str(), 5, "false", kQos, true);
        }
        connected_ = false;
        stopping_ = true;
    }
    stopped_.notify_all();
    mosquitto_disconnect(client_);
    if (loop_.joinable()) loop_.join();
    mosquitto_destroy(client_);
    client_ = nullptr;
}

// Under mutex_. Beyond the bound the topic is owed instead, and sent as it
// stands once the broker keeps up; the lag is said once, unless `quietly`
// (a new connection's picture may well fill the bound on its own).
void MqttPublisher::Publish(const std::string& topic, const std::string& payload, bool quietly) {
    if (unacknowledged_.size() >= kMostUnacknowledged) {
        if (!saidLag_ && !quietly) {
            Tell(broker_ + " is not acknowledging; only the latest of each topic will be sent");
            saidLag_ = true;
        }
        lagging_.insert(topic);
        return;
    }
    Send(topic, payload);
}

// Under mutex_.
void MqttPublisher::Send(const std::string& topic, const std::string& payload) {
    int id = 0;
    if (mosquitto_publish(client_, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos, true) ==
        MOSQ_ERR_SUCCESS) {
        unacknowledged_[id] = topic;
    }
}

// Under mutex_: sends the topics owed, as they stand now (a topic no
// longer in the picture is cleared), while the bound leaves room.
void MqttPublisher::SendOwed(bool quietly) {
    std::set<std::string> topics;
    topics.swap(lagging_);
    for (const std::string& topic : topics) {
        const auto it = current_.find(topic);
        Publish(topic, it != current_.end() ? it->second : std::string(), quietly);
    }
}

// Under mutex_: once the broker has acknowledged half of what it was
// sent, what is owed goes.
void MqttPublisher::CatchUp() {
    if (lagging_.empty() || unacknowledged_.size() > kMostUnacknowledged / 2) return;
    if (saidLag_) Tell(broker_ + " is acknowledging again");
    saidLag_ = false;
    SendOwed(false);
}

void MqttPublisher::Take(const app::Event& event, const std::string& line) {
    if (event.kind == app::EventKind::kTmcChange) Change(event);
    if (!event.stateKey.empty()) State(event.stateKey, line);
}

void MqttPublisher::Change(const app::Event& change) {
    const std::string topic = prefix_ + (change.station.empty() ? "" : change.station + "/") + "tmc/" + change.identity;
    std::lock_guard<std::mutex> guard(mutex_);
    // Not connected, the topic is owed: sent, or cleared, once connected.
    if (!connected_) lagging_.insert(topic);
    if (change.removes) {
        current_.erase(topic);
    } else {
        app::Object message;
        for (const app::Member& m : change.fields.Members()) {
            if (std::string_view(m.key) != "change") message.Add(m.key, m.value);
        }
        current_[topic] = app::ToJson(message);
    }
    if (connected_) Publish(topic, change.removes ? std::string() : current_[topic]);
}

void MqttPublisher::State(const std::string& key, const std::string& line) {
    const std::string topic = prefix_ + key;
    const std::string payload = !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
    std::lock_guard<std::mutex> guard(mutex_);
    current_[topic] = payload;
    if (!connected_) lagging_.insert(topic);
    if (connected_) Publish(topic, payload);
}

// Under mutex_: logs `what` unless it was the last thing logged, so a broker
// refusing every retry is said once.
void MqttPublisher::Tell(const std::string& what) {
    if (what == told_) return;
    told_ = what;
    if (log_) log_("MQTT: " + what);
}

void MqttPublisher::OnConnect(mosquitto* client, void* context, int result) {
    auto* self = static_cast<MqttPublisher*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    if (result != 0) {
        self->refused_ = true;
        self->Tell(self->broker_ + " refused the connection: " + mosquitto_connack_string(result));
        return;
    }
    self->Tell("connected to " + self->broker_);
    self->connected_ = true;
    self->refused_ = false;
    // What the broker had not acknowledged on the connection before, the
    // library sends again by itself, with the same ids: it stays counted,
    // so the bound holds however often the link is cut. The rest of the
    // picture is owed again (a restarted broker retains nothing), beside
    // what changed meanwhile, and goes as the bound leaves room; "online"
    // goes in any case.
    std::set<std::string> pending;
    for (const auto& sent : self->unacknowledged_) pending.insert(sent.second);
    const std::string online = self->prefix_ + "online";
    if (pending.count(online) == 0) self->Send(online, "true");
    for (const auto& entry : self->current_) {
        if (pending.count(entry.first) == 0) self->lagging_.insert(entry.first);
    }
    self->SendOwed(true);
    // The broker hands back what it retains: what is not ours any more is cleared.
    for (const char* topics : {"tmc/#", "+/tmc/#"}) {
        const std::string mine = self->prefix_ + topics;
        mosquitto_subscribe(client, nullptr, mine.c_str(), kQos);
    }
}

void MqttPublisher::OnDisconnect(mosquitto*, void* context, int result) {
    auto* self = static_cast<MqttPublisher*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    // 0 is our own disconnect, on the way out; a refusal that ends a
    // connection has been said, and is said again only when something else
    // happened between.
    if (result != 0 && !self->refused_) {
        self->Tell("connection to " + self->broker_ + " lost (" + mosquitto_strerror(result) + "); trying again");
    }
    self->connected_ = false;
}

void MqttPublisher::OnPublish(mosquitto*, void* context, int id) {
    auto* self = static_cast<MqttPublisher*>(context);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->unacknowledged_.erase(id);
    if (self->connected_) self->CatchUp();
}

void MqttPublisher::OnMessage(mosquitto*, void* context, const mosquitto_message* message) {
    auto* self = static_cast<MqttPublisher*>(context);
    if (!message->retain || message->payloadlen == 0 || message->topic == nullptr) return;
    std::lock_guard<std::mutex> guard(self->mutex_);
    if (self->connected_ && self->current_.count(message->topic) == 0) self->Publish(message->topic, "", false);
}

}  // namespace rdstmc::service
