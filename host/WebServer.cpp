/*
 * Serves a browser page over HTTP and WebSocket from one io thread. A connection starts as a plain
 * HTTP session, which checks Host, Origin and token; a request for /ws hands its socket to a
 * WebSocket session, whose messages are parsed and passed to the host's handlers. Methods that
 * other threads call post their work to the io context, so the session maps need no lock, while
 * the launch codes have a mutex. Listen must succeed before Start, and Stop joins the thread.
 * Pending operations keep the sessions alive; the maps hold only weak pointers.
 */
#include "host/WebServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "base/Clock.h"
#include "base/UniqueFd.h"
#include "host/Log.h"
#include "host/Security.h"

namespace host {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr size_t kHeaderLimit = 8 * 1024;
constexpr size_t kBodyLimit = 1024;  // the server takes no request bodies
constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr int kLogLinesPerConnection = 20;

// One refusal or failure per line on stderr (host/Log.h). The request's
// query is never logged (it may hold the token).

std::string Printable(std::string_view s, size_t max = 80) {
    std::string out;
    // Anything but printable ASCII becomes '?', so a request cannot put line breaks or terminal
    // control codes into the log. A text of 100 characters comes out as the first 80 and "...".
    for (char c : s.substr(0, max)) out.push_back((c >= 0x20 && c < 0x7f) ? c : '?');
    if (s.size() > max) out += "...";
    return out;
}

// The result points into the argument's memory and is valid only as long as the request it came
// from.
std::string_view SV(beast::string_view s) {
    return std::string_view(s.data(), s.size());
}

std::string_view TrimmedHost(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The answer to a launch code that was let in: the cookie is set by this
// answer, and the page is then asked for by a page of this server, so that
// the browser sends the cookie (SameSite=Strict) with it.
constexpr const char* kLaunchPage =
    "<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0; url=/\">"
    "<title>velk-client</title></head>\n<body><p><a href=\"/\">velk-client</a></p></body></html>\n";

// Used for entity tags. The multiplication wraps at 64 bits, which unsigned arithmetic allows, and
// the same bytes give the same value in every run, so a browser's cached tags stay good across a
// restart.
uint64_t Fnv1a(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

// Who may touch what: the session maps, busy and the watches belong to the io thread; launches
// needs launchMutex; stopped, clientCount and nextWatch are atomic; cfg, handlers, port, protocol
// and listenAny are set before Start and only read afterwards.
struct WebServer::Impl {
    Config cfg;
    Handlers handlers;

    // io thread only. Declared before the io context: the sessions that its
    // destructor destroys still find these.
    //
    // Neither kind of connection can lock the browser out. Plain HTTP
    // connections by age: when all places are taken, the oldest gives its
    // place to a new one. WebSocket connections (which passed the checks):
    // when all places are taken, the one that has gone longest without a
    // message from its browser gives way to the new one, so idle ones, even
    // ones that answer every ping, never keep a browser out.
    struct WsSession;
    std::map<uint64_t, std::weak_ptr<WsSession>> sessions;  // by client id, once accepted
    // Starts at 1 because a session with id 0 is one whose handshake has not finished; Gone relies
    // on that.
    uint64_t nextId = 1;
    // Sockets still in their handshake are in here as well, so they count towards maxWebSockets
    // before they have a client id.
    std::map<uint64_t, std::weak_ptr<WsSession>> wsAll;  // every WebSocket that holds a place
    uint64_t nextWsSerial = 1;
    struct HttpSession;
    std::map<uint64_t, std::weak_ptr<HttpSession>> httpSessions;
    uint64_t nextHttpId = 1;
    bool busy = false;

    // Launch codes (any thread).
    struct Launch {
        std::string code;
        std::chrono::steady_clock::time_point expires;
        std::function<void()> spent;
    };
    std::mutex launchMutex;
    std::vector<Launch> launches;

    // A single thread runs this context, so handlers never overlap and need no strand.
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptRetry{ioc};
    std::thread thread;
    // Listen sets this to the family of the listening address; DoAccept needs it to hand accepted
    // descriptors to Asio.
    tcp protocol = tcp::v4();
    uint16_t port = 0;
    bool listenAny = false;
    std::atomic<bool> stopped{false};
    std::atomic<size_t> clientCount{0};

    // Descriptors watched for the host (WatchReadable), io thread only.
    struct Watch : std::enable_shared_from_this<Watch> {
        net::posix::stream_descriptor sd;
        std::function<void(int)> readable;
        // Closing sd cancels a pending wait, but a wait that has already completed may still be
        // queued as a success. This flag keeps it from calling readable after Unwatch.
        bool ended = false;
        Watch(net::io_context& ioc, int fd, std::function<void(int)> fn) : sd(ioc, fd), readable(std::move(fn)) {}
        void Wait() {
            // One wait reports readiness once, so it is armed again after readable returns. The
            // handler holds the Watch, which therefore survives being erased from the map while a
            // wait is pending.
            sd.async_wait(net::posix::stream_descriptor::wait_read, [self = shared_from_this()](beast::error_code ec) {
                if (ec || self->ended) return;
                self->readable(self->sd.native_handle());
                if (!self->ended) self->Wait();
            });
        }
    };
    std::map<uint64_t, std::shared_ptr<Watch>> watches;
    std::atomic<uint64_t> nextWatch{1};

    std::string Authority() const {
        std::string a = listenAny
                            ? (cfg.address.find(':') != std::string::npos ? "[::1]" : "127.0.0.1")
                            : (cfg.address.find(':') != std::string::npos ? "[" + cfg.address + "]" : cfg.address);
        return a + ":" + std::to_string(port);
    }

    // Browsers share cookies between all ports of a host, which is why the name is asked for by
    // port. Without an expiry it is a session cookie.
    std::string TokenCookie() const {
        return security::CookieName(port) + "=" + cfg.token + "; Path=/; HttpOnly; SameSite=Strict";
    }

    // Takes launch code `code` out, if it is there; true when it was there
    // and its time was not up. Its `spent` runs either way.
    bool TakeLaunch(std::string_view code, bool expiring = false) {
        std::function<void()> spent;
        bool ok = false;
        {
            std::lock_guard<std::mutex> lock(launchMutex);
            for (auto it = launches.begin(); it != launches.end(); ++it) {
                if (!security::TokensEqual(it->code, code)) continue;
                // The timer calls with expiring set: the entry goes and spent runs, but the result
                // is false. A request checks the clock itself, because the time may be up before
                // the timer's handler has run.
                ok = !expiring && std::chrono::steady_clock::now() < it->expires;
                spent = std::move(it->spent);
                // Erased under the lock that found it, so of two requests with the same code only
                // one can succeed.
                launches.erase(it);
                break;
            }
        }
        // Called without the lock, so the callback may ask for a new launch code without a
        // deadlock.
        if (spent) spent();
        return ok;
    }

    // ---- HTTP ---------------------------------------------------------------------------

    struct HttpSession : std::enable_shared_from_this<HttpSession> {
        Impl& s;
        beast::tcp_stream stream;
        // The cap is 8192 + 1024 + 1024 = 10240 bytes. A request that does not fit ends in
        // buffer_overflow, which OnRead answers as oversized.
        beast::flat_buffer buffer{kHeaderLimit + kBodyLimit + 1024};
        std::optional<http::request_parser<http::string_body>> parser;
        std::string peer;
        int logLines = 0;
        uint64_t httpId = 0;

        HttpSession(Impl& server, tcp::socket socket)
            : s(server), stream(std::move(socket)), httpId(server.nextHttpId++) {
            beast::error_code ec;
            // This fails when the peer has already gone; peer then stays empty, which only the log
            // lines show.
            auto ep = stream.socket().remote_endpoint(ec);
            if (!ec) peer = ep.address().to_string() + ":" + std::to_string(ep.port());
        }
        // The entry may be gone already, after an eviction or the change to a WebSocket; erasing a
        // missing key does nothing.
        ~HttpSession() { s.httpSessions.erase(httpId); }

        // Closes at once, without an answer. The outstanding read or write ends with an error, and
        // the session goes with the last handler that holds it.
        void Evict() {
            beast::error_code ec;
            stream.socket().shutdown(tcp::socket::shutdown_both, ec);
            stream.socket().close(ec);
        }

        void LogRefusal(const std::string& what) {
            if (++logLines <= kLogLinesPerConnection) log::Warning("refused " + what + " from " + peer);
        }

        void Run() { DoRead(); }

        void DoRead() {
            // A parser takes one message only, so each request on a kept-alive connection gets a
            // new one. The buffer is kept, since it may already hold the start of the next
            // request.
            parser.emplace();
            parser->header_limit(kHeaderLimit);
            parser->body_limit(kBodyLimit);
            // The time covers waiting for a request as well as receiving it, so an idle kept-alive
            // connection is closed after 30 seconds too.
            stream.expires_after(kHttpTimeout);
            http::async_read(stream, buffer, *parser,
                             beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
        }

        void OnRead(beast::error_code ec, size_t) {
            if (ec == http::error::end_of_stream || ec == net::error::eof) return Shutdown();
            if (ec == http::error::header_limit || ec == http::error::body_limit ||
                ec == http::error::buffer_overflow) {
                // The rest of the request is unread, so where a next one would begin is unknown:
                // the connection ends after this answer. There is no parsed request to take the
                // version from, hence the fixed 11.
                LogRefusal("an oversized request");
                return Reply(Plain(ec == http::error::header_limit ? http::status::request_header_fields_too_large
                                                                   : http::status::payload_too_large,
                                   "request too large\n", 11),
                             false);
            }
            // The stream has closed the socket itself on the timeout, so no answer can be sent.
            if (ec == beast::error::timeout) return;
            if (ec) {
                // Compares the category, not the code: bad_target only supplies it. Errors of the
                // HTTP parser get a 400, while transport errors, such as a reset, end the session
                // silently.
                if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
                    LogRefusal("a malformed request");
                    return Reply(Plain(http::status::bad_request, "bad request\n", 11), false);
                }
                return;
            }
            Handle(parser->release());
        }

        static http::response<http::string_body> Plain(http::status status, std::string body, unsigned version) {
            http::response<http::string_body> res{status, version};
            res.set(http::field::content_type, "text/plain; charset=utf-8");
            res.body() = std::move(body);
            return res;
        }

        // Headers that every answer carries.
        void Secure(http::response<http::string_body>& res, std::string_view authority) {
            res.set(http::field::server, "velk-client");
            // Replies sent before the Host header has passed its check come without an authority.
            // The server's own is used then, so an unchecked value never gets into the policy.
            res.set("Content-Security-Policy",
                    security::ContentSecurityPolicy(authority.empty() ? s.Authority() : authority));
            res.set("X-Content-Type-Options", "nosniff");
            res.set("Referrer-Policy", "no-referrer");
            res.set("X-Frame-Options", "DENY");
            res.set("Cross-Origin-Opener-Policy", "same-origin");
            res.set("Cross-Origin-Resource-Policy", "same-origin");
        }

        // The order matters: first the headers, then the two paths that need no token (the icon
        // and /launch), then the token, and only after it the WebSocket, the images and the
        // assets. A path added below the token check is covered by it; one added above is not.
        void Handle(http::request<http::string_body> req) {
            std::string target(req.target());
            std::string path(security::TargetPath(target));
            std::string what = std::string(req.method_string()) + " " + Printable(path);
            // The browser's own request for an icon: answered, never logged
            // (a refused page brings one along).
            bool quiet = path == "/favicon.ico";
            auto refuse = [&](const std::string& why) {
                if (!quiet) LogRefusal(what + why);
            };

            // One Host and at most one Origin: with two, which one is meant
            // is anyone's guess.
            if (req.count(http::field::host) > 1 || req.count(http::field::origin) > 1) {
                refuse(req.count(http::field::host) > 1 ? ": more than one Host header"
                                                        : ": more than one Origin header");
                return Reply(Plain(http::status::bad_request, "bad request\n", req.version()), false);
            }
            // The server's own address: what this connection reached.
            beast::error_code ec;
            auto local = stream.socket().local_endpoint(ec);
            std::vector<security::HostRule> allowed;
            if (!ec) {
                auto addr = local.address();
                if (addr.is_v6() && addr.to_v6().is_v4_mapped())
                    addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
                allowed = security::AllowedHosts(addr.to_string(), s.port, addr.is_loopback(), s.cfg.allowHosts);
            }
            std::string host(TrimmedHost(SV(req[http::field::host])));
            if (!security::HostAllowed(host, allowed)) {
                refuse(": Host \"" + Printable(host) + "\" is not this server");
                return Reply(Plain(http::status::forbidden, "forbidden\n", req.version()), false);
            }
            // A missing Origin passes, because browsers leave it out when an address is simply
            // opened. The pages themselves still ask for a launch code or the token below.
            auto origin = req.find(http::field::origin);
            if (origin != req.end() && !security::OriginAllowed(SV(origin->value()), allowed)) {
                refuse(": Origin \"" + Printable(SV(origin->value())) + "\" is foreign");
                return Reply(Plain(http::status::forbidden, "forbidden\n", req.version()), false, host);
            }
            if (quiet) {
                http::response<http::string_body> res{http::status::no_content, req.version()};
                // The browser may keep this empty answer for 86400 seconds, one day, instead of
                // asking again with each page.
                res.set(http::field::cache_control, "private, max-age=86400");
                return Reply(std::move(res), req.keep_alive(), host);
            }
            if (path == "/launch") {
                // A launch code stands in for the token, once.
                if (req.method() != http::verb::get) {
                    refuse(": method not allowed");
                    auto res = Plain(http::status::method_not_allowed, "method not allowed\n", req.version());
                    res.set(http::field::allow, "GET");
                    return Reply(std::move(res), false, host);
                }
                // Stands after the method check so that a HEAD or POST does not use up the code.
                // From here on the code is spent, even if the answer never arrives.
                if (!s.TakeLaunch(security::QueryParam(target, "code"))) {
                    refuse(": the launch code is unknown, used or out of time");
                    return Reply(Plain(http::status::forbidden,
                                       "forbidden: this launch link was used already or is out of time; "
                                       "open the address that velk-client printed\n",
                                       req.version()),
                                 false, host);
                }
                http::response<http::string_body> res{http::status::ok, req.version()};
                res.set(http::field::content_type, "text/html; charset=utf-8");
                // The answer carries the token in its cookie, so no cache may keep it.
                res.set(http::field::cache_control, "no-store");
                res.set(http::field::set_cookie, s.TokenCookie());
                res.body() = kLaunchPage;
                return Reply(std::move(res), req.keep_alive(), host);
            }
            bool tokenOk = false;
            // The result says where a token was found and tokenOk whether it was right, so a
            // source other than None with tokenOk false means a wrong token.
            auto source = security::CheckToken(target, SV(req[http::field::cookie]), s.port, s.cfg.token, tokenOk);
            if (!tokenOk) {
                refuse(source == security::TokenSource::None ? ": no token" : ": wrong token");
                return Reply(Plain(http::status::forbidden, "forbidden: open the address that velk-client printed\n",
                                   req.version()),
                             false, host);
            }
            if (req.method() != http::verb::get) {
                refuse(": method not allowed");
                auto res = Plain(http::status::method_not_allowed, "method not allowed\n", req.version());
                res.set(http::field::allow, "GET");
                return Reply(std::move(res), false, host);
            }

            if (path == "/ws") {
                if (!websocket::is_upgrade(req)) {
                    return Reply(Plain(http::status::upgrade_required, "WebSocket only\n", req.version()),
                                 req.keep_alive(), host);
                }
                // The connection gives up its plain HTTP place before it takes a WebSocket one.
                // This session itself lives until Handle returns, held by the handler that called
                // it.
                s.httpSessions.erase(httpId);
                while (!s.wsAll.empty() && s.wsAll.size() >= s.cfg.maxWebSockets) s.EvictIdlestWs();
                auto ws = std::make_shared<WsSession>(s, stream.release_socket(), peer);
                // Entered by serial, because the client id is given only once the handshake
                // succeeds.
                s.wsAll[ws->serial] = ws;
                ws->Start(std::move(req));
                return;
            }

            std::string module;
            unsigned id = 0;
            if (security::ParseImagePath(path, module, id)) {
                auto png = s.handlers.image ? s.handlers.image(module, id) : nullptr;
                if (!png)
                    return Reply(Plain(http::status::not_found, "not found\n", req.version()), req.keep_alive(), host);
                char etag[24];
                // Sixteen hex digits, two quotes and the terminator take 19 of the 24 bytes. The
                // tag depends on the content alone, so an image that changes under the same path
                // gets a new one.
                std::snprintf(etag, sizeof etag, "\"%016llx\"", static_cast<unsigned long long>(Fnv1a(*png)));
                // Only an exact match counts. A list of tags or one with the weak prefix gets the
                // whole image, which costs no more than the transfer.
                if (req[http::field::if_none_match] == etag) {
                    http::response<http::string_body> res{http::status::not_modified, req.version()};
                    res.set(http::field::etag, etag);
                    res.set(http::field::cache_control, "private, max-age=86400");
                    return Reply(std::move(res), req.keep_alive(), host);
                }
                http::response<http::string_body> res{http::status::ok, req.version()};
                res.set(http::field::content_type, "image/png");
                res.set(http::field::cache_control, "private, max-age=86400");
                res.set(http::field::etag, etag);
                res.body() = *png;
                return Reply(std::move(res), req.keep_alive(), host);
            }

            // Both names lead to the same entry, so the cookie below is set for either of them.
            std::string assetPath = path == "/index.html" ? "/" : path;
            for (auto& a : s.cfg.assets) {
                if (a.path != assetPath) continue;
                http::response<http::string_body> res{http::status::ok, req.version()};
                res.set(http::field::content_type, a.contentType);
                res.set(http::field::cache_control, "no-cache");
                res.body().assign(reinterpret_cast<const char*>(a.data), a.size);
                // A token in the query is turned into a cookie here, so that the page's later
                // requests can do without it. A browser that came with the cookie needs no new
                // one.
                if (source == security::TokenSource::Query && a.path == "/") {
                    res.set(http::field::set_cookie, s.TokenCookie());
                }
                return Reply(std::move(res), req.keep_alive(), host);
            }
            Reply(Plain(http::status::not_found, "not found\n", req.version()), req.keep_alive(), host);
        }

        void Reply(http::response<http::string_body> res, bool keepAlive, std::string_view authority = {}) {
            Secure(res, authority);
            res.keep_alive(keepAlive);
            // Sets Content-Length from the body, so the body must be complete by now.
            res.prepare_payload();
            // async_write keeps only a reference to the response; the handler's copy of the
            // pointer holds it until the write is done.
            auto hold = std::make_shared<http::response<http::string_body>>(std::move(res));
            stream.expires_after(kHttpTimeout);
            http::async_write(stream, *hold,
                              [self = shared_from_this(), hold, keepAlive](beast::error_code ec, size_t) {
                                  if (ec) return;
                                  // The next read starts only after the answer is written, so
                                  // requests on one connection are handled one at a time and in
                                  // order.
                                  if (keepAlive) self->DoRead();
                                  else self->Shutdown();
                              });
        }

        // Ends the sending side only. No further operation is started, so the session, and its
        // socket with it, goes when the calling handler returns.
        void Shutdown() {
            beast::error_code ec;
            stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        }
    };

    // ---- WebSocket ----------------------------------------------------------------------

    struct WsSession : std::enable_shared_from_this<WsSession> {
        Impl& s;
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        std::string peer;
        uint64_t id = 0;
        uint64_t serial = 0;
        // When the browser last sent a message (or connected).
        std::chrono::steady_clock::time_point lastInput = std::chrono::steady_clock::now();
        // Messages not yet written; `counted` is false for the snapshot,
        // whose bytes do not count towards the backlog limit.
        struct Out {
            std::shared_ptr<const std::string> msg;
            bool counted = true;
        };
        std::deque<Out> queue;
        size_t queued = 0;  // bytes of the counted messages in the queue
        // Set by Activate. ForEachActive passes over the others, so a client gets no broadcast
        // change before the snapshot that it applies to.
        bool active = false;
        bool gone = false;
        int logLines = 0;

        WsSession(Impl& server, tcp::socket socket, std::string from)
            : s(server), ws(std::move(socket)), peer(std::move(from)), serial(server.nextWsSerial++) {}
        // Frees the place of a connection whose handshake failed, since Gone is not called for it.
        // After Gone the key is missing and nothing happens.
        ~WsSession() { s.wsAll.erase(serial); }

        // Gives its place to a new connection.
        void Evict() {
            beast::error_code ec;
            auto& sock = beast::get_lowest_layer(ws).socket();
            sock.shutdown(tcp::socket::shutdown_both, ec);
            sock.close(ec);
            // Called here and not left to the failing read, so the place is free and the host is
            // told before the new session is made.
            Gone();
        }

        void Start(http::request<http::string_body> req) {
            // The WebSocket layer has timeouts of its own, set on the next line, and those of the
            // TCP stream below it must be off so that the two do not interfere.
            beast::get_lowest_layer(ws).expires_never();
            ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
            ws.set_option(websocket::stream_base::decorator(
                [](websocket::response_type& res) { res.set(http::field::server, "velk-client"); }));
            // Messages up to four times the limit are read and answered with
            // an error; beyond that the connection is failed at once.
            ws.read_message_max(s.cfg.wsMessageMax * 4);
            ws.auto_fragment(false);
            ws.async_accept(req, beast::bind_front_handler(&WsSession::OnAccept, shared_from_this()));
        }

        void LogLine(const std::string& what) {
            // Refusals 1 to 20 are logged, the 21st is replaced by a note, and later ones are only
            // counted.
            if (++logLines <= kLogLinesPerConnection)
                log::Warning("client " + std::to_string(id) + " (" + peer + "): " + what);
            else if (logLines == kLogLinesPerConnection + 1)
                log::Info("client " + std::to_string(id) + ": further refusals not logged");
        }

        void OnAccept(beast::error_code ec) {
            // A failed handshake gives no id and no clientOpened call; the session goes with this
            // handler.
            if (ec) return;
            id = s.nextId++;
            s.sessions[id] = weak_from_this();
            s.clientCount = s.sessions.size();
            // Comes before the first read is started, so the host knows the client before input
            // from it can arrive.
            if (s.handlers.clientOpened) s.handlers.clientOpened(id);
            DoRead();
        }

        void DoRead() { ws.async_read(buffer, beast::bind_front_handler(&WsSession::OnRead, shared_from_this())); }

        void OnRead(beast::error_code ec, size_t) {
            if (ec) {
                if (ec == websocket::error::message_too_big)
                    LogLine("message far larger than the limit; connection closed");
                return Gone();
            }
            // Refused messages count as activity too, since the time is set before they are looked
            // at. Pings and pongs do not, because they never complete a read.
            lastInput = std::chrono::steady_clock::now();
            std::string text = beast::buffers_to_string(buffer.data());
            // The text has been copied out. Without this the next message would be appended to the
            // old one.
            buffer.consume(buffer.size());
            // With a limit of 1000 bytes, a message of 1500 is answered here; one of 5000 does not
            // get this far, because its read fails with message_too_big.
            if (text.size() > s.cfg.wsMessageMax) {
                LogLine("message of " + std::to_string(text.size()) + " bytes refused (limit " +
                        std::to_string(s.cfg.wsMessageMax) + ")");
                Send(std::make_shared<const std::string>(
                    ErrorMessage("message too large (limit " + std::to_string(s.cfg.wsMessageMax) + " bytes)")));
            } else if (!ws.got_text()) {
                LogLine("binary message refused");
                Send(std::make_shared<const std::string>(ErrorMessage("binary messages are not accepted")));
            } else {
                InputCommand cmd;
                std::string error;
                // Taken before parsing, so that the time measured from it includes the parsing.
                int64_t received = base::MonotonicUs();
                if (!ParseInput(text, cmd, error)) {
                    LogLine("message refused: " + error);
                    Send(std::make_shared<const std::string>(ErrorMessage(error, cmd.seq)));
                } else if (s.busy) {
                    // The busy overlay covers the window: input is dropped.
                    if (cmd.seq >= 0) Send(std::make_shared<const std::string>(AckMessage(cmd.seq)));
                } else if (s.handlers.input) {
                    cmd.receivedUs = received;
                    s.handlers.input(id, std::move(cmd));
                }
            }
            // Reading goes on only after the message is dealt with, which keeps input in the order
            // it was sent. If Send has just dropped the client, this read fails and Gone finds its
            // work done.
            DoRead();
        }

        // The limit is on the backlog of changes behind a client that does
        // not read them. The snapshot is the client's starting state, as
        // large as the windows are, and is never a reason to drop it; what
        // follows the snapshot counts from 0.
        void Send(std::shared_ptr<const std::string> msg, bool counted = true) {
            if (gone) return;
            // With a limit of 1000 and 900 bytes waiting, a message of 100 still fits and one of
            // 101 drops the client. A counted message above the limit drops it even when the queue
            // is empty.
            if (counted && queued + msg->size() > s.cfg.sendQueueMax) {
                LogLine("does not keep up with the updates; connection dropped");
                beast::error_code ec;
                beast::get_lowest_layer(ws).socket().close(ec);
                return Gone();
            }
            if (counted) queued += msg->size();
            queue.push_back(Out{std::move(msg), counted});
            // Only one write may be under way on a stream. A size of 1 means that none was;
            // otherwise OnWrite starts the next one when the current one ends.
            if (queue.size() == 1) DoWrite();
        }

        void DoWrite() {
            ws.text(true);
            ws.async_write(net::buffer(*queue.front().msg),
                           beast::bind_front_handler(&WsSession::OnWrite, shared_from_this()));
        }

        void OnWrite(beast::error_code ec, size_t) {
            if (ec) return Gone();
            // Gone may have emptied the queue while this write was under way.
            if (queue.empty()) return;
            // The snapshot was never added to queued. Subtracting it would wrap the unsigned count
            // to a huge value, and the next message would drop the client.
            if (queue.front().counted) queued -= queue.front().msg->size();
            queue.pop_front();
            if (!queue.empty() && !gone) DoWrite();
        }

        void Gone() {
            // A read error, a write error, an eviction and a full queue all lead here, often more
            // than one of them for the same session. Only the first counts, so clientClosed is
            // called at most once.
            if (gone) return;
            gone = true;
            queue.clear();
            queued = 0;
            s.wsAll.erase(serial);
            // Without an id the host was never told of this client, so it is not told of its end
            // either.
            if (id) {
                s.sessions.erase(id);
                s.clientCount = s.sessions.size();
                if (s.handlers.clientClosed) s.handlers.clientClosed(id);
            }
        }
    };

    // ---- accepting ----------------------------------------------------------------------

    // Accepted with accept4: every connection is close-on-exec from its
    // first moment, so no program started meanwhile inherits it.
    void DoAccept() {
        acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
            if (!acceptor.is_open()) return;
            if (ec) return AcceptLater();
            base::UniqueFd fd(::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!fd) {
                // These concern a single connection or mean that none is waiting, so waiting again
                // at once is right. After other errors the listening socket would stay readable
                // and the loop would spin, hence the pause.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED ||
                    errno == EPROTO)
                    return DoAccept();
                return AcceptLater();  // out of descriptors and the like
            }
            tcp::socket socket(ioc);
            beast::error_code aec;
            socket.assign(protocol, fd.Get(), aec);
            // On failure fd still owns the descriptor and closes it.
            if (!aec) {
                (void)fd.Release();  // the socket owns it now
                // Room is made before the new session is entered, so the new one is never the one
                // to give way.
                if (httpSessions.size() >= cfg.maxConnections) EvictOldestHttp();
                // Small messages, such as acknowledgements, go out at once and do not wait for
                // earlier data to be confirmed. A failure here is ignored.
                socket.set_option(tcp::no_delay(true), aec);
                auto session = std::make_shared<HttpSession>(*this, std::move(socket));
                httpSessions[session->httpId] = session;
                // The read that this starts is what keeps the session alive once the local pointer
                // is gone.
                session->Run();
            }
            DoAccept();
        });
    }

