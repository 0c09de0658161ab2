// The adapter services through the sandbox's NetworkManager: reading the
// profiles, applying fixed settings and DHCP, the rollback by checkpoint,
// switching on, persistence across a restart, and ordinary callers.
#include "NmFixture.h"
#include "suite/services/NmAdapters.h"
#include "win/iphlpapi.h"

namespace nm_it {
namespace {

// Drives CAdapterInfo and CNetworkAdapter inside the test process, then checks the outcome from
// outside: nmcli for the profile, the kernel for addresses and routes, and the resolver file for
// DNS.
class NmAdaptersTest : public NmSandboxTest {
protected:
    // Starts from eth0's present record, so fields not set here keep their values. The order
    // counts: each gateway lies in the subnet of the address at the same place, and the first
    // gateway is expected to win.
    _ADAPTER_INFO TwoOfEach() {
        _ADAPTER_INFO info = Info("eth0");
        info.bAutoIp = false;
        info.bAutoDns = false;
        info.vecIpAddress = {Entry("192.168.77.21", "255.255.255.0"), Entry("172.16.5.9", "255.255.0.0")};
        info.vecGateway = {Entry("192.168.77.1"), Entry("172.16.0.1")};
        info.vecDns = {Entry("192.168.77.53"), Entry("172.16.0.53")};
        return info;
    }
    // The reason is fetched straight after the call, before another service call can replace it,
    // and kept for the tests' failure messages.
    long NmApply(_ADAPTER_INFO info) {
        long r = CAdapterInfo::SetAdapterIPInfo(info);
        last_error_ = suite::nm::LastNmError();
        return r;
    }
    static bool InPool(const std::string& address) {
        const std::string prefix = "192.168.88.";
        if (address.rfind(prefix, 0) != 0) return false;
        int last = std::stoi(address.substr(prefix.size()));
        return last >= 100 && last <= 150;
    }
    // Splits each line at blanks and keeps the second word of the nameserver lines, so comments
    // and search lines drop out and the file's order is kept.
    std::vector<std::string> NmResolvServers() {
        std::vector<std::string> out;
        for (const std::string& line : Lines(ReadFile(m_nm->ResolvConf()))) {
            std::istringstream in(line);
            std::string key, value;
            in >> key >> value;
            if (key == "nameserver") out.push_back(value);
        }
        return out;
    }
};

// Checks the starting state the other tests build on: eth0 fixed without DNS servers, eth1 on a
// lease, eth2 off and therefore absent from the list although its state can still be asked for.
TEST_F(NmAdaptersTest, ReadsTheProfilesAndTheStates) {
    EXPECT_TRUE(suite::nm::ManagesDevice("eth0"));
    std::vector<_ADAPTER_INFO> infos = Infos();
    const _ADAPTER_INFO* eth0 = Find(infos, "eth0");
    const _ADAPTER_INFO* eth1 = Find(infos, "eth1");
    ASSERT_NE(nullptr, eth0);
    ASSERT_NE(nullptr, eth1);
    EXPECT_EQ(nullptr, Find(infos, "eth2")) << "switched off";
    EXPECT_FALSE(eth0->bAutoIp);
    EXPECT_FALSE(eth0->bAutoDns);
    EXPECT_EQ(SandboxNet::kEth0Mac, eth0->strMacAddress);
    EXPECT_EQ((std::vector<std::string>{"192.168.77.10/255.255.255.0"}), Addresses(eth0->vecIpAddress));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1"}), Addresses(eth0->vecGateway));
    EXPECT_TRUE(eth0->vecDns.empty());
    EXPECT_TRUE(eth1->bAutoIp);
    EXPECT_TRUE(eth1->bAutoDns);
    ASSERT_EQ(1u, eth1->vecIpAddress.size());
    EXPECT_TRUE(InPool(eth1->vecIpAddress[0].strAddress)) << eth1->vecIpAddress[0].strAddress;
    EXPECT_EQ((std::vector<std::string>{"192.168.88.1"}), Addresses(eth1->vecDns));

    struct Case {
        const char* id;
        COMMON_eNicState state;
    } cases[] = {{"eth0", COMMON_NIC_ENABLED}, {"eth1", COMMON_NIC_ENABLED}, {"eth2", COMMON_NIC_DISABLED}};
    for (const Case& c : cases) {
        // Set to UNKNOWN first, so a call that returns 0 without filling in the state cannot pass.
        COMMON_eNicState state = COMMON_NIC_UNKNOWN;
        EXPECT_EQ(0, CNetworkAdapter(c.id).IsEnabled(state));
        EXPECT_EQ(c.state, state) << c.id;
    }
}

TEST_F(NmAdaptersTest, FixedTwoAddressesTwoGatewaysTwoDnsServers) {
    ASSERT_EQ(0, NmApply(TwoOfEach())) << last_error_;

    _ADAPTER_INFO eth0 = Info("eth0");
    EXPECT_FALSE(eth0.bAutoIp);
    EXPECT_FALSE(eth0.bAutoDns);
    EXPECT_EQ((std::vector<std::string>{"192.168.77.21/255.255.255.0", "172.16.5.9/255.255.0.0"}),
              Addresses(eth0.vecIpAddress));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1", "172.16.0.1"}), Addresses(eth0.vecGateway));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.53", "172.16.0.53"}), Addresses(eth0.vecDns));

    // In the profile, in force in the kernel, in NetworkManager's resolver file.
    EXPECT_EQ("sb-eth0", DeviceField("eth0", "GENERAL.CONNECTION"));
    // Compared as nmcli prints them, with a blank after the comma for addresses and none for DNS
    // servers.
    EXPECT_EQ("192.168.77.21/24, 172.16.5.9/16", ProfileField("sb-eth0", "ipv4.addresses"));
    EXPECT_EQ("192.168.77.53,172.16.0.53", ProfileField("sb-eth0", "ipv4.dns"));
    std::vector<std::string> kernel = KernelAddresses("eth0");
    std::sort(kernel.begin(), kernel.end());
    EXPECT_EQ((std::vector<std::string>{"172.16.5.9/16", "192.168.77.21/24"}), kernel);
    // Both gateways, the first one first (by metric).
    std::vector<std::string> routes = KernelDefaultRoutes("eth0");
    ASSERT_EQ(2u, routes.size());
    auto metricOf = [&](const std::string& gw) {
        for (const std::string& r : routes)
            if (r.rfind(gw + " metric ", 0) == 0) return std::stol(r.substr(gw.size() + 8));
        ADD_FAILURE() << "no default route via " << gw;
        return -1L;
    };
    EXPECT_LT(metricOf("192.168.77.1"), metricOf("172.16.0.1"));
    std::vector<std::string> dns = NmResolvServers();
    EXPECT_NE(dns.end(), std::find(dns.begin(), dns.end(), "192.168.77.53"));
    EXPECT_NE(dns.end(), std::find(dns.begin(), dns.end(), "172.16.0.53"));
    // NetworkManager's DHCP, never a dhcpcd of ours.
    EXPECT_TRUE(DhcpcdProcesses().empty());
}

