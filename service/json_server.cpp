#include "json_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

#include "band_picture.h"
#include "peer_address.h"
#include "shares.h"
#include "tcp.h"

namespace rdstmc::service {
namespace {

// Connections the system holds before they are accepted: a burst of peers
// (or of attackers coming again) must not overflow it, or fresh peers wait
// a second for their connection to be tried again.
constexpr int kBacklog = 1024;
constexpr int kSendBuffer = 64 * 1024;
// Accepting, paused for want of descriptors, is tried again after this,
// doubled while it keeps failing, up to the longest.
constexpr int64_t kFirstAcceptPauseMs = 50;
constexpr int64_t kLongestAcceptPauseMs = 2000;
constexpr int kMostPieces = 64;  // lines handed to one writev
constexpr int kPollMs = 500;
// A client that asks for no kinds and sends no request for this long is the
// first to give way when every place is taken: it may be a program that
// only tunes, but it must ping now and then to keep its place when the service is full.
constexpr int64_t kIdleMs = 10 * 1000;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

int64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void NonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A last word to a client being closed: best effort, never waited for.
void SendError(int fd, const char* error) {
    std::string line;
    app::WriteJsonLine(line, app::EventKind::kError, app::Object{{"error", app::Value::Text(error)}}, app::LineStamp());
    [[maybe_unused]] const ssize_t n = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace

struct JsonServer::Connection {
    int fd = -1;
    std::string address;  // the peer's without its port, or "local"
    Hub::ClientPtr client;
    bool asksNothing = false;  // its kinds are none
    int64_t heardMs = 0;       // when it connected or last sent a request
    std::deque<SharedLine> pending;
    size_t offset = 0;        // into pending.front()
    std::string input;        // a request line being read
    bool discarding = false;  // the rest of a line too long to read
};

int OpenTcpListener(const std::string& address, unsigned& port, std::string& error) {
    std::string host;
    if (!app::SplitHostPort(address, host, port)) return error = address + ": not HOST:PORT", -1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (status != 0) return error = address + ": " + gai_strerror(status), -1;
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool bound = fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) == 0 && listen(fd, kBacklog) == 0;
    freeaddrinfo(found);
    if (!bound) {
        error = SystemError(address);
        if (fd >= 0) close(fd);
        return -1;
    }
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    port = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    NonBlocking(fd);
    return fd;
}

JsonServer::JsonServer(Hub& hub, Joiner join, Control control)
    : hub_(hub), join_(std::move(join)), control_(std::move(control)) {}

JsonServer::~JsonServer() {
    Stop();
    for (int fd : {tcp_, unix_, wake_}) {
        if (fd >= 0) close(fd);
    }
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
}

bool JsonServer::Listen(const std::string& address, const std::string& socketPath, std::string& error) {
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) return error = SystemError("eventfd"), false;
    if (!address.empty() && (tcp_ = OpenTcpListener(address, port_, error)) < 0) return false;
    if (!socketPath.empty()) {
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        if (socketPath.size() >= sizeof local.sun_path) return error = socketPath + ": path too long", false;
        std::memcpy(local.sun_path, socketPath.c_str(), socketPath.size() + 1);
        // A socket left by a service that did not stop cleanly; nothing else is removed.
        struct stat st {};
        if (lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(socketPath.c_str());
        unix_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (unix_ < 0 || bind(unix_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            listen(unix_, kBacklog) != 0) {
            return error = SystemError(socketPath), false;
        }
        socketPath_ = socketPath;
        // The owner and its group: the service's users are given the group.
        chmod(socketPath.c_str(), 0660);
        NonBlocking(unix_);
    }
    return true;
}

void JsonServer::Start() { thread_ = std::thread([this] { Run(); }); }

void JsonServer::Stop() {
    stop_.store(true);
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    for (auto& c : connections_) Close(*c);
    connections_.clear();
}

void JsonServer::Accept(int listener, bool local) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) PauseAccepting();
            return;
        }
        if (acceptPauseMs_ > 0) {
            acceptPauseMs_ = 0;
            if (log_) log_("accepting clients again");
        }
        const std::string address = local ? "local" : AddressText(reinterpret_cast<const sockaddr*>(&peer));
        if (!MakeRoom(address)) {
            SendError(fd, "too many clients");
            close(fd);
            continue;
        }
        if (!local) {
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        // A fixed send buffer: the system's would grow to megabytes for a
        // client that never reads, beyond what its bound counts.
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->address = address;
        c->heardMs = NowMs();
        ++held_[address];
        c->client = join_(kDefaultKinds, 0, local ? "local" : PeerName(reinterpret_cast<const sockaddr*>(&peer)), [this] {
            if (!wakePending_.exchange(true)) {
                const uint64_t one = 1;
                [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
            }
        });
        connections_.push_back(std::move(c));
    }
}

// Leaves the hub and the descriptor behind; the caller removes `c`.
void JsonServer::Close(const Connection& c) {
    hub_.Leave(c.client);
    close(c.fd);
    const auto held = held_.find(c.address);
    if (held != held_.end() && --held->second == 0) held_.erase(held);
}

bool JsonServer::MakeRoom(const std::string& address) {
    const Shares shares{mostClients_, std::max<size_t>(1, mostClients_ / 4)};
    const auto own = held_.find(address);
    if (own != held_.end() && own->second >= shares.mostPerAddress) return false;
    if (connections_.size() < mostClients_) return true;
    // A client that asks for nothing and has long said nothing gives way first.
    const int64_t quietSince = NowMs() - kIdleMs;
    auto idle = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        const Connection& c = **it;
        if (c.asksNothing && c.heardMs <= quietSince && (idle == connections_.end() || c.heardMs < (*idle)->heardMs)) {
            idle = it;
        }
    }
    std::string giver;
    if (idle == connections_.end()) {
        if (RoomFor(held_, address, shares, giver) != Room::kTakePlace) return false;
        idle = std::find_if(connections_.begin(), connections_.end(),
                            [&](const auto& c) { return c->address == giver; });
    }
    Connection& c = **idle;
    // Said only between lines: a line cut short would be misread.
    if (c.offset == 0) SendError(c.fd, "closed to make room for other clients");
    Close(c);
    connections_.erase(idle);
    return true;
}

