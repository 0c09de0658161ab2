// Dialogs: dialog units, the keyboard, modeless and modal dialogs, the
// modal loop and the pre-translation walk of the message pump.
#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

// Tab stops: edit, (disabled edit), (hidden check box), push; the combo box
// is no tab stop.
const win::DialogItemTemplate kKeyItems[] = {
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 10, 60, 14, IDC_EDIT},
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_DISABLED, 0, 10, 30, 60, 14, IDC_EDIT2},
    {"BUTTON", "check", WS_TABSTOP | BS_AUTOCHECKBOX, 0, 10, 50, 60, 10, IDC_CHECK},
    {"COMBOBOX", "", WS_VISIBLE | CBS_DROPDOWNLIST, 0, 80, 30, 60, 60, IDC_COMBO},
    {"BUTTON", "push", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 80, 10, 50, 14, IDC_PUSH},
};
// The tests open dialogs from the templates here, send them keys and clicks through the message
// pump, and check focus, geometry and the commands a RecordingDialog noted. A modal call does not
// return until its dialog ends, so whatever must happen meanwhile is posted with win::PostTask
// beforehand and runs inside the modal loop. Results from there come back in captured locals,
// checked after the loop. This template has neither an IDOK nor an IDCANCEL control and no default
// button, which the Enter and Escape tests depend on.
const win::DialogTemplate kKeys = {2401,
                                   WS_POPUP | DS_SETFONT,
                                   0,
                                   0,
                                   0,
                                   160,
                                   80,
                                   "keys",
                                   9,
                                   "宋体",
                                   GB2312_CHARSET,
                                   kKeyItems,
                                   sizeof kKeyItems / sizeof kKeyItems[0]};

// A default push button that is not IDOK.
const win::DialogItemTemplate kDefItems[] = {
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 10, 60, 14, IDC_EDIT},
    {"BUTTON", "go", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 80, 10, 50, 14, IDC_DEFPUSH},
};
// There is no IDOK control here either, so an IDOK command can only come from the dialog's own
// handling of Enter, not from a button.
const win::DialogTemplate kDefault = {2402,
                                      WS_POPUP | DS_SETFONT,
                                      0,
                                      0,
                                      0,
                                      160,
                                      40,
                                      "default",
                                      9,
                                      "宋体",
                                      GB2312_CHARSET,
                                      kDefItems,
                                      sizeof kDefItems / sizeof kDefItems[0]};

// The size of the TCP/IP page, with its adapter list.
const win::DialogItemTemplate kPageItems[] = {
    {"COMBOBOX", "", WS_VISIBLE | CBS_DROPDOWNLIST | WS_TABSTOP, 0, 222, 4, 269, 66, IDC_COMBO},
    {"BUTTON", "启用配置", WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 0, 479, 255, 54, 19, IDC_PUSH},
};
// WS_CHILD means it can't stand alone: the tests give Open a host window to put it in.
const win::DialogTemplate kPage = {
    2403,       WS_CHILD | DS_SETFONT | DS_CONTROL,      0, 0, 0, 572, 321, "", 9, "宋体", GB2312_CHARSET,
    kPageItems, sizeof kPageItems / sizeof kPageItems[0]};

// A modal box with OK.
const win::DialogItemTemplate kModalItems[] = {
    {"BUTTON", "确定", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 10, 10, 50, 14, IDOK},
};
// Its place, 300 by 200 units, is clear of the 160 by 80 units of kKeys. A click on the owner's
// edit is therefore not stopped just because the box covers it.
const win::DialogTemplate kModal = {
    2404, WS_POPUP | DS_SETFONT | DS_MODALFRAME, 0, 300, 200, 100, 40, "modal", 9, "宋体", GB2312_CHARSET, kModalItems,
    1};

class DialogTest : public WinTest {};

// ---- dialog units ----------------------------------------------------------------------