// The peer's address is left out (it answers ARP for it), the rest of the
// record is applied, and the page's own probe is told what was found.
TEST_F(NmAdaptersTest, AnAddressAnotherMachineAnswersForIsNeverPutIntoForce) {
    _ADAPTER_INFO info = Info("eth0");
    info.bAutoIp = info.bAutoDns = false;
    // The taken address comes first, so leaving it out must not also lose the entry after it or
    // the gateway.
    info.vecIpAddress = {Entry(SandboxNet::kPeerAddress, "255.255.255.0"), Entry("192.168.77.23", "255.255.255.0")};
    info.vecGateway = {Entry(SandboxNet::kLan0Gateway)};
    info.vecDns.clear();
    ASSERT_EQ(0, NmApply(info)) << last_error_;
    EXPECT_EQ((std::vector<std::string>{"192.168.77.23/24"}), KernelAddresses("eth0"));
    EXPECT_EQ("192.168.77.23/24", ProfileField("sb-eth0", "ipv4.addresses"));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.23/255.255.255.0"}), Addresses(Info("eth0").vecIpAddress));
    // The page's probe right after the apply hears the peer without a wait.
    unsigned char mac[6] = {};
    // The length goes in as the buffer's size and comes back as the number of bytes written, 6 for
    // an Ethernet address.
    ULONG len = sizeof mac;
    EXPECT_EQ(DWORD(NO_ERROR), SendARP(inet_addr(SandboxNet::kPeerAddress), 0, mac, &len));
    EXPECT_EQ(6u, len);

    // Only the peer's address: nothing is free, the device stays as it was.
    info.vecIpAddress = {Entry(SandboxNet::kPeerAddress, "255.255.255.0")};
    ASSERT_EQ(0, NmApply(info)) << last_error_;
    EXPECT_EQ((std::vector<std::string>{"192.168.77.23/24"}), KernelAddresses("eth0"));
    EXPECT_EQ("192.168.77.23/24", ProfileField("sb-eth0", "ipv4.addresses"));

    // With ARP switched off on the link nobody can answer for an address
    // there: nothing is probed, and that is no failure to report.
    ASSERT_EQ(0, Ip({"link", "set", "eth0", "arp", "off"}, nullptr));
    info.vecIpAddress = {Entry(SandboxNet::kPeerAddress, "255.255.255.0"), Entry("192.168.77.23", "255.255.255.0")};
    ::testing::internal::CaptureStderr();
    // The result is stored and the capture closed before the first ASSERT; an ASSERT that returned
    // earlier would leave standard error captured.
    const long applied = NmApply(info);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(0, applied) << last_error_;
    // The peer's address is now in force, the opposite of the first part, because without ARP the
    // conflict cannot be noticed.
    EXPECT_EQ((std::vector<std::string>{std::string(SandboxNet::kPeerAddress) + "/24", "192.168.77.23/24"}),
              KernelAddresses("eth0"));
    EXPECT_EQ(std::string::npos, err.find("probe")) << err;
}

