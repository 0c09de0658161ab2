// Paint-time colour messages, fonts and display settings.
#include <cstring>

#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

// Opens one dialog for each test, triggers painting by hand with win::PaintPending, and checks
// what the dialog was asked and what state the controls ended in. The dialog logs colour messages
// in ctlColors, and CtlColorsOf picks out those of one control. The log keeps growing until a test
// clears it, so tests that count repaints first paint what is pending and then clear. Colours and
// fonts are read back through win::ReadWindowState, or through a StateReader where the point is
// that the change gets reported.
const win::DialogItemTemplate kItems[] = {
    {"STATIC", "label", WS_VISIBLE, 0, 10, 10, 60, 10, IDC_STATIC},
    {"BUTTON", "radio", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 0, 10, 22, 60, 10, IDC_RADIO_A1},
    {"BUTTON", "check", WS_VISIBLE | WS_GROUP | BS_AUTOCHECKBOX, 0, 10, 34, 60, 10, IDC_CHECK},
    {"BUTTON", "push", WS_VISIBLE | BS_PUSHBUTTON, 0, 80, 10, 50, 14, IDC_PUSH},
    {"EDIT", "", WS_VISIBLE | WS_BORDER, 0, 80, 30, 50, 14, IDC_EDIT},
    {"EDIT", "", WS_VISIBLE | WS_BORDER | ES_READONLY, 0, 80, 50, 50, 14, IDC_EDIT2},
    {"STATIC", "hidden", 0, 0, 10, 50, 60, 10, IDC_STATIC_NOTIFY},
};
// The item count is computed from the array, so a row added to kItems is picked up here without a
// second edit.
const win::DialogTemplate kTemplate = {
    2501,   WS_POPUP | DS_SETFONT,           0, 0, 0, 160, 80, "paint", 9, "宋体", GB2312_CHARSET,
    kItems, sizeof kItems / sizeof kItems[0]};

class PaintTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        Open(kTemplate);
    }
    // Codes come back in the order they arrived and repeats are kept, so the size of the result is
    // also the number of times the control asked. A control that was never painted gives an empty
    // list.
    std::vector<UINT> CtlColorsOf(HWND child) const {
        std::vector<UINT> out;
        for (auto& c : dlg->ctlColors)
            if (c.child == child) out.push_back(c.ctlColor);
        return out;
    }
};

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct CtlColorCase {
    const char* name;
    int id;
    std::vector<UINT> codes;  // what the parent hears at paint time
};

class CtlColorTest : public PaintTest, public ::testing::WithParamInterface<CtlColorCase> {};

TEST_P(CtlColorTest, ParentHearsTheRightCodeWhenTheControlIsPainted) {
    const CtlColorCase& c = GetParam();
    // Opening the dialog must not paint by itself; otherwise the codes checked after the first
    // pass could have come from SetUp.
    EXPECT_TRUE(CtlColorsOf(Item(c.id)).empty());  // nothing before painting
    win::PaintPending();
    EXPECT_EQ(CtlColorsOf(Item(c.id)), c.codes);
    // Painted once: a second pass has nothing to do.
    win::PaintPending();
    EXPECT_EQ(CtlColorsOf(Item(c.id)), c.codes);
}

