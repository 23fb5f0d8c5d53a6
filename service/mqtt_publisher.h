// The picture and the receiver's state on an MQTT broker, retained, so a
// subscriber that comes late gets the picture from the broker:
//   rdstmc/NAME/tmc/PI/LOCATION/DIRECTION/CLASS[/DURATION]  a stored message
//                                         (empty once cancelled or expired)
//   rdstmc/NAME/status, .../station, .../rds/ps, ...        the state lines
//   rdstmc/NAME/online                                      true, or false
//                                         (the broker's will) once gone
// With a band, each station's stand under its frequency in MHz:
//   rdstmc/NAME/98.2/tmc/PI/..., rdstmc/NAME/98.2/station, ...
// Retained messages under NAME's tmc topics (a station's too) that are not in the picture
// (left by an earlier run) are cleared on connecting. A broker that stops
// acknowledging is not sent more than a bounded number of messages: while
// it lags, only the latest of each topic waits, and is sent when it keeps
// up again (or the whole picture, once connected anew).
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "event.h"

struct mosquitto;
struct mosquitto_message;

namespace rdstmc::service {

class MqttPublisher {
public:
    // `name` is the receiver's part of every topic; `log` hears when the
    // connection is made, lost or refused, and why (once per change).
    MqttPublisher(const std::string& name, std::function<void(const std::string&)> log);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Connects to "HOST[:PORT]" in the background, and again whenever the
    // connection is lost; false with a reason when the address is unusable.
    bool Start(const std::string& broker, std::string& error);
    void Stop();

    // An event with its line, as the hub made it: a state line is
    // published under its state key, a change of the picture under the
    // message's identity (its members, without the change's name).
    void Take(const app::Event& event, const std::string& line);

private:
    static void OnConnect(mosquitto* client, void* self, int result);
    static void OnDisconnect(mosquitto* client, void* self, int result);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void OnPublish(mosquitto* client, void* self, int mid);
    // The client's network loop: libmosquitto's own gives up for good on a
    // broker (or anything between) that sends a malformed packet.
    void Loop();
    void Publish(const std::string& topic, const std::string& payload, bool quietly = false);
    void Send(const std::string& topic, const std::string& payload);
    void SendOwed(bool quietly);
    void Change(const app::Event& change);
    void State(const std::string& key, const std::string& line);
    void CatchUp();

    void Tell(const std::string& what);

    const std::string prefix_;  // rdstmc/NAME/
    const std::function<void(const std::string&)> log_;
    std::string broker_;
    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::thread loop_;
    std::atomic<bool> stopping_{false};
    std::condition_variable stopped_;              // with mutex_: wakes the loop's pause
    bool connected_ = false;                       // mutex_
    bool refused_ = false;                         // mutex_: the last connection was refused
    bool saidLag_ = false;                         // mutex_: "not acknowledging" was logged
    std::map<std::string, std::string> current_;   // mutex_: what the broker should retain
    std::string told_;                             // mutex_: the last thing logged
    std::map<int, std::string> unacknowledged_;    // mutex_: messages the broker has not acknowledged,
                                                   // by id: their topics
    std::set<std::string> lagging_;                // mutex_: topics owed: changed while the broker
                                                   // lagged or the service was not connected
};

}  // namespace rdstmc::service