TEST_F(NmAdaptersTest, DhcpIsNetworkManagersOwnWithServerOrFixedDns) {
    // eth1 starts on a lease, so it is given a fixed address first; otherwise the switch to DHCP
    // below would change nothing and prove nothing.
    _ADAPTER_INFO fixed = Info("eth1");
    fixed.bAutoIp = fixed.bAutoDns = false;
    fixed.vecIpAddress = {Entry("192.168.88.20", "255.255.255.0")};
    fixed.vecGateway = {Entry("192.168.88.1")};
    fixed.vecDns = {Entry("192.168.88.53")};
    ASSERT_EQ(0, NmApply(fixed)) << last_error_;
    EXPECT_EQ((std::vector<std::string>{"192.168.88.20/24"}), KernelAddresses("eth1"));

    // dns is what must be in force afterwards. With automatic DNS it is the server's own and is
    // not put into the record; with fixed DNS it is also the input.
    struct Case {
        bool autoDns;
        std::vector<std::string> dns;
    } cases[] = {{true, {"192.168.88.1"}}, {false, {"192.168.77.53"}}};
    for (const Case& c : cases) {
        _ADAPTER_INFO info = Info("eth1");
        info.bAutoIp = true;
        info.bAutoDns = c.autoDns;
        // The record read back still carries the addresses, gateways and DNS servers now in force,
        // so they are cleared to ask for nothing but what the case sets.
        info.vecIpAddress.clear();
        info.vecGateway.clear();
        info.vecDns.clear();
        for (const std::string& d : c.dns)
            if (!c.autoDns) info.vecDns.push_back(Entry(d));
        ASSERT_EQ(0, NmApply(info)) << last_error_;
        _ADAPTER_INFO eth1 = Info("eth1");
        EXPECT_TRUE(eth1.bAutoIp);
        EXPECT_EQ(c.autoDns, eth1.bAutoDns);
        ASSERT_EQ(1u, eth1.vecIpAddress.size());
        EXPECT_TRUE(InPool(eth1.vecIpAddress[0].strAddress)) << eth1.vecIpAddress[0].strAddress;
        EXPECT_EQ(c.dns, Addresses(eth1.vecDns));
        // The profile states the reverse of bAutoDns: ignoring the lease's servers is "yes"
        // exactly when the DNS is fixed.
        EXPECT_EQ(c.autoDns ? "no" : "yes", ProfileField("sb-eth1", "ipv4.ignore-auto-dns"));
        std::vector<std::string> dns = NmResolvServers();
        EXPECT_NE(dns.end(), std::find(dns.begin(), dns.end(), c.dns[0]));
        if (!c.autoDns) {
            EXPECT_EQ(dns.end(), std::find(dns.begin(), dns.end(), "192.168.88.1")) << "the server's DNS is ignored";
        }
    }
    EXPECT_TRUE(DhcpcdProcesses().empty());
}

