// SendARP on the sandbox's first LAN: the peer answers for its address,
// nobody for an unused one, and our own adapters never count.
#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>

#include "SandboxFixture.h"
#include "suite/services/AdapterCore.h"
#include "suite/services/Arp.h"
#include "win/iphlpapi.h"

namespace adapters_it {
namespace {

// Asks who holds an IPv4 address on the sandbox network and checks the result code, the reported
// length and the hardware address that come back. Most tests go through Probe, which wraps SendARP
// and packs its outputs into an Answer; the argument test calls SendARP directly, and the
// link-index test calls suite::ProbeAddresses. Where a test needs a different network state, it
// changes eth0 or eth2 first, because the source address decides which adapter is used. An
// unanswered address must give an error and length 0, even when this machine holds that address
// itself.
class ArpProbeTest : public SandboxTest {
protected:
    // On any failure mac stays empty, so comparing it with a real hardware address also fails when
    // nobody answered.
    struct Answer {
        DWORD result = 0;
        ULONG length = 0;
        std::string mac;
        bool tailUntouched = true;
    };
    // As the page calls it: 8-byte buffer of 0xFF, length 6.
    static Answer Probe(const char* dest, const char* src) {
        // A hardware address takes 6 bytes, so bytes 6 and 7 lie beyond the stated length and must
        // still be 0xFF after the call.
        uint8_t buf[8];
        std::memset(buf, 0xff, sizeof buf);
        ULONG len = 6;
        Answer a;
        a.result = SendARP(inet_addr(dest), inet_addr(src), buf, &len);
        a.length = len;
        if (a.result == NO_ERROR) a.mac = suite::adapters::FormatMac(buf, len);
        a.tailUntouched = buf[6] == 0xff && buf[7] == 0xff;
        return a;
    }
};

TEST_F(ArpProbeTest, PeerAnswersWithItsHardwareAddress) {
    Answer a = Probe(SandboxNet::kPeerAddress, SandboxNet::kEth0Address);
    EXPECT_EQ(DWORD(NO_ERROR), a.result);
    EXPECT_EQ(6u, a.length);
    EXPECT_EQ(SandboxNet::kPeerMac, a.mac);
    EXPECT_TRUE(a.tailUntouched);
}

// Both eth0 and the peer now hold the same address. The probe must report the peer's hardware
// address, since getting eth0's own would hide the conflict.
TEST_F(ArpProbeTest, ConflictAfterApplyingThePeersAddress) {
    // What the page does: apply the address, then probe it from itself.
    _ADAPTER_INFO info = Info("eth0");
    info.vecIpAddress = {Entry(SandboxNet::kPeerAddress, "255.255.255.0")};
    info.vecGateway = {Entry(SandboxNet::kLan0Gateway)};
    ASSERT_EQ(0, Apply(info)) << last_error_;
    Answer a = Probe(SandboxNet::kPeerAddress, SandboxNet::kPeerAddress);
    EXPECT_EQ(DWORD(NO_ERROR), a.result);
    EXPECT_EQ(SandboxNet::kPeerMac, a.mac);
    EXPECT_NE(Info("eth0").strMacAddress, a.mac);
}

TEST_F(ArpProbeTest, NobodyAnswersForAnUnusedAddress) {
    SettingGuard wait("ARP_WAIT_MS", "150");
    Answer a = Probe("192.168.77.99", SandboxNet::kEth0Address);
    EXPECT_EQ(DWORD(ERROR_BAD_NET_NAME), a.result);
    EXPECT_EQ(0u, a.length);
}

// The first probe runs with eth2 off, the second with it on, so both states must give the same
// result.
TEST_F(ArpProbeTest, OurOwnAddressIsNoAnswerEvenWithASecondAdapterOnTheLan) {
    SettingGuard wait("ARP_WAIT_MS", "150");
    Answer a = Probe(SandboxNet::kEth0Address, SandboxNet::kEth0Address);
    EXPECT_EQ(DWORD(ERROR_BAD_NET_NAME), a.result);
    EXPECT_EQ(0u, a.length);

    // eth2 sits on the same LAN; switched on, the kernel answers through it
    // for every address of this machine. Still no conflict.
    CNetworkAdapter eth2("eth2");
    ASSERT_EQ(0, eth2.EnableAdapter(COMMON_NIC_ENABLED, 10000)) << suite::adapters::LastAdapterError();
    std::string out;
    ASSERT_EQ(0, Ip({"addr", "add", "192.168.77.12/24", "dev", "eth2"}, &out));
    a = Probe(SandboxNet::kEth0Address, SandboxNet::kEth0Address);
    EXPECT_EQ(DWORD(ERROR_BAD_NET_NAME), a.result) << a.mac;
    EXPECT_EQ(0u, a.length);
    // ...while the peer is still seen through eth2.
    a = Probe(SandboxNet::kPeerAddress, "192.168.77.12");
    EXPECT_EQ(SandboxNet::kPeerMac, a.mac);
}

TEST_F(ArpProbeTest, ArgumentsThatCannotBeProbed) {
    SettingGuard wait("ARP_WAIT_MS", "50");
    uint8_t buf[8];
    struct Case {
        const char* what;
        IPAddr dest, src;
        bool nullBuffer;
        // Goes in as the buffer size and must come back as 0 in every case; 4 is too small for a
        // 6-byte hardware address.
        ULONG len;
        DWORD result;
    } cases[] = {
        {"buffer too small", inet_addr("192.168.77.50"), inet_addr("192.168.77.10"), false, 4, ERROR_BUFFER_OVERFLOW},
        {"no buffer", inet_addr("192.168.77.50"), inet_addr("192.168.77.10"), true, 6, ERROR_INVALID_PARAMETER},
        {"destination 0.0.0.0", 0, inet_addr("192.168.77.10"), false, 6, ERROR_INVALID_PARAMETER},
        {"destination broadcast", INADDR_NONE, inet_addr("192.168.77.10"), false, 6, ERROR_INVALID_PARAMETER},
        {"destination multicast", inet_addr("224.0.0.1"), inet_addr("192.168.77.10"), false, 6,
         ERROR_INVALID_PARAMETER},
        {"source on no adapter", inet_addr("192.168.77.50"), inet_addr("10.9.9.9"), false, 6, ERROR_NOT_FOUND},
        {"source on switched-off eth2", inet_addr("192.168.77.50"), inet_addr("192.168.77.13"), false, 6,
         ERROR_GEN_FAILURE},
        {"source on loopback", inet_addr("192.168.77.50"), inet_addr("127.0.0.1"), false, 6, ERROR_GEN_FAILURE},
    };
    std::string out;
    ASSERT_EQ(0, Ip({"addr", "add", "192.168.77.13/24", "dev", "eth2"}, &out));
    for (const Case& c : cases) {
        ULONG len = c.len;
        DWORD r = SendARP(c.dest, c.src, c.nullBuffer ? nullptr : buf, &len);
        EXPECT_EQ(c.result, r) << c.what;
        EXPECT_EQ(0u, len) << c.what;
    }
    // Kept out of the table because the loop always passes a length pointer.
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER),
              SendARP(inet_addr("192.168.77.50"), inet_addr("192.168.77.10"), buf, nullptr));
}