void JsonServer::PauseAccepting() {
    if (acceptPauseMs_ == 0 && log_) {
        log_(std::string("no descriptor for a new client (") + std::strerror(errno) + "): accepting paused until one is free");
    }
    acceptPauseMs_ = acceptPauseMs_ == 0 ? kFirstAcceptPauseMs : std::min(2 * acceptPauseMs_, kLongestAcceptPauseMs);
    acceptPausedUntilMs_ = NowMs() + acceptPauseMs_;
}

void JsonServer::Answer(Connection& c, std::string_view line) {
    const Request r = ParseRequest(line);
    switch (r.type) {
        case Request::Type::kInvalid: hub_.Reply(c.client, ErrorReply(r.error)); return;
        case Request::Type::kKinds:
            hub_.SetKinds(c.client, r.kinds);
            c.asksNothing = r.kinds == 0;
            hub_.Reply(c.client, app::Object{{"ok", app::Value::Bool(true)}, {"kinds", app::FamilyNames(r.kinds)}});
            return;
        case Request::Type::kStation:
            hub_.SetStation(c.client, r.stationKhz);
            hub_.Reply(c.client, app::Object{{"ok", app::Value::Bool(true)},
                                             {"station", r.stationKhz ? app::StationMhz(r.stationKhz) : app::Value::Text("all")}});
            return;
        case Request::Type::kPing:
            hub_.Reply(c.client, app::Object{{"ok", app::Value::Bool(true)}, {"pong", app::Value::Bool(true)}});
            return;
        case Request::Type::kTune:
        case Request::Type::kSeek:
            if (!control_) {
                hub_.Reply(c.client, ErrorReply("control is not allowed: the service runs without --allow-control"));
            } else {
                control_(c.client, r);
            }
            return;
    }
}

bool JsonServer::ReadRequests(Connection& c) {
    char buffer[4096];
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
            if (c.discarding) continue;
            if (c.input.size() == kRequestLineLimit) {
                // Refused once, and the rest of the line is not kept.
                c.discarding = true;
                c.input.clear();
                hub_.Reply(c.client, ErrorReply("request longer than " + std::to_string(kRequestLineLimit) + " bytes"));
                continue;
            }
            c.input += buffer[i];
            continue;
        }
        if (!c.discarding && c.input.find_first_not_of(" \t\r") != std::string::npos) {
            c.heardMs = NowMs();
            Answer(c, c.input);
        }
        c.discarding = false;
        c.input.clear();
    }
    return true;
}

