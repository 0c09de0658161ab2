// velk-client --sandbox started by an ordinary user (nobody, through
// setpriv), seen from the machine's side: the page is served in the
// machine's network namespace and lists the sandbox's adapters, the
// sandbox lives in a user namespace of the client's own, and nothing of it
// is left once the client ends, whether it is stopped or killed. Needs root
// (to become nobody and to see every process) and a kernel that lets
// ordinary users create user namespaces; skipped otherwise.
//
// Also the kernel checks of host/UserNamespace.cpp, on fake /proc/sys trees.
//
// Compiled with UTF-8 as execution character set (see extra.cmake).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>  // before Boost.Asio 1.74, which needs it and does not include it
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/Files.h"
#include "base/Clock.h"
#include "host/UserNamespace.h"
#include "tests/support/Messages.h"

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

constexpr uid_t kNobody = 65534;
const char* const kSetpriv = "/usr/bin/setpriv";

long NowMs() {
    return long(base::MonotonicMs());
}

// Waits (bounded) until cond holds; true when it did.
bool WaitFor(const std::function<bool()>& cond, long ms) {
    long deadline = NowMs() + ms;
    for (;;) {
        if (cond()) return true;
        if (NowMs() >= deadline) return false;
        usleep(50 * 1000);
    }
}

unsigned long long InodeOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

std::vector<pid_t> AllPids() {
    std::vector<pid_t> pids;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            long pid = std::strtol(e->d_name, &end, 10);
            if (end && !*end && pid > 0) pids.push_back(pid_t(pid));
        }
        closedir(d);
    }
    return pids;
}

std::vector<pid_t> ProcessesInUserNs(unsigned long long ns) {
    std::vector<pid_t> found;
    if (!ns) return found;
    for (pid_t p : AllPids())
        if (InodeOf("/proc/" + std::to_string(p) + "/ns/user") == ns) found.push_back(p);
    return found;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Comm(pid_t pid) {
    std::string c = ReadText("/proc/" + std::to_string(pid) + "/comm");
    while (!c.empty() && c.back() == '\n') c.pop_back();
    return c;
}

// Names in the machine's /run/netns that belong to the sandbox of process
// pid: their loopback link carries the sandbox marker naming pid as owner
// ("velk-sandbox name=... owner=PID ...", scripts/sandbox-net.sh).
std::vector<std::string> MachineNetnsOf(pid_t pid) {
    std::vector<std::string> names;
    const std::string owner = " owner=" + std::to_string(pid) + " ";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/run/netns", ec)) {
        std::string n = e.path().filename().string();
        if (n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) continue;
        std::string line;
        if (FILE* f = popen(("ip -n " + n + " -o link show lo 2>/dev/null").c_str(), "r")) {
            char buf[1024];
            while (fgets(buf, sizeof buf, f)) line += buf;
            pclose(f);
        }
        if (line.find("velk-sandbox ") != std::string::npos && (line + " ").find(owner) != std::string::npos)
            names.push_back(n);
    }
    return names;
}

// Entries of /tmp, /run and /dev/shm owned by nobody.
std::set<std::string> NobodysEntries() {
    std::set<std::string> names;
    std::error_code ec;
    for (const char* dir : {"/tmp", "/run", "/dev/shm"}) {
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            struct stat st;
            if (lstat(e.path().c_str(), &st) == 0 && st.st_uid == kNobody) names.insert(e.path().string());
        }
    }
    return names;
}

// True when nobody may read (and, for the first, run) every one of files.
bool NobodyReaches(const std::vector<std::string>& files) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0)
            _exit(2);
        for (size_t i = 0; i < files.size(); ++i)
            if (access(files[i].c_str(), i == 0 ? (R_OK | X_OK) : R_OK) != 0) _exit(1);
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- velk-client run as nobody ----------------------------------------------

