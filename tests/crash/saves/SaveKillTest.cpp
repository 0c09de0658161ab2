// velk-client --sandbox with the real page and its encrypted configuration
// file, killed with SIGKILL at random moments while configurations are
// being saved through the browser protocol, round after round on the same
// application folder. After every kill the file is read back with the
// suite's store: every configuration whose save the page confirmed (the name
// dialog closed and the configuration's button came up, which the page does
// only once the file is written) is there with the value of that save, and
// the file is never damaged (no file set aside, nothing refused). At the end
// a host started once more shows every confirmed configuration.
//
// Bounded: rounds are started for kBudgetMs, at most kMaxRounds; each wait is
// for the host's answer, bounded only to report a hang.
//
// Compiled with UTF-8 as execution character set (see extra.cmake).
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/Files.h"
#include "suite/services/ConfigStore.h"
#include "tests/support/Messages.h"
#include "win/Text.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using nlohmann::json;

constexpr long kBudgetMs = 30000;
constexpr int kMaxRounds = 120;
constexpr long kAnswerMs = 30000;  // no answer for that long: the host hangs

constexpr int kSaveButton = 13495;
constexpr int kNameEdit = 13325;
constexpr int kNameOk = 13318;
constexpr int kConfigButton = 14101;
constexpr int kDns1 = 13332;
const char kMyConfig[] = "我的配置";
const char kSection[] = "IPCONFIG";
const char kFileName[] = "UserConfig_Ip.dat";

long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

// ---- velk-client ------------------------------------------------------------

