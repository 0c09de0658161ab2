// Listing and reading the sandbox computer's adapters.
#include "SandboxFixture.h"

namespace adapters_it {
namespace {

// Compares what CNetworkAdapter lists and reports with the sandbox's links, either against known
// values or against iproute2's output. Tests that need more addresses, routes or an alias add them
// with Ip first and read afterwards, so the service has to pick up settings it did not make
// itself. The starting state matters: eth0 has an address and a gateway, eth1 is on but empty, and
// eth2 is off.
class AdapterReadTest : public SandboxTest {};

TEST_F(AdapterReadTest, ListsEveryAdapterInIndexOrderWithoutLoopback) {
    std::vector<tag_ADAPTER> ids;
    std::string error;
    ASSERT_EQ(0, CNetworkAdapter::RetrieveAdapterIdList(ids, error)) << error;
    std::vector<std::string> names;
    for (const auto& a : ids) {
        names.push_back(a.strAdapterId);
        // Without a link alias the display name is just the id.
        EXPECT_EQ(a.strAdapterId, a.strDisplayName);
    }
    // Every link but loopback, in the kernel's index order (read with iproute2).
    std::string out;
    ASSERT_EQ(0, Ip({"-o", "link", "show"}, &out));
    std::vector<std::pair<int, std::string>> links;
    for (const std::string& line : Lines(out)) {
        // "3: eth0@if4: <BROADCAST,..." -> (3, "eth0")
        size_t colon = line.find(':');
        // In "3: eth0@if4: <" the colons are at 1 and 11, so this takes 11 - 1 - 2 = 8 characters
        // from position 3, "eth0@if4". The next line cuts at the "@"; a name without one is kept
        // whole.
        std::string name = line.substr(colon + 2, line.find(':', colon + 1) - colon - 2);
        name = name.substr(0, name.find('@'));
        // The index is stored as a number, so that link 10 sorts after link 9.
        if (name != "lo") links.emplace_back(std::stoi(line.substr(0, colon)), name);
    }
    std::sort(links.begin(), links.end());
    std::vector<std::string> byIndex;
    for (auto& l : links) byIndex.push_back(l.second);
    EXPECT_EQ(byIndex, names);
    // The order was checked above; this sorted copy checks only which names there are, without
    // assuming that index order is name order.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ((std::vector<std::string>{"eth0", "eth1", "eth2"}), sorted);

    // Stable across calls.
    std::vector<tag_ADAPTER> again;
    ASSERT_EQ(0, CNetworkAdapter::RetrieveAdapterIdList(again, error));
    ASSERT_EQ(ids.size(), again.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].strAdapterId, again[i].strAdapterId);
        EXPECT_EQ(ids[i].strDisplayName, again[i].strDisplayName);
    }
}

TEST_F(AdapterReadTest, DisplayNameShowsTheLinkAlias) {
    std::string out;
    ASSERT_EQ(0, Ip({"link", "set", "dev", "eth1", "alias", "Office LAN"}, &out));
    std::vector<tag_ADAPTER> ids;
    std::string error;
    ASSERT_EQ(0, CNetworkAdapter::RetrieveAdapterIdList(ids, error));
    ASSERT_EQ(3u, ids.size());
    // Unlike the listing test, this relies on eth1 being second in the list. The id stays the bare
    // link name, as the alias belongs to the display name only.
    EXPECT_EQ("eth1", ids[1].strAdapterId);
    EXPECT_EQ("eth1 (Office LAN)", ids[1].strDisplayName);
}

TEST_F(AdapterReadTest, RecordsOfSwitchedOnAdaptersOnly) {
    auto infos = Infos();
    ASSERT_EQ(2u, infos.size());
    EXPECT_EQ("eth0", infos[0].strAdapterId);
    EXPECT_EQ("eth1", infos[1].strAdapterId);
    EXPECT_EQ(nullptr, Find(infos, "eth2"));
}

TEST_F(AdapterReadTest, FixedAdapterWithItsGateway) {
    _ADAPTER_INFO eth0 = Info("eth0");
    EXPECT_FALSE(eth0.bAutoIp);
    EXPECT_FALSE(eth0.bAutoDns);
    EXPECT_EQ((std::vector<std::string>{"192.168.77.10/255.255.255.0"}), Addresses(eth0.vecIpAddress));
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1"}), Addresses(eth0.vecGateway));
    EXPECT_TRUE(eth0.vecDns.empty());
    EXPECT_EQ(SandboxNet::kEth0Mac, eth0.strMacAddress);

    _ADAPTER_INFO eth1 = Info("eth1");
    EXPECT_FALSE(eth1.bAutoIp);
    // An adapter that is switched on has a record even when it holds no address.
    EXPECT_TRUE(eth1.vecIpAddress.empty());
    EXPECT_TRUE(eth1.vecGateway.empty());
    EXPECT_EQ(SandboxNet::kEth1Mac, eth1.strMacAddress);
}

