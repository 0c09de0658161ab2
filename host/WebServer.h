// The local web server: HTTP for the front end's files and the modules'
// images, WebSocket for the protocol (docs/PROTOCOL.md). It runs on its own
// io thread; the UI thread only hands it finished messages, so a slow or
// hostile browser never holds up the windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/Protocol.h"
#include "host/Security.h"

namespace host {

struct WebAsset {
    std::string path;  // "/", "/app.js", ...
    std::string contentType;  // with charset for text
    const unsigned char* data = nullptr;
    size_t size = 0;
};

class WebServer {
public:
    struct Config {
        std::string address = "127.0.0.1";
        uint16_t port = 0;
        std::string token;
        size_t wsMessageMax = 64 * 1024;  // one message from the browser (4x: connection failed)
        size_t sendQueueMax = 16 * 1024 * 1024;  // unsent bytes after the snapshot before a client is dropped
        // Plain HTTP connections at once; when all are taken, the oldest
        // gives way to a new one.
        size_t maxConnections = 64;
        // WebSocket connections at once; when all are taken, the one that
        // has gone longest without a message from its browser gives way to
        // a new one that passed the checks.
        size_t maxWebSockets = 64;
        // Names besides the server's own that Host and Origin may carry
        // (--allow-host).
        std::vector<security::HostRule> allowHosts;
        std::vector<WebAsset> assets;
    };
    // Called on the io thread.
    struct Handlers {
        std::function<void(uint64_t client)> clientOpened;
        std::function<void(uint64_t client)> clientClosed;
        std::function<void(uint64_t client, InputCommand&& cmd)> input;
        // PNG bytes of image `id` of module `module`, or null.
        std::function<std::shared_ptr<const std::string>(const std::string& module, unsigned id)> image;
    };

    WebServer(Config config, Handlers handlers);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Opens the listening socket; a port in use is an error here.
    bool Listen(std::string* error);
    uint16_t Port() const;
    // http://ADDR:PORT/?token=...
    std::string Url() const;
    // A one-time launch code for GET /launch?code=CODE (host/Launch.h): the
    // first request that carries it within lifeSeconds gets the token's
    // cookie and is sent on to "/"; after that, or once the time is up, the
    // code is worth nothing and `spent` runs (once, on the io thread, unless
    // the server stopped first). Empty when the kernel gave no random bytes.
    std::string NewLaunchCode(unsigned lifeSeconds, std::function<void()> spent);
    // http://ADDR:PORT/launch?code=CODE
    std::string LaunchUrl(const std::string& code) const;
    void Start();  // starts the io thread
    void Stop();  // stops and joins it; idempotent

    // Callable from any thread; the io thread delivers in the order of the calls.
    void Broadcast(std::string message);  // to every client that has its snapshot
    void Send(uint64_t client, std::string message);
    // Sends a client its snapshot; from then on it receives broadcasts. The
    // snapshot, however large, does not count towards sendQueueMax: that
    // limit is on the changes that pile up behind a client that does not read.
    void Activate(uint64_t client, std::string snapshot);
    // The busy overlay: while busy, input from the browser is dropped.
    void SetBusy(bool busy, std::string message);

    // For the benchmark and the log: clients connected right now.
    size_t ClientCount() const;

    // Calls readable(own) on the io thread each time descriptor fd has
    // something to read; own is the watch's own copy of fd (made here, so
    // the caller may close fd at once), which readable must read to the end,
    // or it is called again at once. No polling: the io thread waits for
    // the descriptor together with its sockets. Returns the watch's number
    // (0: fd could not be copied).
    uint64_t WatchReadable(int fd, std::function<void(int own)> readable);
    // Ends the watch and closes its descriptor; readable may still be
    // running on the io thread while this returns, but is not called after.
    void Unwatch(uint64_t watch);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace host
