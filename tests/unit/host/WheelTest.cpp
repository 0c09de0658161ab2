// The mouse wheel in the browser protocol: the "wheel" message checked like
// the other input, and a scroll bar's state in the window JSON.
#include <gtest/gtest.h>

#include <string>

#include "host/Protocol.h"

using host::InputCommand;
using nlohmann::json;

namespace {

// Both y and delta are negative here, so the test also shows that each is read as a signed number.
// On Windows one wheel notch is 120, so -240 stands for two notches towards the user.
TEST(ProtocolWheel, AWheelMessageGivesItsWindowPointAndDelta) {
    InputCommand c;
    std::string error;
    ASSERT_TRUE(host::ParseInput(R"({"t":"wheel","hwnd":4100,"x":12,"y":-3,"delta":-240,"seq":9})", c, error)) << error;
    EXPECT_EQ(c.kind, InputCommand::Kind::Wheel);
    EXPECT_EQ(c.hwnd, 4100u);
    EXPECT_EQ(c.x, 12);
    EXPECT_EQ(c.y, -3);
    EXPECT_EQ(c.delta, -240);
    EXPECT_EQ(c.seq, 9);
}

// Each case spoils one field of an otherwise good message, so the reason has just one field to
// name. The first four leave a field out; the rest give a fraction, a string or a number out of
// range.
TEST(ProtocolWheel, MalformedWheelMessagesAreRefusedWithAReason) {
    struct Case {
        const char* message;
        const char* reason;
    } cases[] = {
        {R"({"t":"wheel","x":1,"y":1,"delta":120})", "\"hwnd\""},
        {R"({"t":"wheel","hwnd":4100,"y":1,"delta":120})", "\"x\""},
        {R"({"t":"wheel","hwnd":4100,"x":1,"delta":120})", "\"y\""},
        {R"({"t":"wheel","hwnd":4100,"x":1,"y":1})", "\"delta\""},
        {R"({"t":"wheel","hwnd":4100,"x":1,"y":1,"delta":1.5})", "\"delta\""},
        {R"({"t":"wheel","hwnd":4100,"x":1,"y":1,"delta":"120"})", "\"delta\""},
        {R"({"t":"wheel","hwnd":4100,"x":1,"y":1,"delta":32768})", "\"delta\""},
        {R"({"t":"wheel","hwnd":4100,"x":1,"y":1,"delta":-32768})", "\"delta\""},
        {R"({"t":"wheel","hwnd":4100,"x":40000,"y":1,"delta":120})", "\"x\""},
    };
    for (auto& c : cases) {
        InputCommand cmd;
        std::string error;
        EXPECT_FALSE(host::ParseInput(c.message, cmd, error)) << c.message;
        // The expected names include their JSON quotes, so a stray letter x or y elsewhere in the
        // error text does not count as a match.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.message << ": " << error;
    }
    InputCommand cmd;
    std::string error;
    // These are the outermost deltas accepted. The range is symmetric: -32767 passes while -32768
    // is refused above, although a signed 16-bit number could hold it.
    EXPECT_TRUE(host::ParseInput(R"({"t":"wheel","hwnd":4100,"x":1,"y":1,"delta":32767})", cmd, error)) << error;
    EXPECT_TRUE(host::ParseInput(R"({"t":"wheel","hwnd":4100,"x":1,"y":1,"delta":-32767})", cmd, error)) << error;
}

TEST(ProtocolWheel, AScrollBarCarriesItsRangeAndThumbOthersNothing) {
    win::WindowState bar;
    bar.className = "SCROLLBAR";
    bar.hasScroll = true;
    bar.scrollMin = 0;
    bar.scrollMax = 599;
    bar.scrollPage = 388;
    bar.scrollPos = 120;
    bar.thumbStart = 70;
    bar.thumbEnd = 320;
    json w = host::WindowJson(bar);
    // The thumb comes out as a two-element array of start and end, the same 70 and 320 that were
    // set above.
    EXPECT_EQ(w["scroll"], json({{"min", 0}, {"max", 599}, {"page", 388}, {"pos", 120}, {"thumb", {70, 320}}}));

    win::WindowState button;
    button.className = "BUTTON";
    // The key must be absent altogether, not present with zeros or null.
    EXPECT_FALSE(host::WindowJson(button).contains("scroll"));
}

}  // namespace