TEST_F(AdapterReadTest, AddressesInKernelOrderAndGatewaysInMetricOrder) {
    std::string out;
    ASSERT_EQ(0, Ip({"addr", "add", "10.1.2.3/8", "dev", "eth0"}, &out));
    ASSERT_EQ(0, Ip({"addr", "add", "192.168.77.20/24", "dev", "eth0"}, &out));
    ASSERT_EQ(0, Ip({"route", "add", "default", "via", "192.168.77.3", "dev", "eth0", "metric", "5"}, &out));
    ASSERT_EQ(0, Ip({"route", "add", "default", "via", "10.0.0.1", "dev", "eth0", "metric", "2"}, &out));
    _ADAPTER_INFO eth0 = Info("eth0");
    EXPECT_EQ(KernelAddresses("eth0").size(), eth0.vecIpAddress.size());
    EXPECT_EQ(
        (std::vector<std::string>{"192.168.77.10/255.255.255.0", "10.1.2.3/255.0.0.0", "192.168.77.20/255.255.255.0"}),
        Addresses(eth0.vecIpAddress));
    // Metrics 0, 2 and 5, the sandbox's own route first.
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1", "10.0.0.1", "192.168.77.3"}), Addresses(eth0.vecGateway));
}

TEST_F(AdapterReadTest, DefaultRoutesOfEqualMetricOnTwoAdaptersAreBothSeen) {
    std::string out;
    ASSERT_EQ(0, Ip({"addr", "add", "192.168.88.20/24", "dev", "eth1"}, &out));
    // "append" is needed because a default route of metric 0 exists already on eth0, and "add"
    // would be refused as a duplicate.
    ASSERT_EQ(0, Ip({"route", "append", "default", "via", "192.168.88.1", "dev", "eth1", "metric", "0"}, &out));
    auto infos = Infos();
    ASSERT_NE(nullptr, Find(infos, "eth1"));
    // Each gateway must appear under its own adapter only, although the two routes differ in
    // nothing but next hop and device.
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1"}), Addresses(Find(infos, "eth0")->vecGateway));
    EXPECT_EQ((std::vector<std::string>{"192.168.88.1"}), Addresses(Find(infos, "eth1")->vecGateway));
}

TEST_F(AdapterReadTest, GatewaysAreTheMainTablesDefaultRoutesWithOneNextHop) {
    std::string out;
    ASSERT_EQ(0, Ip({"addr", "add", "192.168.88.20/24", "dev", "eth1"}, &out));
    // Seen: a static one, an onlink one (gateway outside every subnet) and
    // one written as a single next hop.
    ASSERT_EQ(0, Ip({"route", "add", "default", "via", "192.168.77.7", "dev", "eth0", "metric", "3", "proto", "static"},
                    &out));
    ASSERT_EQ(0, Ip({"route", "add", "default", "via", "192.168.99.1", "dev", "eth0", "metric", "4", "onlink"}, &out));
    ASSERT_EQ(0, Ip({"route", "add", "default", "metric", "11", "nexthop", "via", "192.168.77.8", "dev", "eth0"}, &out));
    // Not gateways of an adapter: another table, another destination, two
    // next hops, no next hop at all.
    ASSERT_EQ(0, Ip({"route", "add", "default", "via", "192.168.77.4", "dev", "eth0", "table", "100"}, &out));
    ASSERT_EQ(0, Ip({"route", "add", "10.9.0.0/16", "via", "192.168.77.5", "dev", "eth0"}, &out));
    ASSERT_EQ(0, Ip({"route", "add", "default", "metric", "9", "nexthop", "via", "192.168.77.6", "dev", "eth0", "nexthop",
                     "via", "192.168.88.1", "dev", "eth1"},
                    &out));
    ASSERT_EQ(0, Ip({"route", "add", "blackhole", "default", "metric", "20"}, &out));
    auto infos = Infos();
    ASSERT_NE(nullptr, Find(infos, "eth0"));
    ASSERT_NE(nullptr, Find(infos, "eth1"));
    // In metric order 0, 3, 4 and 11; the route's protocol and the onlink flag make no difference.
    EXPECT_EQ((std::vector<std::string>{"192.168.77.1", "192.168.77.7", "192.168.99.1", "192.168.77.8"}),
              Addresses(Find(infos, "eth0")->vecGateway));
    // eth1 is a next hop of the two-hop default route, yet gets no gateway from it.
    EXPECT_TRUE(Find(infos, "eth1")->vecGateway.empty());
}

TEST_F(AdapterReadTest, SwitchedOffStateAndUnknownAdapter) {
    struct Case {
        const char* id;
        int result;
        COMMON_eNicState state;
    } cases[] = {
        {"eth0", 0, COMMON_NIC_ENABLED}, {"eth1", 0, COMMON_NIC_ENABLED}, {"eth2", 0, COMMON_NIC_DISABLED},
        {"lo", 1, COMMON_NIC_UNKNOWN},   {"eth9", 1, COMMON_NIC_UNKNOWN}, {"ETH0", 1, COMMON_NIC_UNKNOWN},
        {"", 1, COMMON_NIC_UNKNOWN},
    };
    for (const Case& c : cases) {
        // Starts as ENABLED, so for an unknown adapter the call itself must have set UNKNOWN; a
        // state left untouched would fail the comparison.
        COMMON_eNicState state = COMMON_NIC_ENABLED;
        CNetworkAdapter adapter(c.id);
        int r = adapter.IsEnabled(state);
        // Any nonzero result counts as failure, whatever its value, so it is folded to 1 for the
        // table. "ETH0" fails because link names are case-sensitive.
        EXPECT_EQ(c.result, r != 0 ? 1 : 0) << c.id;
        EXPECT_EQ(c.state, state) << c.id;
    }
}

}  // namespace
}  // namespace adapters_it
