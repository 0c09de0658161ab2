// The browser protocol's conversions (GBK <-> UTF-8, UTF-16 offsets,
// colours, window JSON) and the checking of input messages.
// Plain literals in this file are GBK (the tests are compiled like the
// product); u8 literals are UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/Protocol.h"
#include "tests/support/Messages.h"
#include "win/Text.h"

using host::InputCommand;
using nlohmann::json;

namespace {

// Calls the host's conversions and message builders on window states made in memory and compares
// the parsed JSON field by field. Going out, GBK text becomes UTF-8 and byte offsets become UTF-16
// units; coming in, ParseInput fills one InputCommand or refuses with a reason. U8 lets u8
// literals, which are char8_t in C++20, be compared with std::string. The property-list tests
// share the map g_listOf: Windows refills it and ListOf reads it while a message is built, so
// Windows has to run first.
std::string U8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

// Number of UTF-16 code units of UTF-8 text, decoded independently of the
// code under test.
int Utf16Units(const std::string& utf8) {
    int n = 0;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length, with no checking, so this is right only for
        // well-formed UTF-8.
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // A character of four bytes lies above U+FFFF and takes a surrogate pair, so an emoji
        // counts as 2 and 中, with three bytes, as 1.
        n += len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}

TEST(ProtocolColour, ColorrefBecomesHashRrggbb) {
    // A COLORREF keeps red in its lowest byte. RGB(255, 0, 0) is the number 0x0000FF, so printing
    // the value as plain hex would swap red and blue.
    struct Case {
        COLORREF in;
        const char* out;
    } cases[] = {
        {RGB(0, 0, 0), "#000000"},
        {RGB(255, 0, 0), "#ff0000"},
        {RGB(0, 255, 0), "#00ff00"},
        {RGB(0, 0, 255), "#0000ff"},
        {RGB(0x12, 0x34, 0x56), "#123456"},
        {0x00563412u, "#123456"},  // 0x00BBGGRR
        {0xFF000000u | RGB(1, 2, 3), "#010203"},  // the top byte is not colour
    };
    for (auto& c : cases) EXPECT_EQ(host::ColorToHex(c.in), c.out) << std::hex << c.in;
}

TEST(ProtocolText, GbkBecomesUtf8) {
    // The two literals spell the same text in different bytes: 6 in GBK, where 地 and 址 take two
    // each, and 8 in UTF-8, where they take three.
    EXPECT_EQ(host::TextToUtf8("IP地址"), U8(u8"IP地址"));
    EXPECT_EQ(host::TextToUtf8("电脑网络配置"), U8(u8"电脑网络配置"));
    EXPECT_EQ(host::TextToUtf8("plain ascii"), "plain ascii");
    EXPECT_EQ(host::TextToUtf8(""), "");
}

TEST(ProtocolText, InvalidGbkStillGivesValidUtf8) {
    // A lone lead byte at the end, and a lead byte with an impossible trail.
    for (std::string bad : {std::string("ab\x81"), std::string("\x81\x20x"), std::string("\xff\xff")}) {
        std::string out = host::TextToUtf8(bad);
        std::string back;
        // The conversion back serves as the validity check, since it succeeds only if the output
        // can be read as UTF-8.
        EXPECT_TRUE(win::Utf8ToGbk(out, back)) << "not valid UTF-8 for input of " << bad.size() << " bytes";
        // A bad byte leaves a visible question mark and does not vanish silently.
        EXPECT_NE(out.find('?'), std::string::npos);
    }
}

// Serves both directions: one test feeds byteOffset and expects utf16, the other feeds utf16 and
// expects byteOffset.
struct OffsetCase {
    const char* gbk;
    int byteOffset;
    int utf16;
};

// An offset inside a two-byte character counts as that character's start: byte 5 of "IP地址" is
// inside 址 and gives 3, the same as byte 4. Offsets past the end give the full length, negative
// ones give 0.
TEST(ProtocolOffsets, ByteOffsetsToUtf16) {
    // "IP地址": I P 地(2 bytes) 址(2 bytes)
    OffsetCase cases[] = {
        {"IP地址", 0, 0}, {"IP地址", 1, 1}, {"IP地址", 2, 2}, {"IP地址", 3, 2},  // inside 地
        {"IP地址", 4, 3}, {"IP地址", 5, 3}, {"IP地址", 6, 4}, {"IP地址", 100, 4}, {"IP地址", -5, 0},
        {"中a文b", 2, 1}, {"中a文b", 3, 2}, {"中a文b", 5, 3}, {"", 0, 0},         {"", 3, 0},
    };
    for (auto& c : cases) EXPECT_EQ(host::GbkToUtf16Offset(c.gbk, c.byteOffset), c.utf16) << c.byteOffset;
}

// Here 2 units of "中a文b" are 中 and a, so 2 + 1 = 3 bytes. Out-of-range units are held to the text
// as well: 9 gives 6, the length of "IP地址" in bytes, and -1 gives 0.
TEST(ProtocolOffsets, Utf16OffsetsToBytes) {
    OffsetCase cases[] = {
        {"IP地址", 0, 0},  {"IP地址", 2, 2}, {"IP地址", 4, 3}, {"IP地址", 6, 4}, {"IP地址", 6, 9},
        {"IP地址", 0, -1}, {"中a文b", 3, 2}, {"中a文b", 6, 4}, {"", 0, 2},
    };
    for (auto& c : cases) EXPECT_EQ(host::Utf16ToGbkOffset(c.gbk, c.utf16), c.byteOffset) << c.utf16;
}

TEST(ProtocolOffsets, AgreeWithRealUtf16AtEveryCharacterBoundary) {
    for (std::string text : {std::string("配置1，名称：办公室 Office"), std::string("192.168.0.1"),
                             std::string("·中文"), std::string("全角ＡＢＣ与半角ABC")}) {
        // Steps over whole characters, two bytes after a lead byte. Stopping inside one would cut
        // the prefix below in half and make its conversion fail. The size is tested first so that
        // text[b] is not asked for a lead byte at the end.
        for (size_t b = 0; b <= text.size(); b += (b < text.size() && win::IsGbkLeadByte(text[b])) ? 2 : 1) {
            std::string prefix;
            ASSERT_TRUE(win::GbkToUtf8(text.substr(0, b), prefix));
            int u16 = host::GbkToUtf16Offset(text, static_cast<int>(b));
            // The expected count comes from the converted prefix and not from the offset code, so
            // the two sides cannot share a mistake.
            EXPECT_EQ(u16, Utf16Units(prefix)) << "byte " << b;
            EXPECT_EQ(host::Utf16ToGbkOffset(text, u16), static_cast<int>(b)) << "byte " << b;
            if (b == text.size()) break;
        }
    }
}

// A filled-in edit control that many tests start from. Text and selection are GBK, as a window
// holds them: "中文ab" is 6 bytes, so the selection 4 to 6 must become 2 to 4 in the JSON. Changing
// a value here means changing the expectations in EditFieldsAreConverted.
win::WindowState EditState() {
    win::WindowState s;
    s.id = 0x1004;
    s.parent = 0x1000;
    s.className = "EDIT";
    s.style = WS_CHILD | WS_VISIBLE | ES_NUMBER;
    s.ctrlId = 1002;
    s.rect = RECT{10, 20, 110, 44};
    s.zOrder = 3;
    s.text = "中文ab";
    s.visible = true;
    s.focused = true;
    s.selStart = 4;  // after 中文
    s.selEnd = 6;  // the end
    // hasFont and hasDcTextColor say whether the font and colour fields mean anything; without
    // them the JSON holds null.
    s.hasFont = true;
    s.font.face = "宋体";
    s.font.height = -12;
    s.font.weight = FW_BOLD;
    s.hasDcTextColor = true;
    s.dcTextColor = RGB(0x33, 0x66, 0x99);
    s.cursor = LoadCursorA(nullptr, IDC_IBEAM);
    s.props["caption.face"] = "微软雅黑";
    s.props["look"] = "normal";
    return s;
}

TEST(ProtocolWindow, EditFieldsAreConverted) {
    json w = host::WindowJson(EditState());
    EXPECT_EQ(w["id"], 0x1004);
    EXPECT_EQ(w["parent"], 0x1000);
    EXPECT_EQ(w["cls"], "EDIT");
    EXPECT_EQ(w["style"], WS_CHILD | WS_VISIBLE | ES_NUMBER);
    EXPECT_EQ(w["ctrlId"], 1002);
    // Left, top, right and bottom, not a size: this control is 100 wide and 24 high.
    EXPECT_EQ(w["rect"], json::array({10, 20, 110, 44}));
    EXPECT_EQ(w["z"], 3);
    EXPECT_EQ(w["text"], U8(u8"中文ab"));
    EXPECT_EQ(w["sel"], json::array({2, 4}));  // UTF-16 units, not bytes
    EXPECT_EQ(w["focused"], true);
    EXPECT_EQ(w["font"]["face"], U8(u8"宋体"));
    EXPECT_EQ(w["font"]["height"], -12);
    EXPECT_EQ(w["font"]["weight"], FW_BOLD);
    EXPECT_EQ(w["font"]["deleted"], false);
    EXPECT_EQ(w["dcColor"], "#336699");
    EXPECT_EQ(w["cursor"], "text");
    EXPECT_EQ(w["props"]["caption.face"], U8(u8"微软雅黑"));
    EXPECT_EQ(w["props"]["look"], "normal");
}

// A state with neither font nor text colour set, and of a class without a text selection, must not
// send its default field values as if they were real.
TEST(ProtocolWindow, AbsentFontColourAndSelectionAreNull) {
    win::WindowState s;
    s.id = 0x2000;
    s.className = "BUTTON";
    s.text = "确定";
    s.items = {};
    json w = host::WindowJson(s);
    EXPECT_TRUE(w["font"].is_null());
    EXPECT_TRUE(w["dcColor"].is_null());
    EXPECT_TRUE(w["sel"].is_null());
    EXPECT_EQ(w["text"], U8(u8"确定"));
}

TEST(ProtocolWindow, ComboItemsAreUtf8) {
    win::WindowState s;
    s.className = "COMBOBOX";
    // Each item is converted by itself, and curSel counts items, so it needs no conversion.
    s.items = {"本地连接", "Ethernet 2"};
    s.curSel = 1;
    json w = host::WindowJson(s);
    EXPECT_EQ(w["items"], json::array({U8(u8"本地连接"), "Ethernet 2"}));
    EXPECT_EQ(w["curSel"], 1);
}

// The state gives the window's cursor; the protocol names it for the
// browser, and a cursor it has no name for is the browser's own.
TEST(ProtocolWindow, CursorsAreNamedForTheBrowser) {
    // The names are CSS cursor values. An arrow and a null handle both give the empty string,
    // which leaves the choice to the browser.
    const struct {
        HCURSOR cursor;
        const char* name;
    } cases[] = {
        {LoadCursorA(nullptr, IDC_HAND), "pointer"},
        {LoadCursorA(nullptr, IDC_IBEAM), "text"},
        {LoadCursorA(nullptr, IDC_WAIT), "wait"},
        {LoadCursorA(nullptr, IDC_ARROW), ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        win::WindowState s;
        s.cursor = c.cursor;
        EXPECT_EQ(host::WindowJson(s)["cursor"], c.name) << c.name;
    }
}

TEST(ProtocolMessages, SnapshotChangesRadarErrorAck) {
    json snap = json::parse(host::SnapshotMessage({EditState(), EditState()}));
    EXPECT_EQ(snap["t"], "snapshot");
    EXPECT_EQ(snap["windows"].size(), 2u);

    win::StateChanges ch;
    ch.changed.push_back(EditState());
    ch.destroyed = {0x3000, 0x3004};
    json changes = json::parse(host::ChangesMessage(ch));
    EXPECT_EQ(changes["t"], "changes");
    EXPECT_EQ(changes["changed"].size(), 1u);
    EXPECT_EQ(changes["destroyed"], json::array({0x3000, 0x3004}));

    json radar = json::parse(host::RadarMessage(true, 0x1000));
    // Comparing the whole object also catches a member that should not be there.
    EXPECT_EQ(radar, json({{"t", "radar"}, {"show", true}, {"owner", 0x1000}}));

    json err = json::parse(host::ErrorMessage(U8(u8"字符无法输入"), 7));
    EXPECT_EQ(err["t"], "error");
    EXPECT_EQ(err["message"], U8(u8"字符无法输入"));
    EXPECT_EQ(err["seq"], 7);
    // Without a second argument the number is left out altogether, so a reader can tell an error
    // that answers a numbered message from one that does not.
    EXPECT_FALSE(json::parse(host::ErrorMessage("x")).contains("seq"));

    EXPECT_EQ(json::parse(host::AckMessage(42)), json({{"t", "ack"}, {"seq", 42}}));
}

TEST(ProtocolMessages, TextsThatNeedEscapingComeBackUnchanged) {
    win::WindowState s;
    s.className = "STATIC";
    const std::string tricky = "quote \" backslash \\ newline \n tab \t bell \x07 slash / 中文";
    s.text = tricky;
    // The key holds a quote: property names need the same escaping as values.
    s.props["a\"b"] = "\\\x1f";
    s.items = {"\r"};
    // Parsing undoes the escaping, so what remains must equal the converted text exactly.
    json w = json::parse(host::SnapshotMessage({s}))["windows"][0];
    EXPECT_EQ(w["text"], host::TextToUtf8(tricky));
    EXPECT_EQ(w["props"]["a\"b"], "\\\x1f");
    EXPECT_EQ(w["items"][0], "\r");
}

TEST(ProtocolMessages, BytesThatAreNotUtf8NeverReachTheWire) {
    // Every message must be valid UTF-8, or the browser drops the connection.
    for (std::string bad : {std::string("bad \xff byte"), std::string("cut \xe4\xb8"),
                            std::string("\xed\xa0\x80 surrogate"), std::string("overlong \xc0\xaf")}) {
        // ErrorMessage takes UTF-8, unlike window text, which is converted from GBK first. Bad
        // bytes therefore get as far as the writing of the JSON and have to be replaced there.
        std::string msg = host::ErrorMessage(bad);
        json j = json::parse(msg);  // throws on invalid UTF-8
        // The replacement character must appear; dropping the bytes would also give valid JSON but
        // would hide the damage.
        EXPECT_NE(j["message"].get<std::string>().find(U8(u8"\ufffd")), std::string::npos) << msg;
    }
    // Valid text of every length passes unchanged.
    EXPECT_EQ(json::parse(host::ErrorMessage(U8(u8"a\u00e9\u4e2d\U0001F600")))["message"],
              U8(u8"a\u00e9\u4e2d\U0001F600"));
}

TEST(ProtocolMessages, ASnapshotOfManyWindowsIsOneValidDocument) {
    std::vector<win::WindowState> many;
    for (int i = 0; i < 200; ++i) {
        win::WindowState s = EditState();
        // Ids go up in steps of 4, so the last of the 200 is 4096 + 796 = 4892. Finding it at
        // index 199 shows that order and count were kept.
        s.id = 0x1000 + 4 * i;
        many.push_back(s);
    }
    json snap = json::parse(host::SnapshotMessage(many));
    ASSERT_EQ(snap["windows"].size(), 200u);
    EXPECT_EQ(snap["windows"][199]["id"], 0x1000 + 4 * 199);
    // With nothing changed both members are still sent as empty arrays.
    win::StateChanges none;
    EXPECT_EQ(json::parse(host::ChangesMessage(none)),
              json({{"t", "changes"}, {"changed", json::array()}, {"destroyed", json::array()}}));
}

// Windows whose kit properties are one shared list (a long list's buttons)
// get the list once, in the message's table, and a reference to it; expanded,
// the message is the one that carries each window's properties inline (as
// when each window's properties are its own). A list that differs by one
// value is another list.
const std::string kKeys[] = {"kind", "look", "caption.size"};
// The last value contains quotes, so a list holding it must be escaped on its way into the
// message.
const std::string kValues[] = {"imagebutton", "normal", "select", "20", "\"q\""};
// A PropList holds pointers to its strings, which is why the arrays above live as long as the
// program. The entries stand in the order caption.size, kind, look; the byte-for-byte comparison
// below depends on it.
const win::PropList kShared = {{&kKeys[2], &kValues[3]}, {&kKeys[0], &kValues[0]}, {&kKeys[1], &kValues[1]}};
// Same keys as kShared but other values for caption.size and look, so a comparison of the keys
// alone would wrongly merge the two.
const win::PropList kOther = {{&kKeys[2], &kValues[4]}, {&kKeys[0], &kValues[0]}, {&kKeys[1], &kValues[2]}};
const win::PropList kNone = {};
// Must match the written text exactly, spacing and order included, because the tests search for it
// in the raw message.
const char kSharedJson[] = R"({"caption.size":"20","kind":"imagebutton","look":"normal"})";

// The windows 0x2000, 0x2004, ... holding the lists given, with their
// properties left in the window (as the host reads them), and the same
// windows each with a copy of its own.
std::map<uintptr_t, const win::PropList*> g_listOf;
// at() throws for an id that Windows did not register, where operator[] would add a null pointer
// to be dereferenced here. The list is returned by reference, so it has to live until the message
// is built.
const win::PropList& ListOf(const win::WindowState& s) {
    return *g_listOf.at(s.id);
}
// Builds the same windows twice: in shared their properties are empty and reachable only through
// ListOf, in own they are copied in. Both must describe the same content, as the tests compare the
// messages made from them.
void Windows(const std::vector<const win::PropList*>& lists, std::vector<win::WindowState>& shared,
             std::vector<win::WindowState>& own) {
    // The ids start at 0x2000 on each call, so entries of an earlier call would otherwise remain
    // behind the new ones.
    g_listOf.clear();
    shared.clear();
    own.clear();
    for (size_t i = 0; i < lists.size(); ++i) {
        win::WindowState s = EditState();
        s.id = 0x2000 + 4 * i;
        // EditState brings two properties of its own, which would otherwise end up in the own
        // windows only.
        s.props.clear();
        g_listOf[s.id] = lists[i];
        // This copy has to be taken before the next line fills in the properties.
        shared.push_back(s);
        for (const win::PropRef& p : *lists[i]) s.props[*p.key] = *p.value;
        own.push_back(s);
    }
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Searches on from one character past each hit, so overlapping matches count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ProtocolMessages, ASharedPropertyListGoesOnceAndEachWindowRefersToIt) {
    std::vector<win::WindowState> shared, own;
    Windows({&kShared, &kShared, &kOther, &kShared}, shared, own);
    // Three windows hold kShared and one holds kOther. The list must appear once here and three
    // times in the message with inline properties.
    const std::string message = host::SnapshotMessage(shared, 0, ListOf);
    const std::string old = host::SnapshotMessage(own);
    EXPECT_EQ(Count(message, kSharedJson), 1u) << message;
    EXPECT_EQ(Count(old, kSharedJson), 3u) << old;
    json snap = json::parse(message);
    // kOther is not in the table, since a single holder gains nothing from a reference.
    EXPECT_EQ(snap["propSets"], json::array({json::parse(kSharedJson)}));
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(snap["windows"][i]["propSet"], 0) << i;
        EXPECT_FALSE(snap["windows"][i].contains("props")) << i;
    }
    // The list only one window holds stays with it.
    EXPECT_EQ(snap["windows"][2]["props"], json({{"kind", "imagebutton"}, {"look", "select"}, {"caption.size", "\"q\""}}));
    EXPECT_FALSE(snap["windows"][2].contains("propSet"));
    EXPECT_EQ(testsupport::Expanded(snap), json::parse(old));

    // Byte for byte: the table out and each reference replaced by the list
    // gives the message of old.
    std::string back = message;
    // The trailing comma belongs to the removed piece, or the text left over would not match the
    // inline message.
    const std::string table = std::string("\"propSets\":[") + kSharedJson + "],";
    ASSERT_NE(back.find(table), std::string::npos) << back;
    back.erase(back.find(table), table.size());
    // This ends because the inserted text does not contain the searched one. Searching for 0 alone
    // is enough, as the table has a single entry.
    for (size_t at; (at = back.find("\"propSet\":0")) != std::string::npos;)
        back.replace(at, std::strlen("\"propSet\":0"), std::string("\"props\":") + kSharedJson);
    EXPECT_EQ(back, old);
}

TEST(ProtocolMessages, OnlyListsThatSeveralWindowsHoldGoIntoTheTable) {
    // A local list: the pointers to it in g_listOf are good only while this test runs.
    const win::PropList kMine = {{&kKeys[1], &kValues[2]}};
    // In the case "numbered as first met", kOther gets 0 because its first window comes first,
    // although kShared is the first list to be met twice. Empty lists stay inline however many
    // windows hold one.
    struct Case {
        const char* name;
        std::vector<const win::PropList*> lists;
        std::vector<int> refs;  // each window's index into the table, -1: its list inline
    } cases[] = {
        {"two lists shared", {&kShared, &kOther, &kShared, &kOther}, {0, 1, 0, 1}},
        {"numbered as first met", {&kOther, &kMine, &kShared, &kShared, &kOther}, {0, -1, 1, 1, 0}},
        {"each its own", {&kShared, &kOther, &kMine}, {-1, -1, -1}},
        {"empty lists stay inline", {&kNone, &kNone, &kMine, &kNone}, {-1, -1, -1, -1}},
        {"one window", {&kShared}, {-1}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<win::WindowState> shared, own;
        Windows(c.lists, shared, own);
        // The 7 is passed to both messages, so that the comparison at the end of the loop differs
        // only in how properties are carried.
        json snap = json::parse(host::SnapshotMessage(shared, 7, ListOf));
        int tableSize = 0;
        for (size_t i = 0; i < c.refs.size(); ++i) {
            const json& w = snap["windows"][i];
            if (c.refs[i] < 0) {
                EXPECT_TRUE(w.contains("props") && !w.contains("propSet")) << c.name << " " << i << ": " << w.dump();
            } else {
                // value() gives -1 when the member is missing, so a window with an inline list
                // fails here with a clear message.
                EXPECT_EQ(w.value("propSet", -1), c.refs[i]) << c.name << " " << i << ": " << w.dump();
                EXPECT_FALSE(w.contains("props")) << c.name << " " << i;
                // Indexes start at 0 without gaps, so the largest one plus 1 is the table's size:
                // refs 0, -1, 1, 1, 0 give 2.
                tableSize = std::max(tableSize, c.refs[i] + 1);
            }
        }
        // With nothing shared the table member is left out and not sent empty.
        if (tableSize == 0) EXPECT_FALSE(snap.contains("propSets")) << c.name;
        else EXPECT_EQ(snap["propSets"].size(), size_t(tableSize)) << c.name;
        EXPECT_EQ(testsupport::Expanded(snap), json::parse(host::SnapshotMessage(own, 7))) << c.name;
    }
}

// ---- input messages ---------------------------------------------------------------

TEST(ProtocolInput, ValidMessages) {
    // One command is used for all the messages on purpose: each parse must start from the
    // defaults, or a field of the message before would leak into the next.
    InputCommand c;
    std::string error;

    ASSERT_TRUE(
        host::ParseInput(R"({"t":"mouse","kind":"down","hwnd":4100,"x":5,"y":-3,"button":"right","seq":9})", c, error))
        << error;
    EXPECT_EQ(c.kind, InputCommand::Kind::Mouse);
    EXPECT_EQ(c.mouse, InputCommand::MouseKind::Down);
    EXPECT_EQ(c.hwnd, 4100u);
    EXPECT_EQ(c.x, 5);
    EXPECT_EQ(c.y, -3);
    EXPECT_TRUE(c.rightButton);
    EXPECT_EQ(c.seq, 9);

    ASSERT_TRUE(host::ParseInput(R"({"t":"mouse","kind":"move","hwnd":1,"x":0,"y":0})", c, error)) << error;
    EXPECT_EQ(c.mouse, InputCommand::MouseKind::Move);
    EXPECT_FALSE(c.rightButton);  // left is the default
    // The previous message set 9. Going back to -1 shows the reset, and -1 means that the message
    // carried no number.
    EXPECT_EQ(c.seq, -1);

    ASSERT_TRUE(host::ParseInput(U8(u8R"({"t":"text","hwnd":4100,"text":"中文","selStart":1,"selEnd":3})"), c, error))
        << error;
    EXPECT_EQ(c.kind, InputCommand::Kind::Text);
    EXPECT_EQ(c.text, U8(u8"中文"));
    // The command keeps both forms of the text, as received and converted.
    EXPECT_EQ(c.gbk, "中文");  // GBK, as typed into the process
    EXPECT_TRUE(c.hasSelection);
    EXPECT_EQ(c.selStart, 1);
    EXPECT_EQ(c.selEnd, 3);

    ASSERT_TRUE(host::ParseInput(R"({"t":"text","hwnd":4100,"text":"12"})", c, error)) << error;
    // Left out as a pair, the selection must read as absent although the message before had one.
    EXPECT_FALSE(c.hasSelection);

    ASSERT_TRUE(host::ParseInput(R"({"t":"key","vk":9,"shift":true})", c, error)) << error;
    EXPECT_EQ(c.kind, InputCommand::Kind::Key);
    EXPECT_EQ(c.vk, static_cast<unsigned>(VK_TAB));
    EXPECT_TRUE(c.shift);

    ASSERT_TRUE(host::ParseInput(R"({"t":"select","hwnd":4100,"start":0,"end":4})", c, error)) << error;
    EXPECT_EQ(c.kind, InputCommand::Kind::Select);
    EXPECT_EQ(c.selEnd, 4);

    ASSERT_TRUE(host::ParseInput(R"({"t":"choose","hwnd":4100,"index":2})", c, error)) << error;
    EXPECT_EQ(c.kind, InputCommand::Kind::Choose);
    EXPECT_EQ(c.index, 2);
}

TEST(ProtocolInput, EveryAllowedKeyAndNoOther) {
    std::vector<unsigned> allowed = {VK_BACK, VK_TAB,  VK_RETURN, VK_ESCAPE, VK_SPACE, VK_END,
                                     VK_HOME, VK_LEFT, VK_UP,     VK_RIGHT,  VK_DOWN,  VK_DELETE};
    // Goes through all the values a byte can hold, so a key that slips into the accepted set by
    // accident is found. 65 is refused here because the message has no ctrl.
    for (unsigned vk = 0; vk < 256; ++vk) {
        InputCommand c;
        std::string error;
        bool want = std::find(allowed.begin(), allowed.end(), vk) != allowed.end();
        EXPECT_EQ(host::ParseInput(R"({"t":"key","vk":)" + std::to_string(vk) + "}", c, error), want) << vk;
    }
}

TEST(ProtocolInput, CtrlAAndTheTextASelectionWasMadeOn) {
    InputCommand c;
    std::string error;
    // The letter A is accepted only together with ctrl; the same message without it is refused in
    // the tests below.
    ASSERT_TRUE(host::ParseInput(R"({"t":"key","vk":65,"ctrl":true})", c, error)) << error;
    EXPECT_EQ(c.vk, 65u);
    EXPECT_TRUE(c.ctrl);
    EXPECT_FALSE(c.shift);

    ASSERT_TRUE(host::ParseInput(U8(u8R"({"t":"select","hwnd":7,"start":0,"end":3,"base":"中文x"})"), c, error))
        << error;
    EXPECT_TRUE(c.hasBase);
    EXPECT_EQ(c.base, U8(u8"中文x"));
    // The same command just held a base, so this shows that hasBase is cleared when the field is
    // missing.
    ASSERT_TRUE(host::ParseInput(R"({"t":"select","hwnd":7,"start":0,"end":3})", c, error)) << error;
    EXPECT_FALSE(c.hasBase);
    ASSERT_TRUE(host::ParseInput(R"({"t":"text","hwnd":7,"text":"1","selStart":0,"selEnd":3,"base":"192"})", c, error))
        << error;
    EXPECT_TRUE(c.hasBase);
    EXPECT_EQ(c.base, "192");

    EXPECT_FALSE(host::ParseInput(R"({"t":"select","hwnd":7,"start":0,"end":3,"base":5})", c, error));
    EXPECT_NE(error.find("\"base\""), std::string::npos) << error;
    // One character above the limit, so a check that is off by one would let it through.
    std::string huge =
        R"({"t":"select","hwnd":7,"start":0,"end":3,"base":")" + std::string(host::kMaxBaseText + 1, 'x') + "\"}";
    EXPECT_FALSE(host::ParseInput(huge, c, error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    // A flag must be a JSON boolean; the number 1 is not taken for true.
    EXPECT_FALSE(host::ParseInput(R"({"t":"key","vk":65,"ctrl":1})", c, error));
}

// A selection made on the text the user saw, carried over onto the text the
// field holds when it is applied.
struct RebaseCase {
    // Offsets count UTF-16 units, which is why the texts are u16string. A caret is a selection
    // whose start equals its end.
    const char* name;
    std::u16string base, now;
    int start, end;  // on base
    int wantStart, wantEnd;  // on now
};

class RebaseTest : public ::testing::TestWithParam<RebaseCase> {};

TEST_P(RebaseTest, KeepsWhatTheUserSawSelected) {
    const RebaseCase& c = GetParam();
    // RebaseSelection changes its two offsets in place, so the case's values are copied first.
    int start = c.start, end = c.end;
    host::RebaseSelection(c.base, c.now, start, end);
    EXPECT_EQ(start, c.wantStart);
    EXPECT_EQ(end, c.wantEnd);
    // These three hold for each case, whatever its expected numbers: the result is ordered and
    // lies within the new text.
    EXPECT_LE(0, start);
    EXPECT_LE(start, end);
    EXPECT_LE(end, static_cast<int>(c.now.size()));
}

// From abcdef to abXYZef the changed part is cd, now XYZ. A selection 1 to 3 ends inside it and
// grows to 1 to 5; one from 3 to 5 starts inside it and becomes 2 to 6. Text inserted right at the
// edge of a selection stays outside, so 0 to 3 on 192 is still 0 to 3 on 1925, but a bare caret at
// that spot moves behind it, from 1 to 2 when 1 becomes 12.
INSTANTIATE_TEST_SUITE_P(
    Protocol, RebaseTest,
    ::testing::Values(RebaseCase{"SameTextUnchanged", u"192", u"192", 0, 3, 0, 3},
                      RebaseCase{"CaretBehindTextTypedAtTheEnd", u"1", u"12", 1, 1, 2, 2},
                      RebaseCase{"CaretBehindTextTypedInTheMiddle", u"abcd", u"abxcd", 2, 2, 3, 3},
                      RebaseCase{"CaretBeforeTheChangeStays", u"abcd", u"abxcd", 1, 1, 1, 1},
                      RebaseCase{"CaretAfterTheChangeMoves", u"abcd", u"abxcd", 3, 3, 4, 4},
                      RebaseCase{"SelectionBeforeInsertedTextLeavesItOut", u"192", u"1925", 0, 3, 0, 3},
                      RebaseCase{"SelectionAfterInsertedTextLeavesItOut", u"中文", u"ab中文", 0, 2, 2, 4},
                      RebaseCase{"SelectionOverReplacedTextTakesTheReplacement", u"192", u"10", 0, 3, 0, 2},
                      RebaseCase{"SelectionEndingInsideAChangeTakesAllOfIt", u"abcdef", u"abXYZef", 1, 3, 1, 5},
                      RebaseCase{"SelectionStartingInsideAChangeTakesAllOfIt", u"abcdef", u"abXYZef", 3, 5, 2, 6},
                      RebaseCase{"TextEmptiedMeanwhile", u"8080", u"", 0, 4, 0, 0},
                      RebaseCase{"OffsetsBeyondTheBaseAreHeldToItsEnd", u"ab", u"abc", 5, 9, 3, 3},
                      RebaseCase{"DeletionBeforeACaret", u"abcd", u"acd", 3, 3, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    std::string message;
    // Only a part of the message, so the wording around it may change without touching the table.
    const char* errorPart;
};

// The hwnd cases separate two refusals. 18446744073709551615 still fits an unsigned 64-bit integer
// and is out of range, while 99999999999999999999999 is too large for that, is read as floating
// point and so is not an integer. 9007199254740992 is 2^53, beyond which a JavaScript number
// cannot hold every integer.
TEST(ProtocolInput, MalformedMessagesAreRefusedWithAReason) {
    std::string longText(host::kMaxInputText + 1, 'a');
    // Balanced brackets, so this is correct JSON and has to be refused for its depth alone. The
    // last case of the table shows that depth counts inside a field ParseInput has no use for:
    // with the outer object, its braces go five deep.
    std::string deep(50, '[');
    deep += std::string(50, ']');
    BadCase cases[] = {
        {"", "not valid JSON"},
        {"{", "not valid JSON"},
        {"{\"t\":\"mouse\",}", "not valid JSON"},
        {"\xff\xfe{}", "not valid JSON"},
        {"[1,2]", "JSON object"},
        {"\"text\"", "JSON object"},
        {"{}", "missing field \"t\""},
        {R"({"t":5})", "\"t\" must be a string"},
        {R"({"t":"explode"})", "unknown message type"},
        {R"({"t":"mouse","kind":"down","x":1,"y":1})", "missing field \"hwnd\""},
        {R"({"t":"mouse","kind":"down","hwnd":"4100","x":1,"y":1})", "\"hwnd\" must be an integer"},
        {R"({"t":"mouse","kind":"down","hwnd":0,"x":1,"y":1})", "\"hwnd\" is out of range"},
        {R"({"t":"mouse","kind":"down","hwnd":-4,"x":1,"y":1})", "\"hwnd\" is out of range"},
        {R"({"t":"mouse","kind":"down","hwnd":1e300,"x":1,"y":1})", "\"hwnd\" must be an integer"},
        {R"({"t":"mouse","kind":"down","hwnd":18446744073709551615,"x":1,"y":1})", "\"hwnd\" is out of range"},
        {R"({"t":"mouse","kind":"down","hwnd":99999999999999999999999,"x":1,"y":1})", "\"hwnd\" must be an integer"},
        {R"({"t":"mouse","kind":"down","hwnd":9007199254740992,"x":1,"y":1})", "\"hwnd\" is out of range"},
        {R"({"t":"mouse","kind":"down","hwnd":1,"x":40000,"y":1})", "\"x\" is out of range"},
        {R"({"t":"mouse","kind":"down","hwnd":1,"x":1,"y":-40000})", "\"y\" is out of range"},
        {R"({"t":"mouse","kind":"down","hwnd":1,"x":1.5,"y":1})", "\"x\" must be an integer"},
        {R"({"t":"mouse","kind":"down","hwnd":1,"x":true,"y":1})", "\"x\" must be an integer"},
        {R"({"t":"mouse","kind":"click","hwnd":1,"x":1,"y":1})", "\"kind\" must be"},
        {R"({"t":"mouse","kind":"down","hwnd":1,"x":1,"y":1,"button":"middle"})", "\"button\" must be"},
        {R"({"t":"mouse","kind":"down","hwnd":1,"x":1,"y":1,"button":1})", "\"button\" must be a string"},
        {R"({"t":"text","hwnd":1})", "missing field \"text\""},
        {R"({"t":"text","hwnd":1,"text":12})", "\"text\" must be a string"},
        {R"({"t":"text","hwnd":1,"text":")" + longText + "\"}", "too long"},
        {R"({"t":"text","hwnd":1,"text":"a","selStart":1})", "come together"},
        {R"({"t":"text","hwnd":1,"text":"a","selStart":3,"selEnd":1})", "after"},
        {R"({"t":"text","hwnd":1,"text":"a","selStart":0,"selEnd":70000})", "\"selEnd\" is out of range"},
        {U8(u8R"({"t":"text","hwnd":1,"text":"笑😀"})"), "GBK"},
        {R"({"t":"text","hwnd":1,"text":"\ud83d\ude00"})", "GBK"},
        {R"({"t":"key","vk":65})", "not accepted"},
        {R"({"t":"key","vk":256})", "\"vk\" is out of range"},
        {R"({"t":"key"})", "missing field \"vk\""},
        {R"({"t":"key","vk":9,"shift":"yes"})", "\"shift\" must be true or false"},
        {R"({"t":"select","hwnd":1,"start":0})", "missing field \"end\""},
        {R"({"t":"choose","hwnd":1,"index":-1})", "\"index\" is out of range"},
        {R"({"t":"choose","hwnd":1})", "missing field \"index\""},
        {R"({"t":"key","vk":9,"seq":-1})", "\"seq\" is out of range"},
        {R"({"t":"key","vk":9,"seq":"1"})", "\"seq\" must be an integer"},
        {deep, "nested too deeply"},
        {R"({"t":"key","vk":9,"x":{"a":{"b":{"c":{"d":1}}}}})", "nested too deeply"},
    };
    for (auto& c : cases) {
        InputCommand cmd;
        std::string error;
        // Cut to 80 bytes, since the case with the over-long text would flood the output.
        EXPECT_FALSE(host::ParseInput(c.message, cmd, error)) << c.message.substr(0, 80);
        EXPECT_NE(error.find(c.errorPart), std::string::npos)
            << "message " << c.message.substr(0, 80) << " gave error \"" << error << "\"";
    }
}

TEST(ProtocolInput, TextWithoutGbkFormNamesTheCharacter) {
    InputCommand c;
    std::string error;
    // (Outside the test macros: they quote their arguments as GBK text.)
    const std::string message = U8(u8R"({"t":"text","hwnd":1,"text":"网络😀配置"})");
    // The error has to quote the character itself in these marks, so that the user learns which
    // one cannot be typed.
    const std::string named = U8(u8"“😀”");
    EXPECT_FALSE(host::ParseInput(message, c, error));
    EXPECT_NE(error.find(named), std::string::npos) << error;
    // The characters around it do have a GBK form, but the text is refused as a whole and no part
    // of it is left behind.
    EXPECT_TRUE(c.gbk.empty()) << "nothing is typed";
}

TEST(ProtocolInput, ErrorOfANumberedMessageCarriesItsNumber) {
    InputCommand c;
    std::string error;
    // The key is refused, yet seq has been read, so the caller can name the message when it
    // reports the error.
    EXPECT_FALSE(host::ParseInput(R"({"t":"key","vk":65,"seq":12})", c, error));
    EXPECT_EQ(c.seq, 12);
    EXPECT_FALSE(host::ParseInput(R"({"t":"nope"})", c, error));
    // An unnumbered message must not keep the 12 of the one before, or its error would be credited
    // to the wrong message.
    EXPECT_EQ(c.seq, -1);
}

TEST(ProtocolInput, BracesInsideStringsDoNotCountAsNesting) {
    InputCommand c;
    std::string error;
    // The text opens ten brackets, twice the depth refused above, and they must not count because
    // they are inside a string. The escaped quote among them must not end the string either, or
    // the brackets after it would be counted.
    EXPECT_TRUE(host::ParseInput(R"({"t":"text","hwnd":1,"text":"[[[[[{{{{{\"]]]]"})", c, error)) << error;
    EXPECT_EQ(c.text, "[[[[[{{{{{\"]]]]");
}

}  // namespace