    // Try again a little later.
    void AcceptLater() {
        acceptRetry.expires_after(std::chrono::milliseconds(50));
        acceptRetry.async_wait([this](beast::error_code e) {
            // A cancelled timer arrives here with an error and must not start the accept loop
            // again.
            if (!e) DoAccept();
        });
    }

    // The keys come from a counter, so the first entry is the oldest. Entries without a live
    // session are dropped on the way to the first one that can be closed.
    void EvictOldestHttp() {
        for (auto it = httpSessions.begin(); it != httpSessions.end();) {
            auto sp = it->second.lock();
            // Erased while sp still holds the session: its destructor erases by id as well, and
            // must not do so under this iterator.
            it = httpSessions.erase(it);
            if (sp) {
                static int logged = 0;
                if (++logged <= 10)
                    log::Info("all connections taken; the oldest plain HTTP one (" + sp->peer + ") gives way");
                sp->Evict();
                return;
            }
        }
    }

    // Takes at least one entry out of a non-empty wsAll, stale or live; the loop in Handle relies
    // on that to come to an end.
    void EvictIdlestWs() {
        std::shared_ptr<WsSession> idlest;
        for (auto it = wsAll.begin(); it != wsAll.end();) {
            auto sp = it->second.lock();
            if (!sp || sp->gone) {
                it = wsAll.erase(it);
                continue;
            }
            // On a tie the lower serial, the older connection, gives way.
            if (!idlest || sp->lastInput < idlest->lastInput) idlest = sp;
            ++it;
        }
        if (!idlest) return;
        static int logged = 0;
        if (++logged <= 10) {
            auto idle =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - idlest->lastInput);
            log::Info("all WebSocket places taken; client " + std::to_string(idlest->id) + " (" + idlest->peer +
                      "), idle for " + std::to_string(idle.count()) + " s, gives way");
        }
        // Done after the walk, because Gone erases the session's entry from wsAll.
        idlest->Evict();
    }

    void ForEachActive(const std::function<void(WsSession&)>& fn) {
        for (auto it = sessions.begin(); it != sessions.end();) {
            auto sp = it->second.lock();
            ++it;  // fn may remove the session
            if (sp && sp->active) fn(*sp);
        }
    }
};

