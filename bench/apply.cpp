// Figures of "启用配置" on the TCP/IP page, in a sandbox network of its own
// (built with scripts/sandbox-net.sh, so this program needs root). The page
// is the real module in a frame window, on the real adapter, ARP and proxy
// services (the proxy in a key file of the sandbox, never the desktop's):
//   - click on the button to the final message box, for a fixed
//     configuration nobody else answers for (the probe then waits its whole
//     bound, ARP_WAIT_MS), and for the address of the sandbox's peer (the
//     probe ends with the peer's answer and the conflict message);
//   - the page's own part: everything but the time spent in SendARP;
//   - beside it, the same change made with iproute2 commands (fork/exec of
//     ip) and the same resolver file write.
// Usage: bench_apply [repetitions]   (default 20)
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "suite/KitHost.h"
#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/SuiteNetwork.h"
#include "win/Input.h"
#include "win/Resources.h"
#include "win/State.h"
#include "win/afx.h"
#include "win/iphlpapi.h"

#include "bench/BenchCommon.h"

namespace {

using bench::Measure;
using bench::NowMs;
using bench::Run;
using bench::Stats;
using bench::Summarise;

// The real SendARP, with the time spent in it added up.
class TimedArp : public win::IArpBackend {
public:
    explicit TimedArp(win::IArpBackend& real) : m_real(real) {}
    double spentMs = 0;
    DWORD SendArp(IPAddr dest, IPAddr src, void* mac, ULONG* len) override {
        double start = NowMs();
        DWORD r = m_real.SendArp(dest, src, mac, len);
        spentMs += NowMs() - start;
        return r;
    }

private:
    win::IArpBackend& m_real;
};

void Print(const char* what, const std::vector<double>& samples) {
    Stats s = Summarise(samples);
    std::printf("  %-48s median %8.3f ms   p90 %8.3f   min %8.3f   max %8.3f\n", what, s.median, s.p90, s.min, s.max);
}

struct Config {
    const char* address;
    const char* gateway;
    const char* dns1;
    const char* dns2;
};
// Two of each, taken in turn, so that every apply really changes the
// address (or the route) and the resolver.
const Config kFree[2] = {{"192.168.77.21", "192.168.77.1", "192.168.77.53", "192.168.77.54"},
                         {"192.168.77.22", "192.168.77.2", "192.168.77.55", "192.168.77.56"}};
const Config kPeer[2] = {{"192.168.77.50", "192.168.77.1", "192.168.77.53", "192.168.77.54"},
                         {"192.168.77.50", "192.168.77.2", "192.168.77.55", "192.168.77.56"}};

// The same change with iproute2, and the resolver file written the same way
// as the service does (temporary file, fsync, rename).
bool ApplyWithIp(const Config& c, const std::string& resolv) {
    const std::string ip = "/usr/sbin/ip";
    bool ok = Run({ip, "-4", "addr", "flush", "dev", "eth0"}) == 0;
    ok = ok && Run({ip, "addr", "add", std::string(c.address) + "/24", "brd", "+", "dev", "eth0"}) == 0;
    ok = ok && Run({ip, "route", "add", "default", "via", c.gateway, "dev", "eth0", "metric", "0"}) == 0;
    std::string text = std::string("nameserver ") + c.dns1 + "\nnameserver " + c.dns2 + "\n";
    std::string tmp = resolv + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ok = ok && fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    return ok && rename(tmp.c_str(), resolv.c_str()) == 0;
}

std::string ProgramDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path().string();
}

// The page in a frame window, as the host shows it.
struct Page {
    HMODULE module = nullptr;
    CWnd frame;
    HWND page = nullptr;

    bool Open() {
        module = LoadLibraryA("VELKPlug_TcpipConfig.dll");
        if (!module) return false;
        WNDCLASSA wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BenchFrame";
        RegisterClassA(&wc);
        if (!frame.CreateEx(0, "BenchFrame", "frame", WS_POPUP | WS_VISIBLE, 100, 100, 900, 480, nullptr, nullptr))
            return false;
        auto create = reinterpret_cast<void (*)(CWnd*)>(GetProcAddress(module, "PlugCreate"));
        if (!create) return false;
        create(&frame);
        win::PumpPending();
        for (HWND c = GetWindow(frame.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char cls[32];
            GetClassNameA(c, cls, sizeof cls);
            if (std::string(cls) == "#32770") page = c;
        }
        return page != nullptr;
    }
    ~Page() {
        if (frame.m_hWnd) ::DestroyWindow(frame.m_hWnd);
        win::PumpPending();
        if (module) FreeLibrary(module);
    }
    HWND Item(int id) const { return GetDlgItem(page, id); }
    bool Choose(const std::string& adapterId) {
        std::vector<tag_ADAPTER> ids;
        std::string error;
        CNetworkAdapter::RetrieveAdapterIdList(ids, error);
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i].strAdapterId != adapterId) continue;
            win::input::Click(Item(13383));
            win::input::ChooseItem(Item(13383), static_cast<int>(i));
            win::PumpPending();
            return SendMessageA(Item(13383), CB_GETCURSEL, 0, 0) == static_cast<LRESULT>(i);
        }
        return false;
    }
    // The form as a shown configuration would fill it (not measured).
    void Fill(const Config& c) {
        SetWindowTextA(Item(13330), c.address);
        SetWindowTextA(Item(13335), "255.255.255.0");
        SetWindowTextA(Item(13327), c.gateway);
        SetWindowTextA(Item(13332), c.dns1);
        SetWindowTextA(Item(13334), c.dns2);
    }
};

