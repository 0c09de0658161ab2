// The scroll bar control: what a press on each of its parts reports to the
// parent, dragging the thumb, its range and position; and the mouse wheel,
// which goes to the window under the pointer and on to its parents.
#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

// Puts a vertical scroll bar into a plain host window and logs the scroll and wheel messages that
// reach the host. Tests feed in mouse or key input, let win::PumpPending deliver it, and then
// compare g_scrolls or g_wheels, which SetUp empties. The host only logs scroll messages and never
// moves the bar, so the position stays where SetInfo put it unless a test sets it. Expected pixels
// and positions follow from the bar's size and the range, page and position given in SetUp.
struct Scroll {
    UINT msg;
    int code;
    int pos;
    HWND bar;
};

// One wheel message as the host received it. The point is in screen coordinates, unlike the client
// coordinates the tests pass in.
struct Wheel {
    HWND to;
    int delta;
    POINT screen;
};

std::vector<Scroll> g_scrolls;
std::vector<Wheel> g_wheels;

// Logged messages return 0 and go no further, so default handling cannot add to them or pass the
// wheel on; the rest takes the default path.
LRESULT HostProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_VSCROLL || msg == WM_HSCROLL) {
        g_scrolls.push_back({msg, LOWORD(wParam), static_cast<short>(HIWORD(wParam)), reinterpret_cast<HWND>(lParam)});
        return 0;
    }
    if (msg == WM_MOUSEWHEEL) {
        // LOWORD and HIWORD give unsigned 16-bit values. Without the casts to short, a coordinate
        // of -5, left of or above the screen origin, would read as 65531.
        g_wheels.push_back({h, GET_WHEEL_DELTA_WPARAM(wParam),
                            POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}});
        return 0;
    }
    return ::DefWindowProcA(h, msg, wParam, lParam);
}

class ScrollBarTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        WNDCLASSA wc;
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "WinTestScrollHost";
        ::RegisterClassA(&wc);  // once per process; later calls fail harmlessly
        g_scrolls.clear();
        g_wheels.clear();
        host = ::CreateWindowExA(0, "WinTestScrollHost", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        // 20 pixels thick, 200 long: arrow boxes of 20, a track of 160.
        bar = Child("SCROLLBAR", SBS_VERT, 280, 0, 20, 200, host, 11);
        // The thumb is 160 * 20 / 100 = 32 pixels long, which leaves 128 to travel over positions
        // 0 to 80. Position 40 is halfway, 64 pixels down the track, so the thumb starts at 20 +
        // 64 = 84.
        SetInfo(0, 99, 20, 40);
    }
    // For a child window the menu argument carries the control id. The cast through intptr_t
    // widens the int to pointer size first.
    static HWND Child(const char* cls, DWORD style, int x, int y, int w, int h, HWND parent, int id) {
        return ::CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
    // Returns the position the bar settled on, which can differ from pos: with range 0 to 99 and a
    // page of 20, asking for 95 gives 80.
    int SetInfo(int min, int max, UINT page, int pos) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = min;
        si.nMax = max;
        si.nPage = page;
        si.nPos = pos;
        return ::SetScrollInfo(bar, SB_CTL, &si, TRUE);
    }
    // The point is in the bar's own client coordinates, with x in the middle of its 20 pixels.
    // Pumping here means the parent has its messages before the caller checks them.
    void Press(int y) {
        win::input::MouseDown(bar, POINT{10, y});
        win::PumpPending();
    }
    void Release(int y) {
        win::input::MouseUp(bar, POINT{10, y});
        win::PumpPending();
    }
    std::vector<int> Codes() const {
        std::vector<int> out;
        for (auto& s : g_scrolls) out.push_back(s.code);
        return out;
    }
    HWND host = nullptr, bar = nullptr;
};

struct PartCase {
    const char* name;
    int y;
    int code;
};

class ScrollBarPartTest : public ScrollBarTest, public ::testing::WithParamInterface<PartCase> {};

// Range 0-99, a page of 20 at position 40: the thumb (32 of the 160
// pixels of the track) runs from 84 to 116.
TEST_P(ScrollBarPartTest, APressReportsItsPartAndTheReleaseEndsTheScroll) {
    const PartCase& c = GetParam();
    Press(c.y);
    ASSERT_EQ(g_scrolls.size(), 1u);
    EXPECT_EQ(g_scrolls[0].msg, static_cast<UINT>(WM_VSCROLL));
    EXPECT_EQ(g_scrolls[0].code, c.code);
    EXPECT_EQ(g_scrolls[0].bar, bar) << "lParam names the scroll bar";
    Release(c.y);
    EXPECT_EQ(Codes(), (std::vector<int>{c.code, SB_ENDSCROLL}));
    EXPECT_EQ(::GetScrollPos(bar, SB_CTL), 40) << "the bar leaves moving to its parent";
}