WebServer::WebServer(Config config, Handlers handlers) : m(std::make_unique<Impl>()) {
    m->cfg = std::move(config);
    m->handlers = std::move(handlers);
}

WebServer::~WebServer() {
    // The io thread's handlers use m, so the thread must have ended before m is destroyed.
    Stop();
}

bool WebServer::Listen(std::string* error) {
    beast::error_code ec;
    // Takes a literal address only. No name is looked up, so "localhost" is refused.
    auto addr = net::ip::make_address(m->cfg.address, ec);
    if (ec) {
        if (error) *error = "\"" + m->cfg.address + "\" is not an IP address";
        return false;
    }
    tcp::endpoint ep(addr, m->cfg.port);
    // The listening socket is close-on-exec from its first moment: no
    // program started by the host may hold the port (Asio opens its sockets
    // without the flag).
    base::UniqueFd fd(::socket(ep.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd) {
        if (error) *error = std::string("cannot create the listening socket: ") + std::strerror(errno);
        return false;
    }
    // Each step runs only while ec is clear, so the error reported below is that of the first step
    // that failed. If assign fails, fd closes the descriptor.
    m->acceptor.assign(ep.protocol(), fd.Get(), ec);
    if (!ec) (void)fd.Release();  // the acceptor owns it now
    // Must come before bind. It lets a restarted server take the port while connections of the
    // previous run are still winding down.
    if (!ec) m->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    // Listening on :: then takes no IPv4 connections, whatever the system's default is.
    if (!ec && addr.is_v6()) m->acceptor.set_option(net::ip::v6_only(true), ec);
    if (!ec) m->acceptor.bind(ep, ec);
    if (ec) {
        if (error) {
            if (ec == net::error::address_in_use)
                *error = "port " + std::to_string(m->cfg.port) + " on " + m->cfg.address + " is in use";
            else if (ec == boost::system::errc::address_not_available)
                *error = m->cfg.address + " is not an address of this machine";
            else if (ec == net::error::access_denied)
                *error = "no permission to listen on port " + std::to_string(m->cfg.port);
            else
                *error = "cannot listen on " + m->cfg.address + ":" + std::to_string(m->cfg.port) + ": " + ec.message();
        }
        return false;
    }
    m->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) m->acceptor.non_blocking(true, ec);  // accept4 never waits on the io thread
    if (ec) {
        if (error) *error = "cannot listen: " + ec.message();
        return false;
    }
    // Read back from the socket because a configured port 0 lets the system choose. The addresses,
    // the cookie name and the Host check use this value, so they need Listen first.
    m->port = m->acceptor.local_endpoint().port();
    m->protocol = ep.protocol();
    m->listenAny = addr.is_unspecified();
    return true;
}

