// The tuner's commands, carried out on a thread of their own: a client's
// tune or seek never holds up another client (a module takes 150 ms a
// sentence), a newer tune replaces one still waiting, the queue is bounded,
// and each client hears its reply when its command is done.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "hub.h"
#include "request.h"

namespace rdstmc::service {

class ControlWorker {
public:
    // Carries a request out; false when it could not be sent to the receiver.
    using Command = std::function<bool(const Request&)>;
    // Tells a client its reply's fields (Hub::Reply, from the worker's thread).
    using Answer = std::function<void(const Hub::ClientPtr&, const app::Object& fields)>;

    static constexpr size_t kMostWaiting = 16;

    ControlWorker(Command command, Answer answer);
    // Finishes the command under way; those still waiting are answered as refused.
    ~ControlWorker();
    ControlWorker(const ControlWorker&) = delete;
    ControlWorker& operator=(const ControlWorker&) = delete;

    // Queues a tune or seek and returns at once; a full queue is answered
    // at once as refused.
    void Submit(const Hub::ClientPtr& client, const Request& request);

private:
    struct Item {
        Hub::ClientPtr client;
        Request request;
    };
    void Run();

    const Command command_;
    const Answer answer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> waiting_;  // mutex_
    bool stop_ = false;         // mutex_
    std::thread thread_;
};

// The reply's fields for a request carried out (`sent`) or not.
app::Object ControlReply(const Request& request, bool sent);

}  // namespace rdstmc::service
