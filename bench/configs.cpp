// The saved-configuration list at 1,000, 10,000 and 100,000 configurations
// (or the counts given as arguments), through the host as a browser meets
// it: the real page module with its real encrypted file, the host's web
// server and UI bridge, and a WebSocket client on loopback that sends the
// input a browser sends. Each count runs in a process of its own, so that
// its memory is its own. Printed, each beside its goal:
//   open       the page built: the file read, one button per configuration;
//   first page from the client's upgrade request until it has read its
//              snapshot whole (read on the UI thread, written out by the
//              io thread, read by the client), and open + that;
//   bytes      the snapshot's size;
//   click      a press and release on a configuration button: the bytes of
//              every message the client got for it, and the host's time;
//   save-into, save-new, delete
//              the host's time for the press that saves or deletes (from the
//              io thread's receipt of the input until the changes it caused
//              were handed back to it, as VELK_TRACE_LATENCY reports), median;
//   file write the floor of a save or delete: the same file written once
//              through the store alone (its whole sealed document, durable,
//              as each save and delete must), median; beside it delete's
//              ratio to it;
//   KB/config  the process's resident memory with the page open and the
//              client served, above that before the page was opened, less the
//              file's own size, per configuration; in brackets the same
//              before the first client came. Below the table, what each
//              configuration more adds from one count to the next, and the
//              fixed costs (the page's other windows, the client's session)
//              that the per-configuration figure of a small count carries.
// Adapters, proxy and message box are fakes.
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>  // before Boost.Asio 1.74, which needs it and does not include it
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "base/Files.h"
#include "bench/BenchCommon.h"
#include "bench/ConfigsFill.h"
#include "host/Security.h"
#include "host/UiBridge.h"
#include "host/WebServer.h"
#include "suite/KitHost.h"
#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/SuiteConfigFile.h"
#include "suite/services/ConfigFormat.h"
#include "suite/services/ConfigKeyFile.h"
#include "suite/services/ConfigStore.h"
#include "win/Resources.h"
#include "win/State.h"
#include "win/Text.h"
#include "win/afx.h"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using bench::NowMs;
using nlohmann::json;

// This source is UTF-8; the page's texts are GBK.
std::string G(const char* utf8) {
    return win::ToGbk(utf8);
}

class Adapters : public suite::IAdapterBackend {
public:
    long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& out) override {
        _ADAPTER_INFO i;
        i.strAdapterId = "eth0";
        i.strMacAddress = "02-00-00-00-00-01";
        _ADDRESS_ENTRY a;
        a.strAddress = "10.0.0.2";
        a.strMask = "255.0.0.0";
        i.vecIpAddress.push_back(a);
        out.push_back(i);
        return 0;
    }
    long SetAdapterIPInfo(_ADAPTER_INFO&) override { return 0; }
    int RetrieveAdapterIdList(std::vector<tag_ADAPTER>& out, std::string&) override {
        out.push_back(tag_ADAPTER{"eth0", G("有线网卡"), ""});
        return 0;
    }
    int IsEnabled(const std::string&, COMMON_eNicState& state) override {
        state = COMMON_NIC_ENABLED;
        return 0;
    }
    int EnableAdapter(const std::string&, COMMON_eNicState, unsigned) override { return 0; }
};

class Proxy : public suite::IProxyBackend {
public:
    int GetProxy(COMMON_ServerAddress& s, bool& e, std::string&) override {
        s.strHost = "10.0.0.8";
        s.nPort = 8080;
        e = false;
        return 0;
    }
    int SetProxy(const COMMON_ServerAddress&, bool, std::string&) override { return 0; }
};

class EventLog : public suite::IEventLogBackend {
public:
    void Write(const suite::EventRecord&) override {}
};

// Writes n configurations (bench/ConfigsFill.h) and tells the file's size.
bool PreFill(const std::string& dir, int n, off_t& fileBytes) {
    if (!bench::FillConfigs(dir, n)) return false;
    struct stat st {};
    if (stat((dir + "UserConfig_Ip.dat").c_str(), &st) != 0) return false;
    fileBytes = st.st_size;
    return true;
}

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double Median(std::vector<double> v) {
    return v.empty() ? 0 : bench::Summarise(std::move(v)).median;
}

