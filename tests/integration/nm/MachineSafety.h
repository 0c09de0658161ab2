// Machine safety for a test program that runs sandboxes and commands as
// root: checked once around the whole program from the machine's own
// namespace. No NetworkManager of ours runs in it, its network is as it
// was, and sandboxes left by test runs that died are taken down first.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/sandbox/SandboxNet.h"
#include "tests/integration/nm/NmFixture.h"

namespace nm_it {

// This machine's own network as the program found it and as it leaves it:
// addresses (without their lifetimes), routes, resolver file, host name.
inline std::string MachineNetwork() {
    std::string addrs, routes, out;
    SandboxNet::Run({"/usr/sbin/ip", "-o", "addr"}, &addrs);
    SandboxNet::Run({"/usr/sbin/ip", "route", "show", "table", "all"}, &routes);
    for (const std::string& line : Lines(addrs)) out += line.substr(0, line.find(" valid_lft")) + "\n";
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    return out + "--\n" + routes + "--\n" + ReadFile("/etc/resolv.conf") + "--\n" + host + "\n";
}

class MachineSafety : public ::testing::Environment {
public:
    void SetUp() override {
        m_network = MachineNetwork();
        EXPECT_NE(std::string::npos, m_network.find(" lo ")) << "the machine's addresses were read: " << m_network;
        m_managers = MachineNetworkManagers();
    }
    void TearDown() override {
        EXPECT_EQ(NetnsInode("/proc/thread-self/ns/net"), g_machineNetns);
        EXPECT_EQ(m_managers, MachineNetworkManagers());
        EXPECT_EQ(m_network, MachineNetwork());
    }

private:
    std::string m_network;
    std::vector<pid_t> m_managers;
};

// Called from main after InitGoogleTest, before any test moves a thread:
// reads the machine's network namespace into g_machineNetns and, as root,
// sweeps sandboxes whose owner process is gone and adds MachineSafety.
// False (with a line on standard error) when the namespace cannot be read.
inline bool GuardMachine() {
    g_machineNetns = NetnsInode("/proc/thread-self/ns/net");
    if (g_machineNetns == 0) {
        std::fprintf(stderr, "cannot read this program's network namespace\n");
        return false;
    }
    if (geteuid() == 0 && !::testing::GTEST_FLAG(list_tests)) {
        std::string error;
        if (!SandboxNet::Sweep(&error)) std::fprintf(stderr, "%s\n", error.c_str());
        ::testing::AddGlobalTestEnvironment(new MachineSafety);
    }
    return true;
}

}  // namespace nm_it
