// The resolver file, the lease record and the per-adapter DNS state.
#include <gtest/gtest.h>

#include "suite/services/AdapterCore.h"

namespace sa = suite::adapters;

namespace {

// Shorthand for the tables below. It dereferences the parse result unchecked, so the text must be
// a valid dotted quad.
sa::Ip4 Q(const char* t) {
    return *sa::ParseDottedQuad(t);
}

// In the row with other lines, the header is written once at the top, "search lan" and "options
// ndots:2" keep their order, and the new server goes last. The indented, tab-separated nameserver
// line must be recognised and dropped, and the carriage return after the options must go too.
TEST(AdapterResolvConfTest, NameserversInOrderOnceOtherLinesKept) {
    struct Case {
        const char* what;
        const char* existing;
        std::vector<sa::Ip4> servers;
        const char* expected;
    } cases[] = {
        {"empty file",
         "",
         {Q("8.8.8.8"), Q("1.1.1.1")},
         "# Written by the velk TCP/IP adapter service.\nnameserver 8.8.8.8\nnameserver 1.1.1.1\n"},
        {"no servers", "nameserver 9.9.9.9\n", {}, "# Written by the velk TCP/IP adapter service.\n"},
        {"duplicates once, first place",
         "",
         {Q("1.1.1.1"), Q("8.8.8.8"), Q("1.1.1.1")},
         "# Written by the velk TCP/IP adapter service.\nnameserver 1.1.1.1\nnameserver 8.8.8.8\n"},
        {"other lines kept in order, old servers and header replaced",
         "# Written by the velk TCP/IP adapter service.\nsearch lan\nnameserver 9.9.9.9\n  "
         "nameserver\t4.4.4.4\noptions ndots:2\r\n",
         {Q("8.8.8.8")},
         "# Written by the velk TCP/IP adapter service.\nsearch lan\noptions ndots:2\nnameserver 8.8.8.8\n"},
        {"a word that only starts like nameserver stays",
         "nameservers 1.2.3.4\n",
         {},
         "# Written by the velk TCP/IP adapter service.\nnameservers 1.2.3.4\n"},
    };
    for (const Case& c : cases) {
        std::string text = sa::ComposeResolvConf(c.existing, c.servers);
        EXPECT_EQ(c.expected, text) << c.what;
        // What we write reads back as the same servers, once each.
        std::vector<sa::Ip4> unique;
        for (sa::Ip4 s : c.servers)
            if (std::find(unique.begin(), unique.end(), s) == unique.end()) unique.push_back(s);
        EXPECT_EQ(unique, sa::ParseResolvConfServers(text)) << c.what;
        // Composing again changes nothing.
        EXPECT_EQ(text, sa::ComposeResolvConf(text, c.servers)) << c.what;
    }
}

TEST(AdapterResolvConfTest, ReadsIpv4ServersOnly) {
    EXPECT_EQ(
        (std::vector<sa::Ip4>{Q("1.2.3.4"), Q("5.6.7.8")}),
        sa::ParseResolvConfServers("nameserver 1.2.3.4\nnameserver ::1\n# nameserver 9.9.9.9\nnameserver 5.6.7.8\n"));
}

// Routers and servers are lists separated by spaces, and their order is kept. Mask and cidr agree
// on 24 here, so this case does not show which of them is used.
TEST(AdapterLeaseTest, BoundLeaseWithRoutersAndServers) {
    sa::Lease l = sa::ParseLease(
        "reason=BOUND\nip_address=192.168.88.120\nsubnet_mask=255.255.255.0\nsubnet_cidr=24\n"
        "routers=192.168.88.1 192.168.88.2\ndomain_name_servers=192.168.88.1 8.8.8.8\n");
    EXPECT_TRUE(l.bound);
    EXPECT_EQ(Q("192.168.88.120"), l.address);
    EXPECT_EQ(24, l.prefix);
    EXPECT_EQ((std::vector<sa::Ip4>{Q("192.168.88.1"), Q("192.168.88.2")}), l.routers);
    EXPECT_EQ((std::vector<sa::Ip4>{Q("192.168.88.1"), Q("8.8.8.8")}), l.dns);
}

// A lease counts as bound when the reason is one of the live ones, the address parses and a prefix
// can be had from the cidr or the mask. The stopped row has a good address and cidr, yet its
// reason alone rules it out.
TEST(AdapterLeaseTest, WhatIsNotABoundLease) {
    struct Case {
        const char* what;
        const char* text;
        bool bound;
        // Stays 0 for a lease that is not bound, even when the text holds a usable cidr, as in the
        // stopped row with 8.
        int prefix;
    } cases[] = {
        {"renew counts", "reason=RENEW\nip_address=10.0.0.9\nsubnet_cidr=8\n", true, 8},
        {"mask when no cidr", "reason=REBOOT\nip_address=10.0.0.9\nsubnet_mask=255.255.0.0\n", true, 16},
        {"expired", "reason=EXPIRE\n", false, 0},
        {"stopped with stale values", "reason=STOP\nip_address=10.0.0.9\nsubnet_cidr=8\n", false, 0},
        {"no address", "reason=BOUND\nsubnet_cidr=24\n", false, 0},
        {"address garbage", "reason=BOUND\nip_address=10.0.0\nsubnet_cidr=24\n", false, 0},
        {"no prefix at all", "reason=BOUND\nip_address=10.0.0.9\n", false, 0},
        {"bad cidr and bad mask", "reason=BOUND\nip_address=10.0.0.9\nsubnet_cidr=40\nsubnet_mask=255.0.255.0\n", false,
         0},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        sa::Lease l = sa::ParseLease(c.text);
        EXPECT_EQ(c.bound, l.bound) << c.what;
        EXPECT_EQ(c.prefix, l.prefix) << c.what;
        if (!c.bound) {
            EXPECT_TRUE(l.dns.empty()) << c.what;
        }
    }
}

TEST(AdapterLeaseTest, ServerListsKeepOnlyAddresses) {
    sa::Lease l = sa::ParseLease(
        "reason=BOUND\nip_address=10.0.0.9\nsubnet_cidr=8\n"
        "domain_name_servers=10.0.0.1 bogus 10.0.0.1 300.1.1.1 10.0.0.2\n");
    EXPECT_EQ((std::vector<sa::Ip4>{Q("10.0.0.1"), Q("10.0.0.2")}), l.dns);
}

// State is written and read back in both forms, fixed with servers and automatic with none, so the
// two functions must agree on the format.
TEST(AdapterDnsStateTest, RoundTripsAndRefusesDamage) {
    sa::DnsState fixed{false, {Q("8.8.8.8"), Q("1.1.1.1")}};
    auto back = sa::ParseDnsState(sa::FormatDnsState(fixed));
    // Ends the test here if nothing was read back, because the lines below dereference the result.
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->autoDns);
    EXPECT_EQ(fixed.servers, back->servers);
    auto automatic = sa::ParseDnsState(sa::FormatDnsState({true, {}}));
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->autoDns);
    EXPECT_FALSE(sa::ParseDnsState(""));
    EXPECT_FALSE(sa::ParseDnsState("maybe\n"));
    // One bad server refuses the whole state, unlike a lease's server list, where the bad word is
    // just left out.
    EXPECT_FALSE(sa::ParseDnsState("fixed\n8.8.8\n"));
}

}  // namespace
