// The window kit through the input interface: image buttons, styled
// statics, the page base, the title dialog, the message box and the radar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/KitHost.h"
#include "suite/SuiteMessageBox.h"
#include "suite/SuitePageBase.h"
#include "suite/SuiteRadar.h"
#include "win/Input.h"
#include "win/Resources.h"
#include "win/State.h"

namespace {

// A tiny module of the test's own: a page template and two images.
const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,  0, 0, 13, 'I', 'H', 'D',
                              'R',  0,   0,   0,   200,  0,    0,    0,    38, 8, 6, 0,  0,   0};
// Both ids share the same bytes, so a test can tell them apart only by the number in a property
// such as "KitTest.dll/501".
const win::ImageResource kImages[] = {{501, kPng, sizeof kPng}, {502, kPng, sizeof kPng}};
// TestPage binds 1001 and 1002 to members. 1003 has no member and is reached through GetDlgItem
// when a test needs a control that takes the keyboard.
const win::DialogItemTemplate kItems[] = {
    {"BUTTON", "按钮", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 10, 10, 50, 14, 1001},
    {"STATIC", "标签", WS_VISIBLE | SS_LEFT, 0, 10, 40, 50, 12, 1002},
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 60, 80, 14, 1003},
};
// The closing 3 is the length of kItems and has to change with it.
const win::DialogTemplate kPage = {700,    WS_CHILD | DS_SETFONT, 0,      0, 0, 200, 100, "", 9,
                                   "宋体", GB2312_CHARSET,        kItems, 3};
// Same controls as kPage, but a popup instead of a child, because the title dialog is created
// without a parent and moved on its own.
const win::DialogTemplate kTitled = {701,    WS_POPUP | DS_SETFONT, 0,      0, 0, 200, 100, "", 9,
                                     "宋体", GB2312_CHARSET,        kItems, 3};
const win::DialogTemplate* const kDialogs[] = {&kPage, &kTitled};
// The counts are written by hand: a third entry in kImages would need the last 2 raised to 3.
const win::ModuleResources kResources = {kDialogs, 2, kImages, 2};

// SetUp calls this before each test, but the static initializer runs once per process. Later calls
// return the same handle, so the module is registered once however many tests run.
HMODULE TestModule() {
    static HMODULE module = [] {
        HMODULE m = win::RegisterStaticModule("KitTest.dll", &kResources, nullptr);
        static AFX_EXTENSION_MODULE ext;
        AfxInitExtensionModule(ext, m);
        // The object links itself into MFC's list of extension modules, which resource lookups
        // walk, so nothing here needs to keep its pointer.
        new CDynLinkLibrary(ext);
        return m;
    }();
    return module;
}

// A page on template 700 whose button and label are real kit controls. Tests reach them as members
// once CreateSubWindow has succeeded; before that they have no window.
class TestPage : public CDlgSubPage {
public:
    TestPage() : CDlgSubPage(700) {}
    BOOL OnInitDialog() override {
        // Counted per window, not per object, so a page whose window is built twice ends up with
        // 2.
        ++inits;
        CDlgSubPage::OnInitDialog();
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override {
        CDlgSubPage::DoDataExchange(dx);
        // DDX_Control attaches the member to the template's control, which is how a plain BUTTON
        // item comes to behave as a CImageButtonX.
        DDX_Control(dx, 1001, button);
        DDX_Control(dx, 1002, label);
    }
    int inits = 0;
    CImageButtonX button;
    CStaticText label;
};

// Page calls and radar calls go into one list, so a test compares their order as well as their
// number.
class RecordingHost : public suite::IPageHost, public suite::IRadarSink {
public:
    std::vector<std::string> calls;
    void PageClose(CDlgSubPage*, int code) override { calls.push_back("close " + std::to_string(code)); }
    void PageBackhome(CDlgSubPage*) override { calls.push_back("home"); }
    void PagePrevious(CDlgSubPage*) override { calls.push_back("previous"); }
    void PageMinimize(CDlgSubPage*) override { calls.push_back("minimize"); }
    void RadarShow(HWND) override { calls.push_back("radar show"); }
    void RadarClose(HWND) override { calls.push_back("radar close"); }
};

class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first so that windows left from an earlier test are gone before the
        // class and the frame are made again.
        win::ResetAll();
        TestModule();
        WNDCLASSA wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "KitTestFrame";
        RegisterClassA(&wc);
        // The class must be registered by now. If creation fails, the fatal assertion makes gtest
        // skip the test body but still run TearDown.
        ASSERT_TRUE(
            frame.CreateEx(0, "KitTestFrame", "frame", WS_POPUP | WS_VISIBLE, 50, 50, 800, 500, nullptr, nullptr));
        AfxSetMainWnd(&frame);
        // Both setters get a pointer to a member of this fixture, which gtest builds anew for each
        // test, so TearDown has to clear them before the fixture is destroyed.
        suite::SetPageHost(&host);
        suite::SetRadarSink(&host);
    }
    void TearDown() override {
        AfxSetMainWnd(nullptr);
        suite::SetPageHost(nullptr);
        suite::SetRadarSink(nullptr);
        win::ResetAll();
    }
    // Tests call this after sending input and before reading the outcome, so that the messages the
    // input caused have been handled.
    static void Pump() { win::PumpPending(); }
    CWnd frame;
    RecordingHost host;
};

