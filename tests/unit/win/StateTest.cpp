// The state reader: full snapshots, the changes since the last read, and
// destroyed windows.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

// Checks that a reader which took one snapshot can stay current from its batches of changes alone.
// Tests take a Snapshot, which sets the reader's place, then alter some windows and call Changes,
// which returns what differs and moves the place forward. Ids and Find match the returned states
// to window handles. The fixture starts each test with radio button A1 checked and the focus in
// the edit, so the effects of a click are known beforehand. Mirror replays the batches over a long
// run of steps and compares the outcome with a fresh reader.
const win::DialogItemTemplate kItems[] = {
    {"BUTTON", "A1", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0, 10, 10, 60, 10, IDC_RADIO_A1},
    {"BUTTON", "A2", WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 10, 22, 60, 10, IDC_RADIO_A2},
    {"BUTTON", "B1", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0, 80, 10, 60, 10, IDC_RADIO_B1},
    {"STATIC", "label", WS_VISIBLE, 0, 80, 40, 60, 10, IDC_STATIC},
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 40, 60, 14, IDC_EDIT},
    {"BUTTON", "push", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 80, 60, 50, 14, IDC_PUSH},
    {WC_IPADDRESSA, "", WS_VISIBLE | WS_TABSTOP, 0, 10, 60, 60, 14, IDC_IP},
};
const win::DialogTemplate kTemplate = {
    2601,   WS_POPUP | DS_SETFONT,           0, 0, 0, 160, 90, "state", 9, "宋体", GB2312_CHARSET,
    kItems, sizeof kItems / sizeof kItems[0]};

// A state's id is the numeric value of the window handle, so handles and states can be compared
// through this cast.
uintptr_t Id(HWND h) {
    return reinterpret_cast<uintptr_t>(h);
}

// A set, so comparisons test which windows are present and ignore their order in the batch.
std::set<uintptr_t> Ids(const std::vector<win::WindowState>& v) {
    std::set<uintptr_t> out;
    for (auto& s : v) out.insert(s.id);
    return out;
}

// The pointer leads into v and is good only as long as that vector lives. A window that is not
// listed gives null, which tests also use to show that it is absent.
const win::WindowState* Find(const std::vector<win::WindowState>& v, HWND h) {
    for (auto& s : v)
        if (s.id == Id(h)) return &s;
    return nullptr;
}

class StateTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        Open(kTemplate);
        ::CheckDlgButton(Dlg(), IDC_RADIO_A1, BST_CHECKED);
        ::SetFocus(Item(IDC_EDIT));
    }
};

TEST_F(StateTest, SnapshotHoldsEveryWindowWithItsState) {
    win::StateReader reader;
    auto all = reader.Snapshot();
    // The dialog, its seven controls and the four fields of the IP control.
    EXPECT_EQ(all.size(), 12u);
    ASSERT_NE(Find(all, Dlg()), nullptr);
    // A parent of 0 marks a top-level window.
    EXPECT_EQ(Find(all, Dlg())->parent, 0u);
    EXPECT_EQ(Find(all, Dlg())->text, "state");
    const win::WindowState* a1 = Find(all, Item(IDC_RADIO_A1));
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->check, 1);
    EXPECT_EQ(a1->parent, Id(Dlg()));
    EXPECT_EQ(a1->ctrlId, IDC_RADIO_A1);
    EXPECT_EQ(a1->className, "BUTTON");
    EXPECT_TRUE(a1->visible);
    EXPECT_EQ(a1->text, "A1");
    EXPECT_TRUE(Find(all, Item(IDC_EDIT))->focused);
    EXPECT_FALSE(Find(all, Item(IDC_PUSH))->focused);
    // The snapshot already counts as a read, so nothing is pending straight after it.
    EXPECT_FALSE(reader.HasChanges());
    EXPECT_TRUE(reader.Changes().changed.empty());
}

