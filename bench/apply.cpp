// Figures of applying a configuration, in one run:
//   1. at 1, 50 and 500 adapters, in network namespaces of the benchmark's
//      own (built over rtnetlink, bench/NetlinkFloor.h), with the resolver
//      file on the root disk: the same change (2 addresses, 2 gateways, 2 DNS
//      servers) made by the adapter service (SetAdapterIPInfo), by five `ip`
//      processes run by a shell as a script runs them (the goal's peer), by
//      the same five started with posix_spawn (as cheaply as a process can
//      start), by one `ip -batch` and by the raw-netlink floor, each
//      finding the adapter by its name, adding the routes as static ones and
//      changing the resolver file as the service does (its nameserver lines
//      replaced, its other lines kept, written durably: a temporary file
//      flushed, renamed, its folder flushed); min/median/max of the medians of
//      10 runs, and how the service compares. The adapter is switched to
//      NOARP for it: a link without ARP is not probed for duplicates, so the
//      change itself is measured (the probe's bound is measured in 2).
//      Then the conflict probe (SendARP as the page asks it) at 1 and 500
//      adapters: answered by another machine, and not answered (its bound).
//   2. "启用配置" on the TCP/IP page, in a sandbox network of its own
//      (built with scripts/sandbox-net.sh, so this program needs root). The
//      page is the real module in a frame window, on the real adapter, ARP
//      and proxy services (the proxy in a key file of the sandbox, never the
//      desktop's):
//   - click on the button to the final message box, for a fixed
//     configuration nobody else answers for (the probe then waits its whole
//     bound, ARP_WAIT_MS), and for the address of the sandbox's peer (the
//     probe ends with the peer's answer and the conflict message);
//   - of it in the page's SendARP: the adapter service probes the address
//     before it puts it into force (the bounded wait, or until the peer's
//     answer, is spent there) and hands what it learnt to the page's own
//     probe, which is therefore short; the rest is the apply with the
//     service's probe;
//   - beside it, the same change made with iproute2 commands (fork/exec of
//     ip) and the same resolver file write.
// Usage: bench_apply [repetitions]   (default 20)
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/Files.h"
#include "suite/KitHost.h"
#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"
#include "suite/services/AdapterService.h"
#include "win/Input.h"
#include "win/Resources.h"
#include "win/State.h"
#include "win/afx.h"
#include "win/iphlpapi.h"

#include "bench/BenchCommon.h"
#include "bench/NetlinkFloor.h"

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

// ---- 1. the apply at scale, in namespaces of the benchmark's own

constexpr int kRuns = 10;

struct Change {
    const char *a1, *a2, *g1, *g2, *d1, *d2;
};
// Taken in turn, so that every apply really changes addresses, routes and
// the resolver file.
const Change kChanges[2] = {
    {"192.168.77.21", "172.16.5.9", "192.168.77.1", "172.16.0.1", "192.168.77.53", "172.16.0.53"},
    {"192.168.77.22", "172.16.5.10", "192.168.77.2", "172.16.0.2", "192.168.77.54", "172.16.0.54"},
};


