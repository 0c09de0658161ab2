// Checking a record before anything is changed.
#include <gtest/gtest.h>

#include "suite/services/AdapterCore.h"

namespace sa = suite::adapters;

namespace {

// The mask defaults to empty because the gateway and DNS entries are built from an address alone;
// the third member is 0 in every entry made here.
_ADDRESS_ENTRY E(const char* a, const char* m = "") {
    return {a, m, 0};
}

_ADAPTER_INFO Base() {
    _ADAPTER_INFO i;
    i.strAdapterId = "eth0";
    i.vecIpAddress = {E("192.168.1.10", "255.255.255.0"), E("10.0.0.5", "255.0.0.0")};
    i.vecGateway = {E("192.168.1.1"), E("10.0.0.1")};
    i.vecDns = {E("8.8.8.8"), E("192.168.1.1")};
    return i;
}

TEST(AdapterRecordCheckTest, TurnsAFixedRecordIntoAddressesGatewaysAndServers) {
    sa::DesiredConfig c;
    std::string error;
    ASSERT_TRUE(sa::ValidateRecord(Base(), c, &error)) << error;
    EXPECT_FALSE(c.autoIp);
    ASSERT_EQ(2u, c.addresses.size());
    EXPECT_EQ((sa::IfAddress{0xC0A8010A, 24}), c.addresses[0]);
    EXPECT_EQ((sa::IfAddress{0x0A000005, 8}), c.addresses[1]);
    EXPECT_EQ((std::vector<sa::Ip4>{0xC0A80101, 0x0A000001}), c.gateways);
    EXPECT_EQ((std::vector<sa::Ip4>{0x08080808, 0xC0A80101}), c.dns);
}

TEST(AdapterRecordCheckTest, BlankEntriesAreSkippedAndDuplicatesDropped) {
    _ADAPTER_INFO i = Base();
    // Both forms of blank count, the zero address and the empty text, and they may stand before or
    // after the real entry.
    i.vecIpAddress = {E("0.0.0.0", "0.0.0.0"), E("192.168.1.10", "255.255.255.0"), E("", "")};
    i.vecGateway = {E("0.0.0.0"), E("192.168.1.1"), E("192.168.1.1"), E("")};
    i.vecDns = {E("1.1.1.1"), E("0.0.0.0"), E("1.1.1.1")};
    sa::DesiredConfig c;
    std::string error;
    ASSERT_TRUE(sa::ValidateRecord(i, c, &error)) << error;
    EXPECT_EQ(1u, c.addresses.size());
    EXPECT_EQ((std::vector<sa::Ip4>{0xC0A80101}), c.gateways);
    EXPECT_EQ((std::vector<sa::Ip4>{0x01010101}), c.dns);
}

TEST(AdapterRecordCheckTest, AutomaticRecordsStillNeedWellFormedTexts) {
    _ADAPTER_INFO i = Base();
    i.bAutoIp = true;
    i.bAutoDns = true;
    sa::DesiredConfig c;
    std::string error;
    // The record still carries the fixed entries of Base(); the two flags alone make the result
    // come out empty.
    ASSERT_TRUE(sa::ValidateRecord(i, c, &error)) << error;
    EXPECT_TRUE(c.addresses.empty());  // from DHCP
    EXPECT_TRUE(c.gateways.empty());
    EXPECT_TRUE(c.dns.empty());
    // This gateway would not be used with an automatic address, yet its text is still parsed, so
    // three fields instead of four fail the record.
    i.vecGateway[0].strAddress = "1.2.3";
    EXPECT_FALSE(sa::ValidateRecord(i, c, &error));
}

TEST(AdapterRecordCheckTest, RefusesWhatCannotBeApplied) {
    struct Case {
        const char* what;
        void (*edit)(_ADAPTER_INFO&);
    } cases[] = {
        {"address text", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strAddress = "192.168.1"; }},
        {"mask text", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strMask = "255.255.255"; }},
        {"mask missing", [](_ADAPTER_INFO& i) { i.vecIpAddress[1].strMask = ""; }},
        {"mask zero", [](_ADAPTER_INFO& i) { i.vecIpAddress[1].strMask = "0.0.0.0"; }},
        {"mask holes", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strMask = "255.255.0.255"; }},
        {"network address", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strAddress = "192.168.1.0"; }},
        {"broadcast address", [](_ADAPTER_INFO& i) { i.vecIpAddress[0].strAddress = "192.168.1.255"; }},
        {"loopback", [](_ADAPTER_INFO& i) { i.vecIpAddress[1].strAddress = "127.0.0.5"; }},
        {"multicast", [](_ADAPTER_INFO& i) { i.vecIpAddress[1].strAddress = "230.0.0.5"; }},
        {"class E", [](_ADAPTER_INFO& i) { i.vecIpAddress[1].strAddress = "250.0.0.5"; }},
        {"duplicate address", [](_ADAPTER_INFO& i) { i.vecIpAddress[1] = i.vecIpAddress[0]; }},
        {"gateway text", [](_ADAPTER_INFO& i) { i.vecGateway[0].strAddress = "gw"; }},
        {"gateway off-link", [](_ADAPTER_INFO& i) { i.vecGateway[0].strAddress = "172.16.0.1"; }},
        {"gateway own address", [](_ADAPTER_INFO& i) { i.vecGateway[0].strAddress = "10.0.0.5"; }},
        {"gateway without any address", [](_ADAPTER_INFO& i) { i.vecIpAddress.clear(); }},
        {"dns text", [](_ADAPTER_INFO& i) { i.vecDns[1].strAddress = "8.8.8.8."; }},
        {"dns multicast", [](_ADAPTER_INFO& i) { i.vecDns[1].strAddress = "224.0.0.251"; }},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that edits do not pile up and a refusal belongs to this
        // case.
        _ADAPTER_INFO i = Base();
        c.edit(i);
        sa::DesiredConfig out;
        std::string error;
        EXPECT_FALSE(sa::ValidateRecord(i, out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(AdapterRecordCheckTest, PointToPointPrefixesHaveNoNetworkOrBroadcastAddress) {
    _ADAPTER_INFO i = Base();
    i.vecIpAddress = {E("10.0.0.0", "255.255.255.254"), E("10.0.1.7", "255.255.255.255")};
    // The other end of the /31, so it is on the link.
    i.vecGateway = {E("10.0.0.1")};
    sa::DesiredConfig c;
    std::string error;
    EXPECT_TRUE(sa::ValidateRecord(i, c, &error)) << error;
}

TEST(AdapterRecordCheckTest, TooManyGateways) {
    _ADAPTER_INFO i = Base();
    i.vecGateway.clear();
    for (int n = 1; n <= int(sa::kMaxGateways) + 1; ++n)
        i.vecGateway.push_back(E(("192.168.1." + std::to_string(100 + n)).c_str()));
    sa::DesiredConfig c;
    std::string error;
    EXPECT_FALSE(sa::ValidateRecord(i, c, &error));
    // Exactly the limit is left, which must pass.
    i.vecGateway.pop_back();
    EXPECT_TRUE(sa::ValidateRecord(i, c, &error)) << error;
}

}  // namespace
