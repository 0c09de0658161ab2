#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "NmFixture.h"
#include "tests/integration/nm/MachineSafety.h"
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

}  // namespace

unsigned long long nm_it::g_machineNetns = 0;

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--apply-as") == 0)
        return ApplyAs(argv[2], argv[3], argv[4], argv[5], argv[6]);
    ::testing::InitGoogleTest(&argc, argv);
    if (!nm_it::GuardMachine()) return 1;
    return RUN_ALL_TESTS();
}