// The track covers pixels 20 to 179, so 179 and 180 test both sides of its border with the lower
// arrow box. 60 lies above the thumb's start at 84, and 150 lies below its end at 116.
INSTANTIATE_TEST_SUITE_P(Parts, ScrollBarPartTest,
                         ::testing::Values(PartCase{"UpArrow", 5, SB_LINEUP}, PartCase{"DownArrow", 195, SB_LINEDOWN},
                                           PartCase{"TrackAboveTheThumb", 60, SB_PAGEUP},
                                           PartCase{"TrackBelowTheThumb", 150, SB_PAGEDOWN},
                                           PartCase{"LastPixelOfTheTrack", 179, SB_PAGEDOWN},
                                           PartCase{"FirstPixelOfTheDownArrow", 180, SB_LINEDOWN}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollBarTest, DraggingTheThumbTracksThenSetsThePosition) {
    auto state = win::ReadWindowState(bar);
    ASSERT_TRUE(state.hasScroll);
    EXPECT_EQ(state.thumbStart, 84);
    EXPECT_EQ(state.thumbEnd, 116);
    Press(90);  // 6 pixels into the thumb
    EXPECT_TRUE(g_scrolls.empty()) << "a press on the thumb reports nothing yet";
    // 16 of the 128 pixels that the thumb travels further: 10 positions of 0-80.
    win::input::MouseMove(bar, POINT{10, 90 + 16});
    win::PumpPending();
    SCROLLINFO si;
    si.fMask = SIF_TRACKPOS | SIF_POS;
    ASSERT_TRUE(::GetScrollInfo(bar, SB_CTL, &si));
    // 16 * 80 / 128 = 10, and 40 + 10 = 50. The tracked position moves with the thumb while the
    // real one stays at 40.
    EXPECT_EQ(si.nTrackPos, 50);
    EXPECT_EQ(si.nPos, 40);
    EXPECT_EQ(win::ReadWindowState(bar).thumbStart, 100) << "the thumb is drawn where it is dragged";
    // Far below the bar: the thumb stops at the end.
    win::input::MouseMove(bar, POINT{10, 400});
    win::PumpPending();
    Release(400);
    // The exact number of track messages is left open, so the closing three are counted from the
    // back of the list.
    ASSERT_GE(g_scrolls.size(), 4u);
    EXPECT_EQ(g_scrolls[0].code, SB_THUMBTRACK);
    EXPECT_EQ(g_scrolls[0].pos, 50);
    EXPECT_EQ(g_scrolls[g_scrolls.size() - 3].code, SB_THUMBTRACK);
    // The thumb can start no lower than 180 - 32 = 148, the end of its 128 pixels of travel, which
    // is position 80.
    EXPECT_EQ(g_scrolls[g_scrolls.size() - 3].pos, 80);
    EXPECT_EQ(g_scrolls[g_scrolls.size() - 2].code, SB_THUMBPOSITION);
    EXPECT_EQ(g_scrolls[g_scrolls.size() - 2].pos, 80);
    EXPECT_EQ(g_scrolls.back().code, SB_ENDSCROLL);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(win::ReadWindowState(bar).thumbStart, 84) << "back at the position until the parent sets it";
}

// One row of the range table: the values to set, the position expected after limiting, and whether
// a thumb should remain.
struct RangeCase {
    const char* name;
    int min, max;
    UINT page;
    int pos;
    int expectPos;
    bool thumb;
};

class ScrollBarRangeTest : public ScrollBarTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ScrollBarRangeTest, ThePositionStaysWithinTheRangeLessThePage) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(SetInfo(c.min, c.max, c.page, c.pos), c.expectPos);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(::GetScrollInfo(bar, SB_CTL, &si));
    EXPECT_EQ(si.nMin, c.min);
    EXPECT_EQ(si.nMax, c.max);
    // The page is cut to the number of positions, max - min + 1. A page of 500 over 0 to 99 reads
    // back as 100.
    EXPECT_EQ(si.nPage, std::min<UINT>(c.page, static_cast<UINT>(c.max - c.min + 1))) << "at most the whole range";
    EXPECT_EQ(si.nPos, c.expectPos);
    auto state = win::ReadWindowState(bar);
    EXPECT_EQ(state.thumbEnd > state.thumbStart, c.thumb);
    // Without a thumb a press does nothing.
    if (!c.thumb) {
        Press(150);
        Release(150);
        EXPECT_TRUE(g_scrolls.empty());
    }
}

