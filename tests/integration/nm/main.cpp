#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "NmFixture.h"
#include "host/sandbox/SandboxNet.h"
#include "suite/Settings.h"
#include "suite/SuiteSystem.h"

namespace {

// "--apply-as UID BUS NETNS IFNAME ADDRESS": in network namespace NETNS (a
// sandbox's computer, as the host's UI thread would be), as user UID,
// applies ADDRESS/24 (no gateway, no DNS) to IFNAME through the
// NetworkManager on BUS; prints "ok" or "failed REASON" (the reason the page
// would log).
int ApplyAs(const char* uid, const char* bus, const char* netns, const char* ifname, const char* address) {
    int ns = open((std::string("/run/netns/") + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
        std::printf("failed cannot enter %s\n", netns);
        return 2;
    }
    close(ns);
    unsigned id = unsigned(std::stoul(uid));
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
        std::printf("failed cannot become user %s\n", uid);
        return 2;
    }
    suite::SetSetting("NM", "on");
    suite::SetSetting("NM_BUS", bus);
    _ADAPTER_INFO info;
    info.strAdapterId = ifname;
    info.vecIpAddress = {{address, "255.255.255.0", 0}};
    if (CAdapterInfo::SetAdapterIPInfo(info) != 0) {
        std::printf("failed %s\n", CAdapterInfo::LastFailureReason().c_str());
        return 1;
    }
    std::printf("ok\n");
    return 0;
}

// This machine's own network as the suite found it and as it leaves it:
// addresses (without their lifetimes), routes, resolver file, host name.
std::string MachineNetwork() {
    std::string addrs, routes, out;
    SandboxNet::Run({"/usr/sbin/ip", "-o", "addr"}, &addrs);
    SandboxNet::Run({"/usr/sbin/ip", "route", "show", "table", "all"}, &routes);
    for (const std::string& line : nm_it::Lines(addrs)) out += line.substr(0, line.find(" valid_lft")) + "\n";
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    return out + "--\n" + routes + "--\n" + nm_it::ReadFile("/etc/resolv.conf") + "--\n" + host + "\n";
}

// Machine safety, checked once around the whole suite from the machine's
// own namespace: no NetworkManager of ours runs in it, and its network is
// as it was.
class MachineSafety : public ::testing::Environment {
public:
    void SetUp() override {
        m_network = MachineNetwork();
        EXPECT_NE(std::string::npos, m_network.find(" lo ")) << "the machine's addresses were read: " << m_network;
        m_managers = nm_it::MachineNetworkManagers();
    }
    void TearDown() override {
        EXPECT_EQ(nm_it::NetnsInode("/proc/thread-self/ns/net"), nm_it::g_machineNetns);
        EXPECT_EQ(m_managers, nm_it::MachineNetworkManagers());
        EXPECT_EQ(m_network, MachineNetwork());
    }

private:
    std::string m_network;
    std::vector<pid_t> m_managers;
};

}  // namespace

unsigned long long nm_it::g_machineNetns = 0;

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--apply-as") == 0)
        return ApplyAs(argv[2], argv[3], argv[4], argv[5], argv[6]);
    ::testing::InitGoogleTest(&argc, argv);
    nm_it::g_machineNetns = nm_it::NetnsInode("/proc/thread-self/ns/net");
    if (nm_it::g_machineNetns == 0) {
        std::fprintf(stderr, "cannot read this program's network namespace\n");
        return 1;
    }
    if (geteuid() == 0) ::testing::AddGlobalTestEnvironment(new MachineSafety);
    // Sandboxes left by test runs that died take their namespaces (and their
    // NetworkManagers) with them here (only those whose owner process is gone).
    if (geteuid() == 0 && !::testing::GTEST_FLAG(list_tests)) {
        std::string error;
        if (!SandboxNet::Sweep(&error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    return RUN_ALL_TESTS();
}
