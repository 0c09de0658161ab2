// The web server on loopback, without windows: what it answers to requests
// a browser or a hostile client sends (header checks, --allow-host names,
// launch codes, the favicon), which WebSocket gives way when all places are
// taken, and that none of its sockets would reach a program it starts.
//
// Compiled with UTF-8 as execution character set (Boost.Beast's <chrono>).
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>  // before Boost.Asio 1.74, which needs it and does not include it
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "host/Security.h"
#include "host/WebServer.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A connected socket to the server; reads end after 20 s of silence, so a
// missing answer fails the test instead of hanging it.
class Conn {
public:
    explicit Conn(uint16_t port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{20, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Conn() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Ok() const { return m_fd >= 0; }
    void Send(const std::string& raw) { ASSERT_EQ(write(m_fd, raw.data(), raw.size()), ssize_t(raw.size())); }
    // One answer: its head and a body of Content-Length bytes.
    std::string Answer() {
        std::string buf;
        char c[4096];
        for (;;) {
            size_t end = buf.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t len = 0;
                size_t cl = Lower(buf.substr(0, end)).find("\r\ncontent-length: ");
                if (cl != std::string::npos) len = std::stoul(buf.substr(cl + 18));
                if (buf.size() >= end + 4 + len) return buf.substr(0, end + 4 + len);
            }
            ssize_t n = read(m_fd, c, sizeof c);
            if (n <= 0) return buf;
            buf.append(c, size_t(n));
        }
    }
    static std::string Lower(std::string s) {
        for (char& ch : s) ch = char(tolower(static_cast<unsigned char>(ch)));
        return s;
    }

private:
    int m_fd = -1;
};

int Status(const std::string& answer) {
    if (answer.size() < 12 || answer.compare(0, 5, "HTTP/") != 0) return 0;
    return std::stoi(answer.substr(9, 3));
}

// The value of header `name` (lower case) of an answer, or "".
std::string Header(const std::string& answer, const std::string& name) {
    std::string lower = Conn::Lower(answer.substr(0, answer.find("\r\n\r\n")));
    size_t at = lower.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    at += name.size() + 4;
    return answer.substr(at, answer.find("\r\n", at) - at);
}

// A WebSocket client of the protocol.
class WsClient {
public:
    void Connect(uint16_t port, const std::string& token) {
        m_ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        timeval tv{20, 0};
        setsockopt(m_ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_ws.handshake("127.0.0.1:" + std::to_string(port), "/ws?token=" + token);
    }
    // Sends a message that the server answers with an error: true when the
    // answer came, false when the connection is gone.
    bool Probe() {
        beast::error_code ec;
        m_ws.text(true);
        m_ws.write(net::buffer(std::string("{not json")), ec);
        if (ec) return false;
        beast::flat_buffer b;
        m_ws.read(b, ec);
        return !ec && beast::buffers_to_string(b.data()).find("\"error\"") != std::string::npos;
    }

private:
    net::io_context m_ioc;
    websocket::stream<tcp::socket> m_ws{m_ioc};
};

class WebServerTest : public ::testing::Test {
protected:
    void Serve(host::WebServer::Config config = {}) {
        m_token = host::security::NewToken();
        config.token = m_token;
        static const char page[] = "<!doctype html><p>page</p>";
        config.assets = {
            {"/", "text/html; charset=utf-8", reinterpret_cast<const unsigned char*>(page), sizeof page - 1}};
        m_server = std::make_unique<host::WebServer>(config, host::WebServer::Handlers{});
        std::string error;
        ASSERT_TRUE(m_server->Listen(&error)) << error;
        m_server->Start();
        m_port = m_server->Port();
    }
    void TearDown() override {
        if (m_server) m_server->Stop();
    }