// The highest position is max - page + 1, so 99 - 20 + 1 = 80 for a request of 95. With no page
// the maximum itself can be reached. A page that covers the range leaves only the minimum and no
// thumb.
INSTANTIATE_TEST_SUITE_P(Ranges, ScrollBarRangeTest,
                         ::testing::Values(RangeCase{"Inside", 0, 99, 20, 50, 50, true},
                                           RangeCase{"PastTheLastPage", 0, 99, 20, 95, 80, true},
                                           RangeCase{"BelowTheMinimum", 10, 99, 20, 3, 10, true},
                                           RangeCase{"NoPage", 0, 99, 0, 99, 99, true},
                                           RangeCase{"PageAsLargeAsTheRange", 0, 99, 100, 30, 0, false},
                                           RangeCase{"PageLargerThanTheRange", 0, 99, 500, 30, 0, false},
                                           RangeCase{"EmptyRange", 0, 0, 0, 5, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollBarTest, OnlyScrollBarControlsHaveScrollInfo) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    EXPECT_FALSE(::GetScrollInfo(host, SB_VERT, &si)) << "no scroll bar in a window's frame";
    // The bar is itself the control, so it answers to SB_CTL and not to the code for a window's
    // frame bar.
    EXPECT_FALSE(::GetScrollInfo(bar, SB_VERT, &si));
    EXPECT_TRUE(::GetScrollInfo(bar, SB_CTL, &si));
    EXPECT_EQ(::SetScrollPos(bar, SB_CTL, 70, TRUE), 40) << "the old position";
    EXPECT_EQ(::GetScrollPos(bar, SB_CTL), 70);
}

TEST_F(ScrollBarTest, AFocusedBarReportsTheKeys) {
    ::SetFocus(bar);
    const std::pair<UINT, int> keys[] = {{VK_UP, SB_LINEUP},     {VK_DOWN, SB_LINEDOWN}, {VK_PRIOR, SB_PAGEUP},
                                         {VK_NEXT, SB_PAGEDOWN}, {VK_HOME, SB_TOP},      {VK_END, SB_BOTTOM}};
    for (auto [vk, code] : keys) {
        // Cleared for each key, so the comparison sees exactly one code followed by the end of the
        // scroll.
        g_scrolls.clear();
        Key(vk);
        EXPECT_EQ(Codes(), (std::vector<int>{code, SB_ENDSCROLL})) << vk;
    }
}

// ---- the wheel ------------------------------------------------------------------------

struct WheelCase {
    const char* name;
    POINT at;  // in the host's client area
    bool disableButton;
    int delta;
};

class WheelTest : public ScrollBarTest, public ::testing::WithParamInterface<WheelCase> {};

// A button in a panel in the host: none of them scrolls, so the wheel ends
// at the host, with the pointer's screen coordinates.
TEST_P(WheelTest, TheWheelGoesUpFromTheWindowUnderThePointer) {
    const WheelCase& c = GetParam();
    // SS_NOTIFY matters: a static control without it lets the mouse through to what lies beneath.
    // The button is placed relative to the panel, so it covers 20 to 100 by 20 to 50 in the host,
    // and (40, 30) hits it.
    HWND panel = Child("STATIC", SS_NOTIFY, 10, 10, 200, 100, host, 21);
    HWND button = Child("BUTTON", BS_PUSHBUTTON, 10, 10, 80, 30, panel, 22);
    if (c.disableButton) ::EnableWindow(button, FALSE);
    ASSERT_TRUE(win::input::MouseWheel(host, c.at, c.delta));
    win::PumpPending();
    ASSERT_EQ(g_wheels.size(), 1u);
    EXPECT_EQ(g_wheels[0].to, host);
    EXPECT_EQ(g_wheels[0].delta, c.delta);
    // The host was created at (100, 100) as a popup without a border, so its client area starts
    // there as well.
    EXPECT_EQ(g_wheels[0].screen.x, 100 + c.at.x);
    EXPECT_EQ(g_wheels[0].screen.y, 100 + c.at.y);
}

// The -40 is a fraction of one wheel notch of 120 and must arrive as it is, neither rounded nor
// dropped. The disabled button must not swallow the wheel either.
INSTANTIATE_TEST_SUITE_P(Points, WheelTest,
                         ::testing::Values(WheelCase{"OverTheButton", {40, 30}, false, -WHEEL_DELTA},
                                           WheelCase{"OverTheDisabledButton", {40, 30}, true, WHEEL_DELTA},
                                           WheelCase{"OverThePanel", {150, 80}, false, 3 * WHEEL_DELTA},
                                           WheelCase{"OverTheHost", {250, 250}, false, -40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScrollBarTest, TheWheelOutsideTheWindowOrOverADisabledOneIsDropped) {
    // The host is 300 pixels wide, so x = 400 misses it, and the call reports that nothing was
    // sent.
    EXPECT_FALSE(win::input::MouseWheel(host, POINT{400, 10}, WHEEL_DELTA));
    win::PumpPending();
    EXPECT_TRUE(g_wheels.empty());
    ::EnableWindow(host, FALSE);
    EXPECT_FALSE(win::input::MouseWheel(host, POINT{10, 10}, WHEEL_DELTA));
    win::PumpPending();
    EXPECT_TRUE(g_wheels.empty());
}

}  // namespace
}  // namespace wintest
