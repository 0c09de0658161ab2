// The suite's adapter calls and SendARP reach the backend in use: a fake a
// test installed, or the real one.
#include <arpa/inet.h>

#include <cstring>
#include <gtest/gtest.h>

#include "suite/ServiceBackends.h"
#include "suite/SuiteNetwork.h"
#include "suite/SuiteSystem.h"
#include "suite/services/Arp.h"
#include "suite/services/NmAdapters.h"
#include "suite/services/Real.h"
#include "win/iphlpapi.h"

namespace {

// Answers its five calls with different return codes, 7 to 11, and logs the arguments as text. A
// test can therefore tell that a result came from this object and that the wrapper passed it on
// unchanged.
class RecordingAdapters : public suite::IAdapterBackend {
public:
    std::vector<std::string> calls;
    long GetAdapterInfoEx(std::vector<_ADAPTER_INFO>& adapters) override {
        calls.push_back("get");
        _ADAPTER_INFO a;
        a.strAdapterId = "fake0";
        adapters.push_back(a);
        return 7;
    }
    long SetAdapterIPInfo(_ADAPTER_INFO& info) override {
        calls.push_back("set " + info.strAdapterId);
        return 8;
    }
    int RetrieveAdapterIdList(std::vector<tag_ADAPTER>& adapters, std::string& error) override {
        calls.push_back("list");
        adapters.push_back({"fake0", "Fake", ""});
        error = "none";
        return 9;
    }
    int IsEnabled(const std::string& id, COMMON_eNicState& state) override {
        calls.push_back("is " + id);
        state = COMMON_NIC_DISABLED;
        return 10;
    }
    int EnableAdapter(const std::string& id, COMMON_eNicState state, unsigned int timeoutMs) override {
        // The state is logged as its number, so COMMON_NIC_ENABLED with a timeout of 10000 on
        // fake0 reads "enable fake0 1 10000".
        calls.push_back("enable " + id + " " + std::to_string(int(state)) + " " + std::to_string(timeoutMs));
        return 11;
    }
};

TEST(AdapterRoutingTest, EveryCallReachesTheInstalledFake) {
    RecordingAdapters fake;
    suite::SetAdapterBackend(&fake);
    std::vector<_ADAPTER_INFO> infos;
    EXPECT_EQ(7, CAdapterInfo::GetAdapterInfoEx(infos));
    // An ASSERT, because infos[0] is used next and would be out of range if the fake's record had
    // not arrived.
    ASSERT_EQ(1u, infos.size());
    EXPECT_EQ(8, CAdapterInfo::SetAdapterIPInfo(infos[0]));
    std::vector<tag_ADAPTER> ids;
    std::string error;
    EXPECT_EQ(9, CNetworkAdapter::RetrieveAdapterIdList(ids, error));
    EXPECT_EQ("none", error);
    CNetworkAdapter adapter("fake0");
    EXPECT_EQ("fake0", adapter.AdapterId());
    // Starts as the opposite of what the fake reports, so the disabled state checked below can
    // come only from the call.
    COMMON_eNicState state = COMMON_NIC_ENABLED;
    EXPECT_EQ(10, adapter.IsEnabled(state));
    EXPECT_EQ(COMMON_NIC_DISABLED, state);
    EXPECT_EQ(11, adapter.EnableAdapter(COMMON_NIC_ENABLED, 10000));
    // Null brings the default backend back, as the last check shows. The fake is a local of this
    // test and must not stay installed after it returns, while its log can still be read here.
    suite::SetAdapterBackend(nullptr);
    // Comparing the whole log checks the order and number of calls as well as their arguments. The
    // two adapter calls carry the id given to the CNetworkAdapter constructor.
    EXPECT_EQ((std::vector<std::string>{"get", "set fake0", "list", "is fake0", "enable fake0 1 10000"}), fake.calls);
    // The default chooses per device between NetworkManager and the kernel.
    EXPECT_EQ(&suite::nm::ChoosingAdapterBackend(), &suite::AdapterBackend());
}

// Keeps what SendARP handed over, so that a test can check the arguments as well as the answer.
class RecordingArp : public win::IArpBackend {
public:
    IPAddr dest = 0, src = 0;
    ULONG lenIn = 0;
    DWORD SendArp(IPAddr d, IPAddr s, void* mac, ULONG* len) override {
        dest = d;
        src = s;
        // Read before the length is overwritten below, since the same variable carries the buffer
        // size in and the answer size out.
        lenIn = *len;
        static const unsigned char answer[6] = {0x02, 0, 0x76, 0, 0, 0x50};
        // Copies six bytes whatever length came in, so a caller must supply a buffer of at least
        // six.
        std::memcpy(mac, answer, 6);
        *len = 6;
        return NO_ERROR;
    }
};

TEST(ArpRoutingTest, SendArpReachesTheInstalledFakeThenTheRealOneAgain) {
    RecordingArp fake;
    win::SetArpBackend(&fake);
    unsigned char buf[8];
    ULONG len = 6;
    // Destination and source differ, so swapping them on the way would show. inet_addr yields
    // network byte order, and the fake compares the values as they arrive.
    EXPECT_EQ(DWORD(NO_ERROR), SendARP(inet_addr("192.168.77.50"), inet_addr("192.168.77.10"), buf, &len));
    EXPECT_EQ(inet_addr("192.168.77.50"), fake.dest);
    EXPECT_EQ(inet_addr("192.168.77.10"), fake.src);
    EXPECT_EQ(6u, fake.lenIn);
    EXPECT_EQ(0x50, buf[5]);
    win::SetArpBackend(nullptr);
    // This checks merely that the fake is gone; which backend takes its place is pinned by the
    // next test.
    EXPECT_NE(&fake, &win::ArpBackend());
}

// The window layer has no way to the wire of its own: the suite's services
// install theirs when they load, and a fake goes back to it.
TEST(ArpRoutingTest, TheSuiteInstallsTheWireBackendWhenItLoads) {
    // Drops a fake that an earlier test in the same process may have left, so the check sees the
    // default.
    win::SetArpBackend(nullptr);
    EXPECT_EQ(&suite::RealArpBackend(), &win::ArpBackend());
    RecordingArp fake;
    win::SetArpBackend(&fake);
    EXPECT_EQ(&fake, &win::ArpBackend());
    win::SetArpBackend(nullptr);
    EXPECT_EQ(&suite::RealArpBackend(), &win::ArpBackend());
}

// The real backend refuses bad arguments before it opens anything (nothing
// here reaches a network).
TEST(ArpRoutingTest, RealBackendChecksItsArguments) {
    win::SetArpBackend(nullptr);
    unsigned char buf[8];
    // One byte short of a six-byte hardware address: the call must report the overflow and set the
    // length to 0.
    ULONG len = 5;
    EXPECT_EQ(DWORD(ERROR_BUFFER_OVERFLOW), SendARP(inet_addr("192.0.2.1"), 0, buf, &len));
    EXPECT_EQ(0u, len);
    // The refused call left 0 here. Without a fresh 6 the next call would be short of room as
    // well, and the null buffer would not be the one thing wrong.
    len = 6;
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), SendARP(inet_addr("192.0.2.1"), 0, nullptr, &len));
    EXPECT_EQ(0u, len);
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), SendARP(inet_addr("192.0.2.1"), 0, buf, nullptr));
    // The unspecified address, the limited broadcast, a multicast group and loopback: none of them
    // names a single neighbour that could answer an ARP request.
    for (const char* dest : {"0.0.0.0", "255.255.255.255", "224.0.0.1", "127.0.0.1"}) {
        // Set again for each address, because the refusal before it zeroed the length.
        len = 6;
        EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), SendARP(inet_addr(dest), 0, buf, &len)) << dest;
        EXPECT_EQ(0u, len) << dest;
    }
}

}  // namespace
