// The GBK <-> UTF-8 conversion: nothing typed may vanish or change on its
// way in. Every text either comes back unchanged from a round trip
// UTF-8 -> GBK -> UTF-8, or is refused with a message naming the character.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/Text.h"

namespace {

std::string Utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xF0 | (cp >> 18));
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

std::string Name(uint32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

std::string Hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

// Characters at the edges of what GBK holds, and the ones that iconv passes
// over without an error (the tag characters) or that are easy to lose
// (invisible format characters, variation selectors).
TEST(Text, CharactersAreKeptExactlyOrRefusedByName) {
    struct Case {
        uint32_t cp;
        const char* gbk;  // expected GBK bytes, nullptr: refused
    };
    const std::vector<Case> cases = {
        {0x41, "\x41"},       {0x00B7, "\xA1\xA4"}, {0x2014, "\xA1\xAA"}, {0x2015, "\xA8\x44"}, {0x20AC, "\x80"},
        {0x4E2D, "\xD6\xD0"}, {0x0080, nullptr},    {0x00A0, nullptr},    {0x200B, nullptr},  // zero width space
        {0x200D, nullptr},  // zero width joiner
        {0x30FB, nullptr},    {0xFE00, nullptr},  // variation selectors
        {0xFE0F, nullptr},    {0xFEFF, nullptr},  // byte order mark
        {0xFFFD, nullptr},    {0x1F600, nullptr},   {0xE0000, nullptr},  // tag characters, which iconv drops without a word
        {0xE0001, nullptr},   {0xE0020, nullptr},   {0xE0041, nullptr},   {0xE007F, nullptr},   {0xE0080, nullptr},
        {0xE0100, nullptr},  // variation selectors supplement
        {0xE01EF, nullptr},   {0x10FFFF, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.cp));
        // Alone, and between two characters that GBK holds.
        const std::string texts[] = {Utf8(c.cp), "a" + Utf8(c.cp) + "\xE4\xB8\xAD"};
        for (const std::string& text : texts) {
            std::string gbk = "left over", error;
            bool ok = win::Utf8ToGbk(text, gbk, &error);
            if (c.gbk) {
                ASSERT_TRUE(ok) << error;
                std::string expected = text.size() > 4 ? "a" + std::string(c.gbk) + "\xD6\xD0" : c.gbk;
                EXPECT_EQ(Hex(expected), Hex(gbk));
                std::string back;
                ASSERT_TRUE(win::GbkToUtf8(gbk, back));
                EXPECT_EQ(Hex(text), Hex(back));
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ("", gbk);
                EXPECT_NE(std::string::npos, error.find(Name(c.cp))) << error;
                size_t at = text.size() > 4 ? 1 : 0;
                EXPECT_NE(std::string::npos, error.find("at byte " + std::to_string(at))) << error;
            }
        }
    }
}

// Every Unicode scalar value, so that no other character that a later C
// library drops or changes can slip through.
TEST(Text, EveryCodePointComesBackOrIsRefused) {
    int kept = 0;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string text = Utf8(cp);
        std::string gbk, error, back;
        if (!win::Utf8ToGbk(text, gbk, &error)) {
            ASSERT_NE(std::string::npos, error.find(Name(cp))) << error;
            continue;
        }
        ++kept;
        ASSERT_FALSE(gbk.empty()) << Name(cp);
        ASSERT_TRUE(win::GbkToUtf8(gbk, back)) << Name(cp);
        ASSERT_EQ(Hex(text), Hex(back)) << Name(cp);
    }
    // GBK holds ASCII and some twenty thousand characters more.
    EXPECT_GT(kept, 20000);
}

// Every one- and two-byte GBK sequence that decodes comes back unchanged.
TEST(Text, EveryGbkCharacterComesBack) {
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const std::string gbk = v < 0x100 ? std::string(1, char(v)) : std::string{char(v >> 8), char(v & 0xFF)};
        std::string utf8, back;
        if (!win::GbkToUtf8(gbk, utf8)) continue;
        ASSERT_TRUE(win::Utf8ToGbk(utf8, back)) << Hex(gbk);
        ASSERT_EQ(Hex(gbk), Hex(back));
    }
}

TEST(Text, InvalidUtf8IsRefusedAsSuch) {
    struct Case {
        const char* what;
        std::string text;
        size_t at;
    };
    const std::vector<Case> cases = {
        {"a lone continuation byte", "ab\x80", 2},
        {"a cut-off sequence", "a\xE4\xB8", 1},
        {"an overlong form", "\xC0\xAF", 0},
        {"an encoded surrogate", "x\xED\xA0\x80", 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"a lead byte followed by ASCII",
         "\xE4"
         "ab",
         0},
    };
    for (const Case& c : cases) {
        std::string gbk, error;
        EXPECT_FALSE(win::Utf8ToGbk(c.text, gbk, &error)) << c.what;
        EXPECT_EQ("", gbk) << c.what;
        EXPECT_NE(std::string::npos, error.find("not valid UTF-8")) << c.what << ": " << error;
        EXPECT_NE(std::string::npos, error.find("at byte " + std::to_string(c.at))) << c.what << ": " << error;
    }
}

TEST(Text, InvalidGbkIsRefused) {
    const std::vector<std::string> cases = {"\xD6", "a\xFF", "\x81\x7F", "\xD6\xD0\xD6"};
    for (const std::string& gbk : cases) {
        std::string utf8 = "left over", error;
        EXPECT_FALSE(win::GbkToUtf8(gbk, utf8, &error)) << Hex(gbk);
        EXPECT_EQ("", utf8);
        EXPECT_NE(std::string::npos, error.find("not valid GBK")) << error;
    }
}

// The lossy forms put one '?' where a character has no form, and drop
// nothing silently.
TEST(Text, LossyFormsMarkEveryLoss) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> toGbk = {
        {"a\xF3\xA0\x80\x81"
         "b",
         "a?b"},  // U+E0001
        {"\xF3\xA0\x80\x80\xF3\xA0\x81\xBF", "??"},  // U+E0000 U+E007F
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xD6\xD0?"},  // U+4E2D U+1F600
        {"a\x80"
         "b",
         "a?b"},
        {"\xE4"
         "ab",
         "?ab"},
        {"plain", "plain"},
    };
    for (const Case& c : toGbk) EXPECT_EQ(Hex(c.out), Hex(win::ToGbk(c.in))) << Hex(c.in);
    const std::vector<Case> toUtf8 = {
        {"\xD6\xD0"
         "a",
         "\xE4\xB8\xAD"
         "a"},
        {"a\xFF"
         "b",
         "a?b"},
        {"\xD6", "?"},
    };
    for (const Case& c : toUtf8) EXPECT_EQ(Hex(c.out), Hex(win::ToUtf8(c.in))) << Hex(c.in);
}

}  // namespace
