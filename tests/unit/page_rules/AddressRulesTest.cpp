// The address rules as tables: address values, masks, subnets.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "apply/AddressRules.h"
#include "tests/support/CaseNames.h"

namespace {

// The value an IP address control reports for a.b.c.d.
constexpr uint32_t Value(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // The first field lands in the top byte, so Value(192, 168, 1, 10) is 0xC0A8010A. The
    // parameters are uint32_t because 255 << 24 would not fit a signed int. Each argument must
    // stay within 0 to 255, or its high bits spill into the field to its left.
    return a << 24 | b << 16 | c << 8 | d;
}

TEST(IpAddressRule, OnlyZeroFails) {
    EXPECT_FALSE(IsValidIpAddress(0));  // blank, or 0.0.0.0
    EXPECT_TRUE(IsValidIpAddress(Value(10, 0, 0, 0)));  // only the first field typed
    EXPECT_TRUE(IsValidIpAddress(Value(0, 0, 0, 1)));
    EXPECT_TRUE(IsValidIpAddress(Value(192, 168, 1, 10)));
    EXPECT_TRUE(IsValidIpAddress(0xFFFFFFFFu));
}

// One row of the mask table. Only value reaches the rule; text is the same mask in dotted form for
// the failure message, so the two have to be kept in step by hand.
struct MaskCase {
    const char* name;
    const char* text;
    uint32_t value;
    bool valid;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of MaskCase. Without it a failing row is printed as raw bytes, pointers included.
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

class SubnetMaskRule : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SubnetMaskRule, OneRunOfLeadingOnes) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(IsValidSubnetMask(c.value), c.valid) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Masks, SubnetMaskRule,
    ::testing::Values(MaskCase{"prefix /24", "255.255.255.0", Value(255, 255, 255, 0), true},
                      MaskCase{"prefix /30", "255.255.255.252", Value(255, 255, 255, 252), true},
                      MaskCase{"prefix /31", "255.255.255.254", Value(255, 255, 255, 254), true},
                      MaskCase{"prefix /32", "255.255.255.255", Value(255, 255, 255, 255), true},
                      MaskCase{"prefix /16", "255.255.0.0", Value(255, 255, 0, 0), true},
                      MaskCase{"prefix /8", "255.0.0.0", Value(255, 0, 0, 0), true},
                      MaskCase{"prefix /17", "255.255.128.0", Value(255, 255, 128, 0), true},
                      MaskCase{"prefix /1", "128.0.0.0", Value(128, 0, 0, 0), true},
                      MaskCase{"no ones", "0.0.0.0", 0, false},
                      MaskCase{"hole in the second byte", "255.0.255.0", Value(255, 0, 255, 0), false},
                      MaskCase{"leading zeros", "0.255.255.255", Value(0, 255, 255, 255), false},
                      MaskCase{"one after the run", "255.255.255.1", Value(255, 255, 255, 1), false},
                      MaskCase{"lowest bit only", "0.0.0.1", 1, false},
                      MaskCase{"top bit missing", "127.255.255.255", Value(127, 255, 255, 255), false},
                      MaskCase{"hole in the third byte", "255.255.254.255", Value(255, 255, 254, 255), false},
                      MaskCase{"short run and a last one", "192.0.0.1", Value(192, 0, 0, 1), false}),
    testsupport::RowName{});

TEST(SubnetMaskRuleAll, EveryPrefixPassesAndEveryHoleFails) {
    for (int prefix = 1; prefix <= 32; ++prefix) {
        // Shifting a 32-bit value by 32 is undefined, so /32 is written out. For /24 the shift
        // leaves 0x000000FF and the complement is 0xFFFFFF00.
        uint32_t mask = prefix == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefix);
        EXPECT_TRUE(IsValidSubnetMask(mask)) << "/" << prefix;
        // A zero-bit punched into the run of ones breaks it (unless it is the last one).
        for (int hole = 0; hole < prefix - 1; ++hole)
            EXPECT_FALSE(IsValidSubnetMask(mask & ~(0x80000000u >> hole))) << "/" << prefix << " hole " << hole;
        // A one-bit after the run breaks it.
        if (prefix < 31) {
            EXPECT_FALSE(IsValidSubnetMask(mask | 1u)) << "/" << prefix << " | 1";
        }
    }
}

