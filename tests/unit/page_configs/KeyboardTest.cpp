// The configuration buttons with the keyboard: each is a tab stop, Space
// selects the focused one as a click does, and a button the focus moves to
// comes into view in a column that scrolls.
#include "ConfigsFixture.h"

using namespace configstest;

namespace {

class ConfigKeyboardTest : public ConfigsFixture {
protected:
    void SetUp() override {
        ConfigsFixture::SetUp();
        adapters.Add("eth0", "有线网卡", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", {"192.168.1.1"}));
    }
    bool InView(HWND h) const {
        RECT b = ClientRectInPage(h), c = ClientRectInPage(Item(IDC_CONFIG_COLUMN));
        return b.top >= c.top && b.bottom <= c.bottom;
    }
};

TEST_F(ConfigKeyboardTest, SpaceSelectsTheFocusedButtonAsAClickDoes) {
    PreFill(Saved(2));
    OpenPage();
    SetFocus(Button(2));
    Key(VK_SPACE);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.2");
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    // And back to the live settings.
    SetFocus(Button(0));
    Key(VK_SPACE);
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.1.10");
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
}

TEST_F(ConfigKeyboardTest, OtherKeysOnAButtonSelectNothing) {
    PreFill(Saved(2));
    OpenPage();
    SetFocus(Button(1));
    Key(VK_RETURN);
    Key(VK_DOWN);
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.1.10");
}

TEST_F(ConfigKeyboardTest, TabReachesEveryButtonAndBringsItIntoView) {
    PreFill(Saved(10));
    OpenPage();
    SetFocus(Item(IDC_BUTTON_SAVE));
    for (size_t i = 0; i < 11; ++i) {
        Key(VK_TAB);
        ASSERT_EQ(GetFocus(), Button(i)) << "button " << i;
        EXPECT_TRUE(InView(Button(i))) << "button " << i;
    }
    Key(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_COMBO_ADAPTER) << "round to the adapter list";
    // Back from the top of the column to its last button, scrolled away.
    win::input::MouseWheel(Button(5), POINT{10, 10}, 20 * WHEEL_DELTA);
    Pump();
    ASSERT_FALSE(InView(Button(10)));
    Key(VK_TAB, true);
    EXPECT_EQ(GetFocus(), Button(10));
    EXPECT_TRUE(InView(Button(10)));
    // Space on it now selects the tenth configuration.
    Key(VK_SPACE);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.10");
}

}  // namespace
