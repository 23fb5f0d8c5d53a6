#include "http_server.h"

#include <microhttpd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include "json_server.h"
#include "page.h"
#include "peer_address.h"
#include "request.h"
#include "shares.h"

namespace rdstmc::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kConnectionMemory = 16 * 1024;  // bounds a request's header lines
constexpr size_t kStreamBlock = 16 * 1024;
// An idle event stream sends a comment this often, so proxies keep it open
// and a reader that went away is noticed.
constexpr auto kKeepAlive = 15s;
// How often the thread looks at header deadlines and idle streams.
constexpr int kTickMs = 250;
// A connection whose answer is being sent and that takes nothing for this
// long is closed.
constexpr unsigned kIdleSeconds = 60;
// Marks a request whose header was seen and whose answer waits for the
// next call, so the connection may carry further requests.
char kHeaderSeen;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return in ? content.str() : std::string();
}

}  // namespace

namespace {

// The peer's address without its port: what the shares are counted by.
std::string AddressOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info != nullptr ? AddressText(info->client_addr) : std::string();
}

}  // namespace

// One client of /events: its queue in the hub, and the text being sent.
struct HttpServer::Stream {
    HttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    std::string address;     // the peer's, without its port
    Hub::ClientPtr client;
    std::deque<SharedLine> lines;
    std::string out;
    size_t sent = 0;
    Clock::time_point lastSent;
    bool ended = false;      // dropped or stopping: what is in `out` is the last
    bool suspended = false;  // waiting for news, out of the poll
};

// One connection, from the start until it closes: since when it has been
// waiting for a request's header, if it is.
struct HttpServer::Watch {
    int fd = -1;
    Clock::time_point since;
    bool waiting = true;
    bool cut = false;
};

struct HttpHandlers {
    static ssize_t ReadStream(void* context, uint64_t, char* buffer, size_t most) {
        auto* s = static_cast<HttpServer::Stream*>(context);
        Hub& hub = s->server->hub_;
        while (s->sent == s->out.size()) {
            s->out.clear();
            s->sent = 0;
            if (!s->ended && !hub.Take(s->client, s->lines)) s->ended = true;  // dropped: its notice is the last event
            for (const SharedLine& line : s->lines) {
                s->out += "data: ";
                s->out.append(*line, 0, line->size() - (line->back() == '\n' ? 1 : 0));
                s->out += "\n\n";
            }
            s->lines.clear();
            if (!s->out.empty()) break;
            if (s->ended) return MHD_CONTENT_READER_END_OF_STREAM;
            if (Clock::now() - s->lastSent >= kKeepAlive) {
                s->out = ":\n\n";
                break;
            }
            // Nothing to send: out of the poll until the hub has news.
            MHD_suspend_connection(s->connection);
            s->suspended = true;
            return 0;
        }
        const size_t n = std::min(most, s->out.size() - s->sent);
        std::copy(s->out.data() + s->sent, s->out.data() + s->sent + n, buffer);
        s->sent += n;
        s->lastSent = Clock::now();
        hub.Held(s->client, s->out.size() - s->sent);
        return static_cast<ssize_t>(n);
    }

    static void EndStream(void* context) {
        auto* s = static_cast<HttpServer::Stream*>(context);
        HttpServer* server = s->server;
        server->hub_.Leave(s->client);
        server->streams_.erase(std::find(server->streams_.begin(), server->streams_.end(), s));
        delete s;
    }

