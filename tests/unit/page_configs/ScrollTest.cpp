// Every saved configuration can be reached: once the column of buttons
// outgrows the page it scrolls, by the mouse wheel and by a scroll bar that
// shows only then; while it fits nothing changes.
#include "ConfigsFixture.h"
#include "win/State.h"

using namespace configstest;

namespace {

class ConfigScrollTest : public ConfigsFixture {
protected:
    void SetUp() override {
        ConfigsFixture::SetUp();
        adapters.Add("eth0", "有线网卡", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", {"192.168.1.1"}));
    }
    HWND Column() const { return Item(IDC_CONFIG_COLUMN); }
    // The column's scroll bar: its one child of that class.
    HWND Bar() const {
        for (HWND c = GetWindow(Column(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char cls[32];
            GetClassNameA(c, cls, sizeof cls);
            if (std::string(cls) == "SCROLLBAR") return c;
        }
        return nullptr;
    }
    bool BarShown() const { return Bar() && IsWindowVisible(Bar()); }
    int Pos() const { return GetScrollPos(Bar(), SB_CTL); }
    int Top(size_t i) const { return ClientRectInPage(Button(i)).top; }
    // The wheel turned at a point of the page.
    void WheelAt(POINT inPage, int delta) {
        win::input::MouseWheel(page, inPage, delta);
        Pump();
    }
    void WheelOn(HWND h, int delta) {
        RECT r;
        GetClientRect(h, &r);
        win::input::MouseWheel(h, POINT{r.right / 2, r.bottom / 2}, delta);
        Pump();
    }
    // A press and release at a point of the scroll bar.
    void PressBar(POINT at) {
        win::input::MouseDown(Bar(), at);
        win::input::MouseUp(Bar(), at);
        Pump();
    }
};

struct FitCase {
    int dpi;
    int saved;
    bool scrolls;
};
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.saved << " saved at " << c.dpi << " dpi" << (c.scrolls ? ", scrolls" : ", fits");
}

class ConfigScrollFitTest : public ConfigScrollTest, public ::testing::WithParamInterface<FitCase> {};

// At 96 dpi the column (45 to 433) holds six saved configurations with the
// new-configuration button; the seventh puts that button past the page's
// edge. The denser the display, the more the column holds.
TEST_P(ConfigScrollFitTest, TheScrollBarShowsOnlyWhenTheColumnOutgrowsThePage) {
    const FitCase& c = GetParam();
    dpi = c.dpi;
    PreFill(Saved(c.saved));
    OpenPage();
    ASSERT_EQ(ConfigButtons().size(), static_cast<size_t>(c.saved + 1));
    EXPECT_EQ(BarShown(), c.scrolls);
    RECT column = ClientRectInPage(Column());
    RECT client;
    GetClientRect(page, &client);
    EXPECT_EQ(column.bottom, client.bottom) << "the column reaches the page's bottom";
    RECT n = ClientRectInPage(Item(IDC_BUTTON_NEW_CONFIG));
    if (!c.scrolls) {
        EXPECT_LE(n.bottom, client.bottom) << "everything is in view";
    }
    // Nothing has moved yet: the buttons are where the page puts them.
    if (c.dpi == 96) {
        for (size_t i = 0; i < ConfigButtons().size(); ++i) EXPECT_EQ(Top(i), 50 + 43 * static_cast<int>(i)) << i;
    }
    // The wheel moves the column only when it scrolls.
    int before = Top(0);
    WheelOn(Button(0), -WHEEL_DELTA);
    EXPECT_EQ(Top(0) < before, c.scrolls);
}

INSTANTIATE_TEST_SUITE_P(Counts, ConfigScrollFitTest,
                         ::testing::Values(FitCase{96, 0, false}, FitCase{96, 6, false}, FitCase{96, 7, true},
                                           FitCase{96, 10, true}, FitCase{120, 8, false}, FitCase{120, 9, true},
                                           FitCase{144, 8, false}, FitCase{144, 10, true}),
                         [](const auto& info) {
                             return "dpi" + std::to_string(info.param.dpi) + "_saved" +
                                    std::to_string(info.param.saved);
                         });

TEST_F(ConfigScrollTest, TheTenthIsReachedByTheWheel) {
    PreFill(Saved(10));
    OpenPage();
    // Button 10 starts at 480, below the page: a click there takes no effect.
    EXPECT_EQ(Top(10), 480);
    EXPECT_FALSE(Click(Button(10)));
    EXPECT_EQ(Checks()[10], false);
    // One notch down scrolls one button (43 pixels); the scroll bar follows.
    WheelOn(Button(1), -WHEEL_DELTA);
    EXPECT_EQ(Top(1), 93 - 43);
    EXPECT_EQ(Pos(), 43);
    // Half a notch twice is one notch.
    WheelOn(Button(2), -WHEEL_DELTA / 2);
    EXPECT_EQ(Pos(), 43);
    WheelOn(Button(2), -WHEEL_DELTA / 2);
    EXPECT_EQ(Pos(), 86);
    // As far as it goes: the new-configuration button ends 5 pixels above
    // the page's bottom.
    WheelOn(Button(3), -10 * WHEEL_DELTA);
    EXPECT_EQ(Pos(), 140);
    EXPECT_EQ(ClientRectInPage(Item(IDC_BUTTON_NEW_CONFIG)).bottom, 433 - 5);
    EXPECT_EQ(Top(10), 480 - 140);
    ASSERT_TRUE(Click(Button(10)));
    EXPECT_EQ(Checks()[10], true);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.10");
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    // The new-configuration button is reached too.
    ASSERT_TRUE(Click(IDC_BUTTON_NEW_CONFIG));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "0.0.0.0");
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
    // And back up to the top.
    WheelOn(Button(5), 10 * WHEEL_DELTA);
    EXPECT_EQ(Pos(), 0);
    EXPECT_EQ(Top(0), 50);
}

TEST_F(ConfigScrollTest, TheWheelOverTheColumnsGapsScrollsItButNotOverTheForm) {
    PreFill(Saved(10));
    OpenPage();
    // Between the first two buttons the column lets the mouse through to
    // the page, which hands the wheel to the column.
    WheelAt(POINT{100, 90}, -WHEEL_DELTA);
    EXPECT_EQ(Pos(), 43);
    // Over the form the column stays.
    WheelOn(Item(IDC_IP_ADDRESS), -WHEEL_DELTA);
    WheelAt(POINT{600, 300}, -WHEEL_DELTA);
    EXPECT_EQ(Pos(), 43);
}

TEST_F(ConfigScrollTest, TheTenthIsReachedByTheScrollBar) {
    PreFill(Saved(10));
    OpenPage();
    ASSERT_TRUE(BarShown());
    RECT bar = ClientRectInPage(Bar());
    RECT column = ClientRectInPage(Column());
    EXPECT_EQ(bar.right, column.right);
    EXPECT_GE(bar.left, ClientRectInPage(Button(0)).right) << "beside the buttons, not over them";
    EXPECT_EQ(bar.top, column.top);
    EXPECT_EQ(bar.bottom, column.bottom);
    int width = bar.right - bar.left, height = bar.bottom - bar.top;
    // The down arrow: one button.
    PressBar(POINT{width / 2, height - 2});
    EXPECT_EQ(Pos(), 43);
    // The up arrow: back.
    PressBar(POINT{width / 2, 2});
    EXPECT_EQ(Pos(), 0);
    // The track below the thumb: a page less a line, as far as it goes.
    PressBar(POINT{width / 2, height - width - 2});
    EXPECT_EQ(Pos(), 140);
    PressBar(POINT{width / 2, width + 2});
    EXPECT_EQ(Pos(), 0);
    // Dragging the thumb to the end: the buttons follow while it moves.
    auto state = win::ReadWindowState(Bar());
    ASSERT_LT(state.thumbStart, state.thumbEnd);
    int grab = (state.thumbStart + state.thumbEnd) / 2;
    win::input::MouseDown(Bar(), POINT{width / 2, grab});
    win::input::MouseMove(Bar(), POINT{width / 2, grab + 40});
    Pump();
    EXPECT_GT(Pos(), 0);
    EXPECT_LT(Top(0), 50) << "the column follows the thumb while it is dragged";
    win::input::MouseMove(Bar(), POINT{width / 2, height + 100});
    win::input::MouseUp(Bar(), POINT{width / 2, height + 100});
    Pump();
    EXPECT_EQ(Pos(), 140);
    ASSERT_TRUE(Click(Button(10)));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.10");
}

TEST_F(ConfigScrollTest, ButtonsScrolledOutAtTheTopAreCutAtTheColumnsEdge) {
    PreFill(Saved(10));
    OpenPage();
    Select(1);
    WheelOn(Button(1), -WHEEL_DELTA);  // button 0 now at 7 to 45: above the column
    RECT column = ClientRectInPage(Column());
    EXPECT_EQ(column.top, 45);
    EXPECT_EQ(Top(0), 7);
    // It lies over the page's top band now, where it takes no click: the
    // press and release at its centre reach the page.
    RECT r;
    GetWindowRect(Button(0), &r);
    EXPECT_EQ(WindowFromPoint(POINT{r.left + 20, r.top + 19}), page);
    Click(Button(0));
    EXPECT_EQ(Checks()[0], false);
    EXPECT_EQ(Checks()[1], true);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.1") << "the selection stays";
}

TEST_F(ConfigScrollTest, ARebuildKeepsThePlaceAsFarAsItGoes) {
    PreFill(Saved(10));
    OpenPage();
    WheelOn(Button(1), -10 * WHEEL_DELTA);
    ASSERT_EQ(Pos(), 140);
    ASSERT_TRUE(Click(Button(10)));
    ASSERT_TRUE(Click(IDC_BUTTON_DELETE));  // one button less: the column ends 43 pixels sooner
    ASSERT_EQ(ConfigButtons().size(), 10u);
    EXPECT_EQ(Pos(), 140 - 43);
    EXPECT_EQ(ClientRectInPage(Item(IDC_BUTTON_NEW_CONFIG)).bottom, 433 - 5);
    // Down to six saved: nothing to scroll any more.
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(Click(Button(ConfigButtons().size() - 1)));
        ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
    }
    EXPECT_FALSE(BarShown());
    EXPECT_EQ(Top(0), 50);
    EXPECT_EQ(ClientRectInPage(Item(IDC_BUTTON_NEW_CONFIG)).top, 50 + 43 * 6 + 50);
}

TEST_F(ConfigScrollTest, ANewConfigurationSavedBelowTheViewComesIntoIt) {
    PreFill(Saved(10));
    OpenPage();
    ASSERT_EQ(Pos(), 0);
    SaveAsNew("Net11");
    ASSERT_EQ(ConfigButtons().size(), 12u);
    EXPECT_EQ(Checks()[11], true);
    RECT b = ClientRectInPage(Button(11));
    RECT column = ClientRectInPage(Column());
    EXPECT_GE(b.top, column.top);
    EXPECT_LE(b.bottom, column.bottom) << "the new button is in view";
}

class ConfigScrollCostTest : public ConfigScrollTest, public ::testing::WithParamInterface<int> {};

// A scroll moves what holds the buttons, not each button: the windows it
// changes (and so the bytes the browser gets) are as many with a short list
// as with a long one. Each button moved on its own, a notch changed every
// one of them.
TEST_P(ConfigScrollCostTest, ANotchChangesAFewWindowsHoweverManyButtonsThereAre) {
    PreFill(Saved(GetParam()));
    OpenPage();
    win::StateReader reader;
    reader.Snapshot();
    const int top = Top(GetParam());
    WheelOn(Button(1), -WHEEL_DELTA);
    ASSERT_EQ(Pos(), 43);
    EXPECT_EQ(Top(GetParam()), top - 43) << "the last button moved with the rest";
    const win::StateChanges changes = reader.Changes();
    EXPECT_LE(changes.changed.size(), 6u) << "of " << GetParam() + 1 << " buttons";
    EXPECT_TRUE(changes.destroyed.empty());
}

INSTANTIATE_TEST_SUITE_P(Saved, ConfigScrollCostTest, ::testing::Values(20, 400));

}  // namespace
