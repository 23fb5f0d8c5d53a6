/*
 * Runs tuner commands one at a time on the worker's own thread. Submit queues a client's request
 * under mutex_. Run takes requests in order, sends each through command_ without the lock, and
 * answers with ControlReply's fields. The destructor sets stop_, takes the queue, joins the thread
 * and refuses whatever was still waiting.
 */
#include "control_worker.h"

#include <utility>

namespace rdstmc::service {

app::Object ControlReply(const Request& r, bool sent) {
    if (!sent) return ErrorReply("the command could not be sent to the receiver");
    if (r.type == Request::Type::kTune) {
        return app::Object{{"ok", app::Value::Bool(true)}, {"tune", app::Value::Decimal(r.tuneUnits, 1)}};
    }
    // A positive seek reads as "up"; zero or negative reads as "down".
    return app::Object{{"ok", app::Value::Bool(true)}, {"seek", app::Value::Text(r.seek > 0 ? "up" : "down")}};
}

ControlWorker::ControlWorker(Command command, Answer answer)
    : command_(std::move(command)), answer_(std::move(answer)), thread_(&ControlWorker::Run, this) {}

ControlWorker::~ControlWorker() {
    std::deque<Item> refused;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
        // Answers are given after the join, outside the lock.
        refused.swap(waiting_);
    }
    wake_.notify_all();
    thread_.join();
    for (const Item& item : refused) answer_(item.client, ErrorReply("the service is stopping"));
}

void ControlWorker::Submit(const Hub::ClientPtr& client, const Request& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (request.type == Request::Type::kTune) {
        // Only the last tune asked for matters: one still waiting gives way.
        for (Item& item : waiting_) {
            if (item.request.type != Request::Type::kTune) continue;
            // The newer tune keeps the old one's place in the queue, so the size is unchanged and
            // the bound needs no check.
            Item replaced = std::exchange(item, Item{client, request});
            lock.unlock();
            answer_(replaced.client, ErrorReply("superseded by a newer tune"));
            return;
        }
    }
    if (stop_ || waiting_.size() >= kMostWaiting) {
        lock.unlock();
        answer_(client, ErrorReply("too many tuner commands waiting; try again"));
        return;
    }
    waiting_.push_back({client, request});
    lock.unlock();
    wake_.notify_one();
}

void ControlWorker::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        // Stop wins over waiting items; the destructor answers those.
        if (stop_) return;
        Item item = std::move(waiting_.front());
        waiting_.pop_front();
        // Unlocked during the command, so Submit never waits on the receiver.
        lock.unlock();
        answer_(item.client, ControlReply(item.request, command_(item.request)));
        lock.lock();
    }
}

}  // namespace rdstmc::service