// Memory straight from the system, returned to it when freed.
template <class T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) { munmap(p, n * sizeof(T)); }
    bool operator==(const PageAllocator&) const { return true; }
    bool operator!=(const PageAllocator&) const { return false; }
};

// A browser on loopback: it reads every message and counts its bytes.
class Client {
public:
    void Connect(uint16_t port, const std::string& token) {
        m_ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        m_ws.read_message_max(size_t(1) << 31);
        m_ws.handshake("127.0.0.1:" + std::to_string(port), "/ws?token=" + token);
    }
    // Reads one message; its size goes to `bytes`. A large one (the
    // snapshot) is not parsed: a document of it would weigh on this
    // process's memory, which is measured. Its type and the number of
    // windows (whole windows carry "cls") stand in for it. The message is
    // read into pages of its own, given back to the system once read: held
    // by this thread's allocator, the snapshot's megabytes stayed in the
    // process (a thread's arena does not give back its top) and counted as
    // the host's.
    json Read() {
        beast::basic_flat_buffer<PageAllocator<char>> b;
        m_ws.read(b);
        bytes += b.size();
        const std::string_view text(static_cast<const char*>(b.data().data()), b.size());
        if (text.size() < 256 * 1024) return json::parse(text);
        size_t windows = 0;
        for (size_t at = text.find("\"cls\":"); at != std::string::npos; at = text.find("\"cls\":", at + 1)) ++windows;
        const bool snapshot = text.rfind("{\"t\":\"snapshot\"", 0) == 0;
        return json{{"t", snapshot ? "snapshot" : "large"}, {"windows", windows}};
    }
    int Send(json j) {
        j["seq"] = ++m_seq;
        m_ws.text(true);
        m_ws.write(net::buffer(j.dump()));
        return m_seq;
    }
    // Press and release at (5, 5) of window h; returns the host's time for
    // the release (µs), once every answer to it is in.
    int64_t Click(uint64_t h) {
        Send({{"t", "mouse"}, {"kind", "down"}, {"hwnd", h}, {"x", 5}, {"y", 5}});
        return AnswerTo(Send({{"t", "mouse"}, {"kind", "up"}, {"hwnd", h}, {"x", 5}, {"y", 5}}));
    }
    // Reads until the traced ack of input `seq` arrives.
    int64_t AnswerTo(int seq) {
        for (;;) {
            json m = Read();
            if (m.value("t", "") == "ack" && m.value("seq", -1) == seq) return m.value("us", int64_t(0));
        }
    }
    size_t bytes = 0;

private:
    net::io_context m_ioc;
    websocket::stream<tcp::socket> m_ws{m_ioc};
    int m_seq = 0;
};

HWND Find(HWND parent, int ctrlId) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(c) == ctrlId) return c;
        if (HWND inner = Find(c, ctrlId)) return inner;
    }
    return nullptr;
}