class Host {
public:
    explicit Host(const std::string& appDir) {
        const std::string exe = base::ProgramDir() + "/velk-client";
        std::vector<std::string> argv = {exe, "--sandbox", "--listen", "127.0.0.1:0", "--app-dir", appDir};
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_t pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv(cargv[0], cargv.data());
            _exit(127);
        }
        close(out[1]);
        if (pid < 0) {
            close(out[0]);
            return;
        }
        m_pid = pid;
        if (pipe2(m_stop, O_CLOEXEC) != 0) m_stop[0] = m_stop[1] = -1;
        // The sandbox's daemons inherit the output pipe, so its end is not
        // awaited: the reader stops when told.
        m_reader = std::thread([this, fd = out[0]] {
            char buf[4096];
            for (;;) {
                pollfd p[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
                if (poll(p, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                if (p[1].revents) break;
                ssize_t n = read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                std::lock_guard<std::mutex> lock(m_mutex);
                if (n <= 0) break;
                m_out.append(buf, size_t(n));
                m_cv.notify_all();
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_eof = true;
            m_cv.notify_all();
            close(fd);
        });
    }

    ~Host() {
        Kill();
        Wait();
        if (m_stop[1] >= 0 && write(m_stop[1], "x", 1) != 1) {}
        if (m_reader.joinable()) m_reader.join();
        for (int fd : m_stop)
            if (fd >= 0) close(fd);
    }

    // The port and token printed, false when the host ended or printed
    // nothing within the bound.
    bool WaitAddress(uint16_t& port, std::string& token) {
        static const std::regex re(R"(serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))");
        std::unique_lock<std::mutex> lock(m_mutex);
        std::smatch m;
        m_cv.wait_for(lock, std::chrono::milliseconds(kAnswerMs),
                      [&] { return std::regex_search(m_out, m, re) || m_eof; });
        if (!std::regex_search(m_out, m, re)) return false;
        port = static_cast<uint16_t>(std::stoi(m[1].str()));
        token = m[2].str();
        return true;
    }

    // Only before Wait() has returned, so the process id is still ours.
    void Kill() {
        if (m_pid > 0 && !m_reaped) kill(m_pid, SIGKILL);
    }
    void Terminate() {
        if (m_pid > 0 && !m_reaped) kill(m_pid, SIGTERM);
    }
    // Waits for the end of the process; its wait status.
    int Wait() {
        if (m_pid <= 0 || m_reaped) return m_status;
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {}
        m_reaped = true;
        return m_status;
    }
    pid_t Pid() const { return m_pid; }
    std::string Output() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_out;
    }

private:
    pid_t m_pid = -1;
    std::atomic<bool> m_reaped{false};
    int m_stop[2] = {-1, -1};
    int m_status = 0;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::string m_out;
    bool m_eof = false;
};

// ---- the browser's side of the protocol ------------------------------------------

class Session {
public:
    bool Connect(uint16_t port, const std::string& token) {
        try {
            tcp::resolver resolver(m_ioc);
            boost::asio::connect(m_ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
            m_ws.handshake("127.0.0.1:" + std::to_string(port), "/ws?token=" + token);
        } catch (const std::exception&) {
            return false;
        }
        m_ws.text(true);
        ReadNext();
        m_thread = std::thread([this] { m_ioc.run(); });
        return true;
    }

    ~Session() {
        Abort();
        if (m_thread.joinable()) m_thread.join();
    }

    // Ends the connection from this side (the host was killed: its socket
    // may live on in a child process that inherited it).
    void Abort() {
        boost::asio::post(m_ioc, [this] {
            boost::system::error_code ec;
            m_ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
            m_ws.next_layer().close(ec);
        });
    }

    bool Closed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

    void Send(json message) {
        message["seq"] = ++m_seq;
        auto text = std::make_shared<std::string>(message.dump());
        boost::asio::post(m_ioc, [this, text] {
            m_queue.push_back(text);
            if (m_queue.size() == 1) WriteNext();
        });
    }

    // Waits until pred holds on the windows (true), or the connection ends,
    // or the host does not answer within the bound (false).
    bool WaitFor(const std::function<bool(Session&)>& pred) {
        std::unique_lock<std::mutex> lock(m_mutex);
        bool ok = m_cv.wait_for(lock, std::chrono::milliseconds(kAnswerMs), [&] { return m_closed || pred(*this); });
        return ok && !m_closed && pred(*this);
    }

    // The window readers below are called only under the lock: inside
    // WaitFor's predicate or through Get.
    const json* Find(const std::function<bool(const json&)>& match) const {
        for (const auto& [id, w] : m_windows)
            if (match(w)) return &w;
        return nullptr;
    }
    const json* ById(uint64_t id) const {
        auto it = m_windows.find(id);
        return it == m_windows.end() ? nullptr : &it->second;
    }
    bool Shown(const json& w) const {
        for (const json* p = &w; p;) {
            if (!p->at("visible").get<bool>()) return false;
            uint64_t parent = p->at("parent").get<uint64_t>();
            p = parent ? ById(parent) : nullptr;
        }
        return true;
    }
    std::vector<const json*> Children(uint64_t parent, const std::string& cls) const {
        std::vector<const json*> out;
        for (const auto& [id, w] : m_windows)
            if (w.at("parent").get<uint64_t>() == parent && w.at("cls") == cls) out.push_back(&w);
        std::sort(out.begin(), out.end(), [](const json* a, const json* b) {
            return a->at("rect")[0].get<int>() < b->at("rect")[0].get<int>();
        });
        return out;
    }
    std::vector<std::string> ConfigNames() const {
        std::vector<std::string> names;
        for (const auto& [id, w] : m_windows)
            if (w.at("ctrlId") == kConfigButton && w.at("text") != kMyConfig) names.push_back(w.at("text"));
        return names;
    }
    template <typename T>
    T Get(const std::function<T(Session&)>& f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(*this);
    }

    // A press and release in the middle of window w.
    void Click(uint64_t hwnd, const json& w) {
        const json& r = w.at("rect");
        int x = (r[2].get<int>() - r[0].get<int>()) / 2, y = (r[3].get<int>() - r[1].get<int>()) / 2;
        Send({{"t", "mouse"}, {"kind", "down"}, {"hwnd", hwnd}, {"x", x}, {"y", y}});
        Send({{"t", "mouse"}, {"kind", "up"}, {"hwnd", hwnd}, {"x", x}, {"y", y}});
    }

private:
    void ReadNext() {
        m_ws.async_read(m_buffer, [this](boost::system::error_code ec, size_t) {
            if (ec) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_closed = true;
                m_cv.notify_all();
                return;
            }
            json m = json::parse(beast::buffers_to_string(m_buffer.data()), nullptr, false);
            m_buffer.consume(m_buffer.size());
            testsupport::ExpandPropSets(m);
            if (m.is_object()) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m["t"] == "snapshot") {
                    m_windows.clear();
                    for (json& w : m["windows"]) m_windows[w["id"].get<uint64_t>()] = w;
                } else if (m["t"] == "changes") {
                    // A whole window (with its class) replaces; any other
                    // entry holds the fields that changed.
                    for (json& w : m["changed"]) {
                        json& held = m_windows[w["id"].get<uint64_t>()];
                        if (w.contains("cls") || !held.is_object()) {
                            held = w;
                            continue;
                        }
                        for (auto& [key, value] : w.items()) {
                            if (key == "props") {
                                for (auto& [name, prop] : value.items()) held["props"][name] = prop;
                            } else {
                                held[key] = value;
                            }
                        }
                    }
                    for (json& id : m["destroyed"]) m_windows.erase(id.get<uint64_t>());
                }
                m_cv.notify_all();
            }
            ReadNext();
        });
    }