TEST_F(DialogTest, NinePointFontAtNinetySixDpiGivesOneAndAHalfPixelsPerUnit) {
    // The page is a child of a host window, as in the suite.
    HWND host = ::CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr, nullptr,
                                  nullptr, nullptr);
    // Open wants its parent as a CWnd, so the raw window is attached to one for the length of the
    // test. Detach at the end parts them again before hostWnd is destroyed.
    CWnd hostWnd;
    hostWnd.Attach(host);
    Open(kPage, &hostWnd);
    RECT client;
    ::GetClientRect(Dlg(), &client);
    // 572 * 1.5 = 858 exactly; the height 321 * 1.5 = 481.5 is rounded up to 482.
    EXPECT_EQ(client.right, 858);
    EXPECT_EQ(client.bottom, 482);
    // The adapter list is only as high as its selection field (13/8 of the
    // 12-pixel font); its 66 units are the open list's.
    struct {
        int id;
        // Position and size are rounded separately, halves upward. For the button, 479, 255, 54
        // and 19 units give 718.5, 382.5, 81 and 28.5, so 719, 383, 81 and 29 pixels.
        RECT px;
    } cases[] = {{IDC_COMBO, {333, 6, 333 + 404, 6 + 19}}, {IDC_PUSH, {719, 383, 719 + 81, 383 + 29}}};
    for (auto& c : cases) {
        RECT r;
        ::GetWindowRect(Item(c.id), &r);
        // Window rectangles are in screen coordinates, so the corner is brought into the page's
        // client area before it is compared with template positions.
        POINT tl{r.left, r.top};
        ::ScreenToClient(Dlg(), &tl);
        EXPECT_EQ(tl.x, c.px.left) << c.id;
        EXPECT_EQ(tl.y, c.px.top) << c.id;
        EXPECT_EQ(r.right - r.left, c.px.right - c.px.left) << c.id;
        EXPECT_EQ(r.bottom - r.top, c.px.bottom - c.px.top) << c.id;
    }
    // These are the combo's edges in units: 222 + 269 = 491 and 4 + 66 = 70. MapDialogRect only
    // does the arithmetic, so the bottom is 70 * 1.5 = 105, although the window itself ends at 25.
    RECT du{222, 4, 491, 70};
    ASSERT_TRUE(::MapDialogRect(Dlg(), &du));
    EXPECT_EQ(du.left, 333);
    EXPECT_EQ(du.top, 6);
    EXPECT_EQ(du.right, 737);
    EXPECT_EQ(du.bottom, 105);
    hostWnd.Detach();
}

TEST_F(DialogTest, ControlsInsideAPlainStaticTakeClicks) {
    Open(kKeys);
    HWND panel =
        ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 80, 110, 38, Dlg(), nullptr, nullptr, nullptr);
    HWND check = ::CreateWindowExA(0, "BUTTON", "inner", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 10, 80, 16, panel,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(3003)), nullptr, nullptr);
    Click(check);
    EXPECT_EQ(::SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(::GetFocus(), check);
    // The static itself lets the press through to the dialog.
    dlg->mouseDowns.clear();
    // In the panel, (100, 30) is right of the check box, which ends at x = 90. The panel starts at
    // (0, 80) in the dialog, which makes the expected point (100, 110).
    ASSERT_TRUE(win::input::MouseDown(panel, POINT{100, 30}));
    win::PumpPending();
    ASSERT_EQ(dlg->mouseDowns.size(), 1u);
    EXPECT_EQ(dlg->mouseDowns[0].second.x, 100);
    EXPECT_EQ(dlg->mouseDowns[0].second.y, 110);
}

// ---- keyboard ----------------------------------------------------------------------------

struct TabCase {
    const char* name;
    // The control that gets the focus before the key. It need not be a tab stop itself.
    int from;
    bool shift;
    int to;
};

class TabTest : public DialogTest, public ::testing::WithParamInterface<TabCase> {};

// The controls from kKeys keep their template states, so only the edit and the push button can be
// reached.
TEST_P(TabTest, TabMovesAmongEnabledVisibleTabStops) {
    const TabCase& c = GetParam();
    Open(kKeys);
    ::SetFocus(Item(c.from));
    Key(VK_TAB, c.shift);
    EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), c.to);
}

