// The drop-down list combo box: lines, the selection from code and from the
// user, and the notification that only the user's choice sends.
#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

// Each test fills a combo box in a fresh dialog with CB_ messages, which act at once, and plays
// the user with win::input, whose input waits in a queue until win::PumpPending delivers it. It
// then compares the box's state with the commands the dialog recorded. A check made before the
// pump would see the old state. The edit comes first so that another control can hold the focus.
// It starts at unit 40, inside the combo's 80 units, yet is not covered, because the closed box is
// only as high as its field.
const win::DialogItemTemplate kItems[] = {
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 40, 60, 14, IDC_EDIT},
    {"COMBOBOX", "", WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 10, 10, 120, 80, IDC_COMBO},
};
const win::DialogTemplate kTemplate = {
    2301,   WS_POPUP | DS_SETFONT,           0, 0, 0, 160, 90, "combo", 9, "宋体", GB2312_CHARSET,
    kItems, sizeof kItems / sizeof kItems[0]};

class ComboTest : public WinTest {
protected:
    // Dropping what opening the dialog recorded lets a test expect an empty command list, or count
    // from zero.
    void SetUp() override {
        WinTest::SetUp();
        Open(kTemplate);
        combo = Item(IDC_COMBO);
        dlg->commands.clear();
    }
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return ::SendMessageA(combo, msg, w, l); }
    int Add(const char* s) { return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    // CB_GETLBTEXT is given no buffer size, so lines read through here must stay below 128 bytes.
    // A bad index gives "<err>", which tells it apart from an empty line.
    std::string Line(int i) {
        char buf[128] = {};
        LRESULT n = Send(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        return n == CB_ERR ? "<err>" : buf;
    }
    HWND combo = nullptr;
};

TEST_F(ComboTest, AddStringAppendsUnsortedAndReturnsTheIndex) {
    EXPECT_EQ(Add("网卡 B"), 0);
    EXPECT_EQ(Add("eth0"), 1);
    EXPECT_EQ(Add("Adapter"), 2);
    EXPECT_EQ(Add("eth0"), 3);  // the same text twice is two lines
    EXPECT_EQ(Send(CB_GETCOUNT), 4);
    EXPECT_EQ(Line(0), "网卡 B");
    EXPECT_EQ(Line(1), "eth0");
    EXPECT_EQ(Line(2), "Adapter");
    EXPECT_EQ(Line(3), "eth0");
    EXPECT_EQ(Line(4), "<err>");
    // The length is in GBK bytes without the terminator: two double-byte characters, a blank and a
    // letter, 2 + 2 + 1 + 1 = 6.
    EXPECT_EQ(Send(CB_GETLBTEXTLEN, 0), 6);
    auto state = win::ReadWindowState(combo);
    EXPECT_EQ(state.items, (std::vector<std::string>{"网卡 B", "eth0", "Adapter", "eth0"}));
    EXPECT_TRUE(dlg->commands.empty());
}

TEST_F(ComboTest, SelectionFromCodeSendsNothing) {
    EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
    for (const char* s : {"a", "b", "c"}) Add(s);
    EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);  // adding selects nothing
    EXPECT_EQ(Send(CB_SETCURSEL, 2), 2);
    EXPECT_EQ(Send(CB_GETCURSEL), 2);
    EXPECT_EQ(TextOf(combo), "c");
    EXPECT_EQ(win::ReadWindowState(combo).curSel, 2);
    EXPECT_EQ(Send(CB_SETCURSEL, static_cast<WPARAM>(-1)), CB_ERR);  // -1 clears
    EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
    EXPECT_EQ(TextOf(combo), "");
    EXPECT_EQ(win::ReadWindowState(combo).curSel, -1);
    EXPECT_EQ(Send(CB_SETCURSEL, 1), 1);
    EXPECT_EQ(Send(CB_SETCURSEL, 7), CB_ERR);  // out of range clears too
    EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
    // The pump comes before the check so that a notification posted rather than sent would be seen
    // too.
    win::PumpPending();
    EXPECT_TRUE(dlg->commands.empty());
    EXPECT_EQ(dlg->CountMapped("selchange combo"), 0);
}

TEST_F(ComboTest, UserChoiceSendsSelChange) {
    for (const char* s : {"a", "b", "c"}) Add(s);
    Send(CB_SETCURSEL, 0);
    ASSERT_TRUE(win::input::ChooseItem(combo, 2));
    win::PumpPending();
    EXPECT_EQ(Send(CB_GETCURSEL), 2);
    EXPECT_EQ(dlg->CountCommands(IDC_COMBO, CBN_SELCHANGE), 1);
    EXPECT_EQ(dlg->CountMapped("selchange combo"), 1);
    for (const Command& c : dlg->commands) {
        if (c.code == CBN_SELCHANGE) {
            EXPECT_EQ(c.from, combo);
        }
    }
    // The keyboard changes it too.
    Key(VK_UP);
    // The choice left the focus on the box, so the key goes there and moves the selection from 2
    // to 1.
    EXPECT_EQ(Send(CB_GETCURSEL), 1);
    EXPECT_EQ(dlg->CountCommands(IDC_COMBO, CBN_SELCHANGE), 2);
}