class Client {
public:
    // Starts exe with args as nobody through setpriv. With
    // noUserNamespaces, first inside a user namespace of the test's own
    // (mapping root and nobody to themselves) whose limit of user
    // namespaces is 0: there the kernel lets nobody create none.
    bool Start(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
               bool noUserNamespaces, std::string* error) {
        std::vector<std::string> argv = {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--", exe};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv, cenv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        m_env = env;
        for (std::string& e : m_env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        int out[2], err[2], go[2], ready[2];
        if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(go, O_CLOEXEC) || pipe2(ready, O_CLOEXEC)) {
            *error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        pid_t pid = fork();
        if (pid == 0) {
            // Only system calls from here on.
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (chdir("/") != 0) _exit(120);
            if (noUserNamespaces) {
                char c = 0;
                if (unshare(CLONE_NEWUSER) != 0) _exit(121);
                if (write(ready[1], "u", 1) != 1 || read(go[0], &c, 1) != 1) _exit(122);
                int fd = open("/proc/sys/user/max_user_namespaces", O_WRONLY);
                if (fd < 0 || write(fd, "0\n", 2) != 2) _exit(123);
                close(fd);
            }
            execve(cargv[0], cargv.data(), cenv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        close(go[0]);
        close(ready[1]);
        if (pid < 0) {
            *error = std::string("fork: ") + std::strerror(errno);
            close(out[0]);
            close(err[0]);
            close(go[1]);
            close(ready[0]);
            return false;
        }
        m_pid = pid;
        bool ok = true;
        if (noUserNamespaces) {
            char c = 0;
            std::string id = std::to_string(pid);
            ok = read(ready[0], &c, 1) == 1 && WriteFile("/proc/" + id + "/uid_map", "0 0 1\n65534 65534 1\n") &&
                 WriteFile("/proc/" + id + "/gid_map", "0 0 1\n65534 65534 1\n") && write(go[1], "g", 1) == 1;
            if (!ok) *error = "could not set up the child's user namespace";
        }
        close(go[1]);
        close(ready[0]);
        m_reader = std::thread([this, o = out[0], e = err[0]] { ReadOutput(o, e); });
        return ok;
    }

    ~Client() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status;
            WaitExit(10000, status);
        }
        if (m_reader.joinable()) m_reader.join();
    }

    pid_t Pid() const { return m_pid; }

    // The address printed on standard output, or "" after timeoutMs (or
    // when the client ended first).
    std::string WaitUrl(long timeoutMs) {
        static const std::regex re(R"(serving on (http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})))");
        std::unique_lock<std::mutex> lock(m_mutex);
        std::smatch m;
        m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return std::regex_search(m_out, m, re) || m_eof; });
        return std::regex_search(m_out, m, re) ? m[1].str() : "";
    }

    // Waits for the client to end; false after timeoutMs.
    bool WaitExit(long timeoutMs, int& status) {
        if (m_pid <= 0) return false;
        long deadline = NowMs() + timeoutMs;
        for (;;) {
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                return true;
            }
            if (r < 0 || NowMs() >= deadline) return false;
            usleep(20 * 1000);
        }
    }

    std::string Errors() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_err;
    }

private:
    static bool WriteFile(const std::string& path, const std::string& text) {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
        close(fd);
        return ok;
    }

    void ReadOutput(int out, int err) {
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        int open = 2;
        while (open > 0) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                std::lock_guard<std::mutex> lock(m_mutex);
                if (n > 0) {
                    (i == 0 ? m_out : m_err).append(buf, size_t(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
                m_cv.notify_all();
            }
        }
        for (pollfd& f : fds)
            if (f.fd >= 0) close(f.fd);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_eof = true;
        m_cv.notify_all();
    }

    pid_t m_pid = -1;
    std::vector<std::string> m_env;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_out, m_err;
    bool m_eof = false;
};

// ---- the page, fetched from the machine's network namespace ------------------

struct PageSeen {
    std::string error;  // why the connection ended early, if it did
    unsigned httpStatus = 0;
    std::string adapters;  // the lines of the adapter combo box (13383), joined by blanks
    std::string address;  // the fields of the address control (13330), joined by dots
};

