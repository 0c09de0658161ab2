// The "changes" message carries a window the browser holds as only the
// fields that changed; merged into what the browser holds (as web/model.js
// does), every step gives the window as a whole message would.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/Protocol.h"
#include "host/SentState.h"
#include "tests/support/Messages.h"

namespace {

using nlohmann::json;

// The common starting window. Each call gives the same state but for the id, so a test can change
// one field and know that nothing else differs. The text "A" is of the short form that the record
// keeps in place, and hasFont is set so that the cases which change the font have one to start
// from.
win::WindowState Button(uintptr_t id) {
    win::WindowState s;
    s.id = id;
    s.parent = 0x1000;
    s.className = "BUTTON";
    s.style = 0x5001000b;
    s.ctrlId = 14101;
    s.rect = RECT{10, 50, 210, 88};
    s.zOrder = 2;
    s.text = "A";
    s.visible = true;
    s.hasFont = true;
    s.font.face = "F";
    s.font.height = -12;
    s.props = {{"kind", "imagebutton"}, {"look", "normal"}, {"checked", "0"}, {"img.normal", "M.dll/13391"}};
    return s;
}

// What the browser holds: whole windows replace, other entries merge.
class Browser {
public:
    // Applies one message in the order changed, then destroyed. The ASSERT macros return from Take
    // alone, not from the test that called it, so a test goes on after a failure here and its own
    // comparisons run too.
    void Take(const std::string& message) {
        json m = testsupport::Expanded(json::parse(message));
        ASSERT_EQ(m["t"], "changes");
        for (auto& w : m["changed"]) {
            uintptr_t id = w["id"].get<uintptr_t>();
            // The class name marks a whole window: the entry replaces what is held, and properties
            // the browser had before are dropped with it. Without "cls" the entry is a part and
            // goes on to the merge below.
            if (w.contains("cls")) {
                windows[id] = w;
                continue;
            }
            // Must come before windows[id], which would create an empty window for an unknown id
            // and hide that a part was sent too early.
            ASSERT_TRUE(windows.count(id)) << "a part of a window the browser never got: " << w.dump();
            json& held = windows[id];
            for (auto& [key, value] : w.items()) {
                if (key == "props") {
                    // Properties merge one by one, since the entry names just those that changed;
                    // assigning the whole "props" object would lose the rest. A merge cannot take
                    // a name away, which is why a vanished property needs a whole window.
                    for (auto& [name, prop] : value.items()) held["props"][name] = prop;
                } else {
                    held[key] = value;
                }
            }
        }
        for (auto& id : m["destroyed"]) windows.erase(id.get<uintptr_t>());
    }
    std::map<uintptr_t, json> windows;
};

// Gives the window's entry after testsupport::Expanded has worked on the message, or a JSON null
// when the message has none for that id. Tests use is_null() on the result to tell "nothing sent"
// from "sent".
json Entry(const std::string& message, uintptr_t id) {
    const json m = testsupport::Expanded(json::parse(message));
    for (auto& w : m["changed"])
        if (w["id"] == id) return w;
    return nullptr;
}

// Top-level keys alone: a changed look and a new caption.color both show up as "props". Which
// properties went is covered by the merge into the browser.
std::set<std::string> Keys(const json& w) {
    std::set<std::string> out;
    for (auto& [key, value] : w.items()) out.insert(key);
    return out;
}

// One change to the starting window and the keys it must cause. The name becomes part of the
// test's name.
struct FieldCase {
    const char* name;
    std::function<void(win::WindowState&)> change;
    std::set<std::string> sent;  // besides "id"
};

class SentStateFields : public ::testing::TestWithParam<FieldCase> {};

// Checks from both sides: the key set shows that nothing superfluous goes, and the merge shows
// that nothing is lacking.
TEST_P(SentStateFields, OnlyTheChangedFieldGoesAndMergesIntoTheWholeWindow) {
    host::SentState sent;
    win::WindowState s = Button(0x2000);
    // The record and the browser must start from the same state. Remember notes the window as
    // already sent without making a message, so the browser's copy is filled in by hand.
    sent.Remember({s});
    Browser browser;
    browser.windows[s.id] = host::WindowJson(s);

    GetParam().change(s);
    win::StateChanges ch;
    ch.changed.push_back(s);
    // Making the message also updates the record, which is why the second call with the same
    // changes at the end finds nothing to send.
    std::string msg = sent.ChangesMessage(ch);
    json entry = Entry(msg, s.id);
    ASSERT_FALSE(entry.is_null()) << msg;
    std::set<std::string> want = GetParam().sent;
    // The id goes with every part, as the browser needs it to find the window; the cases leave it
    // out of their lists.
    want.insert("id");
    EXPECT_EQ(Keys(entry), want) << entry.dump();
    browser.Take(msg);
    EXPECT_EQ(browser.windows[s.id], host::WindowJson(s));

    // The same state again sends nothing of the window.
    EXPECT_TRUE(Entry(sent.ChangesMessage(ch), s.id).is_null());
}

// A key is sent with its full value even if a part of it changed: rect.top goes from 50 to 93, yet
// the whole "rect" must go, because the browser merges inside "props" and replaces other keys.
// GoogleTest needs the names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fields, SentStateFields,
    ::testing::Values(
        FieldCase{"look", [](win::WindowState& s) { s.props["look"] = "select"; }, {"props"}},
        FieldCase{"newProp", [](win::WindowState& s) { s.props["caption.color"] = "#747271"; }, {"props"}},
        FieldCase{"text", [](win::WindowState& s) { s.text = "B"; }, {"text"}},
        FieldCase{"longText", [](win::WindowState& s) { s.text = std::string(40, 'x'); }, {"text"}},
        FieldCase{"textGone", [](win::WindowState& s) { s.text.clear(); }, {"text"}},
        FieldCase{"face", [](win::WindowState& s) { s.font.face = "G"; }, {"font"}},
        FieldCase{"faceGone", [](win::WindowState& s) { s.font.face.clear(); }, {"font"}},
        FieldCase{"rect", [](win::WindowState& s) { s.rect.top += 43; }, {"rect"}},
        FieldCase{"z", [](win::WindowState& s) { s.zOrder = 1; }, {"z"}},
        FieldCase{"focusAndPushed",
                  [](win::WindowState& s) {
                      // Two fields changed between two messages travel in one entry, each under
                      // its own key.
                      s.focused = true;
                      s.pushed = true;
                  },
                  {"focused", "pushed"}},
        FieldCase{"enabledVisible",
                  [](win::WindowState& s) {
                      s.enabled = false;
                      s.visible = false;
                  },
                  {"enabled", "visible"}},
        FieldCase{"check", [](win::WindowState& s) { s.check = 1; }, {"check"}},
        FieldCase{"fontDeleted", [](win::WindowState& s) { s.font.deleted = true; }, {"font"}},
        FieldCase{"fontGone", [](win::WindowState& s) { s.hasFont = false; }, {"font"}},
        FieldCase{"dcColor",
                  [](win::WindowState& s) {
                      // The flag and the color make up one key, "dcColor", so two changed members
                      // give one entry in the expected set.
                      s.hasDcTextColor = true;
                      s.dcTextColor = 0x123456;
                  },
                  {"dcColor"}},
        FieldCase{"cursor", [](win::WindowState& s) { s.cursor = reinterpret_cast<HCURSOR>(32649); }, {"cursor"}},
        FieldCase{"style", [](win::WindowState& s) { s.style |= WS_DISABLED; }, {"style"}},
        FieldCase{"parent", [](win::WindowState& s) { s.parent = 0x1004; }, {"parent"}},
        FieldCase{"items",
                  [](win::WindowState& s) {
                      // The list and its selection are separate keys, and both are expected since
                      // both changed.
                      s.items = {"x", "y"};
                      s.curSel = 1;
                  },
                  {"items", "curSel"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The record holds a text of up to 15 bytes in place and a longer one apart,
// the items, selection and scroll state only while any is not the default:
// each step, one field after another, sends what changed and nothing when
// the same comes again.
TEST(SentState, TextFaceAndItemsAcrossTheirForms) {
    host::SentState sent;
    win::WindowState s = Button(0x2000);
    sent.Remember({s});
    Browser browser;
    browser.windows[s.id] = host::WindowJson(s);
    // The steps build on one another in s, so their order matters. "16 others" keeps the length of
    // "16 bytes" and differs in the last byte, which a comparison of lengths would miss. "a NUL
    // inside" follows the text "A": a comparison that stopped at the NUL would see no change. "one
    // empty item" must differ from no items at all.
    const std::vector<std::pair<const char*, std::function<void(win::WindowState&)>>> steps = {
        {"15 bytes", [](win::WindowState& w) { w.text = std::string(15, 'a'); }},
        {"16 bytes", [](win::WindowState& w) { w.text = std::string(16, 'a'); }},
        {"16 others", [](win::WindowState& w) { w.text = std::string(15, 'a') + "b"; }},
        {"longer", [](win::WindowState& w) { w.text = std::string(300, 'c'); }},
        {"short again", [](win::WindowState& w) { w.text = "A"; }},
        {"a NUL inside", [](win::WindowState& w) { w.text = std::string("A\0B", 3); }},
        {"face", [](win::WindowState& w) { w.font.face = "Other"; }},
        {"face back", [](win::WindowState& w) { w.font.face = "F"; }},
        {"items", [](win::WindowState& w) { w.items = {"x", "y"}; }},
        {"items changed", [](win::WindowState& w) { w.items = {"x", "z"}; }},
        {"items gone", [](win::WindowState& w) { w.items.clear(); }},
        {"one empty item", [](win::WindowState& w) { w.items = {""}; }},
        {"a selected item", [](win::WindowState& w) { w.curSel = 0; }},
        {"no items, none selected",
         [](win::WindowState& w) {
             // Both go back together, so that this step leaves neither items nor a selection
             // behind before the scroll steps begin.
             w.items.clear();
             w.curSel = -1;
         }},
        {"scroll bar",
         [](win::WindowState& w) {
             w.hasScroll = true;
             w.scrollMax = 100;
             w.scrollPage = 10;
             w.thumbEnd = 20;
         }},
        {"scrolled",
         [](win::WindowState& w) {
             // The thumb's end moves by 3, from 20 to 23, while scrollMax and scrollPage stay as
             // the step before set them.
             w.scrollPos = 5;
             w.thumbStart = 3;
             w.thumbEnd = 23;
         }},
        {"scroll state all 0",
         [](win::WindowState& w) {
             // hasScroll stays true: a window with a scroll bar whose numbers are all 0 is not the
             // same as one without a scroll bar. The next step then sets scrollMax alone, starting
             // from these zeros.
             w.scrollMax = w.scrollPage = w.scrollPos = w.thumbStart = w.thumbEnd = 0;
         }},
        {"scroll bar again", [](win::WindowState& w) { w.scrollMax = 50; }},
    };
    // Each step is checked three ways: something was sent, the merged window equals the whole one,
    // and the same state again sends nothing. EXPECT lets the later steps run after a failure, and
    // the step's name tells which one it was.
    for (const auto& [name, change] : steps) {
        change(s);
        win::StateChanges ch;
        ch.changed.push_back(s);
        const std::string msg = sent.ChangesMessage(ch);
        EXPECT_FALSE(Entry(msg, s.id).is_null()) << name << ": the change was not sent";
        browser.Take(msg);
        EXPECT_EQ(browser.windows[s.id], host::WindowJson(s)) << name;
        EXPECT_TRUE(Entry(sent.ChangesMessage(ch), s.id).is_null()) << name << ": sent again unchanged";
    }
}

// Selection offsets are bytes in WindowState but UTF-16 units in the message, so their value there
// depends on the text in front of them.
TEST(SentState, TheSelectionOfAnEditGoesWithItsNewText) {
    host::SentState sent;
    win::WindowState s = Button(0x2000);
    s.className = "EDIT";
    s.props.clear();
    s.text = "ab";
    s.selStart = s.selEnd = 2;
    sent.Remember({s});
    // The literal is split because a hex escape takes in every hex digit that follows: "a" and "b"
    // would be read as part of \xd0.
    s.text =
        "\xd6\xd0"
        "ab";  // a double-byte character in front: the caret moves in UTF-16 units
    s.selStart = s.selEnd = 4;
    win::StateChanges ch;
    ch.changed.push_back(s);
    json entry = Entry(sent.ChangesMessage(ch), s.id);
    EXPECT_EQ(Keys(entry), (std::set<std::string>{"id", "text", "sel"}));
    // Byte offset 4 lies behind one double-byte character and two single-byte ones, 2 + 1 + 1
    // bytes, which is 1 + 1 + 1 = 3 UTF-16 units.
    EXPECT_EQ(entry["sel"], json::array({3, 3}));
}

TEST(SentState, NewWindowsGoWholeAndDestroyedOnesAreForgotten) {
    host::SentState sent;
    win::StateChanges ch;
    ch.changed.push_back(Button(0x2000));
    std::string first = sent.ChangesMessage(ch);
    EXPECT_EQ(Entry(first, 0x2000), host::WindowJson(Button(0x2000))) << "not held yet: whole";
    EXPECT_EQ(sent.Windows(), 1u);

    win::StateChanges gone;
    gone.destroyed.push_back(0x2000);
    // Reporting the window as destroyed does two things: its id goes to the browser, and the
    // record drops it, so the count falls from 1 to 0.
    json m = json::parse(sent.ChangesMessage(gone));
    EXPECT_EQ(m["destroyed"], json::array({0x2000}));
    EXPECT_EQ(sent.Windows(), 0u);
}

TEST(SentState, APropertyThatIsGoneSendsTheWindowWhole) {
    host::SentState sent;
    win::WindowState s = Button(0x2000);
    sent.Remember({s});
    // A part could not say this: the browser's merge adds and replaces names, so "checked" would
    // stay there with its old value. The whole window replaces the held one instead.
    s.props.erase("checked");
    win::StateChanges ch;
    ch.changed.push_back(s);
    EXPECT_EQ(Entry(sent.ChangesMessage(ch), s.id), host::WindowJson(s));
}

TEST(SentState, ClearedItSendsWindowsWholeAgain) {
    host::SentState sent;
    win::WindowState s = Button(0x2000);
    sent.Remember({s});
    // With the record empty there is nothing to compare with, so a change of one property, which
    // would otherwise go as a part, brings the whole window.
    sent.Clear();
    s.props["look"] = "over";
    win::StateChanges ch;
    ch.changed.push_back(s);
    EXPECT_EQ(Entry(sent.ChangesMessage(ch), s.id), host::WindowJson(s));
}

// A property whose values never repeat fills the table of texts; past its
// bound the table and the record start over, and what the browser holds
// stays right throughout.
TEST(SentState, ThePropertyTableStaysBoundedAndTheBrowserRight) {
    host::SentState sent;
    win::WindowState s = Button(0x2000);
    sent.Remember({s});
    Browser browser;
    browser.windows[s.id] = host::WindowJson(s);
    // Each round brings a new counter value, so 100 rounds more than the bound make sure that the
    // table has to start over at least once within the loop.
    const int rounds = static_cast<int>(host::SentState::kMaxAtoms) + 100;
    for (int i = 0; i < rounds; ++i) {
        s.props["counter"] = std::to_string(i);
        win::StateChanges ch;
        ch.changed.push_back(s);
        // Take handles either form, so the loop need not know in which round the record started
        // over and the window went whole again.
        browser.Take(sent.ChangesMessage(ch));
        ASSERT_LE(sent.Atoms(), host::SentState::kMaxAtoms + 16);
    }
    EXPECT_EQ(browser.windows[s.id], host::WindowJson(s));
}

// A click on one of many buttons: the bytes sent do not depend on how many
// buttons there are.
TEST(SentState, AChangeOfOneButtonAmongManyCostsTheSameBytes) {
    std::vector<size_t> sizes;
    for (int count : {10, 1000, 20000}) {
        host::SentState sent;
        std::vector<win::WindowState> all;
        // The ids step by 4 from 0x2000, so the button changed below, all[5], is 0x2014 in each of
        // the three runs. Its id takes the same number of digits each time and cannot alter the
        // size.
        for (int i = 0; i < count; ++i) all.push_back(Button(0x2000 + 4 * i));
        sent.Remember(all);
        win::WindowState s = all[5];
        s.props["look"] = "select";
        s.props["checked"] = "1";
        win::StateChanges ch;
        ch.changed.push_back(s);
        // Windows that the reader reports but that did not change send nothing.
        ch.changed.push_back(all[0]);
        sizes.push_back(sent.ChangesMessage(ch).size());
    }
    EXPECT_EQ(sizes[0], sizes[1]);
    EXPECT_EQ(sizes[1], sizes[2]);
    // Equal sizes alone would also hold if each message were equally large; this bound makes sure
    // that they are small as well.
    EXPECT_LT(sizes[0], 120u);
}

// New buttons of a list that hold one property list (the window layer's
// one list for them all) get it once, in the message's table, and refer to
// it; a window the browser holds still gets only the property that changed.
const std::string kKeys[] = {"kind", "look", "checked", "img.normal"};
const std::string kValues[] = {"imagebutton", "normal", "0", "M.dll/13391", "select"};
// The entries point into kKeys and kValues, which live as long as the program, and stand in the
// order of their names: checked, img.normal, kind, look. kSelectedList differs in the value of
// look alone.
const win::PropList kButtonList = {{&kKeys[2], &kValues[2]}, {&kKeys[3], &kValues[3]}, {&kKeys[0], &kValues[0]},
                                   {&kKeys[1], &kValues[1]}};
const win::PropList kSelectedList = {{&kKeys[2], &kValues[2]}, {&kKeys[3], &kValues[3]}, {&kKeys[0], &kValues[0]},
                                     {&kKeys[1], &kValues[4]}};
// Returns a reference, so the new windows get the very same list object and not equal copies of
// it.
const win::PropList& ButtonList(const win::WindowState& s) {
    return s.id == 0x2000 ? kSelectedList : kButtonList;
}

TEST(SentState, NewWindowsSharingAListGetItOnce) {
    host::SentState sent;
    win::WindowState held = Button(0x2000);
    sent.Remember({held});
    Browser browser;
    browser.windows[held.id] = host::WindowJson(held);

    win::StateChanges ch;
    std::vector<win::WindowState> want;
    for (uintptr_t id : {0x2000, 0x2004, 0x2008, 0x200c}) {
        win::WindowState s = Button(id);
        s.text = "B" + std::to_string(id);
        if (id == 0x2000) s.props["look"] = "select";
        // Kept before the properties are cleared: this copy is what the browser must end up with,
        // while the window passed on gets its properties from ButtonList.
        want.push_back(s);
        s.props.clear();  // left in the window, as the host reads them
        ch.changed.push_back(s);
    }
    const std::string msg = sent.ChangesMessage(ch, {}, ButtonList);
    // Parsed without testsupport::Expanded, to see the table and the references as they are sent.
    json m = json::parse(msg);
    // One list, though ButtonList hands out two: the selected one belongs to the held window,
    // whose entry carries just the changed property and refers to no list.
    ASSERT_EQ(m["propSets"], json::array({json({{"kind", "imagebutton"}, {"look", "normal"}, {"checked", "0"},
                                                {"img.normal", "M.dll/13391"}})}))
        << msg;
    ASSERT_EQ(m["changed"].size(), 4u);
    // The window the browser holds: its id, the field and the property that changed.
    EXPECT_EQ(m["changed"][0], json({{"id", 0x2000}, {"text", "B8192"}, {"props", {{"look", "select"}}}}));
    for (int i : {1, 2, 3}) {
        // The number is an index into propSets, so 0 is its first and here sole list.
        EXPECT_EQ(m["changed"][i]["propSet"], 0) << msg;
        EXPECT_FALSE(m["changed"][i].contains("props")) << msg;
    }
    browser.Take(msg);
    for (const win::WindowState& s : want) EXPECT_EQ(browser.windows[s.id], host::WindowJson(s)) << s.id;

    // Sent again unchanged: nothing, and no table.
    const std::string again = sent.ChangesMessage(ch, {}, ButtonList);
    // Comparing the whole message also shows that no propSets key is left when no window needs it.
    EXPECT_EQ(json::parse(again), json({{"t", "changes"}, {"changed", json::array()}, {"destroyed", json::array()}}));
    // One new window alone keeps its list.
    win::StateChanges one;
    one.changed.push_back(Button(0x3000));
    // A list that one window uses stays in that window's entry, which is then the same as
    // WindowJson gives.
    json single = json::parse(sent.ChangesMessage(one, {}, ButtonList));
    EXPECT_FALSE(single.contains("propSets"));
    EXPECT_EQ(single["changed"][0], host::WindowJson(Button(0x3000)));
}

}  // namespace