    static void Connected(void* context, MHD_Connection* connection, void** socketContext,
                          MHD_ConnectionNotificationCode code) {
        auto* server = static_cast<HttpServer*>(context);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            auto* watch = new HttpServer::Watch{info != nullptr ? info->connect_fd : -1, Clock::now(), true, false};
            server->watches_.insert(watch);
            *socketContext = watch;
            server->MakeRoomForConnection(watch);
        } else if (auto* watch = static_cast<HttpServer::Watch*>(*socketContext)) {
            server->watches_.erase(watch);
            delete watch;
            *socketContext = nullptr;
        }
    }

    static HttpServer::Watch* WatchOf(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<HttpServer::Watch*>(info->socket_context) : nullptr;
    }

    // The answer is sent: the connection waits for its next request.
    static void Completed(void*, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
        if (HttpServer::Watch* watch = WatchOf(connection)) {
            watch->waiting = true;
            watch->since = Clock::now();
        }
    }

    // A refusal (status 400 and up but 404) closes the connection: a peer
    // refused for want of room must not keep a slot waiting for its next
    // request.
    static MHD_Result Send(MHD_Connection* connection, unsigned status, const std::string& type, const std::string& body,
                           bool cache = false) {
        MHD_Response* response =
            MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
        if (status >= 400 && status != 404) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        MHD_add_response_header(response, "Content-Type", type.c_str());
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(response, "Cache-Control", cache ? "max-age=3600" : "no-store");
        const MHD_Result result = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return result;
    }

    static bool HasBody(MHD_Connection* connection) {
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        return (length != nullptr && std::string(length) != "0") ||
               MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
    }

    // A request without a body is answered at the second call, once it is
    // wholly read, so that its connection stays open for the next one. A
    // body is never read: such a request is answered at once, and its
    // connection closed after the answer.
    static MHD_Result Answer(void* context, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char*, size_t* uploadSize, void** requestContext) {
        auto* server = static_cast<HttpServer*>(context);
        if (*requestContext == nullptr) {
            if (HttpServer::Watch* watch = WatchOf(connection)) watch->waiting = false;
            if (!HasBody(connection)) {
                *requestContext = &kHeaderSeen;
                return MHD_YES;
            }
        }
        *uploadSize = 0;
        // HTTP/1.1 requires the host it is asked of.
        if (std::string(version) == MHD_HTTP_VERSION_1_1 &&
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST) == nullptr) {
            return Send(connection, 400, "text/plain; charset=utf-8", "an HTTP/1.1 request needs a Host header\n");
        }
        const std::string verb = method;
        if (verb != "GET" && verb != "HEAD") {
            MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
            MHD_add_response_header(response, "Allow", "GET, HEAD");
            const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response);
            MHD_destroy_response(response);
            return result;
        }
        const std::string path = url;
        if (path == "/picture.geojson") return Send(connection, 200, "application/geo+json", server->sources_.pictureGeoJson());
        if (path == "/state.json") return Send(connection, 200, "application/json", server->sources_.state());
        if (path == "/config.json") return Send(connection, 200, "application/json", server->sources_.config);
        if (path == "/events") return Events(server, connection);
        const auto file = server->files_.find(path);
        if (file != server->files_.end()) return Send(connection, 200, file->second.type, file->second.body, true);
        return Send(connection, 404, "text/plain; charset=utf-8", "not found\n");
    }

    static MHD_Result Events(HttpServer* server, MHD_Connection* connection) {
        unsigned kinds = kDefaultKinds;
        if (const char* asked = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "kinds")) {
            kinds = 0;
            std::string names = asked;
            for (size_t from = 0; from <= names.size();) {
                size_t to = names.find(',', from);
                if (to == std::string::npos) to = names.size();
                unsigned kind = 0;
                if (!app::FamilyNamed(names.substr(from, to - from), kind)) {
                    return Send(connection, 400, "text/plain; charset=utf-8", "kinds: " + app::FamilyWords() + "\n");
                }
                kinds |= kind;
                from = to + 1;
            }
        }
        long long stationKhz = 0;
        const char* station = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "station");
        if (station != nullptr && !ParseStation(station, stationKhz)) {
            return Send(connection, 400, "text/plain; charset=utf-8", "station: a frequency in MHz, or all\n");
        }
        const std::string address = AddressOf(connection);
        if (!server->MakeRoomForStream(address)) {
            return Send(connection, 503, "text/plain; charset=utf-8", "too many event streams; try again later\n");
        }
        auto* stream = new HttpServer::Stream;
        stream->server = server;
        stream->connection = connection;
        stream->address = address;
        stream->client = server->sources_.join(kinds, stationKhz, "events", [server] { server->Wake(); });
        stream->lastSent = Clock::now();
        server->streams_.push_back(stream);
        MHD_Response* response =
            MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kStreamBlock, &ReadStream, stream, &EndStream);
        MHD_add_response_header(response, "Content-Type", "text/event-stream");
        MHD_add_response_header(response, "Cache-Control", "no-store");
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return result;
    }
};