// The address control's fields in their order on screen.
std::string AddressOf(const std::map<long long, json>& windows, int ctrlId) {
    long long control = 0;
    for (const auto& [id, w] : windows)
        if (w.value("ctrlId", 0) == ctrlId && w.value("cls", "") == "SysIPAddress32") control = id;
    std::vector<std::pair<int, std::string>> fields;
    for (const auto& [id, w] : windows)
        if (control && w.value("parent", 0LL) == control && w.value("cls", "") == "SysIPAddressField")
            fields.emplace_back(w["rect"][0].get<int>(), w.value("text", ""));
    std::sort(fields.begin(), fields.end());
    std::string text;
    for (const auto& f : fields) text += (text.empty() ? "" : ".") + f.second;
    return text;
}

std::string ComboLines(const std::map<long long, json>& windows, int ctrlId) {
    std::string text;
    for (const auto& [id, w] : windows)
        if (w.value("ctrlId", 0) == ctrlId && w.value("cls", "") == "COMBOBOX" && w.contains("items"))
            for (const auto& item : w["items"]) text += (text.empty() ? "" : " ") + item.get<std::string>();
    return text;
}

void FetchInto(PageSeen& seen, uint16_t port, const std::string& token, const std::string& want,
               std::atomic<int>* socketFd);

// GET / with the token, then the WebSocket: its snapshot and changes until
// the address control shows want (or the server stops sending). *socketFd
// is the current connection, for the caller to shut down on a hang.
PageSeen FetchPage(uint16_t port, const std::string& token, const std::string& want, std::atomic<int>* socketFd) {
    PageSeen seen;
    try {
        FetchInto(seen, port, token, want, socketFd);
    } catch (const std::exception& e) {
        seen.error = e.what();
    }
    return seen;
}

void FetchInto(PageSeen& seen, uint16_t port, const std::string& token, const std::string& want,
               std::atomic<int>* socketFd) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const tcp::endpoint server(net::ip::make_address("127.0.0.1"), port);
    net::io_context ioc;
    {
        tcp::socket s(ioc);
        s.connect(server);
        *socketFd = s.native_handle();
        http::request<http::empty_body> req{http::verb::get, "/?token=" + token, 11};
        req.set(http::field::host, host);
        http::write(s, req);
        beast::flat_buffer b;
        http::response<http::string_body> res;
        http::read(s, b, res);
        seen.httpStatus = res.result_int();
        *socketFd = -1;
    }
    websocket::stream<tcp::socket> ws(ioc);
    ws.next_layer().connect(server);
    *socketFd = ws.next_layer().native_handle();
    ws.handshake(host, "/ws?token=" + token);
    std::map<long long, json> windows;
    for (;;) {
        beast::flat_buffer b;
        ws.read(b);
        json m = json::parse(beast::buffers_to_string(b.data()));
        testsupport::ExpandPropSets(m);
        std::string t = m.value("t", "");
        // A whole window (with its class) replaces; any other entry of the
        // changes holds the fields that changed.
        if (t == "snapshot" || t == "changes")
            for (const auto& w : m[t == "snapshot" ? "windows" : "changed"]) {
                json& held = windows[w["id"].get<long long>()];
                if (w.contains("cls") || !held.is_object()) {
                    held = w;
                    continue;
                }
                for (const auto& [key, value] : w.items()) {
                    if (key == "props") {
                        for (const auto& [name, prop] : value.items()) held["props"][name] = prop;
                    } else {
                        held[key] = value;
                    }
                }
            }
        if (t == "changes")
            for (const auto& id : m["destroyed"]) windows.erase(id.get<long long>());
        seen.adapters = ComboLines(windows, 13383);
        seen.address = AddressOf(windows, 13330);
        if (seen.address == want) break;
    }
    ws.close(websocket::close_code::normal);
}

// ---- the fixture ------------------------------------------------------------

class SandboxAsUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the test runs velk-client as the user nobody and looks at "
                            "every process of the machine";
        std::string refusal = host::userns::KernelRefusal();
        if (!refusal.empty()) GTEST_SKIP() << "the kernel forbids unprivileged user namespaces: " << refusal;
        if (host::userns::AppArmorRestricts())
            GTEST_SKIP() << "AppArmor restricts unprivileged user namespaces "
                            "(kernel.apparmor_restrict_unprivileged_userns is 1)";
        if (access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " (util-linux) is missing";
        m_ownNs = InodeOf("/proc/self/ns/user");
        m_ownNet = InodeOf("/proc/self/ns/net");
        m_ownedBefore = NobodysEntries();
        PrepareProgram();
    }

    void TearDown() override {
        // Whatever happened: the client and everything of its namespace end.
        m_client.reset();
        if (m_clientNs && !WaitFor([&] { return ProcessesInUserNs(m_clientNs).empty(); }, 10000)) {
            for (pid_t p : ProcessesInUserNs(m_clientNs)) kill(p, SIGKILL);
            WaitFor([&] { return ProcessesInUserNs(m_clientNs).empty(); }, 5000);
            ADD_FAILURE() << "processes were left in the client's user namespace";
        }
        if (!m_copyDir.empty()) {
            std::error_code ec;
            fs::remove_all(m_copyDir, ec);
        }
    }

    // velk-client, the modules beside it and the sandbox script, where
    // nobody can read them: in place, or else copied to a temporary folder.
    void PrepareProgram() {
        std::string bin = base::ProgramDir();
        m_exe = bin + "/velk-client";
        std::string script = bin + "/sandbox-net.sh";
        ASSERT_EQ(access(m_exe.c_str(), X_OK), 0) << m_exe << " is not built";
        std::vector<std::string> needed = {m_exe, script};
        std::vector<std::string> modules;
        for (const auto& e : fs::directory_iterator(bin))
            if (e.path().extension() == ".so") modules.push_back(e.path().string());
        needed.insert(needed.end(), modules.begin(), modules.end());
        if (NobodyReaches(needed)) return;
        char tmpl[] = "/tmp/velk-sandbox-user-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr) << std::strerror(errno);
        m_copyDir = tmpl;
        ASSERT_EQ(chmod(tmpl, 0755), 0);
        auto copy = [&](const std::string& from) {
            std::string to = m_copyDir + "/" + fs::path(from).filename().string();
            fs::copy_file(from, to);
            fs::permissions(to, fs::perms(0755));
            return to;
        };
        m_exe = copy(m_exe);
        for (const std::string& m : modules) copy(m);
        m_env.push_back("VELK_SANDBOX_SCRIPT=" + copy(script));
        ASSERT_TRUE(NobodyReaches({m_exe})) << "nobody cannot reach " << m_copyDir;
    }

    // Starts velk-client as nobody; fails the test when it cannot.
    void Start(const std::vector<std::string>& args, bool noUserNamespaces = false) {
        m_client = std::make_unique<Client>();
        std::string error;
        ASSERT_TRUE(m_client->Start(m_exe, args, m_env, noUserNamespaces, &error)) << error;
    }

    // Starts velk-client --sandbox and waits for its address.
    void StartSandbox(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--sandbox", "--listen", "127.0.0.1:0"};
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_NO_FATAL_FAILURE(Start(args));
        m_url = m_client->WaitUrl(60000);
        ASSERT_FALSE(m_url.empty()) << "no address printed:\n" << m_client->Errors();
        m_clientNs = InodeOf("/proc/" + std::to_string(m_client->Pid()) + "/ns/user");
        ASSERT_NE(m_clientNs, 0u);
    }

    // Nothing of the sandbox is left on the machine once the client ended.
    void ExpectNothingLeft(pid_t pid) {
        EXPECT_TRUE(WaitFor([&] { return ProcessesInUserNs(m_clientNs).empty(); }, 10000))
            << "processes left in the client's user namespace";
        EXPECT_EQ(MachineNetnsOf(pid), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists("/run/velk-sandbox-" + std::to_string(pid)));
        std::set<std::string> tmp = NobodysEntries(), added;
        std::set_difference(tmp.begin(), tmp.end(), m_ownedBefore.begin(), m_ownedBefore.end(),
                            std::inserter(added, added.end()));
        EXPECT_EQ(added, std::set<std::string>{}) << "files of nobody left in /tmp, /run or /dev/shm";
    }

    std::string m_exe, m_copyDir, m_url;
    std::vector<std::string> m_env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/nonexistent"};
    std::unique_ptr<Client> m_client;
    unsigned long long m_ownNs = 0, m_ownNet = 0, m_clientNs = 0;
    std::set<std::string> m_ownedBefore;
};

