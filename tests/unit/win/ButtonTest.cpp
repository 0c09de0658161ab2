// Push buttons, automatic radio buttons and check boxes, driven by mouse and
// keyboard input.
#include <set>

#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

// Drives the buttons of one dialog with simulated mouse and keyboard input, then compares check
// states, focus, capture and the notifications the dialog recorded. WS_GROUP marks where a group
// starts: A1 to A3 form one radio group and B1 and B2 another, closed by the check box, which
// carries the flag too. Input is queued first and takes effect when the message queue is pumped,
// so tests that need a state between press and release pump between the two. The fixture opens a
// fresh dialog for each test, and the parameterised fixtures below build on it.
constexpr DWORD kRadio = WS_VISIBLE | BS_AUTORADIOBUTTON;

// Two radio groups side by side, then a check box, a push button and a
// group box drawn around the second group.
const win::DialogItemTemplate kItems[] = {
    {"BUTTON", "A1", kRadio | WS_GROUP | WS_TABSTOP, 0, 10, 10, 60, 10, IDC_RADIO_A1},
    {"BUTTON", "A2", kRadio, 0, 10, 22, 60, 10, IDC_RADIO_A2},
    {"BUTTON", "A3", kRadio, 0, 10, 34, 60, 10, IDC_RADIO_A3},
    {"BUTTON", "组", WS_VISIBLE | BS_GROUPBOX | WS_GROUP, 0, 76, 2, 70, 40, IDC_GROUPBOX},
    {"BUTTON", "B1", kRadio | WS_GROUP | WS_TABSTOP, 0, 80, 10, 60, 10, IDC_RADIO_B1},
    {"BUTTON", "B2", kRadio, 0, 80, 22, 60, 10, IDC_RADIO_B2},
    {"BUTTON", "check", WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 10, 50, 60, 10, IDC_CHECK},
    {"BUTTON", "push", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 80, 50, 50, 14, IDC_PUSH},
};
// The item count is computed from the array, so an entry added to kItems becomes part of the
// dialog without a change here.
const win::DialogTemplate kTemplate = {
    2001,   WS_POPUP | DS_SETFONT,           0, 0, 0, 200, 100, "buttons", 9, "宋体", GB2312_CHARSET,
    kItems, sizeof kItems / sizeof kItems[0]};

// Checked() looks at these ids alone. A radio button missing here would never show up in its
// result, and the check box is left out on purpose of the comparison sets.
const int kRadios[] = {IDC_RADIO_A1, IDC_RADIO_A2, IDC_RADIO_A3, IDC_RADIO_B1, IDC_RADIO_B2};

class ButtonTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        Open(kTemplate);
        // Starts the record empty, so that the exact counts in the tests cover only what their own
        // input causes.
        dlg->commands.clear();
    }
    // Returns a set, so one comparison covers both the buttons that must be checked and those that
    // must not.
    std::set<int> Checked() const {
        std::set<int> out;
        for (int id : kRadios)
            if (::IsDlgButtonChecked(Dlg(), id) == BST_CHECKED) out.insert(id);
        return out;
    }
    // A point of `h` given in the client coordinates of the dialog.
    POINT InDialog(HWND h, POINT p) const {
        ::MapWindowPoints(h, Dlg(), &p, 1);
        return p;
    }
};

struct RadioCase {
    const char* name;
    // May hold several buttons of one group, because checking from code does not clear the others.
    std::vector<int> before;  // set from code first
    int clicked;
    std::set<int> after;
};

class RadioGroupTest : public ButtonTest, public ::testing::WithParamInterface<RadioCase> {};