uint16_t WebServer::Port() const {
    return m->port;
}

std::string WebServer::Url() const {
    return "http://" + m->Authority() + "/?token=" + m->cfg.token;
}

std::string WebServer::LaunchUrl(const std::string& code) const {
    return "http://" + m->Authority() + "/launch?code=" + code;
}

std::string WebServer::NewLaunchCode(unsigned lifeSeconds, std::function<void()> spent) {
    std::string code = security::NewToken();
    // Nothing is registered in this case, and spent will not run.
    if (code.empty()) return code;
    auto expires = std::chrono::steady_clock::now() + std::chrono::seconds(lifeSeconds);
    {
        std::lock_guard<std::mutex> lock(m->launchMutex);
        m->launches.push_back({code, expires, std::move(spent)});
    }
    // The timer is made on the io thread, as Asio objects are not to be shared between threads.
    // The expiry is a point in time, so a delay before this runs does not lengthen the code's
    // life.
    net::post(m->ioc, [this, code, expires] {
        auto timer = std::make_shared<net::steady_timer>(m->ioc, expires);
        // The handler holds the timer; otherwise it would be destroyed at the end of this block
        // and the wait cancelled.
        timer->async_wait([this, code, timer](beast::error_code ec) {
            // If the code was used in the meantime, TakeLaunch finds nothing and spent does not
            // run a second time.
            if (!ec) m->TakeLaunch(code, true);
        });
    });
    return code;
}

