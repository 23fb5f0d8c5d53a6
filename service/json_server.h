// The service's JSON clients, on a TCP address and a Unix socket: one
// thread polls every connection, writes each client's queue as the socket
// takes it (never waiting for a slow reader) and answers request lines.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hub.h"
#include "request.h"

namespace rdstmc::service {

class JsonServer {
public:
    // Joins a client to the hub with the picture as it stands (the caller
    // keeps changes out meanwhile).
    using Joiner = std::function<Hub::ClientPtr(unsigned kinds, long long stationKhz, const std::string& name,
                                                std::function<void()> wake)>;
    // Takes a tune or seek request for the client; its reply comes later,
    // through the hub, when the command is done.
    using Control = std::function<void(const Hub::ClientPtr&, const Request&)>;

    // `control` is null when tuning is not allowed.
    JsonServer(Hub& hub, Joiner join, Control control);
    // `log` hears what an operator must know: accepting paused for want of
    // descriptors, and resumed (once each).
    void OnLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    // At most this many clients at once, fewer than the descriptors the
    // process may hold, and a quarter of them from one address (the local
    // socket's clients count as one). When all are taken, a newcomer takes
    // the place of a client that asks for nothing and has said nothing for
    // ten seconds, or else of the oldest client of the address holding the
    // most, if that holds two more than the newcomer's; otherwise it is told
    // "too many clients" and closed.
    void LimitClients(size_t most) { mostClients_ = most; }
    ~JsonServer();
    JsonServer(const JsonServer&) = delete;
    JsonServer& operator=(const JsonServer&) = delete;

    // Listens on `address` ("HOST:PORT"; "" for none) and `socketPath` ("" for
    // none); false with a reason when either cannot be had.
    bool Listen(const std::string& address, const std::string& socketPath, std::string& error);
    // The TCP port listened on (the one the system chose for port 0).
    unsigned Port() const { return port_; }
    void Start();
    void Stop();

private:
    struct Connection;
    void Run();
    void Accept(int listener, bool local);
    bool MakeRoom(const std::string& address);
    void Close(const Connection& c);
    void PauseAccepting();
    bool ReadRequests(Connection& c);
    bool WriteQueued(Connection& c);
    bool Serve(Connection& c);
    void Answer(Connection& c, std::string_view line);

    Hub& hub_;
    Joiner join_;
    Control control_;
    std::function<void(const std::string&)> log_;
    size_t mostClients_ = 1024;
    // When the system gives no descriptor, accepting pauses for a while
    // (longer each time) instead of spinning on a listener that stays readable.
    int64_t acceptPausedUntilMs_ = 0, acceptPauseMs_ = 0;
    int tcp_ = -1, unix_ = -1, wake_ = -1;
    unsigned port_ = 0;
    std::string socketPath_;
    std::atomic<bool> stop_{false}, wakePending_{false};
    std::vector<std::unique_ptr<Connection>> connections_;  // the server's thread only
    std::map<std::string, size_t> held_;                     // clients by address; the server's thread only
    std::thread thread_;
};

// A non-blocking socket listening on "HOST:PORT", and the port it got; -1
// with a reason when it cannot be had.
int OpenTcpListener(const std::string& address, unsigned& port, std::string& error);

}  // namespace rdstmc::service