// A click must clear the clicked button's group and leave the other alone. In LastKeepsOtherGroup,
// A1 and B2 start checked; clicking A3 clears A1, and B2 stays.
TEST_P(RadioGroupTest, ClickChecksItAndUnchecksOnlyItsGroup) {
    const RadioCase& c = GetParam();
    for (int id : c.before) ::CheckDlgButton(Dlg(), id, BST_CHECKED);
    dlg->commands.clear();
    Click(Item(c.clicked));
    EXPECT_EQ(Checked(), c.after);
    EXPECT_EQ(dlg->CountCommands(c.clicked, BN_CLICKED), 1);
    // The total is checked besides the clicked button's count, so a radio button that merely loses
    // its mark must not notify. In MiddleUnchecksFirst A2 reports and A1 stays silent.
    EXPECT_EQ(dlg->commands.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, RadioGroupTest,
    ::testing::Values(
        RadioCase{"FirstOfGroup", {}, IDC_RADIO_A1, {IDC_RADIO_A1}},
        RadioCase{"MiddleUnchecksFirst", {IDC_RADIO_A1}, IDC_RADIO_A2, {IDC_RADIO_A2}},
        RadioCase{"LastKeepsOtherGroup", {IDC_RADIO_A1, IDC_RADIO_B2}, IDC_RADIO_A3, {IDC_RADIO_A3, IDC_RADIO_B2}},
        RadioCase{"SecondGroupKeepsFirst", {IDC_RADIO_A2, IDC_RADIO_B1}, IDC_RADIO_B2, {IDC_RADIO_A2, IDC_RADIO_B2}},
        RadioCase{"SeveralCheckedFromCode", {IDC_RADIO_A1, IDC_RADIO_A2, IDC_RADIO_A3}, IDC_RADIO_A2, {IDC_RADIO_A2}},
        RadioCase{"AlreadyChecked", {IDC_RADIO_B1}, IDC_RADIO_B1, {IDC_RADIO_B1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ButtonTest, CheckFromCodeChangesOnlyThatButtonAndSendsNothing) {
    ::CheckDlgButton(Dlg(), IDC_RADIO_A1, BST_CHECKED);
    ::SendMessageA(Item(IDC_RADIO_A2), BM_SETCHECK, BST_CHECKED, 0);
    // Both marks stand although A1 and A2 share a group: exclusion comes with a click, not with
    // setting the state.
    EXPECT_EQ(Checked(), (std::set<int>{IDC_RADIO_A1, IDC_RADIO_A2}));
    ::CheckDlgButton(Dlg(), IDC_CHECK, BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 1u);
    ::SendMessageA(Item(IDC_RADIO_A1), BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(Checked(), (std::set<int>{IDC_RADIO_A2}));
    EXPECT_EQ(::SendMessageA(Item(IDC_RADIO_A2), BM_GETCHECK, 0, 0), BST_CHECKED);
    // Delivers whatever may have been posted, so that the empty lists below do not just mean that
    // a notification was still waiting.
    win::PumpPending();
    EXPECT_TRUE(dlg->commands.empty());
    EXPECT_TRUE(dlg->mapped.empty());
}

TEST_F(ButtonTest, ClickArrivesAsCommandWithIdCodeAndHandle) {
    Click(Item(IDC_RADIO_A1));
    ASSERT_EQ(dlg->commands.size(), 1u);
    EXPECT_EQ(dlg->commands[0].id, IDC_RADIO_A1);
    EXPECT_EQ(dlg->commands[0].code, BN_CLICKED);
    EXPECT_EQ(dlg->commands[0].from, Item(IDC_RADIO_A1));
    // ... and the message map routes it by id and code.
    EXPECT_EQ(dlg->mapped, (std::vector<std::string>{"clicked A1"}));
    Click(Item(IDC_PUSH));
    EXPECT_EQ(dlg->CountMapped("clicked push"), 1);
    // The second click must be routed to the push button's entry alone, leaving the earlier count
    // for A1 at one.
    EXPECT_EQ(dlg->CountMapped("clicked A1"), 1);
}

TEST_F(ButtonTest, CheckBoxTogglesOnClickAndOnSpace) {
    HWND check = Item(IDC_CHECK);
    Click(check);
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 1u);
    // The mouse click has to leave the focus here, because the space key below goes to the focused
    // window.
    EXPECT_EQ(::GetFocus(), check);
    Click(check);
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 0u);
    Key(VK_SPACE);
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 1u);
    Key(VK_SPACE);
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 0u);
    // Two clicks and two spaces take the state through 1, 0, 1, 0, and each of the four notifies
    // once, whether it sets or clears the mark.
    EXPECT_EQ(dlg->CountCommands(IDC_CHECK, BN_CLICKED), 4);
    EXPECT_EQ(dlg->CountMapped("clicked check"), 4);
}

TEST_F(ButtonTest, PressShowsPushedAndCapturesTheMouse) {
    HWND push = Item(IDC_PUSH);
    ASSERT_TRUE(win::input::MouseDown(push, POINT{5, 5}));
    win::PumpPending();
    EXPECT_TRUE(win::ReadWindowState(push).pushed);
    EXPECT_EQ(::GetCapture(), push);
    EXPECT_EQ(::GetFocus(), push);
    // The press alone must not notify; the command comes with the release.
    EXPECT_TRUE(dlg->commands.empty());
    ASSERT_TRUE(win::input::MouseUp(push, POINT{5, 5}));
    win::PumpPending();
    EXPECT_FALSE(win::ReadWindowState(push).pushed);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(dlg->CountCommands(IDC_PUSH, BN_CLICKED), 1);
}

struct ReleaseCase {
    const char* name;
    int button;
    POINT release;  // in the button's client area
    // When false, the release is the first the button hears of the new position, so it has to
    // judge by the point in the release itself.
    bool moveFirst;  // the pointer moves there before the release
    bool clicks;
};

class ReleaseTest : public ButtonTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseTest, ReleaseClicksOnlyInsideTheButton) {
    const ReleaseCase& c = GetParam();
    HWND b = Item(c.button);
    // The state is compared with this value afterwards, so a click must change it. A push button
    // has no check mark to change, which is why the table holds no row where IDC_PUSH clicks.
    UINT before = ::IsDlgButtonChecked(Dlg(), c.button);
    ASSERT_TRUE(win::input::MouseDown(b, POINT{3, 3}));
    win::PumpPending();
    ASSERT_EQ(::GetCapture(), b);
    if (c.moveFirst) {
        win::input::MouseMove(b, c.release);
        win::PumpPending();
        // While the button is held, its pushed look follows the pointer. It is shown inside and
        // dropped outside, which matches whether the release will click.
        EXPECT_EQ(win::ReadWindowState(b).pushed, c.clicks);
    }
    // The button holds the capture, so the release reaches it wherever it is.
    ASSERT_TRUE(win::input::MouseUp(b, c.release));
    win::PumpPending();
    EXPECT_EQ(dlg->CountCommands(c.button, BN_CLICKED), c.clicks ? 1 : 0);
    // Covers both directions: a release inside must change the mark, and one outside must leave it
    // as it was.
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), c.button) != before, c.clicks);
    EXPECT_FALSE(win::ReadWindowState(b).pushed);
    EXPECT_EQ(::GetCapture(), nullptr);
}