HttpServer::HttpServer(Hub& hub, Sources sources) : hub_(hub), sources_(std::move(sources)) {
    files_["/"] = {"text/html; charset=utf-8", kPageHtml};
    files_["/app.js"] = {"text/javascript; charset=utf-8", kPageScript};
    files_["/app.css"] = {"text/css; charset=utf-8", kPageStyle};
    if (!sources_.leafletDirectory.empty()) {
        const std::string js = ReadWhole(sources_.leafletDirectory + "/leaflet.js");
        const std::string css = ReadWhole(sources_.leafletDirectory + "/leaflet.css");
        if (!js.empty()) files_["/leaflet.js"] = {"text/javascript; charset=utf-8", js};
        if (!css.empty()) files_["/leaflet.css"] = {"text/css; charset=utf-8", css};
    }
}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& address, std::string& error) {
    const int listener = OpenTcpListener(address, port_, error);
    if (listener < 0) return false;
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ >= 0) {
        daemon_ = MHD_start_daemon(
            MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr, &HttpHandlers::Answer, this,
            MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_CONNECTION_LIMIT, HttpServer::kMostConnections,
            MHD_OPTION_PER_IP_CONNECTION_LIMIT, HttpServer::kMostPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
            kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_NOTIFY_CONNECTION,
            &HttpHandlers::Connected, this, MHD_OPTION_NOTIFY_COMPLETED, &HttpHandlers::Completed, this, MHD_OPTION_END);
    }
    if (daemon_ == nullptr) {
        close(listener);
        if (wake_ >= 0) close(wake_);
        wake_ = -1;
        return error = address + ": the HTTP server could not start", false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void HttpServer::Wake() {
    if (wakePending_.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
}

void HttpServer::Run() {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
    pollfd fds[2] = {{info->epoll_fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stopping_.load()) {
        int timeout = kTickMs;
        MHD_UNSIGNED_LONG_LONG due = 0;
        if (MHD_get_timeout(daemon_, &due) == MHD_YES) timeout = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(due, kTickMs));
        poll(fds, 2, timeout);
        if (fds[1].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(wake_, &count, sizeof count);
            wakePending_.store(false);
        }
        MHD_run(daemon_);
        ResumeStreams(false);
        CloseLateHeaders();
    }
    // No connection may stay suspended when the daemon stops: every stream
    // is ended and let finish (briefly; a peer that does not read is cut).
    ResumeStreams(true);
    for (int round = 0; round < 20 && !streams_.empty(); ++round) {
        MHD_run(daemon_);
        ResumeStreams(true);
        if (!streams_.empty()) poll(fds, 1, 10);
    }
}

bool HttpServer::MakeRoomForStream(const std::string& address) {
    std::map<std::string, size_t> held;
    for (const Stream* s : streams_) {
        if (!s->ended) ++held[s->address];  // an ended one is on its way out
    }
    std::string giver;
    const Room room = RoomFor(held, address, {kMostStreams, kMostStreamsPerAddress}, giver);
    if (room != Room::kTakePlace) return room == Room::kFree;
    // The giver's oldest stream ends; its viewer's page connects again
    // later, when there is room.
    for (Stream* s : streams_) {
        if (s->ended || s->address != giver) continue;
        s->ended = true;
        if (s->suspended) {
            s->suspended = false;
            MHD_resume_connection(s->connection);
        }
        return true;
    }
    return false;
}

// Brings back into the poll every suspended stream that has something to
// send: lines, the keep-alive comment, or its end.
void HttpServer::ResumeStreams(bool ending) {
    const Clock::time_point now = Clock::now();
    for (Stream* s : streams_) {
        if (ending) s->ended = true;
        if (!s->suspended) continue;
        if (!s->ended && !hub_.Take(s->client, s->lines)) s->ended = true;
        if (s->lines.empty() && !s->ended && now - s->lastSent < kKeepAlive) continue;
        s->suspended = false;
        MHD_resume_connection(s->connection);
    }
}

// A peer that sends its request header slower than the deadline is cut
// off, however steadily it trickles: the idle timeout alone restarts with
// every byte and would let a few hundred such peers hold every slot.
void HttpServer::CloseLateHeaders() {
    const Clock::time_point late = Clock::now() - std::chrono::seconds(kHeaderSeconds);
    for (Watch* watch : watches_) {
        if (watch->waiting && !watch->cut && watch->since < late && watch->fd >= 0) {
            shutdown(watch->fd, SHUT_RDWR);  // the daemon sees the end and closes it
            watch->cut = true;
        }
    }
}

// Near the total, each newcomer has the connection that has waited longest
// for a request's header closed: idle keep-alive connections and silent or
// slow peers give way, where the daemon would refuse the newcomer at once.
void HttpServer::MakeRoomForConnection(const Watch* newcomer) {
    size_t open = 0;
    Watch* oldest = nullptr;
    for (Watch* watch : watches_) {
        if (watch->cut) continue;
        ++open;
        const bool waiting = watch != newcomer && watch->waiting && watch->fd >= 0;
        if (waiting && (oldest == nullptr || watch->since < oldest->since)) oldest = watch;
    }
    if (open + kKeptFree <= kMostConnections || oldest == nullptr) return;
    shutdown(oldest->fd, SHUT_RDWR);
    oldest->cut = true;
}

void HttpServer::Stop() {
    if (daemon_ == nullptr) return;
    stopping_.store(true);
    Wake();
    if (thread_.joinable()) thread_.join();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    close(wake_);
    wake_ = -1;
}

}  // namespace rdstmc::service
