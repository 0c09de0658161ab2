// Address texts, masks and hardware-address texts.
#include <gtest/gtest.h>

#include "suite/services/AdapterCore.h"

namespace sa = suite::adapters;

namespace {

// An accepted row is parsed and then formatted again, and the result must equal the input
// character for character. So an address has one accepted spelling: a leading zero, a sign or a
// surrounding space could not survive that round trip and must be refused.
TEST(AdapterDottedQuadTest, AcceptsOnlyStrictDecimalQuads) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0.0.0.0", true, 0},
        {"192.168.77.10", true, 0xC0A84D0A},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"1.2.3.4", true, 0x01020304},
        {"10.0.0.1", true, 0x0A000001},
        {"", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.", false, 0},
        {".1.2.3", false, 0},
        {"1..2.3", false, 0},
        {"256.1.1.1", false, 0},
        {"1.1.1.1000", false, 0},
        {"01.2.3.4", false, 0},  // octal in inet_aton: refused
        {"1.2.3.04", false, 0},
        {"1.2.3.4 ", false, 0},
        {" 1.2.3.4", false, 0},
        {"+1.2.3.4", false, 0},
        {"-1.2.3.4", false, 0},
        {"1.2.3.a", false, 0},
        {"0x1.2.3.4", false, 0},
        {"1,2,3,4", false, 0},
        {"16843009", false, 0},  // one number: valid for inet_aton, not for us
    };
    for (const Case& c : cases) {
        auto v = sa::ParseDottedQuad(c.text);
        EXPECT_EQ(c.ok, v.has_value()) << "'" << c.text << "'";
        // A failed EXPECT does not end the test, so v is checked again before it is dereferenced.
        if (c.ok && v) {
            EXPECT_EQ(c.value, *v) << c.text;
            EXPECT_EQ(c.text, sa::FormatDottedQuad(*v));
        }
    }
}

TEST(AdapterMaskTest, PrefixAndMaskBothWays) {
    // Both ends belong to the range. Prefix 0 is the delicate one, because a plain shift of a
    // 32-bit value by 32 is undefined in C++.
    for (int prefix = 0; prefix <= 32; ++prefix) {
        uint32_t mask = sa::PrefixToMask(prefix);
        auto back = sa::MaskToPrefix(mask);
        ASSERT_TRUE(back) << prefix;
        EXPECT_EQ(prefix, *back);
    }
    EXPECT_EQ("255.255.255.0", sa::FormatDottedQuad(sa::PrefixToMask(24)));
    EXPECT_EQ("255.255.240.0", sa::FormatDottedQuad(sa::PrefixToMask(20)));
    EXPECT_EQ("128.0.0.0", sa::FormatDottedQuad(sa::PrefixToMask(1)));
    EXPECT_EQ("0.0.0.0", sa::FormatDottedQuad(sa::PrefixToMask(0)));
    for (const char* bad : {"255.0.255.0", "0.255.255.255", "255.255.255.1", "254.255.255.0", "1.0.0.0"}) {
        EXPECT_FALSE(sa::MaskToPrefix(*sa::ParseDottedQuad(bad))) << bad;
    }
}

TEST(AdapterMacTextTest, UpperCaseHexPairsJoinedByDashes) {
    const uint8_t mac[] = {0x0a, 0x1b, 0x2c, 0xd3, 0xe4, 0xff};
    EXPECT_EQ("0A-1B-2C-D3-E4-FF", sa::FormatMac(mac, 6));
    const uint8_t zero[6] = {};
    EXPECT_EQ("00-00-00-00-00-00", sa::FormatMac(zero, 6));
    // The length argument decides how many pairs come out, not the array. One byte gives no dash,
    // and zero bytes give an empty text.
    EXPECT_EQ("0A", sa::FormatMac(mac, 1));
    EXPECT_EQ("", sa::FormatMac(mac, 0));
    const uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 0x80};
    EXPECT_EQ("01-02-03-04-05-06-07-80", sa::FormatMac(eight, 8));
}

// A lone space is not trimmed to an empty text, so it does not count as blank.
TEST(AdapterBlankAddressTest, EmptyAndZeroMeanNoAddress) {
    EXPECT_TRUE(sa::IsBlankAddress(""));
    EXPECT_TRUE(sa::IsBlankAddress("0.0.0.0"));
    EXPECT_FALSE(sa::IsBlankAddress("0.0.0.1"));
    EXPECT_FALSE(sa::IsBlankAddress(" "));
}

}  // namespace