// Points count from the button's own top left corner, so {-2, 3} is two pixels left of it and {3,
// -4} four above. Both inside rows start unchecked, as the comparison of states needs.
INSTANTIATE_TEST_SUITE_P(Release, ReleaseTest,
                         ::testing::Values(ReleaseCase{"CheckOutsideRight", IDC_CHECK, {500, 5}, false, false},
                                           ReleaseCase{"CheckOutsideAbove", IDC_CHECK, {3, -4}, false, false},
                                           ReleaseCase{"CheckMovedOutside", IDC_CHECK, {500, 5}, true, false},
                                           ReleaseCase{"RadioOutside", IDC_RADIO_A2, {-2, 3}, false, false},
                                           ReleaseCase{"PushOutside", IDC_PUSH, {5, 200}, false, false},
                                           ReleaseCase{"CheckInside", IDC_CHECK, {6, 6}, true, true},
                                           ReleaseCase{"RadioInside", IDC_RADIO_A2, {8, 4}, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ButtonTest, PointerBackInsideBeforeReleaseClicks) {
    HWND check = Item(IDC_CHECK);
    ASSERT_TRUE(win::input::MouseDown(check, POINT{3, 3}));
    win::input::MouseMove(check, POINT{500, 3});  // queued behind the press
    win::PumpPending();
    // Leaving the button drops the pushed look but must not end the press, or the return below
    // could not bring it back.
    EXPECT_FALSE(win::ReadWindowState(check).pushed);
    win::input::MouseMove(check, POINT{4, 4});
    win::PumpPending();
    EXPECT_TRUE(win::ReadWindowState(check).pushed);
    ASSERT_TRUE(win::input::MouseUp(check, POINT{4, 4}));
    win::PumpPending();
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 1u);
}

TEST_F(ButtonTest, InputQueuedBehindAPressGoesToTheCapture) {
    // Nothing is delivered in between: the capture that the press takes
    // decides where the move and the release go.
    HWND check = Item(IDC_CHECK);
    // If the release went by position instead, the button would never see it and would stay pushed
    // with the capture held.
    win::input::MouseDown(check, POINT{3, 3});
    win::input::MouseMove(check, POINT{900, 3});
    win::input::MouseUp(check, POINT{900, 3});
    win::PumpPending();
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 0u);
    EXPECT_FALSE(win::ReadWindowState(check).pushed);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_TRUE(dlg->commands.empty());
}