// Walks one button through hover, press, release, leave and check, reading the published "look"
// after each step.
TEST_F(KitTest, ImageButtonShowsItsLooksAsTheMouseAndChecksGo) {
    TestPage page;
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    CImageButtonX& b = page.button;
    EXPECT_EQ(b.SetNormalImage(501, TestModule()), 0);
    EXPECT_EQ(b.SetOverImage(502, TestModule()), 0);
    // 999 is not in kImages, so the call must return something other than 0. The later steps still
    // expect the look "select", so that look does not depend on a loaded image.
    EXPECT_NE(b.SetSelectImage(999, TestModule()), 0) << "a missing image is reported";
    HWND h = b.m_hWnd;
    EXPECT_EQ(win::GetWindowProp(h, "img.normal"), "KitTest.dll/501");
    EXPECT_EQ(win::GetWindowProp(h, "look"), "normal");
    win::input::MouseMove(h, POINT{5, 5});
    Pump();
    EXPECT_EQ(win::GetWindowProp(h, "look"), "over");
    win::input::MouseDown(h, POINT{5, 5});
    Pump();
    // The pressed look is read after a paint as well as a pump, whereas the hover look above needs
    // the pump alone.
    win::PaintPending();
    EXPECT_EQ(win::GetWindowProp(h, "look"), "select") << "pressed";
    win::input::MouseUp(h, POINT{5, 5});
    Pump();
    win::PaintPending();
    EXPECT_EQ(win::GetWindowProp(h, "look"), "over");
    // Moving onto a sibling control is what makes the mouse leave the button.
    win::input::MouseMove(page.label.m_hWnd, POINT{1, 1});
    Pump();
    EXPECT_EQ(win::GetWindowProp(h, "look"), "normal") << "the mouse left";
    // No pump or paint follows SetCheck: the look has to change within the call itself.
    b.SetCheck(true);
    EXPECT_EQ(win::GetWindowProp(h, "look"), "select") << "checked";
    b.SetCheck(false);
    EXPECT_EQ(win::GetWindowProp(h, "look"), "normal");
}

TEST_F(KitTest, ImageButtonCaptionStylesPerState) {
    TestPage page;
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    CImageButtonX& b = page.button;
    b.SetShowText(true);
    b.SetTextColor(ImageButtonX_Normal, 0xFFFFFF);
    b.SetTextFontSize(ImageButtonX_Normal, 18);
    b.SetTextFontBold(ImageButtonX_Normal, true);
    HWND h = b.m_hWnd;
    EXPECT_EQ(win::GetWindowProp(h, "caption.color"), "#ffffff");
    EXPECT_EQ(win::GetWindowProp(h, "caption.size"), "18");
    EXPECT_EQ(win::GetWindowProp(h, "caption.bold"), "1");
    LOGFONT lf;
    lf.lfHeight = 20;
    lf.lfWeight = FW_BOLD;
    strcpy(lf.lfFaceName, "微软雅黑");
    // The Active style is set while the button is still unchecked. It shows only after
    // SetCheck(true), when size 20 replaces the 18 of the normal state.
    b.SetTextFont(ImageButtonX_Active, &lf);
    b.SetTextColor(ImageButtonX_Active, 0x747271);
    b.SetCheck(true);
    // A COLORREF keeps red in its lowest byte: 0x747271 is red 71, green 72, blue 74, which is
    // published as "#717274".
    EXPECT_EQ(win::GetWindowProp(h, "caption.color"), "#717274") << "state 2 styles the selected look";
    EXPECT_EQ(win::GetWindowProp(h, "caption.size"), "20");
    EXPECT_EQ(win::GetWindowProp(h, "caption.face"), "微软雅黑");
}

