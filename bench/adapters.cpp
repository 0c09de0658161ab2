// Figures of the adapter services, measured in a sandbox network of their
// own (built with scripts/sandbox-net.sh, so this program needs root):
//   - reading all adapters;
//   - SendARP when the peer answers, and when nobody does;
//   - an automatic address from DHCP, and back to fixed.
// Applying a fixed configuration, against ip and a netlink floor at 1, 50
// and 500 adapters, is bench_apply's.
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
using bench::Stats;
using bench::Summarise;

// The 44-column label matches the one in the DHCP rows that main() prints itself, so all the
// figures line up.
void Print(const char* what, const Stats& s) {
    std::printf("  %-44s median %8.3f ms   p90 %8.3f   min %8.3f   max %8.3f\n", what, s.median, s.p90, s.min, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 from atoi and is raised to 3, as are 1, 2 and negative
    // counts.
    int n = argc > 1 ? std::max(3, std::atoi(argv[1])) : 40;
    if (!bench::PrepareSandboxRun("bench_adapters")) return 1;
    int rc = 0;
    {
        // The sandbox lives only in this block, so its destructor has run before main() returns
        // rc.
        bench::Sandbox sb;
        if (!sb.Up("bench")) {
            std::fprintf(stderr, "cannot build the sandbox network\n");
            return 1;
        }
        suite::SetAdapterBackend(nullptr);
        std::printf("adapter services, %d repetitions, sandbox %s\n", n, sb.Name().c_str());

        std::printf("read adapters\n");
        // The vector is made anew in every repetition, so each one fills an empty list and pays
        // for its own allocations.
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
            // SendARP takes the buffer size in len and writes the length of the answer back, so
            // len is set again for every probe.
            ULONG len = 6;
            if (SendARP(inet_addr("192.168.77.50"), inet_addr("192.168.77.10"), mac, &len) == NO_ERROR) ++answered;
        });
        Print("peer answers (192.168.77.50)", conflict);
        // The verdict uses the 90th percentile, so a few slow answers among many do not turn it to
        // NO.
        std::printf("  answered %d of %d; conflict seen within 5 ms: %s\n", answered, n,
                    conflict.p90 <= 5.0 ? "yes (p90)" : "NO");
        int silent = 0;
        // An unanswered probe lasts the whole wait, so the count is capped: at 200 ms, 10 probes
        // take about 2 s where 40 would take 8 s.
        Stats nobody = Measure(std::min(n, 10), [&](int) {
            unsigned char mac[8];
            ULONG len = 6;
            // Silence counts only when the error code and a zeroed length agree.
            if (SendARP(inet_addr("192.168.77.99"), inet_addr("192.168.77.10"), mac, &len) == ERROR_BAD_NET_NAME &&
                len == 0)
                ++silent;
        });
        Print("nobody answers (192.168.77.99)", nobody);
        // Here the slowest probe decides, because the bound has to hold for each of them: with a
        // wait of 200 ms, one probe of 205.1 ms prints NO. The verdict is only printed and leaves
        // the exit status alone.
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
            // One reading ends the DHCP time and starts the fixed one. A failed apply is still
            // timed, and each round can add two failures.
            double t1 = NowMs();
            _ADAPTER_INFO f;
            f.strAdapterId = "eth1";
            f.vecIpAddress = {{"192.168.88.20", "255.255.255.0", 0}};
            if (CAdapterInfo::SetAdapterIPInfo(f) != 0) ++dhcpFailures;
            toAuto.push_back(t1 - t0);
            toFixed.push_back(NowMs() - t1);
        }
        // Sorting puts the median of the three rounds at index 1, which the rows below read.
        std::sort(toAuto.begin(), toAuto.end());
        std::sort(toFixed.begin(), toFixed.end());
        std::printf("  %-44s median %8.3f ms   (3 runs)\n", "to DHCP: dhcpcd started, lease in the kernel", toAuto[1]);
        std::printf("  %-44s median %8.3f ms   (3 runs)\n", "back to fixed: dhcpcd stopped, address set", toFixed[1]);
        if (dhcpFailures) {
            // The count covers both directions, up to 6, while the text is that of the last error
            // alone.
            std::printf("  %d DHCP applies failed: %s\n", dhcpFailures, suite::adapters::LastAdapterError().c_str());
            rc = 1;
        }
    }
    return rc;
}