// With two reachable stops, each step forward or back ends on the other one, so the wrapping cases
// matter as much as the plain ones. From the combo box the search starts at its place in the
// template order, and the push button comes next.
INSTANTIATE_TEST_SUITE_P(Keys, TabTest,
                         ::testing::Values(TabCase{"EditToPush", IDC_EDIT, false, IDC_PUSH},
                                           TabCase{"PushWrapsToEdit", IDC_PUSH, false, IDC_EDIT},
                                           TabCase{"BackFromEditWraps", IDC_EDIT, true, IDC_PUSH},
                                           TabCase{"BackFromPush", IDC_PUSH, true, IDC_EDIT},
                                           TabCase{"FromNoTabStop", IDC_COMBO, false, IDC_PUSH}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, TabReachesAControlOnceItIsEnabledAndShown) {
    Open(kKeys);
    ::EnableWindow(Item(IDC_EDIT2), TRUE);
    ::ShowWindow(Item(IDC_CHECK), SW_SHOW);
    ::SetFocus(Item(IDC_EDIT));
    Key(VK_TAB);
    // The newly enabled edit stands directly after the first one in the template, and the shown
    // check box after that, so two Tabs visit them in this order, ahead of the push button.
    EXPECT_EQ(::GetFocus(), Item(IDC_EDIT2));
    Key(VK_TAB);
    EXPECT_EQ(::GetFocus(), Item(IDC_CHECK));
    Key(VK_TAB, true);
    EXPECT_EQ(::GetFocus(), Item(IDC_EDIT2));
    // Shift is up again: the next Tab goes forward.
    EXPECT_EQ(::GetKeyState(VK_SHIFT) & 0x8000, 0);
    Key(VK_TAB);
    EXPECT_EQ(::GetFocus(), Item(IDC_CHECK));
}

TEST_F(DialogTest, TabIntoAnEditSelectsItsTextSoTypingReplacesIt) {
    Open(kKeys);
    ::SetWindowTextA(Item(IDC_EDIT), "8080");
    ::SetFocus(Item(IDC_PUSH));
    Key(VK_TAB);
    ASSERT_EQ(::GetFocus(), Item(IDC_EDIT));
    auto s = win::ReadWindowState(Item(IDC_EDIT));
    EXPECT_EQ(s.selStart, 0);
    // All four bytes of "8080" are selected. Had the caret only been placed in the text, the typed
    // "1" would be added to it instead of replacing it.
    EXPECT_EQ(s.selEnd, 4);
    Type("1");
    EXPECT_EQ(TextOf(Item(IDC_EDIT)), "1");
}

TEST_F(DialogTest, FirstTabStopHasTheFocusAfterCreation) {
    Open(kKeys);
    // The edit is the first item of kKeys that can take the focus, and nothing has been clicked or
    // focused by the test yet.
    EXPECT_EQ(::GetFocus(), Item(IDC_EDIT));
}

TEST_F(DialogTest, EnterSendsOkFromAnEditAndTheFocusedButtonsId) {
    Open(kKeys);
    ::SetFocus(Item(IDC_EDIT));
    // Setting the focus may already have recorded edit notifications; from here on only the key's
    // effects are counted.
    dlg->commands.clear();
    Key(VK_RETURN);
    // No control has the id IDOK here. The command is sent all the same, because IDOK is what
    // Enter means when the dialog has no default button.
    EXPECT_EQ(dlg->CountCommands(IDOK, BN_CLICKED), 1);
    EXPECT_EQ(dlg->CountMapped("OnOK"), 1);
    ::SetFocus(Item(IDC_PUSH));
    Key(VK_RETURN);
    EXPECT_EQ(dlg->CountCommands(IDC_PUSH, BN_CLICKED), 1);
    EXPECT_EQ(dlg->CountMapped("clicked push"), 1);
    // Still the one from the edit: with a push button focused, Enter sends that button's id in
    // place of IDOK.
    EXPECT_EQ(dlg->CountMapped("OnOK"), 1);
}

TEST_F(DialogTest, EnterSendsTheDefaultButtonsCommand) {
    Open(kDefault);
    ::SetFocus(Item(IDC_EDIT));
    dlg->commands.clear();
    Key(VK_RETURN);
    EXPECT_EQ(dlg->CountCommands(IDC_DEFPUSH, BN_CLICKED), 1);
    // The default button takes over Enter completely, so IDOK must not be sent beside it.
    EXPECT_EQ(dlg->CountCommands(IDOK, BN_CLICKED), 0);
    // DM_SETDEFID names another one.
    ::SendMessageA(Dlg(), DM_SETDEFID, IDOK, 0);
    Key(VK_RETURN);
    // The new default needs no control behind it: IDOK is sent though the template has none.
    EXPECT_EQ(dlg->CountCommands(IDOK, BN_CLICKED), 1);
}

// A window made by no template answers the dialog calls with the defaults:
// base units 6 x 12, no default id until one is named, then that one.
TEST_F(DialogTest, AWindowThatIsNoDialogHasTheDefaults) {
    HWND h = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    RECT du{4, 8, 8, 16};
    // With base units 6 x 12, x is scaled by 6 / 4 and y by 12 / 8, so (4, 8, 8, 16) becomes (6,
    // 12, 12, 24).
    ASSERT_TRUE(::MapDialogRect(h, &du));
    EXPECT_EQ(du.left, 6);
    EXPECT_EQ(du.top, 12);
    EXPECT_EQ(du.right, 12);
    EXPECT_EQ(du.bottom, 24);
    // The low word carries the id and the high word DC_HASDEFID, so both halves are compared at
    // once. IDOK is the answer as long as nothing has been set.
    EXPECT_EQ(::DefDlgProcA(h, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    EXPECT_EQ(::DefDlgProcA(h, DM_SETDEFID, 1234, 0), TRUE);
    EXPECT_EQ(::DefDlgProcA(h, DM_GETDEFID, 0, 0), MAKELRESULT(1234, DC_HASDEFID));
    EXPECT_TRUE(::EndDialog(h, 7));
    EXPECT_FALSE(::IsWindowVisible(h));
    ::DestroyWindow(h);
}

TEST_F(DialogTest, EscapeSendsCancelWithoutACancelButton) {
    Open(kKeys);
    ASSERT_EQ(::GetDlgItem(Dlg(), IDCANCEL), nullptr);
    // Only what Escape causes may be counted, so earlier commands are dropped.
    dlg->commands.clear();
    Key(VK_ESCAPE);
    ASSERT_EQ(dlg->CountCommands(IDCANCEL, BN_CLICKED), 1);
    EXPECT_EQ(dlg->CountMapped("OnCancel"), 1);
}

// ---- modeless and modal --------------------------------------------------------------

TEST_F(DialogTest, ModelessDialogIsVisibleOnlyWhenShown) {
    // The template is looked up by id in the current resource module, so the module must be set
    // before Create runs.
    AfxSetResourceHandle(ModuleFor(kKeys));
    RecordingDialog d(kKeys.id);
    ASSERT_TRUE(d.Create(kKeys.id));
    EXPECT_TRUE(::IsWindow(d.m_hWnd));
    // kKeys has no WS_VISIBLE, and Create adds none; showing the window is the caller's step.
    EXPECT_FALSE(::IsWindowVisible(d.m_hWnd));
    ::ShowWindow(d.m_hWnd, SW_SHOW);
    EXPECT_TRUE(::IsWindowVisible(d.m_hWnd));
}

TEST_F(DialogTest, EndDialogOnAModelessDialogHidesItAndKeepsTheWindow) {
    // Both ways to end the dialog, the class's method and the plain API call, must leave the same
    // state.
    for (bool throughClass : {true, false}) {
        SCOPED_TRACE(throughClass);
        Open(kKeys);
        Click(Item(IDC_EDIT));
        Type("keep me");
        // The handle is kept from before the call so that the checks can tell a hidden window from
        // a destroyed or replaced one.
        HWND h = Dlg();
        if (throughClass) dlg->EndDialog(IDOK);
        else ::EndDialog(h, IDOK);
        win::PumpPending();
        EXPECT_TRUE(::IsWindow(h));
        EXPECT_FALSE(::IsWindowVisible(h));
        EXPECT_EQ(TextOf(::GetDlgItem(h, IDC_EDIT)), "keep me");
        // The object stays attached to its window, so the dialog could be shown again with its
        // contents.
        EXPECT_EQ(dlg->m_hWnd, h);
        // The second pass opens its own dialog, so the first one's windows and state are cleared
        // away here.
        win::ResetAll();
    }
}

struct ModalCase {
    const char* name;
    // Runs inside the modal loop, with the modal dialog's window. It may only queue input or post
    // a task; the loop delivers that afterwards.
    std::function<void(HWND modal)> input;
    INT_PTR result;
};

class ModalTest : public DialogTest, public ::testing::WithParamInterface<ModalCase> {};

// The order is fixed: the owner is opened and given its focus, the task is posted, and only then
// is DoModal called. The task samples the state during the loop, while the checks after DoModal
// show that all of it was undone.
TEST_P(ModalTest, DoModalRunsUntilEndDialogWithTheOwnerDisabled) {
    const ModalCase& c = GetParam();
    RecordingDialog& owner = Open(kKeys);
    HWND ownerEdit = Item(IDC_EDIT);
    ::SetFocus(Item(IDC_PUSH));
    owner.commands.clear();
    AfxSetResourceHandle(ModuleFor(kModal));
    RecordingDialog modal(kModal.id, &owner);
    // With this set, the recording dialog ends itself on OK, which the ClickOk and Enter cases
    // need.
    modal.endOnOk = true;
    // Both start as the opposite of what is expected, so a task that never ran makes the test
    // fail. The depth's -1 does the same.
    bool ownerEnabledDuring = true, ownerTookInput = true;
    int depthDuring = -1;
    HWND modalWindow = nullptr;
    win::PostTask([&] {
        // The handle can only be read here: the window doesn't exist before DoModal, and is gone
        // after it.
        modalWindow = modal.m_hWnd;
        ownerEnabledDuring = ::IsWindowEnabled(owner.m_hWnd);
        depthDuring = win::ModalDepth();
        // This must be refused because the owner is disabled. It comes before the case's input so
        // that the modal dialog is surely still open.
        ownerTookInput = win::input::Click(ownerEdit);
        c.input(modal.m_hWnd);
        // Should the input not end the dialog, this does, after it.
        win::PostTask([h = modal.m_hWnd] {
            // The window may already be gone when this runs. FromHandlePermanent then finds no
            // object and nothing is done. Otherwise -99, which no case expects, ends the loop, and
            // the test fails instead of hanging.
            if (CWnd* w = CWnd::FromHandlePermanent(h)) static_cast<CDialog*>(w)->EndDialog(-99);
        });
    });
    INT_PTR r = modal.DoModal();
    EXPECT_EQ(r, c.result);
    EXPECT_FALSE(ownerEnabledDuring);
    EXPECT_FALSE(ownerTookInput);
    EXPECT_EQ(depthDuring, 1);
    EXPECT_EQ(win::ModalDepth(), 0);
    EXPECT_TRUE(::IsWindowEnabled(owner.m_hWnd));
    EXPECT_NE(modalWindow, nullptr);
    // Unlike a modeless dialog, which EndDialog only hides, a modal one loses its window when
    // DoModal returns.
    EXPECT_FALSE(::IsWindow(modalWindow));
    // The refused click must not take effect later either, once the owner is enabled again.
    EXPECT_EQ(owner.CountCommands(IDC_EDIT, EN_SETFOCUS), 0);
    // The focus is back on the owner's control that had it.
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(owner.m_hWnd, IDC_PUSH));
}

INSTANTIATE_TEST_SUITE_P(
    Modal, ModalTest,
    ::testing::Values(ModalCase{"ClickOk", [](HWND m) { win::input::Click(::GetDlgItem(m, IDOK)); }, IDOK},
                      ModalCase{"Enter", [](HWND) { win::input::KeyPress(VK_RETURN); }, IDOK},
                      ModalCase{"Escape", [](HWND) { win::input::KeyPress(VK_ESCAPE); }, IDCANCEL},
                      ModalCase{"EndDialogFromCode",
                                [](HWND m) {
                                    // This task is posted before the test's fallback task with
                                    // -99, and tasks run in order, so 42 is the first result set.
                                    win::PostTask([m] { static_cast<CDialog*>(CWnd::FromHandle(m))->EndDialog(42); });
                                },
                                42}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, DoModalFromAChildPageDisablesTheWholeTopLevelWindow) {
    // A top-level host with the page in it and a button of its own.
    HWND host = ::CreateWindowExA(0, "STATIC", "host", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr, nullptr,
                                  nullptr, nullptr);
    // A check box shows by its state whether a click got through, so the test can look at it again
    // after the loop.
    HWND hostButton = ::CreateWindowExA(0, "BUTTON", "close", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 900, 650, 90, 30,
                                        host, reinterpret_cast<HMENU>(static_cast<intptr_t>(9)), nullptr, nullptr);
    CWnd hostWnd;
    hostWnd.Attach(host);
    RecordingDialog& page = Open(kPage, &hostWnd);
    ::SetFocus(::GetDlgItem(page.m_hWnd, IDC_PUSH));
    AfxSetResourceHandle(ModuleFor(kModal));
    RecordingDialog modal(kModal.id, &page);
    modal.endOnOk = true;
    // Each starts as the opposite of the expected value, so none of the checks can pass without
    // the task.
    bool hostEnabled = true, pageEnabled = false, buttonTookInput = true;
    HWND modalOwner = nullptr;
    win::PostTask([&] {
        hostEnabled = ::IsWindowEnabled(host);
        pageEnabled = ::IsWindowEnabled(page.m_hWnd);
        // The dialog was given the page as its parent, but an owner must be a top-level window, so
        // the host is found here.
        modalOwner = ::GetWindow(modal.m_hWnd, GW_OWNER);
        // The button is outside the page. It must be out of reach too, which disabling only the
        // page would not achieve.
        buttonTookInput = win::input::Click(hostButton);
        win::input::KeyPress(VK_ESCAPE);
        win::PostTask([h = modal.m_hWnd] {
            if (CWnd* w = CWnd::FromHandlePermanent(h)) static_cast<CDialog*>(w)->EndDialog(-99);
        });
    });
    EXPECT_EQ(modal.DoModal(), IDCANCEL);
    EXPECT_FALSE(hostEnabled);
    // IsWindowEnabled looks at the window's own style only. The page is out of reach through its
    // disabled host, not through a flag of its own, so nothing on it has to be restored.
    EXPECT_TRUE(pageEnabled);  // the page itself keeps its own state
    EXPECT_EQ(modalOwner, host);
    EXPECT_FALSE(buttonTookInput);
    EXPECT_EQ(::SendMessageA(hostButton, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_TRUE(::IsWindowEnabled(host));
    // The focus returns to the control inside the page, not to the host that was disabled and
    // enabled.
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(page.m_hWnd, IDC_PUSH));
    hostWnd.Detach();
}

// A dialog procedure without any class behind it. TRUE says the message is dealt with; FALSE
// leaves the rest to the default handling, which the dialog needs to work at all.
INT_PTR EndOnOk(HWND h, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
        ::EndDialog(h, 7);
        return TRUE;
    }
    return FALSE;
}

TEST_F(DialogTest, RunModalLoopReturnsWhenAHandlerEndsTheDialog) {
    // The dialog is created modeless, so here the test and not DoModal runs the loop. EndDialog
    // will therefore only hide it.
    HWND d = ::CreateDialogIndirectParamA(nullptr, &kModal, nullptr, &EndOnOk, 0);
    ASSERT_NE(d, nullptr);
    ::ShowWindow(d, SW_SHOW);
    int depth = -1;
    win::PostTask([&] {
        depth = win::ModalDepth();
        win::input::Click(::GetDlgItem(d, IDOK));
    });
    // Hiding is the one sign that EndDialog was called, so the loop's condition asks for
    // visibility. The window must be shown first, or the condition would hold at once and the
    // click never be delivered.
    EXPECT_TRUE(win::RunModalLoop([&] { return !::IsWindowVisible(d); }));
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(win::ModalDepth(), 0);
    // Ending the loop destroys nothing; the window is still there for its creator.
    EXPECT_TRUE(::IsWindow(d));
}

TEST_F(DialogTest, RunModalLoopStopsOnQuitAndLeavesTheQuitQueued) {
    win::PostTask([] { ::PostQuitMessage(3); });
    // The condition never holds, so the quit message is the only way out. False tells the caller
    // that the loop was broken off, not finished.
    EXPECT_FALSE(win::RunModalLoop([] { return false; }));
    MSG m;
    // The quit must still be in the queue with its exit code, so that an outer loop ends as well.
    // Taking it out here also keeps it from later pumping.
    ASSERT_TRUE(::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 3u);
}

// ---- pre-translation --------------------------------------------------------------------

struct WalkCase {
    const char* name;
    // When set, the edit's hook swallows the message: its parents never see it, and no character
    // arrives.
    bool editConsumes;
    bool panelConsumes;
    // The names in the order in which the windows are asked, up to and including the one that
    // consumes.
    std::vector<std::string> order;
    const char* text;
};

class WalkTest : public DialogTest, public ::testing::WithParamInterface<WalkCase> {
protected:
    // The panel needs a window class of its own with default behaviour, which must be registered
    // before the test body creates one.
    void SetUp() override {
        DialogTest::SetUp();
        WNDCLASSA wc;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.lpszClassName = "WinTestPanel";
        ::RegisterClassA(&wc);  // once per process; later calls fail harmlessly
    }
};

TEST_P(WalkTest, TargetFirstThenEachParentUntilOneConsumes) {
    const WalkCase& c = GetParam();
    Open(kKeys);
    std::vector<std::string> order;
    // The dialog and both hooked windows write into this one list, so it shows the order across
    // windows. The dialog outlives the test body, which is why its pointer is reset at the end.
    dlg->order = &order;
    HookedWnd panel, edit;
    panel.order = edit.order = &order;
    panel.name = "panel";
    edit.name = "edit";
    panel.consume = c.panelConsumes;
    edit.consume = c.editConsumes;
    // The edit is a grandchild of the dialog, so the panel is a real step in the walk.
    // WS_EX_CONTROLPARENT lets the dialog's keyboard handling look inside it.
    ASSERT_TRUE(panel.CreateEx(WS_EX_CONTROLPARENT, "WinTestPanel", "", WS_CHILD | WS_VISIBLE, 0, 100, 150, 40, Dlg(),
                               reinterpret_cast<HMENU>(static_cast<intptr_t>(3001))));
    ASSERT_TRUE(edit.CreateEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 100, 20, panel.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(3002))));
    // The walk starts at the window a key message is meant for, so the edit needs the focus before
    // typing.
    Click(edit.m_hWnd);
    ASSERT_EQ(::GetFocus(), edit.m_hWnd);
    Type("x");
    EXPECT_EQ(order, c.order);
    // The text shows the effect as the order shows the path: "x" arrives only if no window
    // consumed it.
    EXPECT_EQ(TextOf(edit.m_hWnd), c.text);
    dlg->order = nullptr;
}

// Consuming at the edit cuts the list to one name, consuming at the panel to two. In both cases
// the text stays empty, so a parent can stop a message meant for its child.
INSTANTIATE_TEST_SUITE_P(Walk, WalkTest,
                         ::testing::Values(WalkCase{"NobodyConsumes", false, false, {"edit", "panel", "dialog"}, "x"},
                                           WalkCase{"ChildConsumes", true, false, {"edit"}, ""},
                                           WalkCase{"ParentConsumes", false, true, {"edit", "panel"}, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wintest
