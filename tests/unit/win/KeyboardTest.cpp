// The dialog keyboard: tab stops and groups, the arrow keys in a group of
// automatic radio buttons, Space on the focused button, what each control
// keeps for itself (WM_GETDLGCODE), and controls inside a container.
#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

// Presses keys in an open dialog and checks where the focus lands, which buttons are checked and
// which commands the dialog recorded. Tab, the arrows and Space each have a table of cases run by
// one test body, which prepares the buttons, focuses a control and sends a single key. Separate
// tests cover Enter and Escape, the answers to WM_GETDLGCODE, and buttons nested in a child
// window. Many expectations follow from the WS_GROUP and WS_TABSTOP styles in the item table, so
// changing a row can alter several cases.
constexpr DWORD kRadio = WS_VISIBLE | BS_AUTORADIOBUTTON;
enum : int { IDC_RADIO_C1 = 2101, IDC_RADIO_C2 };

// edit | A1 A2 A3 (a group, A1 its tab stop) | push | static | B1 B2 (a
// group, both tab stops) | check | default push | C1 C2 (a group with no
// tab stop).
const win::DialogItemTemplate kItems[] = {
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_GROUP, 0, 10, 4, 60, 12, IDC_EDIT},
    {"BUTTON", "A1", kRadio | WS_GROUP | WS_TABSTOP, 0, 10, 20, 60, 10, IDC_RADIO_A1},
    {"BUTTON", "A2", kRadio, 0, 10, 32, 60, 10, IDC_RADIO_A2},
    {"BUTTON", "A3", kRadio, 0, 10, 44, 60, 10, IDC_RADIO_A3},
    {"BUTTON", "push", WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0, 80, 4, 50, 14, IDC_PUSH},
    {"STATIC", "label", WS_VISIBLE | WS_GROUP, 0, 80, 20, 50, 10, IDC_STATIC},
    {"BUTTON", "B1", kRadio | WS_TABSTOP, 0, 80, 32, 60, 10, IDC_RADIO_B1},
    {"BUTTON", "B2", kRadio | WS_TABSTOP, 0, 80, 44, 60, 10, IDC_RADIO_B2},
    {"BUTTON", "check", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 10, 60, 60, 10, IDC_CHECK},
    {"BUTTON", "go", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 80, 60, 50, 14, IDC_DEFPUSH},
    {"BUTTON", "C1", kRadio | WS_GROUP, 0, 150, 20, 40, 10, IDC_RADIO_C1},
    {"BUTTON", "C2", kRadio, 0, 150, 32, 40, 10, IDC_RADIO_C2},
};
// Row order is the order in which Tab and the arrows walk the controls. A group runs from a
// control with WS_GROUP to just before the next one that has it, so the static belongs to the
// group of B1 and B2, and the default push button to that of the check box.
const win::DialogTemplate kTemplate = {
    2701,   WS_POPUP | DS_SETFONT,           0, 0, 0, 200, 80, "keys", 9, "宋体", GB2312_CHARSET,
    kItems, sizeof kItems / sizeof kItems[0]};

class KeyboardTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        Open(kTemplate);
        dlg->commands.clear();
    }
    // Gives 0 when no window has the focus.
    int FocusId() const { return ::GetDlgCtrlID(::GetFocus()); }
    bool IsChecked(int id) const { return ::IsDlgButtonChecked(Dlg(), id) == BST_CHECKED; }
};

// ---- Tab and Shift+Tab ----------------------------------------------------------------

struct TabCase {
    const char* name;
    std::vector<int> checked;  // set from code first
    std::vector<int> disabled;
    int from;
    bool back;
    int to;
};

