// Addresses that another machine already answers for are never put into
// force: the service probes each new address first and leaves the
// duplicates out (with the gateways that only they reached), applies the rest
// and succeeds; the page's own probe right after is handed the service's
// answer.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <set>
#include <thread>

#include "SandboxFixture.h"
#include "suite/services/AdapterCore.h"
#include "win/iphlpapi.h"

namespace adapters_it {
namespace {

struct ArpAnswer {
    DWORD result = 0;
    std::string mac;
};

// As the page probes: destination and source the same address.
ArpAnswer PageProbe(const std::string& address) {
    uint8_t buf[8];
    std::memset(buf, 0xff, sizeof buf);
    ULONG len = 6;
    ArpAnswer a;
    a.result = SendARP(inet_addr(address.c_str()), inet_addr(address.c_str()), buf, &len);
    if (a.result == NO_ERROR) a.mac = suite::adapters::FormatMac(buf, len);
    return a;
}

// The IPv4 addresses that the kernel of the calling thread's namespace
// announces as added from construction on.
class AddressWatch {
public:
    AddressWatch() {
        m_fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        sockaddr_nl sa{};
        sa.nl_family = AF_NETLINK;
        sa.nl_groups = RTMGRP_IPV4_IFADDR;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~AddressWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    std::set<std::string> Added() {
        char buf[16384];
        for (;;) {
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, size_t(n)); h = NLMSG_NEXT(h, n)) {
                if (h->nlmsg_type != RTM_NEWADDR) continue;
                auto* ifa = static_cast<ifaddrmsg*>(NLMSG_DATA(h));
                int len = int(IFA_PAYLOAD(h));
                for (rtattr* a = IFA_RTA(ifa); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
                    if (a->rta_type != IFA_LOCAL) continue;
                    char text[INET_ADDRSTRLEN];
                    inet_ntop(AF_INET, RTA_DATA(a), text, sizeof text);
                    m_added.insert(text);
                }
            }
        }
        return m_added;
    }

private:
    int m_fd = -1;
    std::set<std::string> m_added;
};

class DuplicateTest : public SandboxTest {};

TEST_F(DuplicateTest, DuplicatesAreLeftOutAndTheRestOfTheRecordIsApplied) {
    const std::string peer = SandboxNet::kPeerAddress;
    struct Case {
        const char* what;
        std::vector<_ADDRESS_ENTRY> addresses;
        std::vector<std::string> kernelAddresses;
        std::vector<std::string> kernelRoutes;
    };
    const Case cases[] = {
        {"the peer's address alone: nothing in force, its gateway left out with it",
         {Entry(peer, "255.255.255.0")},
         {},
         {}},
        {"the peer's address and a free one of the same subnet: the free one with the gateway",
         {Entry(peer, "255.255.255.0"), Entry("192.168.77.33", "255.255.255.0")},
         {"192.168.77.33/24"},
         {"192.168.77.1 metric 0"}},
        {"a free address first and the peer's second",
         {Entry("192.168.77.34", "255.255.255.0"), Entry(peer, "255.255.255.0")},
         {"192.168.77.34/24"},
         {"192.168.77.1 metric 0"}},
        {"the peer's address and one of another subnet: no address reaches the gateway",
         {Entry(peer, "255.255.255.0"), Entry("10.9.0.5", "255.255.255.0")},
         {"10.9.0.5/24"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the sandbox's own configuration.
        _ADAPTER_INFO start = Info("eth0");
        start.vecIpAddress = {Entry(SandboxNet::kEth0Address, SandboxNet::kEth0Mask)};
        start.vecGateway = {Entry(SandboxNet::kLan0Gateway)};
        ASSERT_EQ(0, Apply(start)) << last_error_;
        ASSERT_EQ(KernelAddresses("eth0"), (std::vector<std::string>{"192.168.77.10/24"}));

        AddressWatch watch;
        ASSERT_TRUE(watch.ok());
        _ADAPTER_INFO info = start;
        info.vecIpAddress = c.addresses;
        info.vecDns = {Entry("192.168.77.53")};
        EXPECT_EQ(0, Apply(info)) << last_error_;
        EXPECT_EQ(KernelAddresses("eth0"), c.kernelAddresses);
        EXPECT_EQ(KernelDefaultRoutes("eth0"), c.kernelRoutes);
        EXPECT_EQ(ResolvServers(), (std::vector<std::string>{"192.168.77.53"})) << "DNS is applied all the same";
        EXPECT_EQ(watch.Added().count(peer), 0u) << "the peer's address was never in the kernel";

        // The page's probe right after is handed the service's answer, once.
        ArpAnswer first = PageProbe(peer);
        EXPECT_EQ(DWORD(NO_ERROR), first.result);
        EXPECT_EQ(SandboxNet::kPeerMac, first.mac);
        EXPECT_EQ(DWORD(ERROR_NOT_FOUND), PageProbe(peer).result) << "no adapter of ours holds it to probe from";
    }
}

TEST_F(DuplicateTest, AFreeAddressIsInForceAndThePagesProbeIsToldNobodyAnswered) {
    _ADAPTER_INFO info = Info("eth0");
    info.vecIpAddress = {Entry("192.168.77.35", "255.255.255.0")};
    info.vecGateway = {Entry(SandboxNet::kLan0Gateway)};
    ASSERT_EQ(0, Apply(info)) << last_error_;
    EXPECT_EQ(KernelAddresses("eth0"), (std::vector<std::string>{"192.168.77.35/24"}));
    EXPECT_EQ(KernelDefaultRoutes("eth0"), (std::vector<std::string>{"192.168.77.1 metric 0"}));
    EXPECT_EQ(DWORD(ERROR_BAD_NET_NAME), PageProbe("192.168.77.35").result);
}

TEST_F(DuplicateTest, AnAddressTheAdapterHoldsAlreadyStaysInForce) {
    // The peer's address put on eth0 behind the service's back: the service
    // probes only what it adds, so re-applying it changes nothing.
    std::string out;
    ASSERT_EQ(0, Ip({"addr", "add", std::string(SandboxNet::kPeerAddress) + "/24", "dev", "eth0"}, &out));
    _ADAPTER_INFO info = Info("eth0");
    ASSERT_EQ(Addresses(info.vecIpAddress),
              (std::vector<std::string>{"192.168.77.10/255.255.255.0", "192.168.77.50/255.255.255.0"}));
    ASSERT_EQ(0, Apply(info)) << last_error_;
    EXPECT_EQ(KernelAddresses("eth0"), (std::vector<std::string>{"192.168.77.10/24", "192.168.77.50/24"}));
}

TEST_F(DuplicateTest, TheAnswerIsHandedOnlyWithinTheSandboxThatProbed) {
    _ADAPTER_INFO info = Info("eth0");
    info.vecIpAddress = {Entry(SandboxNet::kPeerAddress, "255.255.255.0")};
    ASSERT_EQ(0, Apply(info)) << last_error_;

    // A second sandbox: the first one's answer is not for it. Its eth0 holds
    // 192.168.77.10, so nothing of it can probe from the peer's address.
    std::string error;
    std::unique_ptr<SandboxNet> other = SandboxNet::Create(SandboxNet::UniqueName("it"), "/tmp/velk-it-dup", &error);
    ASSERT_TRUE(other) << error;
    // Creating it pointed the service's settings at it; this test's sandbox
    // keeps its own.
    suite::SetSetting("RESOLV_CONF", m_sb->ResolvConf());
    suite::SetSetting("STATE_DIR", m_sb->ServiceStateDir());
    ArpAnswer there;
    std::thread t([&] {
        if (!other->EnterThread(&error)) return;
        there = PageProbe(SandboxNet::kPeerAddress);
        other->LeaveThread();
    });
    t.join();
    EXPECT_EQ(DWORD(ERROR_NOT_FOUND), there.result) << error;

    ArpAnswer here = PageProbe(SandboxNet::kPeerAddress);
    EXPECT_EQ(DWORD(NO_ERROR), here.result);
    EXPECT_EQ(SandboxNet::kPeerMac, here.mac);
}

}  // namespace
}  // namespace adapters_it