struct Outcome {
    std::vector<double> total, probe, own;
    int unexpected = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    if (!bench::PrepareSandboxRun("bench_apply")) return 1;
    int rc = 0;
    {
        bench::Sandbox sb;
        if (!sb.Up("bapply")) {
            std::fprintf(stderr, "cannot build the sandbox network\n");
            return 1;
        }
        // Before anything here uses GLib: the sandbox's own proxy settings.
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
        setenv("XDG_CONFIG_HOME", (sb.Dir() + "/gsettings").c_str(), 1);
        suite::SetAdapterBackend(nullptr);
        suite::SetProxyBackend(nullptr);
        win::SetArpBackend(nullptr);
        TimedArp arp(win::ArpBackend());
        win::SetArpBackend(&arp);

        std::string lastBox;
        double boxAt = 0;
        suite::SetMessageBoxHook([&](const suite::MessageBoxCall& call) {
            boxAt = NowMs();
            lastBox = call.text;
            return IDOK;
        });

        win::AddModuleSearchDir((ProgramDir() + "/../bin").c_str());
        {
            Page page;
            if (!page.Open() || !page.Choose("eth0")) {
                std::fprintf(stderr, "cannot open the page on eth0 (is the module built beside bin/?)\n");
                rc = 1;
            } else {
                std::printf("apply on the TCP/IP page, %d repetitions, sandbox %s, ARP wait %s ms\n", n,
                            sb.Name().c_str(), suite::Setting("ARP_WAIT_MS", "200").c_str());
                const std::string success = "修改电脑网络配置成功！";
                const std::string conflict = "您所配置的IP地址与其他机子相同，请重新修改配置！";
                auto clickOnce = [&](const Config& c, const std::string& expected, Outcome& out) {
                    page.Fill(c);
                    win::PumpPending();
                    lastBox.clear();
                    arp.spentMs = 0;
                    double start = NowMs();
                    win::input::Click(page.Item(13312));
                    win::PumpPending();
                    if (lastBox.empty()) boxAt = NowMs();
                    double total = boxAt - start;
                    out.total.push_back(total);
                    out.probe.push_back(arp.spentMs);
                    out.own.push_back(total - arp.spentMs);
                    if (lastBox != expected) ++out.unexpected;
                };
                Outcome free, peer;
                std::vector<double> withIp;
                int ipFailures = 0;
                // The three ways take turns, so that load on the machine hits all of them.
                for (int i = 0; i < n; ++i) {
                    clickOnce(kFree[i % 2], success, free);
                    clickOnce(kPeer[i % 2], conflict, peer);
                    double start = NowMs();
                    if (!ApplyWithIp(kFree[i % 2], sb.Dir() + "/resolv.conf")) ++ipFailures;
                    withIp.push_back(NowMs() - start);
                }
                std::printf("fixed configuration, nobody else answers (success message):\n");
                Print("click to message", free.total);
                Print("  of it in SendARP (the bounded wait)", free.probe);
                Print("  the page's own part", free.own);
                std::printf("the sandbox peer's address (conflict message):\n");
                Print("click to message", peer.total);
                Print("  of it in SendARP (until the answer)", peer.probe);
                Print("  the page's own part", peer.own);
                std::printf("the same change with iproute2 (flush, add, route, resolver file):\n");
                Print("ip commands", withIp);
                if (free.unexpected || peer.unexpected || ipFailures) {
                    std::printf("UNEXPECTED: %d wrong messages without conflict, %d with the peer, %d failed ip runs\n",
                                free.unexpected, peer.unexpected, ipFailures);
                    rc = 1;
                }
            }
        }
        suite::SetMessageBoxHook(nullptr);
        win::SetArpBackend(nullptr);
    }
    return rc;
}