TEST_F(ButtonTest, BmClickActsAsPressAndRelease) {
    ::CheckDlgButton(Dlg(), IDC_RADIO_A1, BST_CHECKED);
    ::SendMessageA(Item(IDC_RADIO_A3), BM_CLICK, 0, 0);
    // Read without pumping, since a sent BM_CLICK has done its work by the time the call returns.
    // It also applies the group rule, so A1 is cleared.
    EXPECT_EQ(Checked(), (std::set<int>{IDC_RADIO_A3}));
    ::SendMessageA(Item(IDC_CHECK), BM_CLICK, 0, 0);
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 1u);
    // One command per BM_CLICK, in the order sent, and none for A1 losing its mark.
    ASSERT_EQ(dlg->commands.size(), 2u);
    EXPECT_EQ(dlg->commands[0].id, IDC_RADIO_A3);
    EXPECT_EQ(dlg->commands[0].from, Item(IDC_RADIO_A3));
    EXPECT_EQ(dlg->commands[1].id, IDC_CHECK);
}

TEST_F(ButtonTest, GroupBoxLetsClicksThroughToTheButtonsInside) {
    // The group box lies above B1 and B2 in the z-order.
    Click(Item(IDC_RADIO_B2));
    EXPECT_EQ(Checked(), (std::set<int>{IDC_RADIO_B2}));
    EXPECT_EQ(dlg->CountCommands(IDC_RADIO_B2, BN_CLICKED), 1);
    // A notification from the group box would mean that it had taken the click lying over B2.
    EXPECT_EQ(dlg->CountCommands(IDC_GROUPBOX, BN_CLICKED), 0);
}

// ---- disabled windows ----------------------------------------------------------------

TEST_F(ButtonTest, ClickOnDisabledButtonGoesToTheDialogAndChangesNothing) {
    // The three kinds are disabled one after another and stay so; the records are cleared each
    // round so that the counts concern only the current button.
    for (int id : {IDC_CHECK, IDC_RADIO_A2, IDC_PUSH}) {
        SCOPED_TRACE(id);
        HWND b = Item(id);
        ::EnableWindow(b, FALSE);
        dlg->commands.clear();
        dlg->mouseDowns.clear();
        dlg->preTranslated.clear();
        Click(b);
        EXPECT_EQ(::IsDlgButtonChecked(Dlg(), id), 0u);
        EXPECT_TRUE(dlg->commands.empty());
        EXPECT_FALSE(win::ReadWindowState(b).pushed);
        EXPECT_NE(::GetFocus(), b);
        // The press reached the dialog itself, at the button's centre.
        RECT r;
        ::GetClientRect(b, &r);
        // The recorded point is in the dialog's coordinates, so the button's centre has to be
        // converted before comparing.
        POINT centre = InDialog(b, POINT{r.right / 2, r.bottom / 2});
        ASSERT_EQ(dlg->mouseDowns.size(), 1u);
        EXPECT_EQ(dlg->mouseDowns[0].second.x, centre.x);
        EXPECT_EQ(dlg->mouseDowns[0].second.y, centre.y);
        // Guards the loop: with no press among the messages, the check on the receiving window
        // would never run and the test would pass without proving anything.
        bool sawDown = false;
        for (const MSG& m : dlg->preTranslated)
            if (m.message == WM_LBUTTONDOWN) {
                sawDown = true;
                EXPECT_EQ(m.hwnd, Dlg());
            }
        EXPECT_TRUE(sawDown);
    }
}

