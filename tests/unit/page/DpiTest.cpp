// The page at every display density: its size grows with its dialog units
// as the template's controls do, so that every control stays inside the
// page, and the buttons at its bottom take clicks.
#include <functional>

#include "tests/support/PageFixture.h"

using namespace pagetest;

namespace {

struct DpiCase {
    int dpi;
    int width, height;  // the page's client area
};
void PrintTo(const DpiCase& c, std::ostream* os) {
    *os << c.dpi << " dpi: " << c.width << " x " << c.height;
}

class PageDpiTest : public PageFixture, public ::testing::WithParamInterface<DpiCase> {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        dpi = GetParam().dpi;
        adapters.Add("eth0", "有线网卡", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", {"192.168.1.1"}));
        adapters.AddSwitchedOff("eth1", "无线网卡");
    }
    // Every visible window below `parent`, depth first.
    static void ForEachVisible(HWND parent, const std::function<void(HWND child, HWND parent)>& fn) {
        for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!(GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE)) continue;
            fn(c, parent);
            ForEachVisible(c, fn);
        }
    }
};

TEST_P(PageDpiTest, ThePageGrowsWithItsDialogUnits) {
    OpenPage();
    RECT r;
    GetClientRect(page, &r);
    EXPECT_EQ(r.right, GetParam().width);
    EXPECT_EQ(r.bottom, GetParam().height);
}

TEST_P(PageDpiTest, EveryVisibleWindowLiesInsideItsParent) {
    OpenPage();
    ShowWindow(Item(IDC_BUTTON_ENABLE_NIC), SW_SHOW);  // the switch-on button, shown for a switched-off adapter
    int checked = 0;
    ForEachVisible(page, [&](HWND child, HWND parent) {
        RECT c, p;
        GetWindowRect(child, &c);
        GetWindowRect(parent, &p);
        EXPECT_TRUE(c.left >= p.left && c.top >= p.top && c.right <= p.right && c.bottom <= p.bottom)
            << "window " << GetDlgCtrlID(child) << " (" << c.left - p.left << "," << c.top - p.top << ","
            << c.right - p.left << "," << c.bottom - p.top << ") in a parent of " << p.right - p.left << " x "
            << p.bottom - p.top;
        ++checked;
    });
    EXPECT_GT(checked, 40);
}

TEST_P(PageDpiTest, TheButtonsAtTheBottomTakeClicksOnceTheFrameHoldsThePage) {
    OpenPage();
    RECT p;
    GetWindowRect(page, &p);
    RECT f;
    GetWindowRect(frame.m_hWnd, &f);
    POINT at{p.left - f.left, p.top - f.top};
    if (at.x + (p.right - p.left) > f.right - f.left || at.y + (p.bottom - p.top) > f.bottom - f.top) {
        // A frame smaller than the page cuts it off: its bottom buttons lie
        // outside the frame and take no click.
        EXPECT_FALSE(Click(IDC_BUTTON_APPLY));
        EXPECT_TRUE(events.empty());
    }
    // The frame grows to hold the page, as the host's frame does.
    SetWindowPos(frame.m_hWnd, nullptr, 0, 0, at.x + (p.right - p.left) + 15, at.y + (p.bottom - p.top) + 7,
                 SWP_NOMOVE | SWP_NOZORDER);
    // Saving from the live settings asks for a name first: the message box
    // hook answers nothing here, the name dialog comes up.
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_TRUE(NameDialogShown()) << "保存配置 asked for a name";
    if (NameDialogShown()) Click(NameItem(IDC_BUTTON_NAME_CANCEL));
    events.clear();
    ASSERT_TRUE(Click(IDC_BUTTON_APPLY));
    EXPECT_NE(std::find(events.begin(), events.end(), "SetAdapterIPInfo"), events.end()) << "启用配置 applied";
}

INSTANTIATE_TEST_SUITE_P(Densities, PageDpiTest,
                         ::testing::Values(DpiCase{96, 870, 433}, DpiCase{120, 1160, 541}, DpiCase{144, 1305, 650}),
                         [](const auto& info) { return "dpi" + std::to_string(info.param.dpi); });

}  // namespace