// The service's probe names its link by index: a link that is not there,
// or that cannot be probed on, is an error and nothing is asked; eth0 is
// probed and learns the peer.
TEST_F(ArpProbeTest, ProbeByLinkIndexOnlyOnAnEthernetLinkThatIsUp) {
    SettingGuard wait("ARP_WAIT_MS", "50");
    struct Case {
        const char* what;
        int ifindex;
        DWORD result;
    } cases[] = {
        {"no such link", 999999, ERROR_NOT_FOUND},
        {"loopback", int(if_nametoindex("lo")), ERROR_GEN_FAILURE},
        {"switched-off eth2", int(if_nametoindex("eth2")), ERROR_GEN_FAILURE},
    };
    for (const Case& c : cases) {
        // A fresh entry for each case, so answered cannot carry over from an earlier call.
        std::vector<suite::ArpProbe> probes(1);
        probes[0].address = inet_addr(SandboxNet::kPeerAddress);
        EXPECT_EQ(c.result, suite::ProbeAddresses(c.ifindex, probes)) << c.what;
        EXPECT_FALSE(probes[0].answered) << c.what;
    }
    // One call takes both addresses and succeeds although only the first is answered; silence
    // shows in that entry's answered flag, whereas SendARP returns ERROR_BAD_NET_NAME for it.
    std::vector<suite::ArpProbe> probes(2);
    probes[0].address = inet_addr(SandboxNet::kPeerAddress);
    probes[1].address = inet_addr("192.168.77.99");
    ASSERT_EQ(DWORD(NO_ERROR), suite::ProbeAddresses(int(if_nametoindex("eth0")), probes));
    EXPECT_TRUE(probes[0].answered);
    EXPECT_EQ(SandboxNet::kPeerMac, suite::adapters::FormatMac(probes[0].mac, 6));
    EXPECT_FALSE(probes[1].answered);
    suite::ForgetProbeResults();
}

TEST_F(ArpProbeTest, SourceZeroPicksTheAdapterWhoseSubnetHoldsTheDestination) {
    Answer a = Probe(SandboxNet::kPeerAddress, "0.0.0.0");
    EXPECT_EQ(DWORD(NO_ERROR), a.result);
    EXPECT_EQ(SandboxNet::kPeerMac, a.mac);
    a = Probe("10.20.30.40", "0.0.0.0");
    EXPECT_EQ(DWORD(ERROR_NOT_FOUND), a.result);
}

}  // namespace
}  // namespace adapters_it