    // One request on a connection of its own.
    std::string Ask(const std::string& raw) {
        Conn c(m_port);
        EXPECT_TRUE(c.Ok());
        if (!c.Ok()) return "";
        c.Send(raw);
        return c.Answer();
    }
    std::string Get(const std::string& target, const std::string& host, const std::string& more = "") {
        return Ask("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "Connection: close\r\n\r\n");
    }
    std::string Own() const { return "127.0.0.1:" + std::to_string(m_port); }

    std::string m_token;
    uint16_t m_port = 0;
    std::unique_ptr<host::WebServer> m_server;
};

TEST_F(WebServerTest, AHostOrOriginGivenTwiceIsABadRequest) {
    Serve();
    std::string t = "/?token=" + m_token;
    struct Case {
        const char* name;
        std::string headers;
        int status;
    } cases[] = {
        {"one Host", "Host: " + Own() + "\r\n", 200},
        {"two Hosts, the first right", "Host: " + Own() + "\r\nHost: evil.example\r\n", 400},
        {"two Hosts, the second right", "Host: evil.example\r\nHost: " + Own() + "\r\n", 400},
        {"the same Host twice", "Host: " + Own() + "\r\nHost: " + Own() + "\r\n", 400},
        {"two Origins", "Host: " + Own() + "\r\nOrigin: http://" + Own() + "\r\nOrigin: http://evil.example\r\n", 400},
        {"no Host", "", 403},
    };
    for (auto& c : cases) {
        std::string a = Ask("GET " + t + " HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n");
        EXPECT_EQ(Status(a), c.status) << c.name << "\n" << a;
    }
}

TEST_F(WebServerTest, TheFaviconIsAnsweredAndNeverLogged) {
    Serve();
    testing::internal::CaptureStderr();
    int favicon = Status(Get("/favicon.ico", Own()));
    int foreign = Status(Get("/favicon.ico", "evil.example:1"));
    int page = Status(Get("/", Own()));  // no token: refused and logged
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(favicon, 204);
    EXPECT_EQ(foreign, 403);
    EXPECT_EQ(page, 403);
    EXPECT_NE(log.find("refused GET /: no token"), std::string::npos) << log;
    EXPECT_EQ(log.find("favicon"), std::string::npos) << log;
}

TEST_F(WebServerTest, NamesOfAllowHostAreAcceptedAndTheWebSocketMayReachThem) {
    host::WebServer::Config config;
    std::string error;
    config.allowHosts.resize(2);
    ASSERT_TRUE(host::security::ParseHostRule("localhost:9000", config.allowHosts[0], error));
    ASSERT_TRUE(host::security::ParseHostRule("velk.example", config.allowHosts[1], error));
    Serve(config);
    std::string t = "/?token=" + m_token;
    struct Case {
        std::string host, origin;
        int status;
    } cases[] = {
        {Own(), "", 200},
        {"localhost:9000", "", 200},
        {"localhost:9000", "http://localhost:9000", 200},
        {"localhost:9001", "", 403},
        {"velk.example", "https://velk.example", 200},
        {"velk.example:8443", "", 200},
        {"evil.example:" + std::to_string(m_port), "", 403},
        {"localhost:9000", "http://evil.example", 403},
    };
    for (auto& c : cases) {
        std::string a = Get(t, c.host, c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n");
        EXPECT_EQ(Status(a), c.status) << c.host << " / " << c.origin;
        if (Status(a) == 200) {
            EXPECT_NE(Header(a, "content-security-policy").find("connect-src 'self' ws://" + c.host + " "),
                      std::string::npos)
                << Header(a, "content-security-policy");
        }
    }
}

TEST_F(WebServerTest, ALaunchCodeLetsInOnceAndNotAfterItsTime) {
    Serve();
    std::atomic<int> spent{0}, spentLate{0};
    std::string code = m_server->NewLaunchCode(60, [&] { ++spent; });
    ASSERT_EQ(code.size(), 64u);
    EXPECT_EQ(m_server->LaunchUrl(code), "http://" + Own() + "/launch?code=" + code);

    EXPECT_EQ(Status(Get("/launch?code=" + std::string(64, '0'), Own())), 403);
    EXPECT_EQ(Status(Get("/launch?code=" + code, "evil.example:1")), 403);  // DNS rebinding: the code stays
    EXPECT_EQ(spent, 0);
    std::string first = Get("/launch?code=" + code, Own());
    EXPECT_EQ(Status(first), 200) << first;
    EXPECT_EQ(spent, 1);
    std::string cookie = Header(first, "set-cookie");
    EXPECT_EQ(cookie.find(host::security::CookieName(m_port) + "=" + m_token + ";"), 0u) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_NE(first.find("<meta http-equiv=\"refresh\" content=\"0; url=/\">"), std::string::npos) << first;
    EXPECT_EQ(first.find(m_token, first.find("\r\n\r\n")), std::string::npos) << "no token in the page";
    EXPECT_EQ(Header(first, "cache-control"), "no-store");
    // The cookie it set lets the browser in.
    EXPECT_EQ(Status(Get("/", Own(), "Cookie: " + host::security::CookieName(m_port) + "=" + m_token + "\r\n")), 200);

    // Used: worth nothing any more.
    std::string again = Get("/launch?code=" + code, Own());
    EXPECT_EQ(Status(again), 403);
    EXPECT_EQ(Header(again, "set-cookie"), "");
    EXPECT_EQ(spent, 1);

    // Out of time at once: refused, and spent once whoever came first.
    std::string late = m_server->NewLaunchCode(0, [&] { ++spentLate; });
    EXPECT_EQ(Status(Get("/launch?code=" + late, Own())), 403);
    EXPECT_EQ(spentLate, 1);
    EXPECT_EQ(Status(Get("/launch?code=", Own())), 403);
    EXPECT_EQ(Status(Get("/launch", Own())), 403);
}

TEST_F(WebServerTest, WhenAllWebSocketPlacesAreTakenTheIdlestGivesWay) {
    host::WebServer::Config config;
    config.maxWebSockets = 3;
    Serve(config);
    WsClient a, b, c, d, e;
    a.Connect(m_port, m_token);
    b.Connect(m_port, m_token);
    c.Connect(m_port, m_token);
    ASSERT_TRUE(a.Probe());  // a spoke last: b has been idle longest
    testing::internal::CaptureStderr();
    d.Connect(m_port, m_token);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("all WebSocket places taken"), std::string::npos) << log;
    EXPECT_FALSE(b.Probe()) << "b gave way";
    // Speaking keeps a place: c, then a, then d speak; c is now the idlest.
    // (An answer to d also means the server has counted it.)
    EXPECT_TRUE(c.Probe());
    EXPECT_TRUE(a.Probe());
    EXPECT_TRUE(d.Probe());
    EXPECT_EQ(m_server->ClientCount(), 3u);
    e.Connect(m_port, m_token);
    EXPECT_FALSE(c.Probe()) << "c gave way";
    EXPECT_TRUE(a.Probe());
    EXPECT_TRUE(d.Probe());
    EXPECT_TRUE(e.Probe());
    EXPECT_EQ(m_server->ClientCount(), 3u);
}

// Inodes of the TCP sockets whose local port is `port` (the listening
// socket and the server's ends of its connections).
std::set<unsigned long> ServerSockets(uint16_t port) {
    std::set<unsigned long> out;
    for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string sl, local, remote, st, queues, timer, retr, uid, timeout;
            unsigned long inode = 0;
            if (!(f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
            unsigned p = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
            if (p == port && inode) out.insert(inode);
        }
    }
    return out;
}

TEST_F(WebServerTest, EverySocketOfTheServerIsCloseOnExec) {
    Serve();
    // A connection the server holds open, a WebSocket and a plain one.
    WsClient ws;
    ws.Connect(m_port, m_token);
    Conn plain(m_port);
    plain.Send("GET /?token=" + m_token + " HTTP/1.1\r\nHost: " + Own() + "\r\n\r\n");
    ASSERT_EQ(Status(plain.Answer()), 200);

    std::set<unsigned long> server = ServerSockets(m_port);
    size_t seen = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char link[64] = {};
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(path.c_str(), link, sizeof link - 1) <= 0) continue;
        unsigned long inode = 0;
        if (sscanf(link, "socket:[%lu]", &inode) != 1 || !server.count(inode)) continue;
        ++seen;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd << " (" << link << ")";
    }
    EXPECT_EQ(seen, 3u) << "the listening socket and two connections";
}

}  // namespace
