// Typed text that the browser sends: what GBK holds arrives unchanged, and
// a text with any character that would be lost or changed on the way to GBK
// is refused as a whole with the message that names the character; nothing
// of it is typed. Plain literals in this file are GBK; u8 literals UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Protocol.h"
#include "win/Text.h"

namespace {

std::string U8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

std::string TextMessage(const std::string& utf8) {
    return nlohmann::json{{"t", "text"}, {"hwnd", 4100}, {"text", utf8}, {"seq", 3}}.dump();
}

TEST(TypedText, CharactersWithoutAnExactGbkFormAreRefusedByName) {
    struct Case {
        const char* what;
        std::string character;  // UTF-8
    };
    const std::vector<Case> cases = {
        {"tag U+E0000", U8(u8"\U000E0000")},
        {"language tag U+E0001", U8(u8"\U000E0001")},
        {"tag space U+E0020", U8(u8"\U000E0020")},
        {"tag letter U+E0067", U8(u8"\U000E0067")},
        {"cancel tag U+E007F", U8(u8"\U000E007F")},
        {"variation selector U+FE0F", U8(u8"\uFE0F")},
        {"variation selector U+E0100", U8(u8"\U000E0100")},
        {"zero width space U+200B", U8(u8"\u200B")},
        {"byte order mark U+FEFF", U8(u8"\uFEFF")},
        {"emoji U+1F600", U8(u8"\U0001F600")},
    };
    for (const Case& c : cases) {
        for (const std::string& text : {c.character, U8(u8"网关") + c.character + "1"}) {
            host::InputCommand cmd;
            std::string error;
            EXPECT_FALSE(host::ParseInput(TextMessage(text), cmd, error)) << c.what;
            EXPECT_EQ("", cmd.gbk) << c.what;
            EXPECT_EQ(3, cmd.seq) << c.what;  // the refusal answers the message
            EXPECT_NE(std::string::npos, error.find(U8(u8"无法输入“") + c.character + U8(u8"”"))) << c.what;
        }
    }
}

TEST(TypedText, WhatGbkHoldsArrivesUnchanged) {
    const std::vector<std::string> cases = {
        "192.168.0.1", U8(u8"办公室·二楼"), U8(u8"—€"), U8(u8"中文 name"), U8(u8"\u3000全角"),
    };
    for (const std::string& text : cases) {
        host::InputCommand cmd;
        std::string error, back;
        ASSERT_TRUE(host::ParseInput(TextMessage(text), cmd, error)) << text << ": " << error;
        ASSERT_TRUE(win::GbkToUtf8(cmd.gbk, back));
        EXPECT_EQ(text, back);
    }
}

}  // namespace