TEST_F(StateTest, ChangesAfterAClickHoldTheChangedWindowsOnly) {
    win::StateReader reader;
    reader.Snapshot();
    Click(Item(IDC_RADIO_A2));
    EXPECT_TRUE(reader.HasChanges());
    auto c = reader.Changes();
    std::set<uintptr_t> ids = Ids(c.changed);
    EXPECT_TRUE(ids.count(Id(Item(IDC_RADIO_A2))));  // checked, focused
    EXPECT_TRUE(ids.count(Id(Item(IDC_RADIO_A1))));  // unchecked
    EXPECT_TRUE(ids.count(Id(Item(IDC_EDIT))));  // lost the focus
    for (int untouched : {IDC_RADIO_B1, IDC_STATIC, IDC_PUSH, IDC_IP})
        EXPECT_FALSE(ids.count(Id(Item(untouched)))) << untouched;
    // A change inside the dialog does not make the dialog itself count as changed.
    EXPECT_FALSE(ids.count(Id(Dlg())));
    EXPECT_EQ(Find(c.changed, Item(IDC_RADIO_A2))->check, 1);
    EXPECT_TRUE(Find(c.changed, Item(IDC_RADIO_A2))->focused);
    // The click has both pressed and released the button by now, so the pressed look must be gone
    // from the state.
    EXPECT_FALSE(Find(c.changed, Item(IDC_RADIO_A2))->pushed);
    EXPECT_EQ(Find(c.changed, Item(IDC_RADIO_A1))->check, 0);
    EXPECT_TRUE(c.destroyed.empty());
    // Read: nothing more until something changes.
    EXPECT_FALSE(reader.HasChanges());
    EXPECT_TRUE(reader.Changes().changed.empty());
    ::SetWindowTextA(Item(IDC_STATIC), "new");
    auto again = reader.Changes();
    EXPECT_EQ(Ids(again.changed), std::set<uintptr_t>{Id(Item(IDC_STATIC))});
    EXPECT_EQ(again.changed[0].text, "new");
}

TEST_F(StateTest, SettingTheSameStateAgainIsNoChange) {
    win::StateReader reader;
    reader.Snapshot();
    ::SetWindowTextA(Item(IDC_STATIC), "label");
    ::CheckDlgButton(Dlg(), IDC_RADIO_A1, BST_CHECKED);
    ::EnableWindow(Item(IDC_PUSH), TRUE);
    ::ShowWindow(Item(IDC_PUSH), SW_SHOW);
    // Each call above passes the value its window already has. A call alone must not mark a window
    // as changed, only a different value.
    EXPECT_TRUE(reader.Changes().changed.empty());
}

