// The web server's io thread waiting for a descriptor of the host's
// (WebServer::WatchReadable): what arrives is handed over on the io thread,
// the caller may close its own descriptor at once, and once the watch ends
// the server holds the descriptor no more.
//
// Compiled with UTF-8 as execution character set (<chrono>).
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/WebServer.h"

namespace {

TEST(WebServerWatch, ReadableOnTheIoThreadUntilUnwatched) {
    host::WebServer::Config config;
    config.token = std::string(64, 'a');
    host::WebServer server(config, {});
    std::string error;
    ASSERT_TRUE(server.Listen(&error)) << error;
    server.Start();

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv), 0);
    std::mutex m;
    std::condition_variable cv;
    std::string got;
    std::thread::id where;
    uint64_t watch = server.WatchReadable(sv[0], [&](int own) {
        char buf[64];
        ssize_t n;
        std::lock_guard<std::mutex> lock(m);
        while ((n = read(own, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
        where = std::this_thread::get_id();
        cv.notify_all();
    });
    ASSERT_NE(watch, 0u);
    close(sv[0]);  // the server has its own

    for (const std::string part : {"one", "two"}) {
        std::string want;
        {
            std::lock_guard<std::mutex> lock(m);
            want = got + part;
        }
        ASSERT_EQ(send(sv[1], part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return got == want; });
        EXPECT_NE(where, std::this_thread::get_id());
    }

    server.Unwatch(watch);
    // The server's descriptor was the last one of that end: once it is
    // closed, this end reads the end of the stream.
    char c;
    ssize_t n;
    {
        // Blocking from here on: waits for the close, not for a time.
        int blocking = 0;
        ASSERT_EQ(ioctl(sv[1], FIONBIO, &blocking), 0);
    }
    while ((n = read(sv[1], &c, 1)) < 0 && errno == EINTR) {}
    EXPECT_EQ(n, 0);
    close(sv[1]);
    server.Stop();
}

}  // namespace
