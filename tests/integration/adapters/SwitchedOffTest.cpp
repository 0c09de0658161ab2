// An adapter switched off while an apply runs: the apply fails and says so,
// and the default route it had (which the kernel drops with the link and
// refuses while the link is off) comes back as soon as the adapter is on
// again, whether the service switches it on or someone else does and the
// service then looks at the adapters.
#include <sys/stat.h>

#include <thread>

#include "SandboxFixture.h"

namespace adapters_it {
namespace {

struct SwitchOnCase {
    const char* name;
    bool throughService;  // EnableAdapter; else ip link set up, then GetAdapterInfoEx
};

void PrintTo(const SwitchOnCase& c, std::ostream* os) {
    *os << c.name;
}

class SwitchedOffDuringApplyTest : public SandboxTest, public ::testing::WithParamInterface<SwitchOnCase> {};

TEST_P(SwitchedOffDuringApplyTest, TheDefaultRouteComesBackWhenTheAdapterIsOnAgain) {
    // eth0's LAN has no DHCP server: the automatic address waits its whole
    // bound, and meanwhile the adapter is switched off.
    SettingGuard wait("DHCP_WAIT_MS", "3000");
    ASSERT_EQ(KernelDefaultRoutes("eth0"), (std::vector<std::string>{"192.168.77.1 metric 0"}));
    _ADAPTER_INFO info = Info("eth0");
    info.bAutoIp = info.bAutoDns = true;

    bool switchedOff = false;
    std::thread offSwitch([&] {
        // Once dhcpcd runs the apply is waiting for its lease: polled until
        // it shows (bounded), not a wait for a time.
        for (int i = 0; i < 2000 && DhcpcdProcesses().empty(); ++i) usleep(10 * 1000);
        std::string out;
        switchedOff = !DhcpcdProcesses().empty() && Ip({"link", "set", "eth0", "down"}, &out) == 0;
    });
    long r = Apply(info);
    offSwitch.join();
    ASSERT_TRUE(switchedOff);
    EXPECT_NE(0, r);
    EXPECT_NE(last_error_.find("eth0 was switched off meanwhile: its default routes come back"), std::string::npos)
        << last_error_;
    // Put back as far as the kernel lets it: the address, not the route.
    EXPECT_EQ(KernelAddresses("eth0"), (std::vector<std::string>{"192.168.77.10/24"}));
    EXPECT_EQ(KernelDefaultRoutes("eth0"), std::vector<std::string>{});
    EXPECT_TRUE(DhcpcdProcesses().empty());

    if (GetParam().throughService) {
        CNetworkAdapter eth0("eth0");
        ASSERT_EQ(0, eth0.EnableAdapter(COMMON_NIC_ENABLED, 10000)) << suite::adapters::LastAdapterError();
        EXPECT_EQ(KernelDefaultRoutes("eth0"), (std::vector<std::string>{"192.168.77.1 metric 0"}));
    } else {
        std::string out;
        ASSERT_EQ(0, Ip({"link", "set", "eth0", "up"}, &out));
    }
    _ADAPTER_INFO back = Info("eth0");
    EXPECT_EQ(Addresses(back.vecGateway), (std::vector<std::string>{SandboxNet::kLan0Gateway}));
    EXPECT_EQ(KernelDefaultRoutes("eth0"), (std::vector<std::string>{"192.168.77.1 metric 0"}));
    struct stat st;
    EXPECT_NE(0, stat((m_sb->ServiceStateDir() + "/eth0.routes").c_str(), &st)) << "nothing is owed any more";

    // Owed once: removed afterwards, the route stays removed.
    std::string out;
    ASSERT_EQ(0, Ip({"route", "del", "default", "dev", "eth0"}, &out));
    Info("eth0");
    EXPECT_EQ(KernelDefaultRoutes("eth0"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(SwitchedOn, SwitchedOffDuringApplyTest,
                         ::testing::Values(SwitchOnCase{"ByTheService", true}, SwitchOnCase{"BySomeoneElse", false}),
                         [](const ::testing::TestParamInfo<SwitchOnCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace adapters_it