// The kit's properties of windows that have the same ones are held once
// (a long list's buttons), whichever order they were set in, before and
// after a reader's paint pass; a change of one window's is its own, and a
// list handed out by WindowProps stays as it was until that window changes.
TEST_F(StateTest, KitPropertiesAreSharedYetEachWindowKeepsItsOwn) {
    const HWND a = Item(IDC_PUSH), b = Item(IDC_STATIC), c = Item(IDC_RADIO_B1);
    // Copies a window's list into a map, so the comparisons below look at keys and values and not
    // at the order of the list.
    auto props = [](HWND h) {
        std::map<std::string, std::string> out;
        for (const win::PropRef& p : *win::WindowProps(h)) out[*p.key] = *p.value;
        return out;
    };
    const std::map<std::string, std::string> same{{"kind", "imagebutton"}, {"look", "normal"}, {"size", "12"}};
    for (const auto& [k, v] : same) win::SetWindowProp(a, k, v);
    // Sets the same three properties in reverse key order, so that sharing cannot depend on the
    // order of the calls.
    for (auto it = same.rbegin(); it != same.rend(); ++it) win::SetWindowProp(b, it->first, it->second);
    for (const auto& [k, v] : same) win::SetWindowProp(c, k, v);
    win::SetWindowProp(c, "look", "select");
    EXPECT_EQ(props(a), same);
    EXPECT_EQ(props(b), same);
    // Compares the pointers, not the contents: equal addresses show that both windows use one
    // list. The third window differs in a single value and must have another.
    EXPECT_EQ(win::WindowProps(a), win::WindowProps(b));
    EXPECT_NE(win::WindowProps(a), win::WindowProps(c));
    EXPECT_EQ(win::GetWindowProp(c, "look"), "select");

    // A reader's pass shares the lists set since; what it reads is right.
    win::StateReader reader;
    auto all = reader.Snapshot();
    ASSERT_NE(Find(all, a), nullptr);
    EXPECT_EQ(Find(all, a)->props, same);
    EXPECT_EQ(Find(all, c)->props.at("look"), "select");
    const win::PropList* held = win::WindowProps(b);
    // Kept for the last check, where it shows that nothing done to the other windows counted as a
    // change of this one.
    const uint64_t seqB = Find(all, b)->propsSeq;

    // One window's change is its own, and the same value again no change.
    win::SetWindowProp(a, "look", "over");
    win::SetWindowProp(b, "look", "normal");
    EXPECT_EQ(win::GetWindowProp(a, "look"), "over");
    EXPECT_EQ(props(b), same);
    // The same address as before: neither the other window's change nor setting an equal value
    // replaced this window's list.
    EXPECT_EQ(win::WindowProps(b), held);
    EXPECT_EQ(win::GetWindowProp(b, "look"), "normal");
    auto changes = reader.Changes();
    EXPECT_EQ(Ids(changes.changed), std::set<uintptr_t>{Id(a)});
    EXPECT_EQ(changes.changed[0].props.at("look"), "over");
    // Back to the same as b's: shared again, once read.
    win::SetWindowProp(a, "look", "normal");
    EXPECT_EQ(win::WindowProps(a), win::WindowProps(b));
    EXPECT_EQ(reader.Snapshot().size(), all.size());

    // A window gone takes its use only: the others keep theirs.
    ::DestroyWindow(a);
    // With this the third window has the same three values as b and should join its list, although
    // the window that first shared it is gone.
    win::SetWindowProp(c, "look", "normal");
    EXPECT_EQ(props(b), same);
    EXPECT_EQ(props(c), same);
    EXPECT_EQ(win::WindowProps(b), win::WindowProps(c));
    // The vector returned by Snapshot is a temporary that lives to the end of the full expression,
    // so the pointer from Find is still good when propsSeq is read.
    EXPECT_EQ(Find(reader.Snapshot(), b)->propsSeq, seqB);
}

// Several properties set at once end as the same ones set one by one
// would: in any order, the last of a key given twice counting, the window's
// other properties kept, the list shared with a window that has the same;
// the same again is no change.
TEST_F(StateTest, PropertiesSetAtOnceAreAsSetOneByOne) {
    const HWND a = Item(IDC_PUSH), b = Item(IDC_STATIC);
    win::SetWindowProp(a, "label", "new");
    win::SetWindowProp(a, "look", "normal");
    win::SetWindowProp(b, "label", "new");
    // The size is given twice, 9 and then 12, and the label is left out: the first must end as 12
    // and the second must keep its earlier value.
    win::SetWindowProps(b, {{"size", "9"}, {"look", "over"}, {"kind", "imagebutton"}, {"size", "12"}});
    for (const auto& [k, v] : std::map<std::string, std::string>{{"kind", "imagebutton"}, {"size", "12"}, {"look", "over"}})
        win::SetWindowProp(a, k, v);
    EXPECT_EQ(win::GetWindowProp(b, "label"), "new") << "a property not given stays";
    EXPECT_EQ(win::GetWindowProp(b, "size"), "12") << "the last of a key counts";
    EXPECT_EQ(win::WindowProps(a), win::WindowProps(b)) << "one shared list";

    win::StateReader reader;
    reader.Snapshot();
    // Both values equal the current ones, and the call leaves out label and size. Leaving them out
    // must not count as removing them.
    win::SetWindowProps(b, {{"look", "over"}, {"kind", "imagebutton"}});
    EXPECT_TRUE(reader.Changes().changed.empty());
    win::SetWindowProps(b, {{"look", "select"}, {"kind", "imagebutton"}});
    auto changes = reader.Changes();
    ASSERT_EQ(Ids(changes.changed), std::set<uintptr_t>{Id(b)});
    EXPECT_EQ(changes.changed[0].props.at("look"), "select");
    // The reported state holds the window's full set of properties, including those the last call
    // did not mention.
    EXPECT_EQ(changes.changed[0].props.at("label"), "new");
    EXPECT_EQ(win::GetWindowProp(a, "look"), "over") << "the other window keeps its own";
}

