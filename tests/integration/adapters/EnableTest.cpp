// Switching adapters on (and off) through the link's administrative state.
#include "SandboxFixture.h"

namespace adapters_it {
namespace {

// Switches the sandbox's links through CNetworkAdapter and checks the effect with IsEnabled, with
// the list of records and with iproute2. The cases rely on the sandbox's starting state, eth1 on
// and eth2 off, and on a record existing only while its adapter is on.
class AdapterEnableTest : public SandboxTest {};

TEST_F(AdapterEnableTest, SwitchingOnGivesTheAdapterARecord) {
    ASSERT_EQ(nullptr, Find(Infos(), "eth2"));
    CNetworkAdapter eth2("eth2");
    // Starts as UNKNOWN, so the DISABLED seen below must have been written by the call.
    COMMON_eNicState state = COMMON_NIC_UNKNOWN;
    ASSERT_EQ(0, eth2.IsEnabled(state));
    ASSERT_EQ(COMMON_NIC_DISABLED, state);

    ASSERT_EQ(0, eth2.EnableAdapter(COMMON_NIC_ENABLED, 10000)) << suite::adapters::LastAdapterError();
    ASSERT_EQ(0, eth2.IsEnabled(state));
    EXPECT_EQ(COMMON_NIC_ENABLED, state);
    auto infos = Infos();
    const _ADAPTER_INFO* rec = Find(infos, "eth2");
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(SandboxNet::kEth2Mac, rec->strMacAddress);
    EXPECT_TRUE(rec->vecIpAddress.empty());
    std::string out;
    ASSERT_EQ(0, Ip({"-o", "link", "show", "dev", "eth2"}, &out));
    // UP is the administrative state and LOWER_UP the carrier; both must be there once
    // EnableAdapter has returned, without further waiting.
    EXPECT_NE(std::string::npos, out.find(",UP,LOWER_UP")) << out;

    // Switching an adapter on that is on already is fine.
    EXPECT_EQ(0, eth2.EnableAdapter(COMMON_NIC_ENABLED, 10000));
}

TEST_F(AdapterEnableTest, SwitchingOffTakesTheRecordAway) {
    CNetworkAdapter eth1("eth1");
    ASSERT_EQ(0, eth1.EnableAdapter(COMMON_NIC_DISABLED, 5000)) << suite::adapters::LastAdapterError();
    COMMON_eNicState state = COMMON_NIC_UNKNOWN;
    ASSERT_EQ(0, eth1.IsEnabled(state));
    EXPECT_EQ(COMMON_NIC_DISABLED, state);
    EXPECT_EQ(nullptr, Find(Infos(), "eth1"));
}

TEST_F(AdapterEnableTest, NoCarrierWithinTheBoundIsAFailure) {
    // eth2's other end is switched off too: the link cannot come up.
    std::string out;
    ASSERT_EQ(0, SandboxNet::Run({"/usr/sbin/ip", "-n", m_sb->LanNamespace(), "link", "set", "pc2", "down"}, &out));
    CNetworkAdapter eth2("eth2");
    // Setting the link up is not enough for success: without a carrier the call has to fail once
    // its bound, kept short here, runs out.
    EXPECT_NE(0, eth2.EnableAdapter(COMMON_NIC_ENABLED, 300));
    EXPECT_FALSE(suite::adapters::LastAdapterError().empty());
}

TEST_F(AdapterEnableTest, UnknownAdaptersAndStates) {
    struct Case {
        const char* id;
        COMMON_eNicState state;
    } cases[] = {
        {"eth9", COMMON_NIC_ENABLED}, {"lo", COMMON_NIC_ENABLED},    {"", COMMON_NIC_ENABLED},
        {"eth2", COMMON_NIC_UNKNOWN}, {"eth2", COMMON_eNicState(7)},
    };
    for (const Case& c : cases) {
        CNetworkAdapter adapter(c.id);
        // Covers a missing link, loopback, an empty name, and states that are neither on nor off.
        EXPECT_NE(0, adapter.EnableAdapter(c.state, 1000)) << c.id << " " << int(c.state);
    }
    COMMON_eNicState state = COMMON_NIC_UNKNOWN;
    // The refused calls for eth2 must not have switched it on.
    ASSERT_EQ(0, CNetworkAdapter("eth2").IsEnabled(state));
    EXPECT_EQ(COMMON_NIC_DISABLED, state);
}

}  // namespace
}  // namespace adapters_it
