// Automatic addresses: dhcpcd against dnsmasq in the sandbox's second LAN.
#include <arpa/inet.h>

#include <cerrno>

#include "SandboxFixture.h"
#include "suite/services/AdapterCore.h"

namespace adapters_it {
namespace {

// Applies adapter records through the fixture and compares several views of the outcome: the
// record read back with Info, the kernel's own addresses and routes, and the resolver's servers.
// Automatic builds the request, and InPool judges the leased address, which a test cannot know
// beforehand. The leases are taken on eth1, whose LAN has the DHCP server; the timeout case uses
// eth0, where nobody answers. Each test has to apply a record before it looks for dhcpcd processes
// or lease files.
class DhcpAdapterTest : public SandboxTest {
protected:
    static bool InPool(const std::string& address) {
        auto a = suite::adapters::ParseDottedQuad(address);
        auto first = suite::adapters::ParseDottedQuad(SandboxNet::kDhcpFirst);
        auto last = suite::adapters::ParseDottedQuad(SandboxNet::kDhcpLast);
        return a && *a >= *first && *a <= *last;
    }
    _ADAPTER_INFO Automatic(bool autoDns) {
        _ADAPTER_INFO info = Info("eth1");
        info.bAutoIp = true;
        info.bAutoDns = autoDns;
        info.vecIpAddress = {Entry("0.0.0.0", "0.0.0.0")};
        info.vecGateway = {Entry("0.0.0.0")};
        info.vecDns = autoDns ? std::vector<_ADDRESS_ENTRY>{Entry("0.0.0.0")}
                              : std::vector<_ADDRESS_ENTRY>{Entry("192.168.88.53"), Entry("8.8.8.8")};
        return info;
    }
};

TEST_F(DhcpAdapterTest, LeaseWithDnsFromTheServerThenBackToFixed) {
    ASSERT_EQ(0, Apply(Automatic(true))) << last_error_;

    _ADAPTER_INFO eth1 = Info("eth1");
    EXPECT_TRUE(eth1.bAutoIp);
    EXPECT_TRUE(eth1.bAutoDns);
    ASSERT_EQ(1u, eth1.vecIpAddress.size());
    EXPECT_TRUE(InPool(eth1.vecIpAddress[0].strAddress)) << eth1.vecIpAddress[0].strAddress;
    EXPECT_EQ("255.255.255.0", eth1.vecIpAddress[0].strMask);
    EXPECT_EQ((std::vector<std::string>{SandboxNet::kLan1Gateway}), Addresses(eth1.vecGateway));
    EXPECT_EQ((std::vector<std::string>{SandboxNet::kLan1Dns}), Addresses(eth1.vecDns));
    EXPECT_EQ((std::vector<std::string>{SandboxNet::kLan1Dns}), ResolvServers());
    EXPECT_EQ((std::vector<std::string>{eth1.vecIpAddress[0].strAddress + "/24"}), KernelAddresses("eth1"));
    EXPECT_EQ(1u, KernelDefaultRoutes("eth1").size());
    EXPECT_FALSE(DhcpcdProcesses().empty());
    // eth0 keeps its own settings.
    EXPECT_EQ((std::vector<std::string>{"192.168.77.10/24"}), KernelAddresses("eth0"));

    // Asking again while dhcpcd runs keeps the lease.
    ASSERT_EQ(0, Apply(Automatic(true))) << last_error_;
    // eth1 was read before the second apply, so it still holds the first lease's address.
    EXPECT_EQ(eth1.vecIpAddress[0].strAddress, Info("eth1").vecIpAddress[0].strAddress);

    // Back to fixed: dhcpcd is gone with its address.
    _ADAPTER_INFO fixed = Info("eth1");
    // The record just read carries the automatic flags and the leased values, so both flags and
    // all three lists have to be replaced.
    fixed.bAutoIp = false;
    fixed.bAutoDns = false;
    fixed.vecIpAddress = {Entry("192.168.88.20", "255.255.255.0")};
    fixed.vecGateway = {Entry("192.168.88.1")};
    fixed.vecDns = {Entry("192.168.88.1")};
    ASSERT_EQ(0, Apply(fixed)) << last_error_;
    EXPECT_TRUE(DhcpcdProcesses().empty());
    _ADAPTER_INFO after = Info("eth1");
    EXPECT_FALSE(after.bAutoIp);
    EXPECT_FALSE(after.bAutoDns);
    EXPECT_EQ((std::vector<std::string>{"192.168.88.20/255.255.255.0"}), Addresses(after.vecIpAddress));
    // Comparing the whole list also proves that the leased address is gone, not merely that the
    // fixed one was added.
    EXPECT_EQ((std::vector<std::string>{"192.168.88.20/24"}), KernelAddresses("eth1"));
    EXPECT_EQ((std::vector<std::string>{"192.168.88.1 metric 0"}), KernelDefaultRoutes("eth1"));
}

// The two flags are independent: the address comes from the lease while the servers come from the
// record, in the order given.
TEST_F(DhcpAdapterTest, FixedDnsWithAutomaticAddress) {
    ASSERT_EQ(0, Apply(Automatic(false))) << last_error_;
    _ADAPTER_INFO eth1 = Info("eth1");
    EXPECT_TRUE(eth1.bAutoIp);
    EXPECT_FALSE(eth1.bAutoDns);
    EXPECT_EQ((std::vector<std::string>{"192.168.88.53", "8.8.8.8"}), Addresses(eth1.vecDns));
    EXPECT_EQ((std::vector<std::string>{"192.168.88.53", "8.8.8.8"}), ResolvServers());
}

TEST_F(DhcpAdapterTest, NoServerTimesOutAndPutsTheAdapterBack) {
    // eth0's LAN has no DHCP server.
    SettingGuard wait("DHCP_WAIT_MS", "1500");
    // A snapshot of eth0's kernel settings, compared as a whole after the failed apply, so a
    // partial restore shows up too.
    const std::string before = KernelState("eth0");
    _ADAPTER_INFO info = Info("eth0");
    info.bAutoIp = true;
    info.bAutoDns = true;
    EXPECT_NE(0, Apply(info));
    // Checks the cause as well: an apply that failed before waiting for a lease would otherwise
    // pass.
    EXPECT_NE(std::string::npos, last_error_.find("lease")) << last_error_;
    EXPECT_EQ(before, KernelState("eth0"));
    EXPECT_TRUE(DhcpcdProcesses().empty());
    EXPECT_FALSE(Info("eth0").bAutoIp);
}

TEST_F(DhcpAdapterTest, DhcpcdRunsIsolatedFromTheMachine) {
    ASSERT_EQ(0, Apply(Automatic(true))) << last_error_;
    auto pids = DhcpcdProcesses();
    ASSERT_FALSE(pids.empty());
    // Its own mount namespace, in which /run/dhcpcd and /var/lib/dhcpcd are
    // our state directory's (seen from a dhcpcd process that is not
    // chrooted by its privilege separation).
    std::string ownMnt = ReadFile("/proc/self/mountinfo");
    // readlink writes no terminating zero, so the buffers are zeroed and one byte is held back.
    char self[64] = {};
    ASSERT_GT(readlink("/proc/self/ns/mnt", self, sizeof self - 1), 0);
    std::string mounts;
    for (pid_t p : pids) {
        std::string pid = std::to_string(p);
        char its[64] = {}, root[256] = {};
        // dhcpcd's short-lived helpers may have ended since they were listed.
        if (readlink(("/proc/" + pid + "/ns/mnt").c_str(), its, sizeof its - 1) <= 0) {
            // Only a vanished process is excused; a link that cannot be read for another reason
            // fails the test.
            ASSERT_EQ(ENOENT, errno) << "pid " << pid;
            continue;
        }
        // The link's text names the namespace by its inode, so different texts mean different
        // namespaces.
        EXPECT_STRNE(self, its);
        if (readlink(("/proc/" + pid + "/root").c_str(), root, sizeof root - 1) > 0 && std::string(root) == "/")
            mounts = ReadFile("/proc/" + pid + "/mountinfo");
    }
    ASSERT_FALSE(mounts.empty());
    // In mountinfo the path inside the source filesystem is followed by the mount point, so one
    // search string checks both; the trailing space keeps a longer mount point from matching.
    EXPECT_NE(std::string::npos, mounts.find(m_sb->ServiceStateDir() + "/dhcpcd-run /run/dhcpcd ")) << mounts;
    EXPECT_NE(std::string::npos, mounts.find(m_sb->ServiceStateDir() + "/dhcpcd-db /var/lib/dhcpcd ")) << mounts;
    // Its files are in our state directory; none of the machine's.
    std::string runDir = m_sb->ServiceStateDir() + "/dhcpcd-run";
    EXPECT_EQ(0, access((runDir + "/eth1.lease").c_str(), F_OK));
    EXPECT_EQ(0, access((m_sb->ServiceStateDir() + "/dhcpcd-db/eth1.lease").c_str(), F_OK));
    EXPECT_EQ(std::string::npos, ownMnt.find(" /run/dhcpcd "));
}

}  // namespace
}  // namespace adapters_it