// The fields stay text because the rule does the parsing itself; same is false both for different
// networks and for text it cannot parse.
struct SubnetCase {
    const char* name;
    const char* address;
    const char* mask;
    const char* gateway;
    bool same;
};
void PrintTo(const SubnetCase& c, std::ostream* os) {
    *os << c.name;
}

class SameSubnetRule : public ::testing::TestWithParam<SubnetCase> {};

// The quotes in the message make an empty text or a leading blank visible when a row fails.
TEST_P(SameSubnetRule, ComparesTheNetworkParts) {
    const SubnetCase& c = GetParam();
    EXPECT_EQ(IsSameSubnet(c.address, c.mask, c.gateway), c.same)
        << "'" << c.address << "' '" << c.mask << "' '" << c.gateway << "'";
}

// The /30 rows show the arithmetic: 4 & 252 and 5 & 252 are both 4, so .4 and .5 share a network,
// while 8 & 252 is 8.
INSTANTIATE_TEST_SUITE_P(
    Subnets, SameSubnetRule,
    ::testing::Values(SubnetCase{"gateway in the /24", "192.168.1.10", "255.255.255.0", "192.168.1.1", true},
                      SubnetCase{"gateway in another /24", "192.168.1.10", "255.255.255.0", "192.168.2.1", false},
                      SubnetCase{"gateway in the /16", "192.168.1.10", "255.255.0.0", "192.168.2.1", true},
                      SubnetCase{"gateway in the /8", "10.1.2.3", "255.0.0.0", "10.200.0.1", true},
                      SubnetCase{"gateway in another /8", "10.1.2.3", "255.0.0.0", "11.0.0.1", false},
                      SubnetCase{"gateway in the /30", "172.16.5.4", "255.255.255.252", "172.16.5.5", true},
                      SubnetCase{"gateway beyond the /30", "172.16.5.4", "255.255.255.252", "172.16.5.8", false},
                      SubnetCase{"the address itself in a /32", "192.168.1.10", "255.255.255.255", "192.168.1.10",
                                 true},
                      SubnetCase{"another address in a /32", "192.168.1.10", "255.255.255.255", "192.168.1.11", false},
                      // A blank gateway field reads "0.0.0.0": only a network part of 0 matches it.
                      SubnetCase{"blank gateway", "192.168.1.10", "255.255.255.0", "0.0.0.0", false},
                      SubnetCase{"blank gateway, network part 0", "0.0.0.5", "255.255.255.0", "0.0.0.0", true},
                      // A mask of 0.0.0.0 makes every pair equal.
                      SubnetCase{"mask 0.0.0.0", "192.168.1.10", "0.0.0.0", "8.8.8.8", true},
                      // Texts that are not dotted quads prove nothing: never the same subnet.
                      SubnetCase{"empty address", "", "255.255.255.0", "192.168.1.1", false},
                      SubnetCase{"empty mask", "192.168.1.10", "", "192.168.1.1", false},
                      SubnetCase{"empty gateway", "192.168.1.10", "255.255.255.0", "", false},
                      SubnetCase{"all empty", "", "", "", false}, SubnetCase{"no numbers", "x", "y", "z", false},
                      SubnetCase{"three fields", "192.168.1", "255.255.255.0", "192.168.0.1", false},
                      SubnetCase{"leading zero in a field", "192.168.1.010", "255.255.255.0", "192.168.1.1", false},
                      SubnetCase{"field above 255", "256.1.1.1", "255.0.0.0", "256.1.1.2", false},
                      SubnetCase{"leading blank", " 192.168.1.10", "255.255.255.0", "192.168.1.1", false},
                      SubnetCase{"gateway is a host name", "192.168.1.10", "255.255.255.0", "gateway.lan", false}),
    testsupport::RowName{});

TEST(SameSubnetRuleBytes, TextWithAHiddenNulIsNoDottedQuad) {
    // The length counts 12 address characters, the NUL and 7 letters. It must be given, since
    // construction from a plain C string would stop at the NUL and leave a valid address.
    std::string address("192.168.1.10\0garbage", 20);
    EXPECT_FALSE(IsSameSubnet(address, "255.255.255.0", "192.168.1.1"));
    // The same address without the tail passes, so the refusal above comes from the hidden bytes
    // alone.
    EXPECT_TRUE(IsSameSubnet("192.168.1.10", "255.255.255.0", "192.168.1.1"));
}

}  // namespace