class KeyboardTabTest : public KeyboardTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(KeyboardTabTest, ARadioGroupIsOneStopReachedAtItsCheckedButton) {
    const TabCase& c = GetParam();
    // CheckDlgButton sets the state without a click, so it adds no BN_CLICKED to the record.
    for (int id : c.checked) ::CheckDlgButton(Dlg(), id, BST_CHECKED);
    for (int id : c.disabled) ::EnableWindow(Item(id), FALSE);
    ::SetFocus(Item(c.from));
    Key(VK_TAB, c.back);
    EXPECT_EQ(FocusId(), c.to);
    // Other commands are allowed here; a BN_CLICKED from the button reached would show that Tab
    // had pressed it.
    EXPECT_TRUE(dlg->commands.empty() || dlg->CountCommands(c.to, BN_CLICKED) == 0) << "Tab checks nothing";
}

// A2 has no WS_TABSTOP, yet Tab from the edit lands on it when it is checked, because the stop at
// A1 leads to the group's checked button. With A2 disabled, the focus goes to A1 itself. Leaving
// works by group as well: from a checked B1, Tab goes to the check box although B2 is a tab stop.
// C1 and C2 have no stop, so Tab from the default push button wraps to the edit.
INSTANTIATE_TEST_SUITE_P(
    Stops, KeyboardTabTest,
    ::testing::Values(
        TabCase{"IntoAGroupWithNothingChecked", {}, {}, IDC_EDIT, false, IDC_RADIO_A1},
        TabCase{"IntoAGroupAtItsCheckedButton", {IDC_RADIO_A2}, {}, IDC_EDIT, false, IDC_RADIO_A2},
        TabCase{"OutOfAGroupFromItsMiddle", {IDC_RADIO_A2}, {}, IDC_RADIO_A2, false, IDC_PUSH},
        TabCase{"BackOutOfAGroupFromItsMiddle", {IDC_RADIO_A2}, {}, IDC_RADIO_A2, true, IDC_EDIT},
        TabCase{"BackIntoAGroupAtItsCheckedButton", {IDC_RADIO_A3}, {}, IDC_PUSH, true, IDC_RADIO_A3},
        TabCase{"TheTabStopInsideTheGroupAtItsCheckedButton", {IDC_RADIO_B2}, {}, IDC_PUSH, false, IDC_RADIO_B2},
        TabCase{
            "ACheckedButtonThatIsDisabledIsPassedOver", {IDC_RADIO_A2}, {IDC_RADIO_A2}, IDC_EDIT, false, IDC_RADIO_A1},
        TabCase{"AGroupWithoutATabStopIsNotReached", {}, {}, IDC_DEFPUSH, false, IDC_EDIT},
        TabCase{"AGroupIsReachedAtItsNextStopWhileTheFirstIsDisabled",
                {IDC_RADIO_B2},
                {IDC_RADIO_B1},
                IDC_PUSH,
                false,
                IDC_RADIO_B2},
        TabCase{"OutOfAGroupOfStopsInOneStep", {IDC_RADIO_B1}, {}, IDC_RADIO_B1, false, IDC_CHECK},
        TabCase{"BackOutOfAGroupOfStopsInOneStep", {IDC_RADIO_B2}, {}, IDC_RADIO_B2, true, IDC_PUSH}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the arrow keys ------------------------------------------------------------------------

struct ArrowCase {
    const char* name;
    std::vector<int> checked;
    std::vector<int> disabled;
    int from;
    UINT vk;
    int to;  // where the focus goes
    int clicked;  // the radio button checked on the way, with BN_CLICKED; 0: none
};

class KeyboardArrowTest : public KeyboardTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(KeyboardArrowTest, TheArrowsMoveTheFocusAndTheCheckWithinTheGroup) {
    const ArrowCase& c = GetParam();
    for (int id : c.checked) ::CheckDlgButton(Dlg(), id, BST_CHECKED);
    for (int id : c.disabled) ::EnableWindow(Item(id), FALSE);
    ::SetFocus(Item(c.from));
    // Cleared after SetFocus, so the counts below come from the arrow key alone.
    dlg->commands.clear();
    Key(c.vk);
    EXPECT_EQ(FocusId(), c.to);
    if (c.clicked) {
        EXPECT_TRUE(IsChecked(c.clicked));
        EXPECT_EQ(dlg->CountCommands(c.clicked, BN_CLICKED), 1);
        // The rest of its group is unchecked, as by a click.
        for (int id : {IDC_RADIO_A1, IDC_RADIO_A2, IDC_RADIO_A3}) {
            // The range test needs the ids of A1 to A3 to be consecutive; it limits the check to a
            // click inside that group.
            if (id != c.clicked && c.clicked >= IDC_RADIO_A1 && c.clicked <= IDC_RADIO_A3) {
                EXPECT_FALSE(IsChecked(id));
            }
        }
    } else {
        EXPECT_EQ(dlg->CountCommands(c.to, BN_CLICKED), 0);
    }
}

// The walk is circular within the group: Up from A1 gives A3, and with A2 disabled Down from A1
// gives A3 too. From B2, Down wraps to the static, which is skipped, and reaches B1; as B1 is
// already checked, clicked is 0. The check box moves on to the default push button, which has no
// WS_GROUP, while the push button is followed at once by a new group and stays. The edit keeps the
// arrows through its DLGC_WANTARROWS answer.
INSTANTIATE_TEST_SUITE_P(
    Arrows, KeyboardArrowTest,
    ::testing::Values(
        ArrowCase{"DownToTheNext", {IDC_RADIO_A1}, {}, IDC_RADIO_A1, VK_DOWN, IDC_RADIO_A2, IDC_RADIO_A2},
        ArrowCase{"RightToTheNext", {IDC_RADIO_A1}, {}, IDC_RADIO_A1, VK_RIGHT, IDC_RADIO_A2, IDC_RADIO_A2},
        ArrowCase{"UpFromTheFirstWraps", {IDC_RADIO_A1}, {}, IDC_RADIO_A1, VK_UP, IDC_RADIO_A3, IDC_RADIO_A3},
        ArrowCase{"DownFromTheLastWraps", {IDC_RADIO_A3}, {}, IDC_RADIO_A3, VK_DOWN, IDC_RADIO_A1, IDC_RADIO_A1},
        ArrowCase{"LeftToThePrevious", {IDC_RADIO_A2}, {}, IDC_RADIO_A2, VK_LEFT, IDC_RADIO_A1, IDC_RADIO_A1},
        ArrowCase{
            "PastADisabledButton", {IDC_RADIO_A1}, {IDC_RADIO_A2}, IDC_RADIO_A1, VK_DOWN, IDC_RADIO_A3, IDC_RADIO_A3},
        ArrowCase{"PastTheGroupsStatic", {IDC_RADIO_B1}, {}, IDC_RADIO_B2, VK_DOWN, IDC_RADIO_B1, 0},
        ArrowCase{"ACheckBoxToTheNextOfItsGroup", {}, {}, IDC_CHECK, VK_DOWN, IDC_DEFPUSH, 0},
        ArrowCase{"APushButtonAloneInItsGroupStays", {}, {}, IDC_PUSH, VK_DOWN, IDC_PUSH, 0},
        ArrowCase{"AnEditKeepsTheArrows", {}, {}, IDC_EDIT, VK_DOWN, IDC_EDIT, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, AnArrowOntoTheCheckedButtonSendsNoSecondClick) {
    ::CheckDlgButton(Dlg(), IDC_RADIO_B1, BST_CHECKED);
    ::SetFocus(Item(IDC_RADIO_B2));
    Key(VK_DOWN);  // past the static (the group's first) to B1, which is checked
    EXPECT_EQ(FocusId(), IDC_RADIO_B1);
    EXPECT_EQ(dlg->CountCommands(IDC_RADIO_B1, BN_CLICKED), 0);
    // B2 is not checked, so this arrow does check it, and B1 loses its check.
    Key(VK_DOWN);
    EXPECT_EQ(FocusId(), IDC_RADIO_B2);
    EXPECT_TRUE(IsChecked(IDC_RADIO_B2));
    EXPECT_FALSE(IsChecked(IDC_RADIO_B1));
}

// ---- Space, Enter and Escape ---------------------------------------------------------------

struct SpaceCase {
    const char* name;
    int focus;
    int checkedAfter;  // 0: no check state to look at
};

class KeyboardSpaceTest : public KeyboardTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(KeyboardSpaceTest, SpacePressesTheFocusedButton) {
    const SpaceCase& c = GetParam();
    ::SetFocus(Item(c.focus));
    Key(VK_SPACE);
    // The record is not cleared after SetFocus, so a click caused by the focus alone would be
    // counted too.
    EXPECT_EQ(dlg->CountCommands(c.focus, BN_CLICKED), 1);
    if (c.checkedAfter) {
        EXPECT_TRUE(IsChecked(c.checkedAfter));
    }
    // BM_GETSTATE also returns the check and focus bits, so the mask keeps just the pressed state.
    EXPECT_EQ(::SendMessageA(Item(c.focus), BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << "released again";
}

INSTANTIATE_TEST_SUITE_P(Buttons, KeyboardSpaceTest,
                         ::testing::Values(SpaceCase{"Push", IDC_PUSH, 0}, SpaceCase{"CheckBox", IDC_CHECK, IDC_CHECK},
                                           SpaceCase{"Radio", IDC_RADIO_A2, IDC_RADIO_A2},
                                           SpaceCase{"DefaultPush", IDC_DEFPUSH, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, EnterAndEscapeDoNothingWhileTheirButtonIsDisabled) {
    ::SetFocus(Item(IDC_EDIT));
    Key(VK_RETURN);
    EXPECT_EQ(dlg->CountCommands(IDC_DEFPUSH, BN_CLICKED), 1) << "the default button's command";
    ::EnableWindow(Item(IDC_DEFPUSH), FALSE);
    ::SetFocus(Item(IDC_EDIT));
    // The first Enter left a command behind, and the next check wants the list empty.
    dlg->commands.clear();
    Key(VK_RETURN);
    EXPECT_TRUE(dlg->commands.empty());
    // A cancel button that is disabled keeps Escape from cancelling.
    HWND cancel =
        ::CreateWindowExA(0, "BUTTON", "cancel", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, 5, 100, 50, 20,
                          Dlg(), reinterpret_cast<HMENU>(static_cast<intptr_t>(IDCANCEL)), nullptr, nullptr);
    ASSERT_NE(cancel, nullptr);
    Key(VK_ESCAPE);
    EXPECT_EQ(dlg->CountCommands(IDCANCEL, BN_CLICKED), 0);
    ::EnableWindow(cancel, TRUE);
    // Only the enabled state differs from the press before, so the single command shows that the
    // disabled button had held Escape back.
    Key(VK_ESCAPE);
    EXPECT_EQ(dlg->CountCommands(IDCANCEL, BN_CLICKED), 1);
}

// ---- what each control keeps ------------------------------------------------------------------

TEST_F(KeyboardTest, EachControlSaysWhichKeysItKeeps) {
    // The template has none of these four controls, so they are created here as children of the
    // dialog. With no menu argument their id is 0, which is what a failure message prints for the
    // combo box, the scroll bar and the group box.
    HWND combo = ::CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, 50, 60, Dlg(),
                                   nullptr, nullptr, nullptr);
    HWND ip =
        ::CreateWindowExA(0, WC_IPADDRESSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 120, 20, Dlg(), nullptr, nullptr, nullptr);
    HWND bar = ::CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 10, 60, Dlg(), nullptr,
                                 nullptr, nullptr);
    HWND groupBox = ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0, 60, 60, Dlg(),
                                      nullptr, nullptr, nullptr);
    // The edit and the IP field share this answer. For the IP control its first child is asked,
    // since a field and not the control holds the focus.
    const LRESULT text = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    struct {
        HWND h;
        LRESULT code;
    } cases[] = {
        {Item(IDC_EDIT), text},
        {::GetWindow(ip, GW_CHILD), text},
        {Item(IDC_PUSH), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
        {Item(IDC_DEFPUSH), DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
        {Item(IDC_RADIO_A1), DLGC_BUTTON | DLGC_RADIOBUTTON},
        {Item(IDC_CHECK), DLGC_BUTTON},
        {Item(IDC_STATIC), DLGC_STATIC},
        {groupBox, DLGC_STATIC},
        {combo, DLGC_WANTARROWS | DLGC_WANTCHARS},
        {bar, DLGC_WANTARROWS},
    };
    // The codes are compared whole, so an additional flag fails as much as a missing one.
    for (auto& c : cases) EXPECT_EQ(::SendMessageA(c.h, WM_GETDLGCODE, 0, 0), c.code) << ::GetDlgCtrlID(c.h);
}

// ---- controls in a container ------------------------------------------------------------------

TEST_F(KeyboardTest, ButtonsInAControlParentAreTabStopsAndTellTheirParentOfTheFocus) {
    WNDCLASSA wc;
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.lpszClassName = "WinTestKeyPanel";
    ::RegisterClassA(&wc);  // once per process; later calls fail harmlessly
    // A permanent window object: the commands of its children reach OnCommand.
    struct Panel : CWnd {
        std::vector<std::pair<int, int>> notes;  // (id, code)
        BOOL OnCommand(WPARAM wParam, LPARAM) override {
            // In a WM_COMMAND from a control, the low word of wParam is its id and the high word
            // the notification code.
            notes.emplace_back(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        }
    } recorder;
    // WS_EX_CONTROLPARENT makes the dialog's Tab order go down into this window's children instead
    // of treating it as a single control. The window is created after the template's items, so its
    // buttons follow C2.
    ASSERT_TRUE(recorder.CreateEx(WS_EX_CONTROLPARENT, "WinTestKeyPanel", "", WS_CHILD | WS_VISIBLE, 200, 0, 100, 80,
                                  Dlg(), reinterpret_cast<HMENU>(static_cast<intptr_t>(2201))));
    // BS_NOTIFY is set on this button and not on the second, which is why only this one reports
    // focus changes. WS_GROUP on both puts each in a group of its own.
    HWND first =
        ::CreateWindowExA(0, "BUTTON", "one", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_NOTIFY, 0, 0, 80, 20,
                          recorder.m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(2202)), nullptr, nullptr);
    HWND second =
        ::CreateWindowExA(0, "BUTTON", "two", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 30, 80, 20,
                          recorder.m_hWnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(2203)), nullptr, nullptr);
    ::SetFocus(Item(IDC_DEFPUSH));
    Key(VK_TAB);
    EXPECT_EQ(::GetFocus(), first) << "after the dialog's own last tab stop";
    Key(VK_TAB);
    EXPECT_EQ(::GetFocus(), second);
    Key(VK_TAB);
    EXPECT_EQ(FocusId(), IDC_EDIT) << "and round again";
    // Going backwards from the edit wraps to the end and enters the container at its last button.
    // The first button is not touched again, so its focus notes remain one pair.
    Key(VK_TAB, true);
    EXPECT_EQ(::GetFocus(), second);
    // Only the button with the notify style reported its focus.
    EXPECT_EQ(recorder.notes, (std::vector<std::pair<int, int>>{{2202, BN_SETFOCUS}, {2202, BN_KILLFOCUS}}));
    // Space in the container presses its button, reported to the container.
    Key(VK_SPACE);
    // BN_CLICKED does not depend on BS_NOTIFY, so the second button reports it too.
    EXPECT_EQ(recorder.notes.back(), (std::pair<int, int>{2203, BN_CLICKED}));
    // The window has to go while recorder still exists, because this local object handles the
    // window's messages.
    recorder.DestroyWindow();
}

}  // namespace
}  // namespace wintest
