// Figures of the adapter services' NetworkManager way, in a sandbox network
// with NetworkManager running inside it (so this program needs root):
//   - applying the same fixed record (2 addresses, 2 gateways, 2 DNS
//     servers) to eth0 through SetAdapterIPInfo (libnm: duplicate probe,
//     checkpoint, profile update, activation, read back, checkpoint
//     destroyed), against "nmcli con mod" + "nmcli con up" doing the same
//     to the profile, and against the kernel way (NetworkManager stopped
//     first). The service probes the new addresses by ARP first and waits
//     its whole bound when nobody answers, which nmcli does not do; so each
//     service way is measured as the page meets it and again with eth0
//     switched to NOARP (a link without ARP is not probed), which is the
//     change itself and what compares with nmcli;
//   - reading all adapters through NetworkManager and the kernel way.
// Each apply alternates between two records, so that every one changes
// something. Usage: bench_nm [repetitions]   (default 20)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCommon.h"
#include "bench/NetlinkFloor.h"
#include "host/sandbox/SandboxNm.h"
#include "suite/ServiceBackends.h"
#include "suite/Settings.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"
#include "suite/services/AdapterService.h"
#include "suite/services/NmAdapters.h"

namespace {

using bench::Measure;
using bench::Stats;

void Print(const char* what, const Stats& s) {
    std::printf("  %-46s median %8.3f ms   min %8.3f   max %8.3f\n", what, s.median, s.min, s.max);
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

_ADAPTER_INFO Record(const Config& c) {
    _ADAPTER_INFO info;
    info.strAdapterId = "eth0";
    info.vecIpAddress = {{c.a1, "255.255.255.0", 0}, {c.a2, "255.255.0.0", 0}};
    info.vecGateway = {{c.g1, "", 0}, {c.g2, "", 0}};
    info.vecDns = {{c.d1, "", 0}, {c.d2, "", 0}};
    return info;
}

bool Fail(const char* what, const std::string& why) {
    std::fprintf(stderr, "bench_nm: %s: %s\n", what, why.c_str());
    return false;
}

// eth0 of the sandbox with ARP (probed before an apply) or without.
bool Arp(bool on) {
    bench::Rtnl r;
    const int eth0 = r.ok() ? r.IndexOf("eth0") : 0;
    return eth0 && r.Send(bench::Rtnl::SetLink(eth0, on ? 0 : IFF_NOARP, IFF_NOARP)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 20;
    if (n < 1) n = 1;
    if (!bench::PrepareSandboxRun("bench_nm")) return 1;
    bench::Sandbox sb;
    if (!sb.Up("bnm")) return 1;
    std::string error;
    std::unique_ptr<SandboxNm> nm = SandboxNm::Start(sb.Net(), SandboxNm::Auth::Allow, &error);
    if (!nm) return Fail("starting NetworkManager", error), 1;
    suite::SetAdapterBackend(nullptr);
    bool ok = true;
    std::printf("adapter services through NetworkManager, %d runs each (eth0, 2 addresses, 2 gateways, 2 DNS)\n", n);

    auto applyLibnm = [&](int i) {
        _ADAPTER_INFO info = Record(kConfigs[i % 2]);
        if (ok && CAdapterInfo::SetAdapterIPInfo(info) != 0) ok = Fail("apply through libnm", suite::nm::LastNmError());
    };
    Stats viaLibnm = Measure(n, applyLibnm);
    if (!Arp(false)) return Fail("switching ARP off on eth0", "netlink refused it"), 1;
    Stats viaLibnmNoProbe = Measure(n, applyLibnm);
    const std::vector<std::string> nmcli = {"/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=" + nm->BusAddress(),
                                            "/usr/bin/nmcli"};
    Stats viaNmcli = Measure(n, [&](int i) {
        const Config& c = kConfigs[i % 2];
        std::vector<std::string> mod = nmcli;
        mod.insert(mod.end(), {"con", "mod", "sb-eth0", "ipv4.method", "manual", "ipv4.addresses",
                               std::string(c.a1) + "/24," + c.a2 + "/16", "ipv4.gateway", c.g1, "ipv4.route-metric",
                               "100", "ipv4.routes", std::string("0.0.0.0/0 ") + c.g2 + " 101", "ipv4.dns",
                               std::string(c.d1) + "," + c.d2, "ipv4.ignore-auto-dns", "yes"});
        std::vector<std::string> up = nmcli;
        up.insert(up.end(), {"--wait", "30", "con", "up", "sb-eth0"});
        if (ok && (bench::Run(mod) != 0 || bench::Run(up) != 0)) ok = Fail("nmcli", "con mod / con up failed");
    });
    std::vector<_ADAPTER_INFO> infos;
    Stats readNm = Measure(n, [&](int) {
        if (ok && CAdapterInfo::GetAdapterInfoEx(infos) != 0) ok = Fail("reading through NetworkManager", "");
    });

    // The kernel way: NetworkManager stopped (it would take its profile
    // back otherwise), the same records.
    nm.reset();
    suite::SetSetting("NM", "off");
    auto applyKernel = [&](int i) {
        _ADAPTER_INFO info = Record(kConfigs[i % 2]);
        if (ok && CAdapterInfo::SetAdapterIPInfo(info) != 0)
            ok = Fail("apply the kernel way", suite::adapters::LastAdapterError());
    };
    Stats viaKernelNoProbe = Measure(n, applyKernel);
    if (!Arp(true)) return Fail("switching ARP back on on eth0", "netlink refused it"), 1;
    Stats viaKernel = Measure(n, applyKernel);
    Stats readKernel = Measure(n, [&](int) {
        if (ok && CAdapterInfo::GetAdapterInfoEx(infos) != 0) ok = Fail("reading the kernel way", "");
    });
    if (!ok) return 1;

    Print("apply through libnm, as the page (with probe)", viaLibnm);
    Print("apply the kernel way, as the page (with probe)", viaKernel);
    Print("apply through libnm, eth0 without ARP", viaLibnmNoProbe);
    Print("apply with nmcli con mod + con up", viaNmcli);
    Print("apply the kernel way, eth0 without ARP", viaKernelNoProbe);
    std::printf("  ratio libnm / nmcli, without ARP (medians)  %6.2f\n", viaLibnmNoProbe.median / viaNmcli.median);
    std::printf("  ratio libnm / kernel, without ARP (medians) %6.2f\n",
                viaLibnmNoProbe.median / viaKernelNoProbe.median);
    Print("read all adapters through NetworkManager", readNm);
    Print("read all adapters the kernel way", readKernel);
    std::printf("  ratio NetworkManager / kernel (medians) %6.2f\n", readNm.median / readKernel.median);
    return 0;
}
