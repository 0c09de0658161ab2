// The state reader: full snapshots, the changes since the last read, and
// destroyed windows.
#include <algorithm>
#include <set>

#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

const win::DialogItemTemplate kItems[] = {
    {"BUTTON", "A1", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0, 10, 10, 60, 10, IDC_RADIO_A1},
    {"BUTTON", "A2", WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 10, 22, 60, 10, IDC_RADIO_A2},
    {"BUTTON", "B1", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0, 80, 10, 60, 10, IDC_RADIO_B1},
    {"STATIC", "label", WS_VISIBLE, 0, 80, 40, 60, 10, IDC_STATIC},
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 40, 60, 14, IDC_EDIT},
    {"BUTTON", "push", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 80, 60, 50, 14, IDC_PUSH},
    {WC_IPADDRESSA, "", WS_VISIBLE | WS_TABSTOP, 0, 10, 60, 60, 14, IDC_IP},
};
const win::DialogTemplate kTemplate = {2601, WS_POPUP | DS_SETFONT, 0, 0, 0, 160, 90, "state", 9, "宋体",
                                       GB2312_CHARSET, kItems, sizeof kItems / sizeof kItems[0]};

uintptr_t Id(HWND h) { return reinterpret_cast<uintptr_t>(h); }

std::set<uintptr_t> Ids(const std::vector<win::WindowState>& v) {
    std::set<uintptr_t> out;
    for (auto& s : v) out.insert(s.id);
    return out;
}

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
    EXPECT_TRUE(ids.count(Id(Item(IDC_EDIT))));      // lost the focus
    for (int untouched : {IDC_RADIO_B1, IDC_STATIC, IDC_PUSH, IDC_IP})
        EXPECT_FALSE(ids.count(Id(Item(untouched)))) << untouched;
    EXPECT_FALSE(ids.count(Id(Dlg())));
    EXPECT_EQ(Find(c.changed, Item(IDC_RADIO_A2))->check, 1);
    EXPECT_TRUE(Find(c.changed, Item(IDC_RADIO_A2))->focused);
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
    EXPECT_TRUE(reader.Changes().changed.empty());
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
    EXPECT_EQ(Ids(c2.changed), (std::set<uintptr_t>{Id(Item(IDC_PUSH)), Id(Item(IDC_STATIC))}));
}

TEST_F(StateTest, DestroyedWindowsAreListed) {
    win::StateReader reader;
    reader.Snapshot();
    HWND push = Item(IDC_PUSH);
    ::DestroyWindow(push);
    auto c = reader.Changes();
    EXPECT_EQ(c.destroyed, std::vector<uintptr_t>{Id(push)});
    EXPECT_EQ(Find(c.changed, push), nullptr);
    EXPECT_EQ(win::ReadWindowState(push).id, 0u);

    // The whole dialog: it and everything in it.
    HWND ip = Item(IDC_IP);
    std::vector<HWND> all{Dlg()};
    for (HWND h = ::GetWindow(Dlg(), GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) all.push_back(h);
    for (HWND h = ::GetWindow(ip, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) all.push_back(h);
    ::DestroyWindow(Dlg());
    auto d = reader.Changes();
    std::set<uintptr_t> gone(d.destroyed.begin(), d.destroyed.end());
    EXPECT_EQ(gone.size(), all.size());
    for (HWND h : all) EXPECT_TRUE(gone.count(Id(h)));
    EXPECT_TRUE(d.changed.empty());
    EXPECT_TRUE(reader.Snapshot().empty());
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
    Type("hello");
    ASSERT_TRUE(win::input::Select(Item(IDC_EDIT), 1, 3));
    win::PumpPending();
    auto e = win::ReadWindowState(Item(IDC_EDIT));
    EXPECT_EQ(e.text, "hello");
    EXPECT_EQ(e.selStart, 1);
    EXPECT_EQ(e.selEnd, 3);
    Type("EL");
    EXPECT_EQ(TextOf(Item(IDC_EDIT)), "hELlo");
}

}  // namespace
}  // namespace wintest
