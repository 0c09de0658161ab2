// Figures of velk-client --sandbox (so this program needs root):
//   - start: from the exec of velk-client --sandbox to an HTTP 200 for "/"
//     with the token of the address it prints;
//   - stop: from SIGTERM to the exit of velk-client with the sandbox's
//     namespaces gone;
// beside velk-client without --sandbox (the host's own start and stop), one
// `ip -o addr show` and one empty network namespace created and removed
// (`ip netns add` + `ip netns del`), as floors.
// Usage: bench_sandbox [runs] [path of velk-client]   (default 10, ../bin/velk-client)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "base/Files.h"
#include "base/Process.h"
#include "bench/BenchCommon.h"

namespace {

using bench::NowMs;
using bench::Stats;

bool Exists(const std::string& path) {
    struct stat st;
    // stat follows links, and a failure of whatever kind counts as the path not being there.
    return stat(path.c_str(), &st) == 0;
}

// One velk-client, its standard output and error read as they come.
class Client {
public:
    ~Client() {
        // Ends and reaps a client that Once left running on an early return. The test matters:
        // after Stop the pid is -1, and kill with -1 would signal every process it may reach.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (int fd : m_fds)
            if (fd >= 0) close(fd);
    }
    bool Start(const std::vector<std::string>& args) {
        int out[2], err[2];
        // Close-on-exec keeps the original pipe ends out of the client; the copies dup2 makes on 1
        // and 2 do not carry the flag and stay open.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
        // Built before the fork, so the child has little left to do until execv.
        base::ExecArgs argv(args);
        m_pid = fork();
        if (m_pid == 0) {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            // The signal mask survives execv, so a signal left blocked here would stay blocked in
            // the client, and Stop relies on SIGTERM.
            base::UnblockAllSignals();
            execv(argv.Path(), argv.Argv());
            // _exit leaves the output buffers copied from the parent unflushed; otherwise their
            // text could appear twice.
            _exit(127);
        }
        // While the parent held these write ends, reading would never reach the end of the stream
        // after the client is gone.
        close(out[1]);
        close(err[1]);
        m_fds[0] = out[0];
        m_fds[1] = err[0];
        return m_pid > 0;
    }
    // Reads until re matches standard output (group 1..) or the client ends.
    bool WaitOut(const std::regex& re, std::smatch& m) {
        // The whole text is searched again after each read, since a line may arrive in pieces. The
        // match points into m_text, so its groups have to be copied before more is read.
        for (;;) {
            if (std::regex_search(m_text[0], m, re)) return true;
            if (!ReadSome()) return std::regex_search(m_text[0], m, re);
        }
    }
    bool WaitErr(const std::regex& re, std::smatch& m) {
        for (;;) {
            if (std::regex_search(m_text[1], m, re)) return true;
            if (!ReadSome()) return std::regex_search(m_text[1], m, re);
        }
    }
    // SIGTERM, then the exit status (-1: no child).
    int Stop() {
        kill(m_pid, SIGTERM);
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid) status = -1;
        // The pid is reaped and may be given to another process, so the destructor must not signal
        // it. The status returned is the raw one of waitpid: an exit with 1 comes back as 256, and
        // 0 is a normal exit with 0.
        m_pid = -1;
        return status;
    }
    const std::string& Err() const { return m_text[1]; }

private:
    bool ReadSome() {
        // Both streams are read whichever one is waited for, so the client cannot block on a full
        // pipe of the other. poll skips entries with a negative descriptor.
        pollfd p[2] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}};
        if (m_fds[0] < 0 && m_fds[1] < 0) return false;
        // A minute without output on either stream, or a failing poll, ends the wait just as the
        // end of the client does.
        if (poll(p, 2, 60000) <= 0) return false;
        for (int i = 0; i < 2; ++i) {
            // A hang-up can come with data still in the pipe, so it leads to a read as well; the
            // stream is closed only when read gives nothing more.
            if (m_fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(m_fds[i], buf, sizeof buf);
            if (n > 0) {
                m_text[i].append(buf, size_t(n));
            } else {
                close(m_fds[i]);
                m_fds[i] = -1;
            }
        }
        // True even if a stream was just closed: the other may still deliver, and the next call
        // returns false once both are closed.
        return true;
    }
    pid_t m_pid = -1;
    int m_fds[2] = {-1, -1};
    std::string m_text[2];
};