bool JsonServer::WriteQueued(Connection& c) {
    while (!c.pending.empty()) {
        iovec pieces[kMostPieces];
        int count = 0;
        for (auto it = c.pending.begin(); it != c.pending.end() && count < kMostPieces; ++it, ++count) {
            const size_t skip = count == 0 ? c.offset : 0;
            pieces[count].iov_base = const_cast<char*>((*it)->data() + skip);
            pieces[count].iov_len = (*it)->size() - skip;
        }
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = static_cast<size_t>(count);
        ssize_t sent = sendmsg(c.fd, &message, MSG_NOSIGNAL);
        if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        while (sent > 0) {
            const size_t left = c.pending.front()->size() - c.offset;
            if (static_cast<size_t>(sent) < left) {
                c.offset += static_cast<size_t>(sent);
                return true;  // the socket is full: poll says when it takes more
            }
            sent -= static_cast<ssize_t>(left);
            c.pending.pop_front();
            c.offset = 0;
        }
    }
    return true;
}

bool JsonServer::Serve(Connection& c) {
    // More is taken only once the socket took what was taken before: what a
    // slow reader leaves unread waits in the hub, which bounds it. A second
    // round takes what came while the first was written.
    for (int round = 0; round < 2; ++round) {
        bool alive = true;
        if (c.pending.empty()) {
            alive = hub_.Take(c.client, c.pending);
        } else if (hub_.Dropped(c.client)) {
            // Its notice goes out after the line being written, if the
            // socket takes it, and it is closed.
            c.pending.resize(c.offset > 0 ? 1 : 0);
            alive = hub_.Take(c.client, c.pending);
        }
        const bool written = WriteQueued(c);
        size_t held = 0;
        for (const SharedLine& line : c.pending) held += line->size();
        hub_.Held(c.client, held - (c.pending.empty() ? 0 : c.offset));
        if (!written || !alive) return false;
        if (!c.pending.empty()) return true;
    }
    return true;
}

void JsonServer::Run() {
    std::vector<pollfd> polled;
    while (!stop_.load()) {
        polled.clear();
        polled.push_back({wake_, POLLIN, 0});
        // A paused listener is left out (a negative descriptor is not polled).
        const int64_t now = NowMs();
        const bool accepting = now >= acceptPausedUntilMs_;
        polled.push_back({accepting ? tcp_ : -1, POLLIN, 0});
        polled.push_back({accepting ? unix_ : -1, POLLIN, 0});
        const int timeout = accepting ? kPollMs : static_cast<int>(std::min<int64_t>(kPollMs, acceptPausedUntilMs_ - now));
        for (const auto& c : connections_) {
            polled.push_back({c->fd, static_cast<short>(POLLIN | (c->pending.empty() ? 0 : POLLOUT)), 0});
        }
        if (poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
        if (stop_.load()) break;
        const size_t known = connections_.size();
        std::vector<bool> gone(known, false);
        if (polled[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(wake_, &count, sizeof count);
            wakePending_.store(false);
        }
        for (size_t i = 0; i < known; ++i) {
            Connection& c = *connections_[i];
            const short events = polled[3 + i].revents;
            if ((events & (POLLERR | POLLNVAL)) || ((events & POLLIN) && !ReadRequests(c))) {
                gone[i] = true;
                continue;
            }
            if (!Serve(c)) gone[i] = true;
        }
        for (size_t i = known; i-- > 0;) {
            if (!gone[i]) continue;
            Close(*connections_[i]);
            connections_.erase(connections_.begin() + static_cast<long>(i));
        }
        if (polled[1].revents & POLLIN) Accept(tcp_, false);
        if (polled[2].revents & POLLIN) Accept(unix_, true);
        // After a pause, both are tried again whether or not poll saw them.
        if (!accepting && NowMs() >= acceptPausedUntilMs_) {
            Accept(tcp_, false);
            Accept(unix_, true);
        }
    }
}

}  // namespace rdstmc::service