int NetnsFd() {
    return open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

// Two namespaces of this program's own: "pc" with eth0 and the other
// adapters, "peer" (another machine on eth0's network, owning
// 192.168.77.50). The calling thread is in pc while it lives.
class Namespaces {
public:
    ~Namespaces() {
        if (m_home >= 0) setns(m_home, CLONE_NEWNET);
        for (int fd : {m_home, m_pc, m_peer})
            if (fd >= 0) close(fd);
    }
    bool Up(std::string& error) {
        m_home = NetnsFd();
        if (m_home < 0 || unshare(CLONE_NEWNET) != 0 || (m_peer = NetnsFd()) < 0) return Fail(error, "peer namespace");
        if (setns(m_home, CLONE_NEWNET) != 0 || unshare(CLONE_NEWNET) != 0 || (m_pc = NetnsFd()) < 0)
            return Fail(error, "pc namespace");
        {
            bench::Rtnl r;
            if (r.Send(bench::Rtnl::NewVeth("eth0", "peer0", m_peer)) != 0) return Fail(error, "eth0");
            m_eth0 = int(if_nametoindex("eth0"));
            if (!m_eth0 || r.Send(bench::Rtnl::SetLink(1, IFF_UP, IFF_UP)) != 0 ||
                r.Send(bench::Rtnl::SetLink(m_eth0, IFF_UP, IFF_UP)) != 0)
                return Fail(error, "eth0 up");
        }
        if (setns(m_peer, CLONE_NEWNET) != 0) return Fail(error, "entering peer");
        {
            bench::Rtnl r;
            int peer0 = int(if_nametoindex("peer0"));
            bool ok = peer0 && r.Send(bench::Rtnl::SetLink(peer0, IFF_UP, IFF_UP)) == 0 &&
                      r.Send(bench::Rtnl::Address(true, peer0, "192.168.77.50", 24)) == 0;
            if (setns(m_pc, CLONE_NEWNET) != 0 || !ok) return Fail(error, "peer0");
        }
        return true;
    }
    int Eth0() const { return m_eth0; }
    // Adapters in pc (eth0 and the others) until there are count.
    bool GrowTo(int count) {
        bench::Rtnl r;
        for (; m_adapters < count; ++m_adapters) {
            int k = m_adapters;
            // A veth pair whose other end is in peer (there, it stays down).
            std::string name = "dm" + std::to_string(k);
            if (r.Send(bench::Rtnl::NewVeth(name, "dp" + std::to_string(k), m_peer)) != 0) return false;
            int index = int(if_nametoindex(name.c_str()));
            std::string address = "10." + std::to_string(100 + k / 250) + "." + std::to_string(k % 250) + ".1";
            if (!index || r.Send(bench::Rtnl::SetLink(index, IFF_UP, IFF_UP)) != 0 ||
                r.Send(bench::Rtnl::Address(true, index, address.c_str(), 24)) != 0)
                return false;
        }
        return true;
    }
    int Adapters() const { return m_adapters; }
    // eth0 with ARP (for the probe) or without (for the apply).
    bool Arp(bool on) {
        bench::Rtnl r;
        return r.Send(bench::Rtnl::SetLink(m_eth0, on ? 0 : IFF_NOARP, IFF_NOARP)) == 0;
    }
    // eth0 holding the peer's address and one nobody else has.
    bool ProbeAddresses() {
        bench::Rtnl r;
        std::vector<std::pair<uint32_t, int>> current;
        if (!r.Addresses(m_eth0, current)) return false;
        std::vector<bench::Rtnl::Msg> batch;
        for (const auto& [a, p] : current) batch.push_back(bench::Rtnl::DeleteAddress(m_eth0, a, p));
        batch.push_back(bench::Rtnl::Address(true, m_eth0, "192.168.77.50", 24));
        batch.push_back(bench::Rtnl::Address(true, m_eth0, "192.168.77.99", 24));
        return r.Send(batch) == 0;
    }

private:
    static bool Fail(std::string& error, const char* what) {
        error = std::string("cannot build the benchmark's namespaces (") + what + "): " + std::strerror(errno);
        return false;
    }
    int m_home = -1, m_pc = -1, m_peer = -1, m_eth0 = 0;
    int m_adapters = 1;  // eth0
};

// An ip run for the apply figures, started with posix_spawn: the child
// shares this program's memory until it runs ip. A fork would copy this
// program's page tables for every run (charged to ip) and leave all of its
// memory to be copied again on its next writes, which would be charged to
// whichever way runs next. ip's output is not needed (its exit status
// says whether the change was made).
int Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);  // not the signals main() holds back
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int r = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (r != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A shell of its own (sh -s, started once, in this namespace) that runs
// the ip commands of each apply the way a script does: a fork of the shell
// and an exec of ip for each. Their output goes to /dev/null; the shell
// tells the commands' status on a pipe of its own.
class Shell {
public:
    bool Start() {
        int in[2], status[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(status, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, in[0], 0);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&files, status[1], 3);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        char sh[] = "/bin/sh", s[] = "-s";
        char* argv[] = {sh, s, nullptr};
        const int r = posix_spawn(&m_pid, sh, &files, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
        close(in[0]);
        close(status[1]);
        m_in = in[1];
        m_status = fdopen(status[0], "r");
        return r == 0 && m_status;
    }
    ~Shell() {
        if (m_in >= 0) close(m_in);  // the shell ends at the end of its input
        if (m_status) fclose(m_status);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    // Runs the commands one after the other, each only when the one
    // before succeeded; true when all did.
    bool Run(const std::vector<std::string>& commands) {
        std::string script;
        for (const std::string& c : commands) script += (script.empty() ? "" : " && ") + c;
        script += "; echo $? >&3\n";
        if (write(m_in, script.data(), script.size()) != ssize_t(script.size())) return false;
        char line[16];
        return fgets(line, sizeof line, m_status) && std::atoi(line) == 0;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    FILE* m_status = nullptr;
};

// The ways to make the change; each returns false when it failed.
struct Way {
    const char* name;
    std::function<bool(const Change&)> apply;
};

Stats OfMedians(const std::vector<std::vector<double>>& runs) {
    std::vector<double> medians;
    for (const auto& r : runs) medians.push_back(Summarise(r).median);
    return Summarise(medians);
}

void PrintRow(int adapters, const char* way, const Stats& s, const std::string& note) {
    std::printf("  %8d  %-26s %8.3f %8.3f %8.3f   %s\n", adapters, way, s.min, s.median, s.max, note.c_str());
}

// Probes of the page's kind (SendARP with the address as its own source):
// times of the answered ones and of the unanswered ones.
void ProbeFigures(int adapters, int reps, int& failures) {
    std::vector<std::vector<double>> answered(kRuns);
    std::vector<double> silent;
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < reps; ++i) {
            unsigned char mac[8];
            ULONG len = 6;
            double t0 = NowMs();
            DWORD r = SendARP(inet_addr("192.168.77.50"), inet_addr("192.168.77.50"), mac, &len);
            answered[size_t(run)].push_back(NowMs() - t0);
            if (r != NO_ERROR || len != 6) ++failures;
        }
        unsigned char mac[8];
        ULONG len = 6;
        double t0 = NowMs();
        DWORD r = SendARP(inet_addr("192.168.77.99"), inet_addr("192.168.77.99"), mac, &len);
        silent.push_back(NowMs() - t0);
        if (r != ERROR_BAD_NET_NAME || len != 0) ++failures;
    }
    Stats a = OfMedians(answered), b = Summarise(silent);
    long bound = suite::SettingInt("ARP_WAIT_MS", 200);
    PrintRow(adapters, "answer seen", a, a.median <= 1.0 ? "(goal <= 1 ms: met)" : "(goal <= 1 ms: MISSED)");
    PrintRow(adapters, "no answer", b,
             "(bound " + std::to_string(bound) + " ms" +
                 (b.min >= double(bound) && b.max <= double(bound) + 5.0 ? ": kept)" : ": NOT KEPT)"));
}

// Part 1; false when the namespaces could not be built or a way failed.
bool ApplyAtScale(int reps) {
    std::string error;
    const std::string tag = std::to_string(getpid());
    // The resolver file where /etc/resolv.conf is: on the root disk.
    const std::string diskDir = "/var/tmp/velk-bench-apply-" + tag;
    const std::string stateDir = "/dev/shm/velk-bench-apply-" + tag;
    const std::string resolv = diskDir + "/resolv.conf";
    std::filesystem::create_directories(diskDir);
    std::filesystem::create_directories(stateDir);
    // Lines of its own beside the servers: every way keeps them.
    std::ofstream(resolv) << "search bench.example\noptions edns0\n";
    struct statfs fs;
    struct stat dirSt, rootSt;
    bool onDisk = statfs(diskDir.c_str(), &fs) == 0 && fs.f_type != TMPFS_MAGIC &&
                  stat(diskDir.c_str(), &dirSt) == 0 && stat("/", &rootSt) == 0 && dirSt.st_dev == rootSt.st_dev;
    suite::SetSetting("RESOLV_CONF", resolv);
    suite::SetSetting("STATE_DIR", stateDir);
    suite::SetAdapterBackend(nullptr);
    win::SetArpBackend(nullptr);

    bool ok = true;
    {
        Namespaces ns;
        if (!ns.Up(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            ok = false;
        }
        // The ip -batch files of both changes (written before, like the
        // service's record is made before).
        std::string batchFile[2];
        for (int c = 0; c < 2 && ok; ++c) {
            batchFile[c] = diskDir + "/change" + std::to_string(c) + ".ip";
            std::ofstream(batchFile[c]) << "addr flush dev eth0\n"
                                        << "addr add " << kChanges[c].a1 << "/24 brd + dev eth0\n"
                                        << "addr add " << kChanges[c].a2 << "/16 brd + dev eth0\n"
                                        << "route add default via " << kChanges[c].g1
                                        << " dev eth0 metric 0 proto static\n"
                                        << "route add default via " << kChanges[c].g2
                                        << " dev eth0 metric 1 proto static\n";
        }
        const std::string ip = "/usr/sbin/ip";
        Shell shell;
        if (ok && !shell.Start()) {
            std::fprintf(stderr, "cannot start /bin/sh\n");
            ok = false;
        }
        std::vector<Way> ways = {
            {"adapter service", [](const Change& c) {
                 _ADAPTER_INFO info;
                 info.strAdapterId = "eth0";
                 info.vecIpAddress = {{c.a1, "255.255.255.0", 0}, {c.a2, "255.255.0.0", 0}};
                 info.vecGateway = {{c.g1, "", 0}, {c.g2, "", 0}};
                 info.vecDns = {{c.d1, "", 0}, {c.d2, "", 0}};
                 return CAdapterInfo::SetAdapterIPInfo(info) == 0;
             }},
            {"5 ip, posix_spawn", [&](const Change& c) {
                 bool done = Spawn({ip, "-4", "addr", "flush", "dev", "eth0"}) == 0;
                 done = done && Spawn({ip, "addr", "add", std::string(c.a1) + "/24", "brd", "+", "dev", "eth0"}) == 0;
                 done = done && Spawn({ip, "addr", "add", std::string(c.a2) + "/16", "brd", "+", "dev", "eth0"}) == 0;
                 done = done && Spawn({ip, "route", "add", "default", "via", c.g1, "dev", "eth0", "metric", "0", "proto",
                                     "static"}) == 0;
                 done = done && Spawn({ip, "route", "add", "default", "via", c.g2, "dev", "eth0", "metric", "1", "proto",
                                     "static"}) == 0;
                 return done && bench::WriteResolver(resolv, {c.d1, c.d2});
             }},
            {"one ip -batch", [&](const Change& c) {
                 return Spawn({ip, "-4", "-batch", batchFile[&c == &kChanges[0] ? 0 : 1]}) == 0 &&
                        bench::WriteResolver(resolv, {c.d1, c.d2});
             }},
            {"raw netlink floor", [&](const Change& c) {
                 return bench::FloorApply("eth0", {c.a1, 24, c.a2, 16, c.g1, c.g2, {c.d1, c.d2}}, resolv);
             }},
            {"5 ip from a shell", [&](const Change& c) {
                 return shell.Run({ip + " -4 addr flush dev eth0",
                                   ip + " addr add " + c.a1 + "/24 brd + dev eth0",
                                   ip + " addr add " + c.a2 + "/16 brd + dev eth0",
                                   ip + " route add default via " + c.g1 + " dev eth0 metric 0 proto static",
                                   ip + " route add default via " + c.g2 + " dev eth0 metric 1 proto static"}) &&
                        bench::WriteResolver(resolv, {c.d1, c.d2});
             }},
        };
        if (ok)
            std::printf("apply: 2 addresses + 2 gateways + 2 DNS servers on eth0 (without ARP: no duplicate probe), "
                        "resolver file %s (%s), written durably by every way; %d runs of %d applies each way, ms: "
                        "min / median / max of the runs' medians\n",
                        resolv.c_str(), onDisk ? "root disk" : "NOT on the root disk", kRuns, reps);
        for (int adapters : {1, 50, 500}) {
            if (!ok) break;
            if (!ns.GrowTo(adapters) || !ns.Arp(false)) {
                std::fprintf(stderr, "cannot make %d adapters\n", adapters);
                ok = false;
                break;
            }
            std::vector<std::vector<std::vector<double>>> times(ways.size(),
                                                                std::vector<std::vector<double>>(kRuns));
            int failures = 0;
            size_t turn = 0;
            for (int run = 0; run < kRuns; ++run)
                for (int i = 0; i < reps; ++i)
                    for (size_t w = 0; w < ways.size(); ++w) {
                        // Each apply changes what the one before made.
                        const Change& c = kChanges[turn++ % 2];
                        double t0 = NowMs();
                        if (!ways[w].apply(c)) ++failures;
                        times[w][size_t(run)].push_back(NowMs() - t0);
                    }
            std::vector<Stats> st;
            for (const auto& t : times) st.push_back(OfMedians(t));
            // With the floor's own figure beside it: how far the same change
            // can be ahead of the peer at all on this machine and disk.
            auto faster = [&](size_t w, double goal) {
                double x = st[w].median / st[0].median;
                char buf[160];
                std::snprintf(buf, sizeof buf, "service %.1fx faster (goal >= %.0fx: %s; the floor %.1fx)", x, goal,
                              x >= goal ? "met" : "MISSED", st[w].median / st[3].median);
                return std::string(buf);
            };
            double floorRatio = st[0].median / st[3].median;
            char floorNote[96];
            std::snprintf(floorNote, sizeof floorNote, "service at %.2fx the floor (goal <= 1.5x: %s)", floorRatio,
                          floorRatio <= 1.5 ? "met" : "MISSED");
            PrintRow(adapters, ways[0].name, st[0], "");
            PrintRow(adapters, ways[4].name, st[4], faster(4, 10));
            {
                char spawned[96];
                std::snprintf(spawned, sizeof spawned, "service %.1fx faster (ip started as cheaply as it can be)",
                              st[1].median / st[0].median);
                PrintRow(adapters, ways[1].name, st[1], spawned);
            }
            PrintRow(adapters, ways[2].name, st[2], faster(2, 2));
            PrintRow(adapters, ways[3].name, st[3], floorNote);
            if (failures) {
                std::printf("  UNEXPECTED: %d applies failed (last service failure: %s)\n", failures,
                            suite::adapters::LastAdapterError().c_str());
                ok = false;
            }
            if (adapters == 1 || adapters == 500) {
                if (!ns.Arp(true) || !ns.ProbeAddresses()) {
                    std::fprintf(stderr, "cannot prepare the probe\n");
                    ok = false;
                    break;
                }
                if (adapters == 1)
                    std::printf("conflict probe (SendARP, the page's way): ms, min / median / max; answered: of the "
                                "runs' medians; not answered: of %d probes\n", kRuns);
                int probeFailures = 0;
                ProbeFigures(adapters, reps, probeFailures);
                if (probeFailures) {
                    std::printf("  UNEXPECTED: %d probes gave the wrong answer\n", probeFailures);
                    ok = false;
                }
                if (!ns.Arp(false)) ok = false;
            }
        }
    }
    suite::ClearSetting("RESOLV_CONF");
    suite::ClearSetting("STATE_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(diskDir, ignored);
    std::filesystem::remove_all(stateDir, ignored);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    if (!bench::PrepareSandboxRun("bench_apply")) return 1;
    int rc = ApplyAtScale(n) ? 0 : 1;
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

        win::AddModuleSearchDir((base::ProgramDir() + "/../bin").c_str());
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
                Print("  of it in the page's SendARP", free.probe);
                Print("  the rest (the apply and its probe)", free.own);
                std::printf("the sandbox peer's address (conflict message):\n");
                Print("click to message", peer.total);
                Print("  of it in the page's SendARP", peer.probe);
                Print("  the rest (the apply and its probe)", peer.own);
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