TEST_F(SandboxAsUser, ServesTheSandboxesAdaptersToTheMachineAndLeavesNothingAfterSigterm) {
    ASSERT_NO_FATAL_FAILURE(StartSandbox());
    const pid_t pid = m_client->Pid();
    const std::string proc = "/proc/" + std::to_string(pid);

    // Really nobody, in a user namespace of its own.
    EXPECT_NE(ReadText(proc + "/status").find("\nUid:\t65534\t65534\t65534\t65534\n"), std::string::npos);
    EXPECT_NE(m_clientNs, m_ownNs);
    // The UI thread (the main one) sits in the sandbox's computer, some
    // other thread (the web server's) in the machine's network namespace.
    unsigned long long uiNet = InodeOf(proc + "/task/" + std::to_string(pid) + "/ns/net");
    EXPECT_NE(uiNet, m_ownNet);
    bool serverInMachine = false;
    for (const auto& t : fs::directory_iterator(proc + "/task"))
        if (InodeOf(t.path().string() + "/ns/net") == m_ownNet) serverInMachine = true;
    EXPECT_TRUE(serverInMachine);
    // The DHCP server of the sandbox, in that user namespace, in a network
    // namespace that is neither the machine's nor the computer's.
    bool dnsmasq = false;
    for (pid_t p : ProcessesInUserNs(m_clientNs)) {
        unsigned long long net = InodeOf("/proc/" + std::to_string(p) + "/ns/net");
        if (Comm(p) == "dnsmasq" && net != m_ownNet && net != uiNet) dnsmasq = true;
    }
    EXPECT_TRUE(dnsmasq) << "no dnsmasq of the sandbox";
    // The machine sees none of it.
    EXPECT_EQ(MachineNetnsOf(pid), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists("/run/velk-sandbox-" + std::to_string(pid)));

    // The page, from the machine's namespace, shows the sandbox's adapters.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(m_url, m, std::regex(R"(:(\d+)/\?token=([0-9a-f]{64}))")));
    std::atomic<int> fd{-1};
    auto fetched =
        std::async(std::launch::async, FetchPage, uint16_t(std::stoi(m[1])), m[2].str(), "192.168.77.10", &fd);
    const long deadline = NowMs() + 30000;
    while (fetched.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (NowMs() > deadline && fd >= 0) shutdown(fd, SHUT_RDWR);  // a hang ends the fetch
    PageSeen seen = fetched.get();
    EXPECT_EQ(seen.error, "");
    EXPECT_EQ(seen.httpStatus, 200u);
    EXPECT_EQ(seen.address, "192.168.77.10") << "eth0's fixed address in the sandbox";
    for (const char* adapter : {"eth0", "eth1", "eth2"})
        EXPECT_NE(seen.adapters.find(adapter), std::string::npos) << adapter << " in: " << seen.adapters;

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(m_client->WaitExit(30000, status)) << "still running 30 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << m_client->Errors();
    EXPECT_NE(m_client->Errors().find("taking the sandbox network down"), std::string::npos) << m_client->Errors();
    ExpectNothingLeft(pid);
}

TEST_F(SandboxAsUser, KilledClientTakesItsSandboxWithIt) {
    // --open too: no browser can start from inside the user namespace, so
    // none is tried (it would be one more process left behind).
    ASSERT_NO_FATAL_FAILURE(StartSandbox({"--open"}));
    const pid_t pid = m_client->Pid();
    EXPECT_NE(m_client->Errors().find("--open: no browser can be started"), std::string::npos) << m_client->Errors();
    ASSERT_GE(ProcessesInUserNs(m_clientNs).size(), 2u) << "the client and its daemons";
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_TRUE(m_client->WaitExit(10000, status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ExpectNothingLeft(pid);
}

// Refused before anything is built: exit status 1 and a message that says
// why and what to do.
struct Refusal {
    const char* name;
    std::vector<std::string> args;
    bool noUserNamespaces;
    std::vector<std::string> told;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class SandboxAsUserRefused : public SandboxAsUser, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SandboxAsUserRefused, ExitsWithAMessage) {
    const Refusal& r = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(r.args, r.noUserNamespaces));
    const pid_t pid = m_client->Pid();
    int status = 0;
    ASSERT_TRUE(m_client->WaitExit(30000, status)) << m_client->Errors();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << m_client->Errors();
    for (const std::string& text : r.told)
        EXPECT_NE(m_client->Errors().find(text), std::string::npos) << "\"" << text << "\" in:\n" << m_client->Errors();
    EXPECT_EQ(MachineNetnsOf(pid), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SandboxAsUserRefused,
    ::testing::Values(
        Refusal{"KernelAllowsNoUserNamespaces",
                {"--sandbox"},
                true,
                {"needs an unprivileged user namespace", "user.max_user_namespaces is 0", "as root"}},
        Refusal{"AppDirUnderRun", {"--sandbox", "--app-dir", "/run"}, false, {"--app-dir /run/ lies under /run"}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// ---- the kernel checks, on fake /proc/sys trees --------------------------------

struct KernelCase {
    const char* name;
    std::map<std::string, std::string> files;  // below /proc/sys
    std::string refusal;  // part of the answer; "" for none
    bool appArmor;
};

void PrintTo(const KernelCase& c, std::ostream* os) {
    *os << c.name;
}

class KernelChecks : public ::testing::TestWithParam<KernelCase> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velk-procsys-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::string m_dir;
};

TEST_P(KernelChecks, ReadTheSysctls) {
    const KernelCase& c = GetParam();
    for (const auto& [path, text] : c.files) {
        fs::create_directories(fs::path(m_dir + "/" + path).parent_path());
        std::ofstream(m_dir + "/" + path) << text;
    }
    std::string refusal = host::userns::KernelRefusal(m_dir);
    if (c.refusal.empty()) EXPECT_EQ(refusal, "");
    else EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    EXPECT_EQ(host::userns::AppArmorRestricts(m_dir), c.appArmor);
}

const char kMax[] = "user/max_user_namespaces";
const char kClone[] = "kernel/unprivileged_userns_clone";
const char kAppArmor[] = "kernel/apparmor_restrict_unprivileged_userns";

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelChecks,
    ::testing::Values(
        KernelCase{"NoUserNamespacesAtAll", {}, "no user namespaces", false},
        KernelCase{"LimitZero", {{kMax, "0\n"}}, "user.max_user_namespaces is 0", false},
        KernelCase{"LimitNotANumberRefusesNothing", {{kMax, "many\n"}}, "", false},
        KernelCase{"Allowed", {{kMax, "15000\n"}}, "", false},
        KernelCase{
            "DebianSwitchOff", {{kMax, "15000\n"}, {kClone, "0\n"}}, "kernel.unprivileged_userns_clone is 0", false},
        KernelCase{"DebianSwitchOn", {{kMax, "15000\n"}, {kClone, "1\n"}}, "", false},
        KernelCase{
            "LimitZeroWinsOverSwitchOn", {{kMax, "0\n"}, {kClone, "1\n"}}, "user.max_user_namespaces is 0", false},
        KernelCase{"AppArmorRestricts", {{kMax, "15000\n"}, {kAppArmor, "1\n"}}, "", true},
        KernelCase{"AppArmorLetsThrough", {{kMax, "15000\n"}, {kAppArmor, "0\n"}}, "", false}),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

}  // namespace