    void WriteNext() {
        m_ws.async_write(boost::asio::buffer(*m_queue.front()), [this](boost::system::error_code ec, size_t) {
            m_queue.pop_front();
            if (ec) {
                m_queue.clear();
                return;
            }
            if (!m_queue.empty()) WriteNext();
        });
    }

    boost::asio::io_context m_ioc;
    websocket::stream<tcp::socket> m_ws{m_ioc};
    beast::flat_buffer m_buffer;
    std::deque<std::shared_ptr<std::string>> m_queue;  // io thread only
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<uint64_t, json> m_windows;
    bool m_closed = false;
    std::atomic<int64_t> m_seq{0};
};

// One window by control id and text ("" for any), shown; 0 when none.
uint64_t Shown(Session& s, int ctrlId, const std::string& text = "") {
    const json* w = s.Find([&](const json& w) {
        return w.at("ctrlId") == ctrlId && (text.empty() || w.at("text") == text) && s.Shown(w) &&
               w.at("enabled").get<bool>();
    });
    return w ? w->at("id").get<uint64_t>() : 0;
}

// The window that cuts window id off: the nearest one of its parents (all
// the way up) whose client area does not hold it whole, where a press cannot
// reach it (a button of a long configuration column scrolled out of view:
// the column, which scrolls the sheet that holds the buttons); 0 when none
// does, -1 when the window is gone. top: the window's top in the clipper's
// coordinates.
int64_t ClipperOf(Session& x, uint64_t id, int* top = nullptr) {
    const json* w = x.ById(id);
    if (!w) return -1;
    const json& r = w->at("rect");
    int l = r[0].get<int>(), t = r[1].get<int>(), rt = r[2].get<int>(), b = r[3].get<int>();
    for (const json* p = x.ById(w->at("parent").get<uint64_t>()); p; p = x.ById(p->at("parent").get<uint64_t>())) {
        const json& pr = p->at("rect");
        const int width = pr[2].get<int>() - pr[0].get<int>(), height = pr[3].get<int>() - pr[1].get<int>();
        if (l < 0 || t < 0 || rt > width || b > height) {
            if (top) *top = t;
            return p->at("id").get<int64_t>();
        }
        l += pr[0].get<int>();
        rt += pr[0].get<int>();
        t += pr[1].get<int>();
        b += pr[1].get<int>();
    }
    return 0;
}

bool ClickWhenShown(Session& s, int ctrlId, const std::string& text = "") {
    uint64_t id = 0;
    if (!s.WaitFor([&](Session& x) { return (id = Shown(x, ctrlId, text)) != 0; })) return false;
    // Out of view in a scrolled window: the wheel over that window brings
    // it back, a few notches at a time.
    for (int turns = 0;; ++turns) {
        if (turns > 2000) return false;
        json probe = s.Get<json>([&](Session& x) {
            int top = 0;
            const int64_t clipper = ClipperOf(x, id, &top);
            if (clipper <= 0) return json{{"clipper", clipper}};
            return json{{"clipper", clipper}, {"rect", x.ById(uint64_t(clipper))->at("rect")}, {"top", top}};
        });
        if (probe["clipper"].get<int64_t>() < 0) return false;
        if (probe["clipper"].get<int64_t>() == 0) break;
        const json& pr = probe["rect"];
        const int top = probe["top"].get<int>();
        s.Send({{"t", "wheel"},
                {"hwnd", probe["clipper"]},
                {"x", (pr[2].get<int>() - pr[0].get<int>()) / 2},
                {"y", (pr[3].get<int>() - pr[1].get<int>()) / 2},
                {"delta", top < 0 ? 120 * 5 : -120 * 5}});
        // Until the window has moved in the clipper (or is in view).
        if (!s.WaitFor([&](Session& x) {
                int now = 0;
                const int64_t clipper = ClipperOf(x, id, &now);
                return clipper <= 0 || clipper != probe["clipper"].get<int64_t>() || now != top;
            }))
            return false;
    }
    json w = s.Get<json>([&](Session& x) { return *x.ById(id); });
    s.Click(id, w);
    return true;
}

