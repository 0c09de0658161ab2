#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/sandbox/SandboxNet.h"
#include "tests/integration/nm/NmFixture.h"

namespace nm_it {
unsigned long long g_machineNetns = 0;
}

namespace {

// This machine's own network as the tests found it and as they leave it:
// addresses (without their lifetimes), routes and the resolver file.
std::string MachineNetwork() {
    std::string addrs, routes, out;
    SandboxNet::Run({"/usr/sbin/ip", "-o", "addr"}, &addrs);
    SandboxNet::Run({"/usr/sbin/ip", "route", "show", "table", "all"}, &routes);
    for (const std::string& line : nm_it::Lines(addrs)) out += line.substr(0, line.find(" valid_lft")) + "\n";
    return out + "--\n" + routes + "--\n" + nm_it::ReadFile("/etc/resolv.conf");
}

// Machine safety, checked once around the whole suite from the machine's
// own namespace: no NetworkManager of ours runs in it, its network is as
// it was, and no sandbox of a command is left behind.
class MachineSafety : public ::testing::Environment {
public:
    void SetUp() override {
        m_network = MachineNetwork();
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

int main(int argc, char** argv) {
    nm_it::g_machineNetns = nm_it::NetnsInode("/proc/thread-self/ns/net");
    ::testing::InitGoogleTest(&argc, argv);
    if (geteuid() == 0 && !::testing::GTEST_FLAG(list_tests)) {
        std::string error;
        if (!SandboxNet::Sweep(&error)) std::fprintf(stderr, "%s\n", error.c_str());
        ::testing::AddGlobalTestEnvironment(new MachineSafety);
    }
    return RUN_ALL_TESTS();
}