// GET /?token=... on 127.0.0.1:port; the HTTP status (0: no answer).
int HttpStatus(int port, const std::string& token) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int status = 0;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string host = "127.0.0.1:" + std::to_string(port);
        std::string req = "GET /?token=" + token + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
        // A request that is not written whole counts as no answer, and the status stays 0.
        if (write(s, req.data(), req.size()) == ssize_t(req.size())) {
            std::string got;
            char buf[512];
            ssize_t n;
            while (got.find("\r\n") == std::string::npos && (n = read(s, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
            // "HTTP/1.1 " is 9 characters and the code 3 more, hence the 12. From "HTTP/1.1 200
            // OK" atoi starts at "200 OK" and stops at the space, giving 200.
            if (got.rfind("HTTP/1.1 ", 0) == 0 && got.size() >= 12) status = std::atoi(got.c_str() + 9);
        }
    }
    close(s);
    return status;
}

struct Run {
    // -1 marks a time that was not reached, which main leaves out of the figures. A run may carry
    // both times and an error.
    double start = -1, stop = -1;
    std::string error;
};

// One velk-client with extra arguments: started, its page fetched, stopped.
Run Once(const std::string& exe, const std::vector<std::string>& extra) {
    Run r;
    // Port 0 lets the system pick a free port; the real one is read from the address the client
    // prints.
    std::vector<std::string> args = {exe, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    bool sandbox = !extra.empty();
    Client c;
    // Taken before Start, so the figure includes the fork and the exec.
    double t0 = NowMs();
    if (!c.Start(args)) return r.error = "cannot start " + exe, r;
    static const std::regex url(R"(serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    std::smatch m;
    if (!c.WaitOut(url, m)) return r.error = "no address printed: " + c.Err(), r;
    // Port and token are copied out here because m is used again for the name of the sandbox, and
    // reading on changes the text it points into.
    int port = std::stoi(m[1]);
    std::string token = m[2];
    int status = HttpStatus(port, token);
    r.start = NowMs() - t0;
    if (status != 200) return r.error = "GET / answered " + std::to_string(status), r;
    // Stays empty for a plain client, which turns off the namespace check below.
    std::string name;
    if (sandbox) {
        static const std::regex named(R"(building the sandbox network (\S+) in )");
        if (!c.WaitErr(named, m)) return r.error = "no sandbox named: " + c.Err(), r;
        name = m[1];
    }
    double t1 = NowMs();
    int exit = c.Stop();
    // The namespaces are gone by the time velk-client has ended; checked
    // here, and waited for should they not be.
    auto left = [&] {
        // Each named namespace has a file under /run/netns; for a sandbox called x these are x-pc,
        // x-lan and x-peer. One remaining file is enough.
        for (const char* s : {"-pc", "-lan", "-peer"})
            if (!name.empty() && Exists("/run/netns/" + name + s)) return true;
        return false;
    };
    // Remembered before the wait, so namespaces that went late are still reported as an error,
    // while the stop time covers the wait for them.
    bool wasLeft = left();
    while (left()) usleep(1000);
    r.stop = NowMs() - t1;
    if (exit != 0) r.error = "exit status " + std::to_string(exit) + ": " + c.Err();
    if (wasLeft) r.error = "namespaces of " + name + " outlived velk-client";
    return r;
}

void Print(const char* what, const Stats& s) {
    std::printf("  %-44s min %8.2f   median %8.2f   max %8.2f ms\n", what, s.min, s.median, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 10;
    if (n < 1) n = 1;
    // The default path starts from the folder of this program, not from the current directory.
    std::string exe = argc > 2 ? argv[2] : base::ProgramDir() + "/../bin/velk-client";
    if (!bench::PrepareSandboxRun("bench_sandbox")) return 1;
    if (access(exe.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_sandbox: %s is not built\n", exe.c_str());
        return 1;
    }
    bool ok = true;
    std::vector<double> sbStart, sbStop, plainStart, plainStop, ipAddr, nsEmpty;
    for (int i = 0; i < n; ++i) {
        // Each round runs the sandbox, the plain client and both floors in turn, so a change in
        // the machine's load touches all the figures alike.
        for (bool sandbox : {true, false}) {
            Run r = Once(exe, sandbox ? std::vector<std::string>{"--sandbox"} : std::vector<std::string>{});
            if (!r.error.empty()) {
                std::fprintf(stderr, "bench_sandbox: %s run %d: %s\n", sandbox ? "--sandbox" : "plain", i,
                             r.error.c_str());
                // A failed run does not end the benchmark: the times it reached are kept, the rest
                // goes on, and the exit status is 1.
                ok = false;
            }
            if (r.start >= 0) (sandbox ? sbStart : plainStart).push_back(r.start);
            if (r.stop >= 0) (sandbox ? sbStop : plainStop).push_back(r.stop);
        }
        double t = NowMs();
        bench::Run({"/usr/sbin/ip", "-o", "addr", "show"});
        ipAddr.push_back(NowMs() - t);
        // The process id keeps two benchmarks running at once apart, and the remainder keeps the
        // name short: 1234567 gives bsb-empty-34567. All rounds share the name, so it has to be
        // deleted before the next one adds it.
        std::string ns = "bsb-empty-" + std::to_string(getpid() % 100000);
        t = NowMs();
        bench::Run({"/usr/sbin/ip", "netns", "add", ns});
        bench::Run({"/usr/sbin/ip", "netns", "del", ns});
        nsEmpty.push_back(NowMs() - t);
    }
    std::printf("velk-client --sandbox, %d runs (min / median / max)\n", n);
    Stats start = bench::Summarise(sbStart), stop = bench::Summarise(sbStop);
    Print("--sandbox: exec to HTTP 200 of /", start);
    Print("--sandbox: SIGTERM to exit, namespaces gone", stop);
    Print("plain: exec to HTTP 200 of /", bench::Summarise(plainStart));
    Print("plain: SIGTERM to exit", bench::Summarise(plainStop));
    Stats ip = bench::Summarise(ipAddr), ns = bench::Summarise(nsEmpty);
    Print("floor: one `ip -o addr show`", ip);
    Print("floor: `ip netns add` + `ip netns del`", ns);
    // Guards the divisions. With medians of 120 ms for the start, 2 ms for ip and 8 ms for the
    // namespace it prints 60.0x and 15.0x.
    if (ip.median > 0 && ns.median > 0)
        std::printf("  start: %.1fx one ip run, %.1fx an empty namespace; stop: %.1fx one ip run\n",
                    start.median / ip.median, start.median / ns.median, stop.median / ip.median);
    return ok ? 0 : 1;
}