TEST_F(ButtonTest, ButtonDisabledWhilePressedDoesNotClick) {
    // Disabling the button itself and disabling the dialog that contains it must both cancel the
    // press. The window is enabled again at the end, so the second round can press the button
    // afresh.
    for (HWND disabled : {Item(IDC_PUSH), Dlg()}) {
        HWND push = Item(IDC_PUSH);
        ASSERT_TRUE(win::input::MouseDown(push, POINT{4, 4}));
        win::PumpPending();
        ASSERT_EQ(::GetCapture(), push);
        ::EnableWindow(disabled, FALSE);
        // No pumping before this check: disabling has to release the capture within the call,
        // before the waiting release is even queued.
        EXPECT_EQ(::GetCapture(), nullptr);
        EXPECT_FALSE(win::ReadWindowState(push).pushed);
        win::input::MouseUp(push, POINT{4, 4});
        win::PumpPending();
        EXPECT_EQ(dlg->CountCommands(IDC_PUSH, BN_CLICKED), 0);
        ::EnableWindow(disabled, TRUE);
    }
}

TEST_F(ButtonTest, DisabledCheckBoxIgnoresSpace) {
    HWND check = Item(IDC_CHECK);
    Click(check);
    // Without the focus here first, the space key would miss the check box anyway and the test
    // would prove nothing.
    ASSERT_EQ(::GetFocus(), check);
    dlg->commands.clear();
    ::EnableWindow(check, FALSE);
    // The focus cannot stay on a disabled window, so the key goes nowhere.
    win::input::KeyPress(VK_SPACE);
    win::PumpPending();
    // The click above set the mark to 1, so a space that got through would have turned it to 0.
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 1u);
    EXPECT_TRUE(dlg->commands.empty());
}

TEST_F(ButtonTest, WindowsOfADisabledOwnerGetNoInput) {
    HWND check = Item(IDC_CHECK);
    Click(check);
    ASSERT_EQ(::GetFocus(), check);
    dlg->commands.clear();
    // A pop-up owned by the dialog, the way a modal box disables its owner.
    HWND popup = ::CreateWindowExA(0, "STATIC", "box", WS_POPUP | WS_VISIBLE, 600, 600, 50, 50, Dlg(), nullptr, nullptr,
                                   nullptr);
    ASSERT_NE(popup, nullptr);
    ::EnableWindow(Dlg(), FALSE);
    // The refusal is reported at once by the return value, for mouse and keyboard alike, though
    // the check box itself is still enabled and only its dialog is not.
    EXPECT_FALSE(win::input::Click(check));
    EXPECT_FALSE(win::input::KeyPress(VK_SPACE));
    EXPECT_FALSE(win::input::AcceptsInput(check));
    win::PumpPending();
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 1u);
    EXPECT_TRUE(dlg->commands.empty());
    // Unlike a click on a disabled button, which falls to its dialog, this one reaches nobody,
    // because the dialog is disabled too.
    EXPECT_TRUE(dlg->mouseDowns.empty());
    ::EnableWindow(Dlg(), TRUE);
    // The same click works once the dialog is enabled, turning 1 into 0, so the refusals came from
    // the disabled dialog and not from the pop-up being open.
    Click(check);
    EXPECT_EQ(::IsDlgButtonChecked(Dlg(), IDC_CHECK), 0u);
}

}  // namespace
}  // namespace wintest