TEST_F(KitTest, AutoSizeTakesTheImageSizeAtOnce) {
    TestPage page;
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    auto* b = new CImageButtonX;
    // The rectangle is 38 wide (10 to 48) and 200 high (50 to 250), the reverse of the size
    // expected below, so an unchanged window cannot pass.
    ASSERT_TRUE(b->Create("配置", WS_CHILD | WS_VISIBLE | WS_GROUP, CRect(10, 50, 48, 250), &page, 14101));
    b->SetNormalImage(501, TestModule());
    b->SetAuotSize(true);
    CRect r;
    b->GetWindowRect(&r);
    EXPECT_EQ(r.Width(), 200);
    EXPECT_EQ(r.Height(), 38);
    EXPECT_TRUE(b->GetStyle() & WS_GROUP);
    // The button was created without any type bits, so the owner-draw type is added by the
    // control, and the caller's WS_GROUP must survive that.
    EXPECT_EQ(b->GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    // The window goes before the C++ object, so no message can arrive for a deleted button.
    b->DestroyWindow();
    delete b;
}

TEST_F(KitTest, ClickOnImageButtonReachesTheParentOnce) {
    struct Page : TestPage {
        int clicks = 0;
        BOOL OnCommand(WPARAM w, LPARAM l) override {
            // WM_COMMAND packs the control id in the low word and the notification code in the
            // high word. Checking both keeps other notifications out of the count.
            if (LOWORD(w) == 1001 && HIWORD(w) == BN_CLICKED) ++clicks;
            return TestPage::OnCommand(w, l);
        }
    } page;
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    win::input::Click(page.button.m_hWnd);
    Pump();
    EXPECT_EQ(page.clicks, 1);
    page.button.EnableWindow(FALSE);
    win::input::Click(page.button.m_hWnd);
    Pump();
    EXPECT_EQ(page.clicks, 1) << "a disabled image button sends nothing";
}

TEST_F(KitTest, StaticTextPublishesColourBoldAndCursor) {
    TestPage page;
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    // The red byte is lowest, so 0x8C6509 reads back as "#09658c".
    page.label.SetTextColor(0x8C6509);
    page.label.SetBold(true);
    page.label.SetCursor(LoadCursorA(nullptr, IDC_HAND));
    win::WindowState s = win::ReadWindowState(page.label.m_hWnd);
    EXPECT_EQ(s.props["textColor"], "#09658c");
    EXPECT_EQ(s.props["bold"], "1");
    EXPECT_EQ(s.cursor, LoadCursorA(nullptr, IDC_HAND));
}

TEST_F(KitTest, CreateSubWindowTwiceGivesOneFreshWindow) {
    TestPage page;
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    HWND first = page.m_hWnd;
    // The second call must replace the window rather than add one: the first handle dies, the C++
    // object stays, and OnInitDialog runs again, which makes inits 2.
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(IsWindow(page.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(page.m_hWnd));
    EXPECT_EQ(GetParent(page.m_hWnd), frame.m_hWnd);
    EXPECT_EQ(page.inits, 2);
}

TEST_F(KitTest, PageBaseReportsToTheHost) {
    TestPage page;
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    page.CloseDialog(1);
    page.Backhome();
    page.Previous();
    page.OnBnClickedBtnMinisized();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"close 1", "home", "previous", "minimize"}));
}

TEST_F(KitTest, EnterAndEscapeDoNotEndAPage) {
    TestPage page;
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    // The edit control is given the focus so that the keys go to a control inside the page. A
    // plain MFC dialog would treat Escape as Cancel and Enter as OK and close.
    SetFocus(GetDlgItem(page.m_hWnd, 1003));
    win::input::KeyPress(VK_ESCAPE);
    win::input::KeyPress(VK_RETURN);
    Pump();
    EXPECT_TRUE(IsWindowVisible(page.m_hWnd));
}

