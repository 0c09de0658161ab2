// A child window is hit only inside its parent's client area: the part of a
// child that lies outside its parent belongs to whatever is below there.
#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

const win::DialogItemTemplate kItems[] = {
    {"BUTTON", "push", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 120, 10, 50, 14, IDC_PUSH},
};
const win::DialogTemplate kTemplate = {
    2601,   WS_POPUP | DS_SETFONT,           0, 0, 0, 200, 100, "clip", 9, "宋体", GB2312_CHARSET,
    kItems, sizeof kItems / sizeof kItems[0]};

HWND Child(const char* cls, DWORD style, int x, int y, int w, int h, HWND parent, int id) {
    return ::CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

class ClipTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        WNDCLASSA wc;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.lpszClassName = "WinTestClipPanel";
        ::RegisterClassA(&wc);  // once per process; later calls fail harmlessly
        Open(kTemplate);
        // A panel at (20, 20) of 100 x 60 pixels; a check box in it that runs
        // 40 pixels past its right edge; in the check box's overhang, below
        // the panel's edge, lies the dialog's push button's row.
        panel = Child("WinTestClipPanel", 0, 20, 20, 100, 60, Dlg(), 3101);
        check = Child("BUTTON", BS_AUTOCHECKBOX, 60, 10, 80, 20, panel, 3102);
        // A grandchild that reaches below both its parent and the panel.
        inner = Child("WinTestClipPanel", 0, 0, 40, 50, 20, panel, 3103);
        deep = Child("BUTTON", BS_AUTOCHECKBOX, 10, 10, 30, 30, inner, 3104);
    }
    POINT Screen(HWND h, POINT p) const {
        ::ClientToScreen(h, &p);
        return p;
    }
    HWND panel = nullptr, check = nullptr, inner = nullptr, deep = nullptr;
};

struct HitCase {
    const char* name;
    POINT inPanel;  // client coordinates of the panel
    int expect;  // control id of the window hit; 0 for the dialog itself
};

class ClipHitTest : public ClipTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(ClipHitTest, WindowFromPointSeesAChildOnlyInsideItsParent) {
    const HitCase& c = GetParam();
    HWND hit = ::WindowFromPoint(Screen(panel, c.inPanel));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit == Dlg() ? 0 : ::GetDlgCtrlID(hit), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Points, ClipHitTest,
                         ::testing::Values(HitCase{"CheckBoxInsideThePanel", {70, 20}, 3102},
                                           HitCase{"CheckBoxAtThePanelsLastColumn", {99, 20}, 3102},
                                           HitCase{"CheckBoxPastThePanelsEdge", {100, 20}, 0},
                                           HitCase{"CheckBoxFarPastTheEdge", {130, 20}, 0},
                                           HitCase{"PanelBesideTheCheckBox", {30, 5}, 3101},
                                           HitCase{"GrandchildInsideAll", {20, 55}, 3104},
                                           HitCase{"GrandchildBelowItsParentAndThePanel", {20, 65}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipTest, APressOnTheCutOffPartReachesWhatLiesThere) {
    // The check box's own point (70, 10) is the panel's (130, 20): outside it.
    win::input::MouseDown(check, POINT{70, 10});
    win::input::MouseUp(check, POINT{70, 10});
    win::PumpPending();
    EXPECT_EQ(::SendMessageA(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ASSERT_EQ(dlg->mouseDowns.size(), 1u) << "the press went to the dialog below";
    POINT expected = Screen(panel, POINT{130, 20});
    ::ScreenToClient(Dlg(), &expected);
    EXPECT_EQ(dlg->mouseDowns[0].second.x, expected.x);
    EXPECT_EQ(dlg->mouseDowns[0].second.y, expected.y);
    // Inside the panel the same check box takes the click.
    Click(check);  // its centre (40, 10) is the panel's (100, 20): still outside
    EXPECT_EQ(::SendMessageA(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    win::input::MouseDown(check, POINT{10, 10});
    win::input::MouseUp(check, POINT{10, 10});
    win::PumpPending();
    EXPECT_EQ(::SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(ClipTest, AWindowMovedOutOfItsParentIsNoLongerHit) {
    HWND push = Item(IDC_PUSH);
    RECT r;
    ::GetWindowRect(push, &r);
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ASSERT_EQ(::WindowFromPoint(centre), push);
    // Moved so that only its left half stays inside the dialog.
    RECT client;
    ::GetClientRect(Dlg(), &client);
    int width = r.right - r.left;
    ::MoveWindow(push, client.right - width / 2, 10, width, r.bottom - r.top, TRUE);
    ::GetWindowRect(push, &r);
    EXPECT_EQ(::WindowFromPoint(POINT{r.left + 2, r.top + 2}), push);
    EXPECT_EQ(::WindowFromPoint(POINT{r.right - 2, r.top + 2}), nullptr) << "outside every window";
}

}  // namespace
}  // namespace wintest