// Radio buttons, check boxes and read-only edits ask with the static code, not with a button or
// edit code. The hidden control expects an empty list, because it is not painted at all.
INSTANTIATE_TEST_SUITE_P(Controls, CtlColorTest,
                         ::testing::Values(CtlColorCase{"Static", IDC_STATIC, {CTLCOLOR_STATIC}},
                                           CtlColorCase{"Radio", IDC_RADIO_A1, {CTLCOLOR_STATIC}},
                                           CtlColorCase{"CheckBox", IDC_CHECK, {CTLCOLOR_STATIC}},
                                           CtlColorCase{"ReadOnlyEdit", IDC_EDIT2, {CTLCOLOR_STATIC}},
                                           CtlColorCase{"Edit", IDC_EDIT, {CTLCOLOR_EDIT}},
                                           CtlColorCase{"PushButton", IDC_PUSH, {CTLCOLOR_BTN}},
                                           CtlColorCase{"HiddenStatic", IDC_STATIC_NOTIFY, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A control wholly outside its parent's client area (scrolled out of a
// column, say) has nothing to paint until a part of it comes into view; a
// control cut by the edge is painted.
TEST_F(PaintTest, AControlOutsideItsParentIsPaintedOnceItComesIntoView) {
    HWND label = Item(IDC_STATIC);
    RECT parent;
    GetClientRect(dlg->m_hWnd, &parent);
    struct Place {
        const char* name;
        int x, y;
        bool painted;
    };
    // The client rectangle's right and bottom edges are exclusive, so x = parent.right is already
    // the first column outside. At parent.bottom - 3 three rows of the label remain visible, which
    // is enough for it to be painted.
    const Place places[] = {{"below", 10, parent.bottom + 5, false},   {"right", parent.right, 10, false},
                            {"above", 10, -200, false},                {"left", -500, 10, false},
                            {"cut by the bottom", 10, parent.bottom - 3, true}, {"inside", 10, 10, true}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        dlg->ctlColors.clear();
        // Paints whatever the previous place left pending. The log is cleared again afterwards, so
        // only the move below can add to it.
        win::PaintPending();
        dlg->ctlColors.clear();
        // The two zeros are a size that SWP_NOSIZE tells the call to ignore; the label keeps its
        // width and height.
        SetWindowPos(label, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        win::PaintPending();
        EXPECT_EQ(CtlColorsOf(label).size(), p.painted ? 1u : 0u);
    }
    // Moved out and invalidated, then back in: painted then.
    SetWindowPos(label, nullptr, 10, parent.bottom + 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::InvalidateRect(dlg->m_hWnd, nullptr, TRUE);
    dlg->ctlColors.clear();
    win::PaintPending();
    // The invalidation covered the whole dialog, yet the label is out of view and must not ask for
    // a colour. Its painting is owed until the move back in.
    EXPECT_TRUE(CtlColorsOf(label).empty());
    SetWindowPos(label, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    win::PaintPending();
    EXPECT_EQ(CtlColorsOf(label), (std::vector<UINT>{CTLCOLOR_STATIC}));
}

TEST_F(PaintTest, TextColourSetByTheParentLandsInTheWindowState) {
    // Set before the first paint, since a control takes up the parent's colour only when it is
    // painted.
    dlg->textColor = RGB(200, 10, 20);
    win::PaintPending();
    for (int id : {IDC_STATIC, IDC_RADIO_A1, IDC_CHECK}) {
        auto s = win::ReadWindowState(Item(id));
        EXPECT_TRUE(s.hasDcTextColor) << id;
        EXPECT_EQ(s.dcTextColor, RGB(200, 10, 20)) << id;
    }
    // The hidden control was not painted, so it never asked for a colour and has none recorded.
    EXPECT_FALSE(win::ReadWindowState(Item(IDC_STATIC_NOTIFY)).hasDcTextColor);
    // A new colour after the window is drawn again, and the reader sees it.
    win::StateReader reader;
    reader.Snapshot();
    dlg->textColor = RGB(0, 0, 255);
    ::InvalidateRect(Item(IDC_STATIC), nullptr, TRUE);
    auto changes = reader.Changes();  // paints first
    // Without this flag the loop would pass silently if the label were missing from the changes.
    bool seen = false;
    for (auto& w : changes.changed)
        if (w.id == reinterpret_cast<uintptr_t>(Item(IDC_STATIC))) {
            seen = true;
            EXPECT_EQ(w.dcTextColor, RGB(0, 0, 255));
        }
    EXPECT_TRUE(seen);
    // Only the label was invalidated, so the check box still shows the colour from its last paint
    // although the dialog now hands out blue.
    EXPECT_EQ(win::ReadWindowState(Item(IDC_CHECK)).dcTextColor, RGB(200, 10, 20));
}

TEST_F(PaintTest, ChangedControlIsPaintedAgain) {
    win::PaintPending();
    dlg->ctlColors.clear();
    ::CheckDlgButton(Dlg(), IDC_CHECK, BST_CHECKED);
    ::SetWindowTextA(Item(IDC_STATIC), "new");
    win::PaintPending();
    EXPECT_EQ(CtlColorsOf(Item(IDC_CHECK)), std::vector<UINT>{CTLCOLOR_STATIC});
    EXPECT_EQ(CtlColorsOf(Item(IDC_STATIC)), std::vector<UINT>{CTLCOLOR_STATIC});
    // A control that was not touched must stay out of the repaint, even though others in the same
    // dialog are drawn again.
    EXPECT_TRUE(CtlColorsOf(Item(IDC_RADIO_A1)).empty());
}

// ---- fonts ---------------------------------------------------------------------------

TEST_F(PaintTest, DialogFontReachesEveryControl) {
    for (int id : {IDC_STATIC, IDC_CHECK, IDC_EDIT}) {
        auto s = win::ReadWindowState(Item(id));
        ASSERT_TRUE(s.hasFont) << id;
        EXPECT_EQ(s.font.face, "宋体");
        // A point is 1/72 inch, so 9 * 96 / 72 = 12. The minus sign means character height, as
        // opposed to cell height.
        EXPECT_EQ(s.font.height, -12);  // 9 points at 96 dots per inch
        EXPECT_EQ(s.font.weight, FW_NORMAL);
        EXPECT_FALSE(s.font.deleted);
    }
}

TEST_F(PaintTest, FontsSetOnAWindowShowInItsState) {
    HFONT bold = ::CreateFontA(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "黑体");
    LOGFONTA lf;
    lf.lfHeight = -16;
    lf.lfWeight = FW_NORMAL;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT italic = ::CreateFontIndirectA(&lf);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(italic, nullptr);
    ::SendMessageA(Item(IDC_STATIC), WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
    ::SendMessageA(Item(IDC_EDIT), WM_SETFONT, reinterpret_cast<WPARAM>(italic), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageA(Item(IDC_STATIC), WM_GETFONT, 0, 0)), bold);

    auto s = win::ReadWindowState(Item(IDC_STATIC));
    EXPECT_EQ(s.font.face, "黑体");
    EXPECT_EQ(s.font.height, -14);
    EXPECT_EQ(s.font.weight, FW_BOLD);
    EXPECT_FALSE(s.font.italic);
    auto e = win::ReadWindowState(Item(IDC_EDIT));
    EXPECT_EQ(e.font.face, "Arial");
    EXPECT_EQ(e.font.height, -16);
    EXPECT_TRUE(e.font.italic);
    EXPECT_TRUE(e.font.underline);

    LOGFONTA back;
    // GetObject returns the number of bytes it filled in, so a full structure is expected here and
    // 0 once the font is deleted.
    ASSERT_EQ(::GetObjectA(bold, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    EXPECT_STREQ(back.lfFaceName, "黑体");

    // Deleting a font that a window still uses shows in the window's state.
    win::StateReader reader;
    reader.Snapshot();
    EXPECT_TRUE(::DeleteObject(bold));
    EXPECT_FALSE(::DeleteObject(bold));
    EXPECT_EQ(::GetObjectA(bold, sizeof back, &back), 0);
    EXPECT_TRUE(win::ReadWindowState(Item(IDC_STATIC)).font.deleted);
    EXPECT_FALSE(win::ReadWindowState(Item(IDC_EDIT)).font.deleted);
    auto changes = reader.Changes();
    // Only the label uses the bold font. The edit has the italic one, so it must not be reported
    // along with it.
    ASSERT_EQ(changes.changed.size(), 1u);
    EXPECT_EQ(changes.changed[0].id, reinterpret_cast<uintptr_t>(Item(IDC_STATIC)));
    EXPECT_TRUE(changes.changed[0].font.deleted);
    ::DeleteObject(italic);
}

TEST_F(PaintTest, CFontWrapsTheSameCalls) {
    CFont font;
    ASSERT_TRUE(font.CreateFont(-20, 0, 0, 0, FW_MEDIUM, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "宋体"));
    CWnd* label = dlg->GetDlgItem(IDC_STATIC);
    label->SetFont(&font);
    // Compares the handles, so the test does not depend on which CFont object GetFont returns.
    EXPECT_EQ(label->GetFont()->GetSafeHandle(), font.GetSafeHandle());
    auto s = win::ReadWindowState(Item(IDC_STATIC));
    EXPECT_EQ(s.font.height, -20);
    EXPECT_EQ(s.font.weight, FW_MEDIUM);
    font.DeleteObject();
    EXPECT_TRUE(win::ReadWindowState(Item(IDC_STATIC)).font.deleted);
}

TEST_F(PaintTest, DeviceCapsFollowTheDisplayDpi) {
    for (int dpi : {96, 120, 144}) {
        win::SetDisplayDpi(dpi);
        HDC dc = ::GetDC(nullptr);
        EXPECT_EQ(::GetDeviceCaps(dc, LOGPIXELSX), dpi);
        EXPECT_EQ(::GetDeviceCaps(dc, LOGPIXELSY), dpi);
        ::ReleaseDC(nullptr, dc);
        HDC wdc = ::GetDC(Dlg());
        EXPECT_EQ(::GetDeviceCaps(wdc, LOGPIXELSX), dpi);
        ::ReleaseDC(Dlg(), wdc);
    }
    // The loop leaves the display at 144; the reset must bring it back to 96.
    win::ResetAll();
    HDC dc = ::GetDC(nullptr);
    EXPECT_EQ(::GetDeviceCaps(dc, LOGPIXELSX), 96);
    ::ReleaseDC(nullptr, dc);
}

}  // namespace
}  // namespace wintest