TEST_F(StateTest, EachReaderKeepsItsOwnPlace) {
    win::StateReader first, second;
    first.Snapshot();
    second.Snapshot();
    ::EnableWindow(Item(IDC_PUSH), FALSE);
    auto c1 = first.Changes();
    EXPECT_EQ(Ids(c1.changed), std::set<uintptr_t>{Id(Item(IDC_PUSH))});
    EXPECT_FALSE(c1.changed[0].enabled);
    ::SetWindowTextA(Item(IDC_STATIC), "x");
    auto c2 = second.Changes();
    // The second reader has not read since its snapshot, so it gets both changes in one batch. The
    // first reader's read did not use up the disabled button for it.
    EXPECT_EQ(Ids(c2.changed), (std::set<uintptr_t>{Id(Item(IDC_PUSH)), Id(Item(IDC_STATIC))}));
}

TEST_F(StateTest, DestroyedWindowsAreListed) {
    win::StateReader reader;
    reader.Snapshot();
    // The handle is kept because it is needed after the window is gone, to recognise it in the
    // list of destroyed ones.
    HWND push = Item(IDC_PUSH);
    ::DestroyWindow(push);
    auto c = reader.Changes();
    EXPECT_EQ(c.destroyed, std::vector<uintptr_t>{Id(push)});
    EXPECT_EQ(Find(c.changed, push), nullptr);
    // Reading a window that no longer exists gives a state with id 0, which is how a caller can
    // tell.
    EXPECT_EQ(win::ReadWindowState(push).id, 0u);

    // The whole dialog: it and everything in it.
    HWND ip = Item(IDC_IP);
    // Gathered before the dialog goes, since a destroyed window can no longer be walked: the
    // dialog, its remaining children, then the fields inside the IP control, which are not direct
    // children.
    std::vector<HWND> all{Dlg()};
    for (HWND h = ::GetWindow(Dlg(), GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) all.push_back(h);
    for (HWND h = ::GetWindow(ip, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) all.push_back(h);
    ::DestroyWindow(Dlg());
    auto d = reader.Changes();
    std::set<uintptr_t> gone(d.destroyed.begin(), d.destroyed.end());
    EXPECT_EQ(gone.size(), all.size());
    for (HWND h : all) EXPECT_TRUE(gone.count(Id(h)));
    // Windows that are gone appear only as destroyed, with no last state among the changes.
    EXPECT_TRUE(d.changed.empty());
    EXPECT_TRUE(reader.Snapshot().empty());
}

// What the browser keeps: the snapshot, then each batch of changes applied.
class Mirror {
public:
    // Taking the snapshot here also sets the place from which later batches count, so nothing else
    // should read from this reader. It is held by reference and must outlive the mirror.
    explicit Mirror(win::StateReader& reader) : m_reader(reader) {
        for (auto& w : reader.Snapshot()) m_windows[w.id] = w;
    }
    // A changed window replaces its whole entry, and a new one is added the same way. Erasing
    // comes last, so an id that stood in both lists would end up removed.
    void Update() {
        auto c = m_reader.Changes();
        for (auto& w : c.changed) m_windows[w.id] = w;
        for (uintptr_t id : c.destroyed) m_windows.erase(id);
    }
    // Compared with what a fresh reader sees now.
    void ExpectCurrent(const char* step) const {
        SCOPED_TRACE(step);
        win::StateReader fresh;
        std::map<uintptr_t, win::WindowState> now;
        for (auto& w : fresh.Snapshot()) now[w.id] = w;
        // Must be a fatal check: if the ids differed, the lookup with at() below could throw on a
        // window the mirror does not have.
        ASSERT_EQ(Keys(m_windows), Keys(now));
        for (auto& [id, want] : now) {
            const win::WindowState& have = m_windows.at(id);
            SCOPED_TRACE(id);
            EXPECT_EQ(have.parent, want.parent);
            EXPECT_EQ(have.ctrlId, want.ctrlId);
            EXPECT_EQ(have.style, want.style);
            EXPECT_EQ(have.zOrder, want.zOrder);
            EXPECT_EQ(have.text, want.text);
            EXPECT_EQ(have.visible, want.visible);
            EXPECT_EQ(have.enabled, want.enabled);
            EXPECT_EQ(have.focused, want.focused);
            EXPECT_EQ(have.check, want.check);
            EXPECT_EQ(have.pushed, want.pushed);
            EXPECT_EQ(have.rect.left, want.rect.left);
            EXPECT_EQ(have.rect.top, want.rect.top);
            EXPECT_EQ(have.rect.right, want.rect.right);
            EXPECT_EQ(have.rect.bottom, want.rect.bottom);
            EXPECT_EQ(have.items, want.items);
            EXPECT_EQ(have.curSel, want.curSel);
            EXPECT_EQ(have.selStart, want.selStart);
            EXPECT_EQ(have.selEnd, want.selEnd);
            EXPECT_EQ(have.font.face, want.font.face);
            EXPECT_EQ(have.font.deleted, want.font.deleted);
            EXPECT_EQ(have.dcTextColor, want.dcTextColor);
            EXPECT_EQ(have.props, want.props);
        }
    }

private:
    static std::set<uintptr_t> Keys(const std::map<uintptr_t, win::WindowState>& m) {
        std::set<uintptr_t> out;
        for (auto& [id, w] : m) out.insert(id);
        return out;
    }
    win::StateReader& m_reader;
    std::map<uintptr_t, win::WindowState> m_windows;
};

TEST_F(StateTest, ChangesAppliedToASnapshotGiveTheCurrentState) {
    win::StateReader reader;
    Mirror mirror(reader);
    // One action and the name under which a mismatch after it is reported.
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    HFONT font = ::CreateFontA(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "黑体");
    // Null until the step that creates the second top-level window. The lambdas capture it by
    // reference, so the later reparent step sees the new handle.
    HWND top = nullptr;
    // The order matters, as steps build on each other. The font is set before it is deleted, so a
    // window is left using a deleted font. The steps that use IDC_PUSH all come no later than the
    // one that changes that control's id. The edit moves into the new top-level window only once
    // that exists, and destroying the dialog comes last.
    Step steps[] = {
        {"click", [&] { Click(Item(IDC_RADIO_A2)); }},
        {"type",
         [&] {
             // The click gives the edit the focus, which an earlier click on a radio button had
             // taken away; typing goes to the focused window.
             Click(Item(IDC_EDIT));
             Type("abc");
         }},
        {"select",
         [&] {
             win::input::Select(Item(IDC_EDIT), 1, 2);
             win::PumpPending();
         }},
        {"ip", [&] { ::SetWindowTextA(Item(IDC_IP), "10.0.0.1"); }},
        {"font", [&] { ::SendMessageA(Item(IDC_STATIC), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }},
        {"delete font", [&] { ::DeleteObject(font); }},
        {"disable and hide",
         [&] {
             ::EnableWindow(Item(IDC_PUSH), FALSE);
             ::ShowWindow(Item(IDC_STATIC), SW_HIDE);
         }},
        {"move", [&] { ::MoveWindow(Item(IDC_PUSH), 1, 2, 30, 40, TRUE); }},
        {"to top", [&] { ::SetWindowPos(Item(IDC_PUSH), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
        {"to bottom", [&] { ::SetWindowPos(Item(IDC_RADIO_A1), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
        {"id and style",
         [&] {
             ::SetWindowLongA(Item(IDC_PUSH), GWL_ID, 4321);
             ::SetWindowLongA(Item(IDC_RADIO_B1), GWL_STYLE,
                              static_cast<LONG>(::GetWindowLongA(Item(IDC_RADIO_B1), GWL_STYLE) | WS_TABSTOP));
         }},
        {"prop", [&] { win::SetWindowProp(Dlg(), "kind", "page"); }},
        {"colour",
         [&] {
             // The new colour reaches the controls only when they are painted, hence the
             // invalidation after it.
             dlg->textColor = RGB(1, 2, 3);
             ::InvalidateRect(Dlg(), nullptr, TRUE);
         }},
        {"destroy one", [&] { ::DestroyWindow(Item(IDC_RADIO_B1)); }},
        {"new top-level",
         [&] {
             top = ::CreateWindowExA(0, "STATIC", "box", WS_POPUP | WS_VISIBLE, 5, 5, 50, 50, Dlg(), nullptr, nullptr,
                                     nullptr);
         }},
        {"reparent", [&] { ::SetParent(Item(IDC_EDIT), top); }},
        {"destroy all", [&] { ::DestroyWindow(Dlg()); }},
    };
    for (auto& step : steps) {
        step.act();
        // Updating after every step keeps the batches small and ties a mismatch to the step that
        // caused it.
        mirror.Update();
        mirror.ExpectCurrent(step.name);
        // A fatal check inside ExpectCurrent leaves only that function. Without this test the loop
        // would go on from a mirror already known to be wrong.
        if (HasFatalFailure()) return;
    }
}

TEST_F(StateTest, TopLevelWindowsAreOrderedTopFirst) {
    HWND box =
        ::CreateWindowExA(0, "STATIC", "box", WS_POPUP | WS_VISIBLE, 5, 5, 50, 50, Dlg(), nullptr, nullptr, nullptr);
    // The order counts from 0 at the front, and a newly created window goes in front of the
    // existing one.
    EXPECT_EQ(win::ReadWindowState(box).zOrder, 0);
    EXPECT_EQ(win::ReadWindowState(Dlg()).zOrder, 1);
    ::SetWindowPos(Dlg(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Raising the dialog swaps the two numbers, so the window left behind is renumbered although
    // no call touched it.
    EXPECT_EQ(win::ReadWindowState(Dlg()).zOrder, 0);
    EXPECT_EQ(win::ReadWindowState(box).zOrder, 1);
}

TEST_F(StateTest, ComboAndEditStateIsReadable) {
    HWND combo = ::CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 150, 10, 80, 100, Dlg(),
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(IDC_COMBO)), nullptr, nullptr);
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    ::SendMessageA(combo, CB_SETCURSEL, 1, 0);
    auto s = win::ReadWindowState(combo);
    EXPECT_EQ(s.items, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(s.curSel, 1);
    // No click is needed first: the fixture put the focus in the edit, and creating the combo box
    // does not take it.
    Type("hello");
    ASSERT_TRUE(win::input::Select(Item(IDC_EDIT), 1, 3));
    win::PumpPending();
    auto e = win::ReadWindowState(Item(IDC_EDIT));
    EXPECT_EQ(e.text, "hello");
    EXPECT_EQ(e.selStart, 1);
    EXPECT_EQ(e.selEnd, 3);
    // The selection runs from 1 up to but not including 3, the letters "el". Typing replaces them
    // and leaves the rest, which gives "hELlo".
    Type("EL");
    EXPECT_EQ(TextOf(Item(IDC_EDIT)), "hELlo");
}

}  // namespace
}  // namespace wintest