TEST_F(NmAdaptersTest, AFailurePartWayIsRolledBackByTheCheckpoint) {
    std::string profileBefore = ProfileField("sb-eth0", "ipv4.addresses");
    // Before the activation, and after it (before the read back).
    for (const char* failAfter : {"1", "2"}) {
        // Made anew in each pass, so each run has its own failing step; NmApply must report the
        // failure and leave eth0 as it was both times, which also lets the second pass start from
        // the same state.
        SettingGuard fail("FAIL_AFTER_STEPS", failAfter);
        EXPECT_NE(0, NmApply(TwoOfEach())) << failAfter;
        EXPECT_NE(std::string::npos, last_error_.find("failure injected")) << last_error_;
        EXPECT_NE(std::string::npos, last_error_.find("rolled back")) << last_error_;
        EXPECT_EQ(last_error_, CAdapterInfo::LastFailureReason());
        // The profile and the kernel are checked separately, since restoring only one of them
        // would leave settings that change at the next activation.
        EXPECT_EQ(profileBefore, ProfileField("sb-eth0", "ipv4.addresses")) << failAfter;
        EXPECT_EQ((std::vector<std::string>{"192.168.77.10/24"}), KernelAddresses("eth0")) << failAfter;
        std::vector<std::string> routes = KernelDefaultRoutes("eth0");
        ASSERT_EQ(1u, routes.size()) << failAfter;
        EXPECT_EQ(0u, routes[0].rfind("192.168.77.1 ", 0)) << routes[0];
        EXPECT_EQ("sb-eth0", DeviceField("eth0", "GENERAL.CONNECTION"));
    }
}

// eth0's LAN has no DHCP server: the activation does not finish within the
// bound, and the checkpoint puts the fixed profile back in force.
TEST_F(NmAdaptersTest, DhcpWithoutAServerTimesOutAndIsRolledBack) {
    // Short limits keep the test quick: the activation is bound to fail, and waiting longer would
    // not change the outcome.
    SettingGuard activate("NM_ACTIVATE_MS", "500");
    SettingGuard dhcp("DHCP_WAIT_MS", "1500");
    _ADAPTER_INFO info = Info("eth0");
    info.bAutoIp = info.bAutoDns = true;
    info.vecIpAddress.clear();
    info.vecGateway.clear();
    info.vecDns.clear();
    EXPECT_NE(0, NmApply(info));
    EXPECT_NE(std::string::npos, last_error_.find("in time")) << last_error_;
    EXPECT_NE(std::string::npos, last_error_.find("rolled back")) << last_error_;
    // The method must be back as well as the address; a profile left on auto would ask for a lease
    // again at the next activation.
    EXPECT_EQ("manual", ProfileField("sb-eth0", "ipv4.method"));
    EXPECT_EQ("192.168.77.10/24", ProfileField("sb-eth0", "ipv4.addresses"));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.10/24"}), KernelAddresses("eth0"));
    EXPECT_EQ("sb-eth0", DeviceField("eth0", "GENERAL.CONNECTION"));
}

