#include "http_server.h"

#include <microhttpd.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>

#include "json_server.h"
#include "page.h"

namespace rdstmc::service {
namespace {

using namespace std::chrono_literals;

constexpr size_t kConnectionMemory = 16 * 1024;  // bounds a request's header lines
constexpr size_t kStreamBlock = 16 * 1024;
// An idle event stream sends a comment this often, so proxies keep it open
// and a reader that went away is noticed.
constexpr auto kKeepAlive = 15s;
constexpr auto kStopCheck = 250ms;
// A connection that sends and receives nothing for this long is closed.
constexpr unsigned kIdleSeconds = 60;

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return in ? content.str() : std::string();
}

// One client of /events: its queue in the hub, and the text being sent.
struct Stream {
    HttpServer* server;
    Hub* hub;
    Hub::ClientPtr client;
    std::deque<SharedLine> lines;
    std::string out;
    size_t sent = 0;
    bool ended = false;
};

}  // namespace

struct HttpHandlers {
    static ssize_t ReadStream(void* context, uint64_t, char* buffer, size_t most) {
        auto* s = static_cast<Stream*>(context);
        auto idle = std::chrono::steady_clock::duration::zero();
        while (s->sent == s->out.size()) {
            if (s->ended || s->server->stopping_.load()) return MHD_CONTENT_READER_END_OF_STREAM;
            s->out.clear();
            s->sent = 0;
            if (!s->hub->Wait(s->client, s->lines, std::chrono::duration_cast<std::chrono::milliseconds>(kStopCheck))) {
                s->ended = true;  // dropped: its notice is the last event
            }
            for (const SharedLine& line : s->lines) {
                s->out += "data: ";
                s->out.append(*line, 0, line->size() - (line->back() == '\n' ? 1 : 0));
                s->out += "\n\n";
            }
            s->lines.clear();
            if (!s->out.empty()) break;
            idle += kStopCheck;
            if (idle >= kKeepAlive) {
                s->out = ":\n\n";
                break;
            }
        }
        const size_t n = std::min(most, s->out.size() - s->sent);
        std::copy(s->out.data() + s->sent, s->out.data() + s->sent + n, buffer);
        s->sent += n;
        return static_cast<ssize_t>(n);
    }

    static void EndStream(void* context) {
        auto* s = static_cast<Stream*>(context);
        s->hub->Leave(s->client);
        s->server->streams_.fetch_sub(1);
        delete s;
    }

    static MHD_Result Send(MHD_Connection* connection, unsigned status, const std::string& type, const std::string& body,
                           bool cache = false) {
        MHD_Response* response =
            MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, "Content-Type", type.c_str());
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        MHD_add_response_header(response, "Cache-Control", cache ? "max-age=3600" : "no-store");
        const MHD_Result result = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return result;
    }

    // Answered at the first call, which sees the headers only: a body is
    // never read, and its connection is closed after the answer.
    static MHD_Result Answer(void* context, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char*, size_t*, void**) {
        auto* server = static_cast<HttpServer*>(context);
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
                if (!KindNamed(names.substr(from, to - from), kind)) {
                    return Send(connection, 400, "text/plain; charset=utf-8", "kinds: status, rds, tmc, raw\n");
                }
                kinds |= kind;
                from = to + 1;
            }
        }
        if (server->streams_.fetch_add(1) >= HttpServer::kMostStreams) {
            server->streams_.fetch_sub(1);
            return Send(connection, 503, "text/plain; charset=utf-8", "too many event streams; try again later\n");
        }
        auto* stream = new Stream{server, &server->hub_, server->sources_.join(kinds, "events"), {}, {}, 0, false};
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
    daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr, nullptr,
                               &HttpHandlers::Answer, this, MHD_OPTION_LISTEN_SOCKET, listener,
                               MHD_OPTION_CONNECTION_LIMIT, HttpServer::kMostConnections,
                               MHD_OPTION_PER_IP_CONNECTION_LIMIT, HttpServer::kMostPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                               kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        close(listener);
        return error = address + ": the HTTP server could not start", false;
    }
    return true;
}

void HttpServer::Stop() {
    if (daemon_ == nullptr) return;
    stopping_.store(true);
    hub_.WakeAll();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

}  // namespace rdstmc::service