// Types dotted into the IP address control ctrlId, field by field.
bool TypeAddress(Session& s, int ctrlId, const std::string& dotted) {
    const std::vector<std::string> parts = Split(dotted, '.');
    std::vector<std::pair<uint64_t, json>> fields;
    bool found = s.WaitFor([&](Session& x) {
        uint64_t control = Shown(x, ctrlId);
        if (!control) return false;
        fields.clear();
        for (const json* f : x.Children(control, "SysIPAddressField")) fields.emplace_back(f->at("id"), *f);
        return fields.size() == 4;
    });
    if (!found) return false;
    for (size_t i = 0; i < 4; ++i) {
        s.Click(fields[i].first, fields[i].second);
        s.Send({{"t", "text"}, {"hwnd", fields[i].first}, {"text", parts[i]}, {"selStart", 0}, {"selEnd", 3}});
    }
    return s.WaitFor([&](Session& x) {
        for (size_t i = 0; i < 4; ++i) {
            const json* f = x.ById(fields[i].first);
            if (!f || f->at("text") != parts[i]) return false;
        }
        return true;
    });
}

// One save of the live settings as a new configuration named name (UTF-8),
// with dns1 typed first. True when the page confirmed it.
bool SaveAs(Session& s, const std::string& name, const std::string& dns1, std::atomic<int>& okClicks) {
    if (!ClickWhenShown(s, kConfigButton, kMyConfig)) return false;
    if (!TypeAddress(s, kDns1, dns1)) return false;
    if (!ClickWhenShown(s, kSaveButton)) return false;
    uint64_t edit = 0;
    if (!s.WaitFor([&](Session& x) { return (edit = Shown(x, kNameEdit)) != 0; })) return false;
    json editWindow = s.Get<json>([&](Session& x) { return *x.ById(edit); });
    s.Click(edit, editWindow);
    s.Send({{"t", "text"}, {"hwnd", edit}, {"text", name}});
    if (!s.WaitFor([&](Session& x) {
            const json* e = x.ById(edit);
            return e && e->at("text") == name;
        }))
        return false;
    if (!ClickWhenShown(s, kNameOk)) return false;
    ++okClicks;
    okClicks.notify_all();
    return s.WaitFor([&](Session& x) { return Shown(x, kConfigButton, name) != 0 && Shown(x, kNameEdit) == 0; });
}

// ---- reading the file back --------------------------------------------------------

struct ReadBack {
    int result = -1;
    std::map<std::string, std::string> values;  // UTF-8 name -> value
    std::vector<std::string> setAside;  // damaged files moved aside
};

ReadBack ReadFile(const std::string& appDir) {
    ReadBack r;
    suite::ConfigStore store;
    r.result = store.Open(win::ToGbk(appDir + "/" + kFileName), "");
    std::vector<std::string> keys;
    if (r.result == suite::ConfigStore::kOk) r.result = store.KeyNames(kSection, keys);
    for (const std::string& key : keys) {
        std::string value;
        bool found = false;
        if (store.Read(kSection, key, value, found) != suite::ConfigStore::kOk || !found) r.result = -2;
        r.values[win::ToUtf8(key)] = value;
    }
    for (const auto& e : std::filesystem::directory_iterator(appDir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".damaged-") != std::string::npos) r.setAside.push_back(name);
    }
    return r;
}

// ---- the test ---------------------------------------------------------------------