void WebServer::Start() {
    // Queued before the thread starts, so that run() finds work and does not return at once.
    m->DoAccept();
    m->thread = std::thread([this] {
        for (;;) {
            try {
                // An exception from a handler leaves run(), and the loop enters it again to go on
                // with the remaining work. A normal return ends the thread.
                m->ioc.run();
                break;
            } catch (const std::exception& e) {
                log::Error(std::string("web server: ") + e.what());
            }
        }
    });
}

void WebServer::Stop() {
    // Only the first call does the work; the destructor's call after an explicit Stop returns
    // here.
    if (m->stopped.exchange(true)) return;
    if (m->thread.joinable()) {
        net::post(m->ioc, [this] {
            beast::error_code ec;
            m->acceptor.close(ec);
            m->acceptRetry.cancel();
            // Sessions still open are destroyed later with the context, without a clientClosed
            // call.
            m->ioc.stop();
        });
        // A thread cannot join itself, so Stop must not be called from a handler that runs on the
        // io thread.
        m->thread.join();
    }
}

void WebServer::Broadcast(std::string message) {
    auto msg = std::make_shared<const std::string>(std::move(message));
    // All queues share one string, so the text is not copied for each client.
    net::post(m->ioc, [this, msg] { m->ForEachActive([&](Impl::WsSession& s) { s.Send(msg); }); });
}

