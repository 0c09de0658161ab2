/*
 * Runs a table of byte sequences through the decoder and the length function, which must agree on
 * each of them; a length of 0 means not well-formed. The table holds the edges of the ranges along
 * with overlong, surrogate, too high and cut-off forms. A last test asks at offsets inside a
 * longer text.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/Utf8.h"

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    size_t length;  // of the sequence at 0; 0 when it is not well-formed
    char32_t cp;  // when length != 0
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class Utf8Sequences : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Sequences, LengthAndCodePoint) {
    const Utf8Case& c = GetParam();
    // Above 0x10FFFF, so no decoded character can equal it, and a decoder that forgets to store
    // its result is noticed.
    char32_t cp = 0xABCDEF;
    EXPECT_EQ(base::Utf8Decode(c.bytes, 0, cp), c.length);
    EXPECT_EQ(base::Utf8SequenceLength(c.bytes, 0), c.length);
    // After a failure the test asks nothing of the code point.
    if (c.length) {
        EXPECT_EQ(cp, c.cp);
    }
}

// As an example, E4 B8 AD gives 4, 38 and 2D (hex) as payload: 4000 + E00 + 2D = 4E2D. F4 90 80 80
// would be 110000, one past the last code point. The NUL case gives its length because a plain
// literal would end before it.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Sequences,
    ::testing::Values(Utf8Case{"Ascii", "A", 1, U'A'}, Utf8Case{"Nul", std::string(1, '\0'), 1, 0},
                      Utf8Case{"TwoBytes", "\xC3\xA9", 2, 0xE9}, Utf8Case{"LowestTwoBytes", "\xC2\x80", 2, 0x80},
                      Utf8Case{"ThreeBytes", "\xE4\xB8\xAD", 3, 0x4E2D},
                      Utf8Case{"LastBeforeSurrogates", "\xED\x9F\xBF", 3, 0xD7FF},
                      Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
                      Utf8Case{"Highest", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF}, Utf8Case{"OverlongTwo", "\xC0\x80", 0, 0},
                      Utf8Case{"OverlongC1", "\xC1\xBF", 0, 0}, Utf8Case{"OverlongThree", "\xE0\x80\x80", 0, 0},
                      Utf8Case{"OverlongFour", "\xF0\x8F\xBF\xBF", 0, 0}, Utf8Case{"Surrogate", "\xED\xA0\x80", 0, 0},
                      Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", 0, 0}, Utf8Case{"LeadF5", "\xF5\x80\x80\x80", 0, 0},
                      Utf8Case{"LoneContinuation", "\x80", 0, 0}, Utf8Case{"Truncated", "\xE4\xB8", 0, 0},
                      Utf8Case{"BadContinuation", "\xE4\x41\x41", 0, 0}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(Utf8, SequenceInsideAText) {
    // Split in two so that the "b" is not read as another digit of \xAD. The character is at
    // offsets 1 to 3, "b" at 4, and the cut-off one starts at 5.
    const std::string s =
        "a\xE4\xB8\xAD"
        "b\xE4\xB8";
    EXPECT_EQ(base::Utf8SequenceLength(s, 1), 3u);
    EXPECT_EQ(base::Utf8SequenceLength(s, 4), 1u);
    EXPECT_EQ(base::Utf8SequenceLength(s, 5), 0u);  // cut off by the end of the text
    EXPECT_EQ(base::Utf8SequenceLength(s, 2), 0u);  // a continuation byte
}

}  // namespace