HWND PageOf(const CWnd& frame) {
    for (HWND c = GetWindow(frame.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[32];
        GetClassNameA(c, cls, sizeof cls);
        if (std::string(cls) == "#32770") return c;
    }
    return nullptr;
}

// The configuration buttons in the column, in order ("我的配置" first).
std::vector<HWND> Buttons(HWND page) {
    std::vector<HWND> out;
    HWND column = Find(page, 14102);
    HWND sheet = column ? GetDlgItem(column, 14103) : nullptr;
    for (HWND c = sheet ? GetWindow(sheet, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == 14101) out.push_back(c);
    return out;
}

HWND NameDialog(HWND anyTopLevel) {
    for (HWND w = GetWindow(anyTopLevel, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT))
        if (GetDlgItem(w, 13325) && GetDlgItem(w, 13318)) return w;
    return nullptr;
}

uint64_t Id(HWND h) {
    return reinterpret_cast<uintptr_t>(h);
}

struct Figures {
    double open = 0, snapshot = 0;
    size_t snapshotBytes = 0;
    double clickBytes = 0, clickUs = 0, saveIntoMs = 0, saveNewMs = 0, deleteMs = 0;
    double fileWriteMs = 0;
    double kbPerConfig = 0;
    double kbOpen = 0;  // the same with the page open, before any client
};

// Runs f on a client thread while this (the UI) thread runs the loop.
template <class F>
auto OnClient(F f) {
    using R = decltype(f());
    std::promise<R> done;
    auto fut = done.get_future();
    std::thread client([&] {
        try {
            done.set_value(f());
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        win::PostTask([] {});  // wakes the loop once the result is there
    });
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop && fut.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) win::PostTask([] {});
    });
    win::RunModalLoop([&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    client.join();
    stop = true;
    ticker.join();
    return fut.get();
}

bool Run(int n, Figures& f) {
    char tmpl[] = "/tmp/velk-bench-configs-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    const std::string dir = std::string(tmpl) + "/";
    // The folder goes however the run ends (the process ends with _exit).
    struct RemoveAtEnd {
        std::string path;
        ~RemoveAtEnd() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removeAtEnd{dir};
    off_t fileBytes = 0;
    if (!PreFill(dir, n, fileBytes)) {
        std::fprintf(stderr, "could not fill %s\n", dir.c_str());
        return false;
    }
    suite::SetSetting("APP_DIR", dir);
    setenv("VELK_TRACE_LATENCY", "1", 1);

    HMODULE module = LoadLibraryA("VELKPlug_TcpipConfig.dll");
    auto create = module ? reinterpret_cast<void (*)(CWnd*)>(GetProcAddress(module, "PlugCreate")) : nullptr;
    if (!create) {
        std::fprintf(stderr, "the plug-in module was not found\n");
        return false;
    }
    const std::string token = host::security::NewToken();
    host::WebServer::Config config;
    config.token = token;
    static std::unique_ptr<host::UiBridge> bridge;
    host::WebServer::Handlers handlers;
    handlers.clientOpened = [&](uint64_t c) { bridge->ClientOpened(c); };
    handlers.clientClosed = [&](uint64_t c) { bridge->ClientClosed(c); };
    handlers.input = [&](uint64_t c, host::InputCommand&& cmd) { bridge->Input(c, std::move(cmd)); };
    // Left to the end of the process, which runs this count only.
    host::WebServer& server = *new host::WebServer(config, handlers);
    std::string error;
    if (!server.Listen(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    bridge = std::make_unique<host::UiBridge>(server);
    server.Start();
    bridge->Install();
    CWnd& frame = *new CWnd;
    frame.CreateEx(0, "BenchFrame", "frame", WS_POPUP | WS_VISIBLE, 0, 0, 1400, 900, nullptr, nullptr);
    win::PumpPending();
    malloc_trim(0);
    const long rss0 = RssKb();

    double t = NowMs();
    create(&frame);
    win::PumpPending();
    f.open = NowMs() - t;
    malloc_trim(0);
    f.kbOpen = (static_cast<double>(RssKb() - rss0) - fileBytes / 1024.0) / n;
    HWND page = PageOf(frame);
    std::vector<HWND> buttons = page ? Buttons(page) : std::vector<HWND>();
    if (buttons.size() != static_cast<size_t>(n) + 1) {
        std::fprintf(stderr, "%zu buttons for %d configurations\n", buttons.size(), n);
        return false;
    }
    const HWND save = GetDlgItem(page, 13495), del = GetDlgItem(page, 13494);

    Client client;
    bool ok = OnClient([&] {
        double t0 = NowMs();
        client.Connect(server.Port(), token);
        json snap = client.Read();
        f.snapshot = NowMs() - t0;
        f.snapshotBytes = client.bytes;
        const size_t windows = snap["windows"].is_number() ? snap["windows"].get<size_t>() : snap["windows"].size();
        return snap.value("t", "") == "snapshot" && windows > static_cast<size_t>(n);
    });
    if (!ok) {
        std::fprintf(stderr, "no snapshot of every window\n");
        return false;
    }
    // The snapshot's bytes are freed once the io thread wrote them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    win::PumpPending();
    malloc_trim(0);
    f.kbPerConfig = (static_cast<double>(RssKb() - rss0) - fileBytes / 1024.0) / n;

    const int repeats = n >= 100000 ? 3 : 7;
    std::vector<double> clickBytes, clickUs, saveInto, saveNew, deletes;
    OnClient([&] {
        // Clicks on the first saved buttons in turn (they are in view).
        for (int i = 0; i < repeats; ++i) {
            size_t before = client.bytes;
            clickUs.push_back(static_cast<double>(client.Click(Id(buttons[1 + i % 3]))));
            clickBytes.push_back(static_cast<double>(client.bytes - before));
        }
        // Into the selected configuration (the message box is answered by the hook).
        for (int i = 0; i < repeats; ++i) {
            client.Click(Id(buttons[2]));
            saveInto.push_back(client.Click(Id(save)) / 1000.0);
        }
        // Deleting the second saved one: the ones below move up.
        for (int i = 0; i < repeats; ++i) {
            HWND second = nullptr;
            std::promise<HWND> p;
            win::PostTask([&] { p.set_value(Buttons(page)[2]); });
            second = p.get_future().get();
            client.Click(Id(second));
            deletes.push_back(client.Click(Id(del)) / 1000.0);
        }
        // As new: first from "我的配置", then from the new-configuration
        // button below the last one (the list scrolls to a new one).
        for (int i = 0; i < repeats; ++i) {
            // Back to the top, as dragging the thumb there does; the new
            // one saved before is at the list's end.
            std::promise<void> top;
            win::PostTask([&] {
                SendMessageA(Find(page, 14102), WM_VSCROLL, SB_TOP, 0);
                top.set_value();
            });
            top.get_future().get();
            client.Click(Id(buttons[0]));
            client.Click(Id(save));
            std::promise<HWND> p;
            std::string name = G("新") + std::to_string(i);
            win::PostTask([&] {
                HWND dialog = NameDialog(frame.m_hWnd);
                if (dialog) SetWindowTextA(GetDlgItem(dialog, 13325), name.c_str());
                p.set_value(dialog ? GetDlgItem(dialog, 13318) : nullptr);
            });
            HWND okButton = p.get_future().get();
            if (!okButton) throw std::runtime_error("no name dialog");
            saveNew.push_back(client.Click(Id(okButton)) / 1000.0);
        }
        return true;
    });
    f.clickBytes = Median(clickBytes);
    f.clickUs = Median(clickUs);
    f.saveIntoMs = Median(saveInto);
    f.deleteMs = Median(deletes);
    f.saveNewMs = Median(saveNew);
    // As many deleted as saved anew.
    ok = Buttons(page).size() == static_cast<size_t>(n) + 1;
    if (!ok) std::fprintf(stderr, "%zu buttons at the end, %d expected\n", Buttons(page).size(), n + 1);

    // The floor: one key of the same file written through a store of its
    // own, the page done (a value of its own each time).
    CCryptConfigFile file;
    std::string value;
    if (file.Open(dir + "UserConfig_Ip.dat", "") != 0 || file.ReadString("IPCONFIG", G("配置1"), "", value) != 0)
        return false;
    std::vector<double> writes;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = NowMs();
        if (file.WriteString("IPCONFIG", G("配置1"), value + std::string(static_cast<size_t>(i % 2), ',')) != 0)
            return false;
        writes.push_back(NowMs() - t0);
    }
    f.fileWriteMs = Median(writes);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts = {1000, 10000, 100000};
    if (argc > 1) {
        counts.clear();
        for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    }
    win::AddModuleSearchDir((base::ProgramDir() + "/../bin").c_str());

    std::printf("saved configurations through the host and a WebSocket client (goal in brackets)\n");
    std::printf("%8s %9s %22s %10s %18s %10s %22s %22s %22s %20s %22s\n", "configs", "open ms",
                "first page ms [<=1000]", "snap MB", "click bytes [flat]", "click ms", "save-into ms [<=20@10k]",
                "save-new ms [<=20@10k]", "delete ms [<=20@10k]", "file write ms (x)", "KB/config [<=1]");
    std::fflush(stdout);
    int status = 0;
    std::vector<std::pair<int, double>> beyond;  // count -> KB beyond the file, with a client
    for (int n : counts) {
        // A process of its own for each count: its memory is its own.
        // (One count alone runs in this process, for a profiler that
        // follows no child.)
        int fds[2];
        if (pipe(fds) != 0) return 1;
        pid_t pid = counts.size() == 1 ? 0 : fork();
        if (pid == 0) {
            close(fds[0]);
            Adapters adapters;
            Proxy proxy;
            EventLog log;
            suite::SetAdapterBackend(&adapters);
            suite::SetProxyBackend(&proxy);
            suite::SetEventLogBackend(&log);
            suite::SetMessageBoxHook([](const suite::MessageBoxCall&) { return IDOK; });
            WNDCLASSA wc;
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "BenchFrame";
            RegisterClassA(&wc);
            Figures f;
            bool ok = false;
            try {
                ok = Run(n, f);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
            char line[512];
            if (ok)
                std::snprintf(line, sizeof line,
                              "%8d %9.1f %22s %10.1f %18.0f %10.2f %22.2f %22.2f %22.2f %11.2f (%4.2fx) %15.2f (%.2f)\n",
                              n, f.open,
                              (std::to_string(static_cast<int>(f.open + f.snapshot)) + " (snap " +
                               std::to_string(static_cast<int>(f.snapshot)) + ")")
                                  .c_str(),
                              f.snapshotBytes / 1e6, f.clickBytes, f.clickUs / 1000.0, f.saveIntoMs, f.saveNewMs,
                              f.deleteMs, f.fileWriteMs, f.fileWriteMs > 0 ? f.deleteMs / f.fileWriteMs : 0.0,
                              f.kbPerConfig, f.kbOpen);
            else std::snprintf(line, sizeof line, "%8d  failed\n", n);
            if (counts.size() == 1) {
                std::fputs(line, stdout);
                std::fflush(nullptr);
                _exit(ok ? 0 : 1);
            }
            (void)!write(fds[1], line, strlen(line));
            // For the parent: the memory beyond the file in all (KB).
            if (ok) {
                std::snprintf(line, sizeof line, "#%.1f\n", f.kbPerConfig * n);
                (void)!write(fds[1], line, strlen(line));
            }
            std::fflush(nullptr);
            _exit(ok ? 0 : 1);
        }
        close(fds[1]);
        std::string out;
        char buf[512];
        ssize_t got;
        while ((got = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
        close(fds[0]);
        int ws = 0;
        waitpid(pid, &ws, 0);
        if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
        const size_t mark = out.rfind("\n#");
        if (mark != std::string::npos) {
            beyond.emplace_back(n, std::atof(out.c_str() + mark + 2));
            out.resize(mark + 1);
        }
        std::fputs(out.empty() ? (std::to_string(n) + "  failed (no figures)\n").c_str() : out.c_str(), stdout);
        std::fflush(stdout);
    }
    // Memory beyond the file, the fixed costs left out: what one
    // configuration more adds between two counts.
    for (size_t i = 1; i < beyond.size(); ++i) {
        const auto [n0, kb0] = beyond[i - 1];
        const auto [n1, kb1] = beyond[i];
        if (n1 <= n0) continue;
        const double each = (kb1 - kb0) / (n1 - n0);
        std::printf("memory beyond the file, each configuration more from %d to %d: %.2f KB [<=1]; fixed costs %.0f KB\n",
                    n0, n1, each, kb0 - each * n0);
    }
    return status;
}