void WebServer::Send(uint64_t client, std::string message) {
    auto msg = std::make_shared<const std::string>(std::move(message));
    net::post(m->ioc, [this, client, msg] {
        // Unlike Broadcast this does not ask whether the client is active, so an answer can reach
        // it before its snapshot. For a client that has gone, the message is dropped.
        auto it = m->sessions.find(client);
        if (it == m->sessions.end()) return;
        if (auto sp = it->second.lock()) sp->Send(msg);
    });
}

void WebServer::Activate(uint64_t client, std::string snapshot) {
    auto msg = std::make_shared<const std::string>(std::move(snapshot));
    net::post(m->ioc, [this, client, msg] {
        auto it = m->sessions.find(client);
        if (it == m->sessions.end()) return;
        if (auto sp = it->second.lock()) {
            // Marking the client and queueing its snapshot happen in one handler, so no broadcast
            // can come between them: changes sent earlier pass the client by, and later ones
            // follow the snapshot.
            sp->active = true;
            sp->Send(msg, false);
        }
    });
}

void WebServer::SetBusy(bool busy, std::string message) {
    auto msg = std::make_shared<const std::string>(std::move(message));
    net::post(m->ioc, [this, busy, msg] {
        // Changed on the io thread together with the message. Input read before this point still
        // goes to the host. Clients without a snapshot do not get the message.
        m->busy = busy;
        m->ForEachActive([&](Impl::WsSession& s) { s.Send(msg); });
    });
}

