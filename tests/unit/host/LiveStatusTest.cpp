// The frame's status line: the live state composed from the kernel's
// records, the "status" message it becomes, and the adapter named by a line
// of the page's adapter list.
#include <linux/if_addr.h>
#include <linux/if.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/LiveStatus.h"
#include "suite/services/AdapterCore.h"

namespace {

using host::LiveAdapter;
using suite::adapters::AddrRec;
using suite::adapters::LinkRec;
using suite::adapters::RouteRec;

// Feeds hand-built link, address and route records to ComposeLiveAdapter and checks the
// LiveAdapter that comes back, then checks the JSON that StatusMessage makes of such a value and
// the id that AdapterIdOfListLine takes from a list line. Small helpers build the records, so the
// inputs do not depend on the machine's interfaces. Addresses are numbers with the first octet in
// the top byte: Ip(192, 168, 77, 1) is 0xC0A84D01. Each octet becomes unsigned before it is
// shifted, since 192 << 24 does not fit a signed int.
constexpr uint32_t Ip(int a, int b, int c, int d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

// Only the flags and the MAC vary between tests. The name stays eth1 even where a test composes
// tun0 or wg0, as the adapter's id comes from the argument of ComposeLiveAdapter.
LinkRec Link(unsigned flags, std::vector<uint8_t> mac = {0x02, 0x00, 0x76, 0x00, 0x00, 0x11}) {
    LinkRec l;
    l.index = 3;
    l.name = "eth1";
    l.flags = flags;
    l.mac = std::move(mac);
    return l;
}

// The flags matter as much as the address: IFA_F_PERMANENT marks one without a limited lifetime.
AddrRec Addr(uint32_t ip, int prefix, unsigned flags) {
    AddrRec a;
    a.a = {ip, prefix};
    a.flags = flags;
    return a;
}

// A gateway of 0 makes a route that leads straight out of a device, with no next hop.
RouteRec Route(uint32_t gateway, uint32_t metric) {
    RouteRec r;
    r.r = {gateway, metric};
    return r;
}

TEST(LiveStatusLink, TheLinkStateFollowsTheFlags) {
    // Up takes both IFF_UP and IFF_LOWER_UP. IFF_RUNNING does not stand in for the carrier bit,
    // and without IFF_UP the state is Off whatever the carrier says.
    const struct {
        bool present;
        unsigned flags;
        LiveAdapter::Link want;
        const char* name;
    } cases[] = {
        {false, 0, LiveAdapter::Link::Gone, "gone"},
        {true, 0, LiveAdapter::Link::Off, "off"},
        {true, IFF_LOWER_UP, LiveAdapter::Link::Off, "off"},  // carrier, but switched off
        {true, IFF_UP, LiveAdapter::Link::NoCarrier, "nocarrier"},
        {true, IFF_UP | IFF_RUNNING, LiveAdapter::Link::NoCarrier, "nocarrier"},
        {true, IFF_UP | IFF_LOWER_UP, LiveAdapter::Link::Up, "up"},
    };
    for (const auto& c : cases) {
        LinkRec link = Link(c.flags);
        // A null pointer means the interface does not exist, which gives Gone before there are
        // flags to look at.
        LiveAdapter a = host::ComposeLiveAdapter("eth1", c.present ? &link : nullptr, {}, {}, {}, 0);
        EXPECT_EQ(a.link, c.want) << "flags " << c.flags;
        EXPECT_STREQ(host::LinkName(a.link), c.name);
    }
}

TEST(LiveStatusCompose, AddressesGatewaysDnsAndMacAsHeld) {
    LinkRec link = Link(IFF_UP | IFF_LOWER_UP);
    std::vector<AddrRec> addrs = {
        Addr(Ip(192, 168, 77, 10), 24, IFA_F_PERMANENT),  // fixed
        Addr(Ip(192, 168, 88, 120), 24, 0),  // a lifetime: a lease
        Addr(Ip(10, 0, 0, 5), 8, IFA_F_PERMANENT),  // permanent, but the lease's address
    };
    std::vector<RouteRec> routes = {Route(Ip(192, 168, 77, 1), 0), Route(0, 10), Route(Ip(192, 168, 88, 1), 20)};
    LiveAdapter a = host::ComposeLiveAdapter("eth1", &link, addrs, routes, {Ip(192, 168, 88, 1)}, Ip(10, 0, 0, 5));
    // An ASSERT, because the lines below index three elements and must not run on a shorter list.
    ASSERT_EQ(a.addresses.size(), 3u);
    EXPECT_EQ(a.addresses[0], (host::LiveAddress{Ip(192, 168, 77, 10), 24, false}));
    EXPECT_EQ(a.addresses[1], (host::LiveAddress{Ip(192, 168, 88, 120), 24, true}));
    EXPECT_EQ(a.addresses[2], (host::LiveAddress{Ip(10, 0, 0, 5), 8, true}));
    // A device route (no gateway) is not a gateway.
    EXPECT_EQ(a.gateways, (std::vector<uint32_t>{Ip(192, 168, 77, 1), Ip(192, 168, 88, 1)}));
    EXPECT_EQ(a.dns, (std::vector<uint32_t>{Ip(192, 168, 88, 1)}));
    EXPECT_EQ(a.mac, "02-00-76-00-00-11");
}

TEST(LiveStatusCompose, AMissingLinkHoldsNothingAndZerosAreNoMac) {
    std::vector<AddrRec> addrs = {Addr(Ip(192, 168, 77, 10), 24, IFA_F_PERMANENT)};
    // Addresses, a route and a DNS server are handed in on purpose: with a null link they must all
    // be dropped, while the id is kept.
    LiveAdapter gone = host::ComposeLiveAdapter("eth9", nullptr, addrs, {Route(Ip(1, 2, 3, 4), 0)}, {Ip(9, 9, 9, 9)}, 0);
    EXPECT_EQ(gone.id, "eth9");
    EXPECT_TRUE(gone.addresses.empty());
    EXPECT_TRUE(gone.gateways.empty());
    EXPECT_TRUE(gone.dns.empty());
    // Six zero bytes and no bytes at all both give an empty MAC text, not 00-00-00-00-00-00.
    LinkRec tunnel = Link(IFF_UP | IFF_LOWER_UP, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(host::ComposeLiveAdapter("tun0", &tunnel, {}, {}, {}, 0).mac, "");
    LinkRec none = Link(IFF_UP | IFF_LOWER_UP, {});
    EXPECT_EQ(host::ComposeLiveAdapter("wg0", &none, {}, {}, {}, 0).mac, "");
}

TEST(LiveStatusMessage, TheAdapterAsTheProtocolSaysIt) {
    LiveAdapter a;
    a.id = "eth1";
    a.link = LiveAdapter::Link::Up;
    a.addresses = {{Ip(192, 168, 88, 120), 24, true}, {Ip(192, 168, 88, 7), 32, false}};
    a.gateways = {Ip(192, 168, 88, 1)};
    a.dns = {Ip(192, 168, 88, 1), Ip(8, 8, 8, 8)};
    a.mac = "02-00-76-00-00-11";
    // Comparing parsed documents leaves member order and spacing free, but an extra or missing
    // member still fails.
    auto j = nlohmann::json::parse(host::StatusMessage(&a, 2));
    EXPECT_EQ(j, nlohmann::json::parse(R"({"t":"status","clients":2,"adapter":{
        "id":"eth1","link":"up",
        "addresses":[{"address":"192.168.88.120","prefix":24,"dhcp":true},
                     {"address":"192.168.88.7","prefix":32,"dhcp":false}],
        "gateways":["192.168.88.1"],"dns":["192.168.88.1","8.8.8.8"],
        "mac":"02-00-76-00-00-11","via":"kernel"}})"));

    // This flag alone switches "via" from "kernel" to "networkmanager".
    a.networkManager = true;
    a.link = LiveAdapter::Link::NoCarrier;
    // With no addresses the member is still an empty array, so a reader can loop over it without a
    // null check.
    a.addresses.clear();
    j = nlohmann::json::parse(host::StatusMessage(&a, 1));
    EXPECT_EQ(j["adapter"]["via"], "networkmanager");
    EXPECT_EQ(j["adapter"]["link"], "nocarrier");
    EXPECT_EQ(j["adapter"]["addresses"], nlohmann::json::array());
}

TEST(LiveStatusMessage, NoAdapterIsNull) {
    EXPECT_EQ(nlohmann::json::parse(host::StatusMessage(nullptr, 3)),
              nlohmann::json::parse(R"({"t":"status","clients":3,"adapter":null})"));
}

TEST(LiveStatusMessage, ANameThatIsNotUtf8StaysValidJson) {
    LiveAdapter a;
    // The stray byte 0xff comes out as U+FFFD, which is EF BF BD in UTF-8.
    a.id = std::string("eth\xff", 4);
    auto j = nlohmann::json::parse(host::StatusMessage(&a, 1));
    EXPECT_EQ(j["adapter"]["id"], "eth\xEF\xBF\xBD");
    // The link was never set here, so a fresh LiveAdapter starts as Gone.
    EXPECT_EQ(j["adapter"]["link"], "gone");
}

TEST(LiveStatusList, TheAdapterOfAListLine) {
    // The id is the text before the first " (", so "veth-a.1 (x) (y)" gives veth-a.1, and a line
    // that starts with the bracket part gives an empty id. What remains is converted from GBK, and
    // a failed conversion also gives an empty id.
    const struct {
        std::string line;  // GBK, as the page's list holds it
        std::string id;
    } cases[] = {
        {"eth0", "eth0"},
        {"eth1 (\xb0\xec\xb9\xab)", "eth1"},  // an alias in brackets ("办公")
        {"veth-a.1 (x) (y)", "veth-a.1"},
        {"", ""},
        {" (x)", ""},
        {"\xb0\xec (x)", "\xe5\x8a\x9e"},  // a name of GBK text becomes UTF-8
        {"\xff\xff", ""},  // not GBK: names nothing
    };
    for (const auto& c : cases) EXPECT_EQ(host::AdapterIdOfListLine(c.line), c.id) << c.line;
}

}  // namespace
