// Figures of the adapter services, measured in a sandbox network of their
// own (built with scripts/sandbox-net.sh, so this program needs root):
//   - applying a fixed configuration (2 addresses, 2 gateways, 2 DNS
//     servers) through SetAdapterIPInfo, against the same change made with
//     iproute2 commands (fork/exec of ip) and the same resolver file write;
//   - reading all adapters;
//   - SendARP when the peer answers, and when nobody does;
//   - an automatic address from DHCP, and back to fixed.
// Usage: bench_adapters [repetitions]   (default 40)
#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"
#include "suite/services/AdapterService.h"
#include "win/iphlpapi.h"

#include "bench/BenchCommon.h"

namespace {

using bench::Measure;
using bench::NowMs;
using bench::Run;
using bench::Stats;
using bench::Summarise;

void Print(const char* what, const Stats& s) {
    std::printf("  %-44s median %8.3f ms   p90 %8.3f   min %8.3f   max %8.3f\n", what, s.median, s.p90, s.min, s.max);
}

struct Config {
    const char* a1;
    const char* a2;
    const char* g1;
    const char* g2;
    const char* d1;
    const char* d2;
};
const Config kConfigs[2] = {
    {"192.168.77.21", "172.16.5.9", "192.168.77.1", "172.16.0.1", "192.168.77.53", "172.16.0.53"},
    {"192.168.77.22", "172.16.5.10", "192.168.77.2", "172.16.0.2", "192.168.77.54", "172.16.0.54"},
};

_ADAPTER_INFO Record(const Config& c, const Config& dns) {
    _ADAPTER_INFO info;
    info.strAdapterId = "eth0";
    info.vecIpAddress = {{c.a1, "255.255.255.0", 0}, {c.a2, "255.255.0.0", 0}};
    info.vecGateway = {{c.g1, "", 0}, {c.g2, "", 0}};
    info.vecDns = {{dns.d1, "", 0}, {dns.d2, "", 0}};
    return info;
}

// The same change with iproute2, and (unless resolv is empty) the resolver
// file written the same way (temporary file, fsync, rename).
bool ApplyWithIp(const Config& c, const std::string& resolv) {
    const std::string ip = "/usr/sbin/ip";
    bool ok = Run({ip, "-4", "addr", "flush", "dev", "eth0"}) == 0;
    ok = ok && Run({ip, "addr", "add", std::string(c.a1) + "/24", "brd", "+", "dev", "eth0"}) == 0;
    ok = ok && Run({ip, "addr", "add", std::string(c.a2) + "/16", "brd", "+", "dev", "eth0"}) == 0;
    ok = ok && Run({ip, "route", "add", "default", "via", c.g1, "dev", "eth0", "metric", "0"}) == 0;
    ok = ok && Run({ip, "route", "add", "default", "via", c.g2, "dev", "eth0", "metric", "1"}) == 0;
    if (resolv.empty()) return ok;
    std::string text = std::string("nameserver ") + c.d1 + "\nnameserver " + c.d2 + "\n";
    std::string tmp = resolv + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ok = ok && fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    return ok && rename(tmp.c_str(), resolv.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::max(3, std::atoi(argv[1])) : 40;
    if (!bench::PrepareSandboxRun("bench_adapters")) return 1;
    int rc = 0;
    {
        bench::Sandbox sb;
        if (!sb.Up("bench")) {
            std::fprintf(stderr, "cannot build the sandbox network\n");
            return 1;
        }
        suite::SetAdapterBackend(nullptr);
        std::printf("adapter services, %d repetitions, sandbox %s\n", n, sb.Name().c_str());

        // Apply: alternate between two configurations so that every apply
        // really changes addresses and routes (and DNS, in the first pair).
        // The two ways take turns, so that load on the machine hits both.
        int failures = 0;
        auto compare = [&](const char* title, bool dns) {
            std::vector<double> ours, withIp;
            for (int i = 0; i < 2 * n; ++i) {
                const Config& c = kConfigs[(i / 2) % 2];
                double t0 = NowMs();
                if (i % 2 == 0) {
                    _ADAPTER_INFO r = Record(c, dns ? c : kConfigs[0]);
                    if (CAdapterInfo::SetAdapterIPInfo(r) != 0) ++failures;
                    ours.push_back(NowMs() - t0);
                } else {
                    if (!ApplyWithIp(c, dns ? sb.Dir() + "/resolv.conf" : "")) ++failures;
                    withIp.push_back(NowMs() - t0);
                }
            }
            Stats a = Summarise(ours), b = Summarise(withIp);
            std::printf("%s\n", title);
            Print("SetAdapterIPInfo (rtnetlink)", a);
            Print(dns ? "iproute2 commands + resolver file" : "iproute2 commands (5 x fork/exec ip)", b);
            std::printf("  speed-up (median): %.1fx   (goal: >= 10x)%s\n", b.median / a.median,
                        failures ? "   SOME APPLIES FAILED" : "");
        };
        compare("apply fixed configuration: 2 addresses, 2 gateways, 2 DNS servers changed", true);
        compare("apply fixed configuration: 2 addresses, 2 gateways changed, DNS as it was", false);
        if (failures) {
            std::printf("  last failure: %s\n", suite::adapters::LastAdapterError().c_str());
            rc = 1;
        }
        {
            // What a durable resolver file write costs on the root disk
            // (where /etc/resolv.conf is): both ways pay it alike.
            std::string path = "/tmp/velk-bench-resolv-" + std::to_string(getpid());
            std::vector<double> t;
            for (int i = 0; i < n; ++i) {
                double t0 = NowMs();
                int fd = open((path + ".tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    (void)!write(fd, "nameserver 192.168.77.53\nnameserver 172.16.0.53\n", 48);
                    fsync(fd);
                    close(fd);
                    rename((path + ".tmp").c_str(), path.c_str());
                }
                t.push_back(NowMs() - t0);
            }
            unlink(path.c_str());
            Print("(a durable resolver-file write on the root disk)", Summarise(t));
        }

        std::printf("read adapters\n");
        Print("GetAdapterInfoEx (all adapters)", Measure(n, [](int) {
                  std::vector<_ADAPTER_INFO> v;
                  CAdapterInfo::GetAdapterInfoEx(v);
              }));
        Print("RetrieveAdapterIdList", Measure(n, [](int) {
                  std::vector<tag_ADAPTER> v;
                  std::string e;
                  CNetworkAdapter::RetrieveAdapterIdList(v, e);
              }));

        // Back to the sandbox's own eth0 for the probes.
        _ADAPTER_INFO base;
        base.strAdapterId = "eth0";
        base.vecIpAddress = {{"192.168.77.10", "255.255.255.0", 0}};
        base.vecGateway = {{"192.168.77.1", "", 0}};
        CAdapterInfo::SetAdapterIPInfo(base);

        long waitMs = suite::SettingInt("ARP_WAIT_MS", 200);
        std::printf("SendARP (wait bound ARP_WAIT_MS = %ld ms)\n", waitMs);
        int answered = 0;
        Stats conflict = Measure(n, [&](int) {
            unsigned char mac[8];
            ULONG len = 6;
            if (SendARP(inet_addr("192.168.77.50"), inet_addr("192.168.77.10"), mac, &len) == NO_ERROR) ++answered;
        });
        Print("peer answers (192.168.77.50)", conflict);
        std::printf("  answered %d of %d; conflict seen within 5 ms: %s\n", answered, n,
                    conflict.p90 <= 5.0 ? "yes (p90)" : "NO");
        int silent = 0;
        Stats nobody = Measure(std::min(n, 10), [&](int) {
            unsigned char mac[8];
            ULONG len = 6;
            if (SendARP(inet_addr("192.168.77.99"), inet_addr("192.168.77.10"), mac, &len) == ERROR_BAD_NET_NAME &&
                len == 0)
                ++silent;
        });
        Print("nobody answers (192.168.77.99)", nobody);
        std::printf("  no answer %d of %d; wait within its bound (+5 ms): %s\n", silent, std::min(n, 10),
                    nobody.max <= double(waitMs) + 5.0 ? "yes (max)" : "NO");

        std::printf("automatic address (dhcpcd against dnsmasq)\n");
        int dhcpFailures = 0;
        std::vector<double> toAuto, toFixed;
        for (int i = 0; i < 3; ++i) {
            _ADAPTER_INFO r;
            r.strAdapterId = "eth1";
            r.bAutoIp = true;
            r.bAutoDns = true;
            double t0 = NowMs();
            if (CAdapterInfo::SetAdapterIPInfo(r) != 0) ++dhcpFailures;
            double t1 = NowMs();
            _ADAPTER_INFO f;
            f.strAdapterId = "eth1";
            f.vecIpAddress = {{"192.168.88.20", "255.255.255.0", 0}};
            if (CAdapterInfo::SetAdapterIPInfo(f) != 0) ++dhcpFailures;
            toAuto.push_back(t1 - t0);
            toFixed.push_back(NowMs() - t1);
        }
        std::sort(toAuto.begin(), toAuto.end());
        std::sort(toFixed.begin(), toFixed.end());
        std::printf("  %-44s median %8.3f ms   (3 runs)\n", "to DHCP: dhcpcd started, lease in the kernel", toAuto[1]);
        std::printf("  %-44s median %8.3f ms   (3 runs)\n", "back to fixed: dhcpcd stopped, address set", toFixed[1]);
        if (dhcpFailures) {
            std::printf("  %d DHCP applies failed: %s\n", dhcpFailures, suite::adapters::LastAdapterError().c_str());
            rc = 1;
        }
    }
    return rc;
}