size_t WebServer::ClientCount() const {
    // Counts the clients whose handshake is done, active or not; being atomic, it may be read from
    // any thread.
    return m->clientCount;
}

// The watch runs on a duplicate, so the caller may close fd without ending it. Both share one open
// file, so what readable reads from its own descriptor is gone for the other too.
uint64_t WebServer::WatchReadable(int fd, std::function<void(int own)> readable) {
    // A descriptor of its own for the io context, which closes it.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        log::Error(std::string("web server: cannot watch a descriptor: ") + std::strerror(errno));
        return 0;
    }
    // Numbers start at 1, which leaves 0 to report a failure.
    uint64_t id = m->nextWatch.fetch_add(1);
    net::post(m->ioc, [this, id, own, readable = std::move(readable)]() mutable {
        auto watch = std::make_shared<Impl::Watch>(m->ioc, own, std::move(readable));
        m->watches[id] = watch;
        watch->Wait();
    });
    return id;
}

// Takes effect only when the io thread gets to it, so readable may still run after this returns,
// and what it uses must live that long. An unknown number, 0 included, does nothing.
void WebServer::Unwatch(uint64_t watch) {
    net::post(m->ioc, [this, watch] {
        auto it = m->watches.find(watch);
        if (it == m->watches.end()) return;
        it->second->ended = true;
        beast::error_code ec;
        it->second->sd.close(ec);
        m->watches.erase(it);
    });
}

}  // namespace host