TEST_F(ComboTest, ChoosingTakesTheFocusFromTheEdit) {
    for (const char* s : {"a", "b"}) Add(s);
    Click(Item(IDC_EDIT));
    // The click has put the focus on the edit, which records commands of its own. Without clearing
    // them, the front entry checked below would not be the loss of the focus.
    dlg->commands.clear();
    ASSERT_TRUE(win::input::ChooseItem(combo, 1));
    win::PumpPending();
    EXPECT_EQ(::GetFocus(), combo);
    ASSERT_GE(dlg->commands.size(), 2u);
    // The edit hears that it lost the focus before the choice is reported.
    EXPECT_EQ(dlg->commands.front().id, IDC_EDIT);
    EXPECT_EQ(dlg->commands.front().code, EN_KILLFOCUS);
    EXPECT_EQ(dlg->CountCommands(IDC_COMBO, CBN_SELCHANGE), 1);
}

TEST_F(ComboTest, ChoiceOutOfRangeOrOnADisabledBoxDoesNothing) {
    for (const char* s : {"a", "b"}) Add(s);
    Send(CB_SETCURSEL, 0);
    win::input::ChooseItem(combo, 5);
    win::PumpPending();
    EXPECT_EQ(Send(CB_GETCURSEL), 0);
    ::EnableWindow(combo, FALSE);
    // A disabled box is refused at the call, before anything is queued.
    EXPECT_FALSE(win::input::ChooseItem(combo, 1));
    win::PumpPending();
    EXPECT_EQ(Send(CB_GETCURSEL), 0);
    EXPECT_EQ(dlg->CountCommands(IDC_COMBO, CBN_SELCHANGE), 0);
}

TEST_F(ComboTest, ChoiceQueuedBeforeTheBoxIsDisabledIsDropped) {
    for (const char* s : {"a", "b"}) Add(s);
    // The box is still enabled, so the choice is accepted into the queue. The state must be looked
    // at again on delivery, or the disabled box would change.
    ASSERT_TRUE(win::input::ChooseItem(combo, 1));
    ::EnableWindow(combo, FALSE);
    win::PumpPending();
    EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
    EXPECT_EQ(dlg->CountCommands(IDC_COMBO, CBN_SELCHANGE), 0);
}

TEST_F(ComboTest, DropDownListIsAsHighAsItsSelectionField) {
    // 80 units asked for (120 pixels) hold the list; the window is the
    // field, 13/8 of the 12-pixel dialog font.
    RECT r;
    ::GetWindowRect(combo, &r);
    // 12 * 13 / 8 is 19.5, cut to 19.
    EXPECT_EQ(r.bottom - r.top, 19);
    EXPECT_EQ(r.right - r.left, 180);
    EXPECT_EQ(win::ReadWindowState(combo).rect.bottom - win::ReadWindowState(combo).rect.top, 19);
    // A press below the field is no press on the box.
    Click(Item(IDC_EDIT));
    // The box's top left is at (15, 15) in the dialog, so this point is the dialog's (35, 55):
    // below the field, which ends at 34, and above the edit, which starts at 60. Only the dialog
    // is there to take the press.
    ASSERT_TRUE(win::input::MouseDown(combo, POINT{20, 40}));
    win::PumpPending();
    EXPECT_EQ(::GetFocus(), Item(IDC_EDIT));
    ASSERT_EQ(dlg->mouseDowns.size(), 1u);
    // Moving it with a list height keeps the field height.
    ::MoveWindow(combo, 15, 15, 100, 200, TRUE);
    ::GetWindowRect(combo, &r);
    EXPECT_EQ(r.bottom - r.top, 19);
    EXPECT_EQ(r.right - r.left, 100);
    // A larger font makes a higher field.
    HFONT big = ::CreateFontA(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体");
    ::SendMessageA(combo, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    ::GetWindowRect(combo, &r);
    // The 16-pixel font gives 16 * 13 / 8 = 26, without any call that resizes the window.
    EXPECT_EQ(r.bottom - r.top, 26);
    ::SendMessageA(combo, WM_SETFONT, 0, TRUE);
    ::DeleteObject(big);
}

TEST_F(ComboTest, DeleteInsertAndResetKeepTheSelectionRight) {
    for (const char* s : {"a", "b", "c"}) Add(s);
    Send(CB_SETCURSEL, 2);
    EXPECT_EQ(Send(CB_DELETESTRING, 0), 2);  // count left
    // The selection follows its line, not its number: "c" moves from 2 to 1 when "a" goes, and
    // back to 2 when "z" is put in front.
    EXPECT_EQ(Send(CB_GETCURSEL), 1);
    EXPECT_EQ(TextOf(combo), "c");
    EXPECT_EQ(Send(CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("z")), 0);
    EXPECT_EQ(Send(CB_GETCURSEL), 2);
    EXPECT_EQ(Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("C")), 2);
    Send(CB_RESETCONTENT);
    EXPECT_EQ(Send(CB_GETCOUNT), 0);
    EXPECT_EQ(Send(CB_GETCURSEL), CB_ERR);
    EXPECT_TRUE(dlg->commands.empty());
}

}  // namespace
}  // namespace wintest