TEST_F(KitTest, TitleDialogIsDraggedByItsTitleBand) {
    CTitleDialog dlg(701);
    ASSERT_TRUE(dlg.Create(701, nullptr));
    // The two zeros are ignored because of SWP_NOSIZE; only the position 100, 100 is set.
    dlg.SetWindowPos(nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg.ShowWindow(SW_SHOW);
    // The drag runs from (150, 10) to (170, 25), 20 right and 15 down, so the corner goes from
    // 100, 100 to 120, 115.
    win::input::MouseDown(dlg.m_hWnd, POINT{150, 10});
    win::input::MouseMove(dlg.m_hWnd, POINT{170, 25});
    win::input::MouseUp(dlg.m_hWnd, POINT{170, 25});
    Pump();
    CRect r;
    dlg.GetWindowRect(&r);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 115);
    // A press below the band moves nothing.
    win::input::MouseDown(dlg.m_hWnd, POINT{150, 100});
    // If this press did drag, the 40 pixels to the right would put the left edge at 160 instead of
    // 120.
    win::input::MouseMove(dlg.m_hWnd, POINT{190, 120});
    win::input::MouseUp(dlg.m_hWnd, POINT{190, 120});
    Pump();
    dlg.GetWindowRect(&r);
    EXPECT_EQ(r.left, 120);
    dlg.DestroyWindow();
}

// VELKMessageBox does not return until the box is closed, so the checks and the closing click are
// queued first and run inside its loop. The lambda may capture locals by reference because they
// outlive that loop.
TEST_F(KitTest, MessageBoxIsModalAndReturnsWhenClosed) {
    TestPage page;
    ASSERT_TRUE(page.CreateSubWindow(700, &frame));
    bool ownerDisabledDuring = false;
    std::string textSeen, lookSeen;
    // The user closes the box from inside its modal loop.
    win::PostTask([&] {
        // The box is given the page as its parent, yet it is the top-level frame that must be
        // disabled.
        ownerDisabledDuring = !IsWindowEnabled(frame.m_hWnd);
        HWND box = nullptr;
        // The focus is expected on a control of the box, so its parent is the box itself. Without
        // any focus, box stays null and the assertion below reports it.
        for (HWND h : {GetFocus()}) box = h ? GetParent(h) : nullptr;
        ASSERT_NE(box, nullptr);
        lookSeen = win::GetWindowProp(box, "msgbox");
        char buf[256] = {};
        GetWindowTextA(GetDlgItem(box, 102), buf, sizeof buf);
        textSeen = buf;
        // Input for the page behind the box is dropped.
        EXPECT_FALSE(win::input::Click(page.button.m_hWnd));
        // This click ends the modal loop. Without it the call below would not return.
        EXPECT_TRUE(win::input::Click(GetDlgItem(box, IDOK)));
    });
    int r = VELKMessageBox("您输入的不是一个有效的子网掩码！", 0x30, 0, &page, "", "", "");
    EXPECT_EQ(r, IDOK);
    EXPECT_TRUE(ownerDisabledDuring);
    EXPECT_TRUE(IsWindowEnabled(frame.m_hWnd)) << "the owner is enabled again";
    EXPECT_EQ(textSeen, "您输入的不是一个有效的子网掩码！");
    EXPECT_EQ(lookSeen, "warning");
}

TEST_F(KitTest, MessageBoxHookReplacesTheBox) {
    std::vector<suite::MessageBoxCall> calls;
    // The hook answers in place of the box, so no modal loop runs and no queued click is needed.
    // The call record is copied for reading afterwards.
    suite::SetMessageBoxHook([&](const suite::MessageBoxCall& c) {
        calls.push_back(c);
        return IDOK;
    });
    VELKMessageBox("修改电脑网络配置成功！", 0, 0, &frame, "", "", "");
    // Removed before the test ends, because the lambda refers to the local vector.
    suite::SetMessageBoxHook(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "修改电脑网络配置成功！");
    EXPECT_EQ(calls[0].style, 0u);
    EXPECT_EQ(calls[0].parent, frame.m_hWnd);
}

TEST_F(KitTest, RadarShowsOnceAndClosesOnce) {
    {
        CRadar radar(frame.m_hWnd);
        radar.Show();
        // The repeated Show must not reach the sink, nor may the repeated Close. The last Show has
        // no Close, so the fourth entry in the list can come only from the destructor.
        radar.Show();
        EXPECT_TRUE(radar.IsShown());
        radar.Close();
        radar.Close();
        radar.Show();
    }  // the destructor closes what is still shown
    EXPECT_EQ(host.calls, (std::vector<std::string>{"radar show", "radar close", "radar show", "radar close"}));
}

}  // namespace