TEST_F(NmAdaptersTest, SwitchingOnIsAnActivationAndOffADisconnect) {
    CNetworkAdapter eth2("eth2");
    COMMON_eNicState state = COMMON_NIC_UNKNOWN;
    ASSERT_EQ(0, eth2.IsEnabled(state));
    // Checked before switching on, because on a device that is already on the activation below
    // would show nothing.
    ASSERT_EQ(COMMON_NIC_DISABLED, state);
    ASSERT_EQ(0, eth2.EnableAdapter(COMMON_NIC_ENABLED, 20000)) << suite::nm::LastNmError();
    ASSERT_EQ(0, eth2.IsEnabled(state));
    EXPECT_EQ(COMMON_NIC_ENABLED, state);
    EXPECT_EQ("sb-eth2", DeviceField("eth2", "GENERAL.CONNECTION"));
    std::string link;
    Ip({"-o", "link", "show", "eth2"}, &link);
    // The flags print as a comma list such as <BROADCAST,MULTICAST,UP,LOWER_UP>, so the comma
    // picks the administrative flag; LOWER_UP and "state UP" do not match it.
    EXPECT_NE(std::string::npos, link.find(",UP")) << link;
    EXPECT_NE(nullptr, Find(Infos(), "eth2"));

    ASSERT_EQ(0, eth2.EnableAdapter(COMMON_NIC_DISABLED, 20000)) << suite::nm::LastNmError();
    ASSERT_EQ(0, eth2.IsEnabled(state));
    EXPECT_EQ(COMMON_NIC_DISABLED, state);
    EXPECT_EQ(nullptr, Find(Infos(), "eth2"));
}

TEST_F(NmAdaptersTest, TheProfileStaysInForceAfterNetworkManagerRestarts) {
    ASSERT_EQ(0, NmApply(TwoOfEach())) << last_error_;
    std::string error;
    ASSERT_TRUE(m_nm->Restart(&error)) << error;
    EXPECT_EQ("sb-eth0", DeviceField("eth0", "GENERAL.CONNECTION"));
    _ADAPTER_INFO eth0 = Info("eth0");
    EXPECT_EQ((std::vector<std::string>{"192.168.77.21/255.255.255.0", "172.16.5.9/255.255.0.0"}),
              Addresses(eth0.vecIpAddress));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.53", "172.16.0.53"}), Addresses(eth0.vecDns));
    // Looks into the keyfile itself, since what NetworkManager holds after a restart has to come
    // from disk.
    EXPECT_NE(std::string::npos, ReadFile(m_nm->ConnectionsDir() + "/sb-eth0.nmconnection").find("192.168.77.21/24"));
}

// An ordinary user (uid 65534) applying through the backend, in a program
// of its own (main.cpp's --apply-as), allowed or refused by NetworkManager.
TEST_F(NmAdaptersTest, OrdinaryCallersAllowedAndRefused) {
    struct Case {
        SandboxNm::Auth auth;
        bool allowed;
    } cases[] = {{SandboxNm::Auth::Allow, true}, {SandboxNm::Auth::RootOnly, false}};
    char exe[4096];
    // readlink does not add a terminating zero, so one byte of the buffer is held back and the
    // zero is set after the length is known.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(m_nm->Restart(c.auth, &error)) << error;
        // Repeated in each pass after the restart and before the caller connects, so that an
        // ordinary user can reach the bus and the answer comes from NetworkManager's permission
        // check.
        OpenBusToEveryone();
        // Taken after the restart, so the refused case is compared with the state the caller
        // actually found.
        std::vector<std::string> before = KernelAddresses("eth0");
        // The two passes use different addresses, so .31 left by the allowed caller cannot be
        // mistaken for the refused one's .32 having been applied.
        std::string address = c.allowed ? "192.168.77.31" : "192.168.77.32";
        std::string out, err;
        int status = SandboxNet::Run(
            {exe, "--apply-as", "65534", m_nm->BusAddress(), m_sb->PcNamespace(), "eth0", address}, &out, &err);
        EXPECT_EQ(c.allowed ? 0 : 1, status) << out << err;
        if (c.allowed) {
            EXPECT_EQ((std::vector<std::string>{address + "/24"}), KernelAddresses("eth0"));
        } else {
            // NetworkManager's reason, as the page hands it to the event log.
            EXPECT_NE(std::string::npos, out.find("failed NetworkManager refused")) << out;
            EXPECT_EQ(before, KernelAddresses("eth0"));
        }
    }
}

}  // namespace
}  // namespace nm_it