TEST(SaveKill, EveryConfirmedSaveSurvivesSigkillAtRandomMoments) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root (velk-client --sandbox builds network namespaces)";
    if (!std::filesystem::exists(base::ProgramDir() + "/VELKPlug_TcpipConfig.so"))
        GTEST_SKIP() << "the page is not built";

    char tmpl[] = "/tmp/velk-crash-saves-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string appDir = tmpl;
    // When the test stops early, one more start and stop of the host ends
    // the sandbox that the last kill left behind (namespaces, dnsmasq).
    struct EndSandbox {
        std::string dir;
        bool done = false;
        ~EndSandbox() {
            if (done) return;
            Host host(dir);
            uint16_t port = 0;
            std::string token;
            if (host.WaitAddress(port, token)) host.Terminate();
            host.Wait();
            std::fprintf(stderr, "the application folder is kept: %s\n", dir.c_str());
        }
    } endSandbox{appDir};

    std::mt19937 rng(std::random_device{}());
    std::map<std::string, std::string> confirmed;  // name -> DNS1 of its save
    int kills = 0, rounds = 0, unconfirmedSaved = 0;
    const long start = NowMs();

    while (NowMs() - start < kBudgetMs && rounds < kMaxRounds) {
        ++rounds;
        SCOPED_TRACE("round " + std::to_string(rounds));
        Host host(appDir);
        ASSERT_GT(host.Pid(), 0);
        uint16_t port = 0;
        std::string token;
        ASSERT_TRUE(host.WaitAddress(port, token)) << host.Output();
        Session session;
        ASSERT_TRUE(session.Connect(port, token)) << host.Output();

        // The kill: at a random time into the round, or shortly after the
        // k-th click on OK, while that save is being written.
        std::atomic<int> okClicks{0};
        std::atomic<bool> roundOver{false}, fired{false};
        const bool afterOk = rng() % 2 == 0;
        const int k = 1 + int(rng() % 3);
        const long delayMs = afterOk ? long(rng() % 25) : long(rng() % 1500);
        std::thread killer([&] {
            if (afterOk) {
                for (int seen = okClicks.load(); seen < k && !roundOver; seen = okClicks.load()) okClicks.wait(seen);
            }
            if (roundOver) return;
            // The random moment of the kill is what the test varies.
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (roundOver) return;
            fired = true;
            host.Kill();
            session.Abort();
        });

        std::vector<std::pair<std::string, std::string>> attempted;
        std::string stoppedAt;
        for (int i = 0; i < 99; ++i) {
            const std::string name = "存" + std::to_string(rounds) + "-" + std::to_string(i);
            const std::string dns1 = "10." + std::to_string(rounds % 250) + "." + std::to_string(i) + ".1";
            attempted.emplace_back(name, dns1);
            if (!SaveAs(session, name, dns1, okClicks)) {
                stoppedAt = name;
                break;
            }
            confirmed[name] = dns1;
        }
        roundOver = true;
        if (stoppedAt.empty()) {
            fired = true;  // every save of the round was confirmed: the kill falls between saves
            host.Kill();
        }
        okClicks.fetch_add(1000);
        okClicks.notify_all();
        killer.join();
        ASSERT_TRUE(fired) << "the save of " << stoppedAt << " failed while the host ran:\n" << host.Output();
        int status = host.Wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "velk-client ended by itself (status " << status << "):\n"
            << host.Output();
        ++kills;

        ReadBack back = ReadFile(appDir);
        ASSERT_EQ(back.result, suite::ConfigStore::kOk) << "after kill " << kills;
        ASSERT_TRUE(back.setAside.empty()) << "the file was damaged after kill " << kills << ": " << back.setAside[0];
        for (const auto& [name, dns1] : confirmed) {
            auto it = back.values.find(name);
            ASSERT_NE(it, back.values.end()) << "confirmed configuration " << name << " lost after kill " << kills;
            const std::vector<std::string> fields = Split(it->second, ',');
            ASSERT_EQ(fields.size(), 15u) << name << ": " << it->second;
            EXPECT_EQ(fields[5], dns1) << name << ": " << it->second;
            EXPECT_EQ(fields[14], "eth0") << name << ": " << it->second;
        }
        // A save that was under way at the kill is there whole or not at all.
        for (const auto& [name, dns1] : attempted) {
            if (confirmed.count(name) || !back.values.count(name)) continue;
            ++unconfirmedSaved;
            const std::vector<std::string> fields = Split(back.values[name], ',');
            ASSERT_EQ(fields.size(), 15u) << name;
            EXPECT_EQ(fields[5], dns1) << name;
            confirmed[name] = dns1;  // it is in the file now: it must stay
        }
    }

    // The page itself reads them back: a host started once more lists them,
    // and stops cleanly (which also ends the sandbox the kills left).
    {
        Host host(appDir);
        uint16_t port = 0;
        std::string token;
        ASSERT_TRUE(host.WaitAddress(port, token)) << host.Output();
        Session session;
        ASSERT_TRUE(session.Connect(port, token));
        ASSERT_TRUE(session.WaitFor([&](Session& x) { return Shown(x, kSaveButton) != 0; }));
        std::vector<std::string> shown =
            session.Get<std::vector<std::string>>([](Session& x) { return x.ConfigNames(); });
        std::set<std::string> shownSet(shown.begin(), shown.end());
        for (const auto& [name, dns1] : confirmed) EXPECT_TRUE(shownSet.count(name)) << name << " is not on the page";
        host.Terminate();
        int status = host.Wait();
        endSandbox.done = true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host.Output();
    }

    std::printf(
        "velk-client killed %d times during saves in %d rounds: %zu configurations in the file, "
        "%d of them saved but not yet confirmed at the kill; none lost, none damaged\n",
        kills, rounds, confirmed.size(), unconfirmedSaved);
    RecordProperty("kills", kills);
    RecordProperty("configurations", static_cast<int>(confirmed.size()));
    EXPECT_GT(kills, 0);
    std::filesystem::remove_all(appDir);
}

}  // namespace
