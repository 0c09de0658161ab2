// The page with the keyboard alone: Tab reaches every control that takes
// input, the radio buttons at their checked one and each configuration
// button; the arrows move the check within a radio pair, and the form
// follows as it does for a click.
#include "tests/support/PageFixture.h"

using namespace pagetest;

namespace {

class PageKeyboardTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        adapters.Add("eth0", "有线网卡", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", {"192.168.1.1"}));
    }
};

TEST_F(PageKeyboardTest, TabGoesRoundEveryControlThatTakesInput) {
    OpenPage();
    ASSERT_EQ(FocusId(), IDC_COMBO_ADAPTER) << "the adapter list first";
    // A fixed address with fixed DNS servers; the proxy panel off (its
    // second box, address and port disabled), the switch-on button hidden,
    // the delete button disabled.
    std::vector<int> order;
    for (int i = 0; i < 20; ++i) {
        Key(VK_TAB);
        order.push_back(FocusId());
        if (order.back() == IDC_COMBO_ADAPTER) break;
    }
    EXPECT_EQ(order, (std::vector<int>{IDC_RADIO_STATIC_IP, IDC_IP_ADDRESS, IDC_IP_MASK, IDC_IP_GATEWAY, IDC_IP_DNS1,
                                       IDC_IP_DNS2, IDC_CHECK_PROXY_SETTING, IDC_IP_ADDRESS2, IDC_IP_MASK2,
                                       IDC_IP_GATEWAY2, IDC_RADIO_STATIC_DNS, IDC_BUTTON_APPLY, IDC_BUTTON_NEW_CONFIG,
                                       IDC_BUTTON_SAVE, ID_CONFIG_BUTTON, IDC_COMBO_ADAPTER}));
    // Shift+Tab goes the same way back.
    std::vector<int> back;
    for (int i = 0; i < 20; ++i) {
        Key(VK_TAB, true);
        back.push_back(FocusId());
        if (back.back() == IDC_COMBO_ADAPTER) break;
    }
    std::vector<int> expected(order.rbegin() + 1, order.rend());
    expected.push_back(IDC_COMBO_ADAPTER);
    EXPECT_EQ(back, expected);
}

TEST_F(PageKeyboardTest, TheArrowsMoveTheCheckOfARadioPairAndTheFormFollows) {
    OpenPage();
    SetFocus(Item(IDC_RADIO_STATIC_IP));
    ASSERT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    Key(VK_UP);
    EXPECT_EQ(FocusId(), IDC_RADIO_AUTO_IP);
    EXPECT_TRUE(Checked(IDC_RADIO_AUTO_IP));
    EXPECT_FALSE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_FALSE(Enabled(IDC_IP_ADDRESS)) << "an automatic address: the address boxes are off, as after a click";
    // The DNS pair works the same way (its automatic button is enabled
    // with an automatic address), and keeps to itself.
    SetFocus(Item(IDC_RADIO_STATIC_DNS));
    Key(VK_DOWN);
    EXPECT_EQ(FocusId(), IDC_RADIO_AUTO_DNS);
    EXPECT_TRUE(Checked(IDC_RADIO_AUTO_DNS));
    EXPECT_FALSE(Enabled(IDC_IP_DNS1));
    EXPECT_TRUE(Checked(IDC_RADIO_AUTO_IP)) << "the address pair is another group";
    // Back to a fixed address: the automatic DNS button is disabled again,
    // so from the fixed one the arrows find nothing else to go to.
    SetFocus(Item(IDC_RADIO_AUTO_IP));
    Key(VK_DOWN);
    EXPECT_EQ(FocusId(), IDC_RADIO_STATIC_IP);
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_TRUE(Enabled(IDC_IP_ADDRESS));
    EXPECT_FALSE(Enabled(IDC_RADIO_AUTO_DNS));
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_DNS));
    SetFocus(Item(IDC_RADIO_STATIC_DNS));
    Key(VK_UP);
    EXPECT_EQ(FocusId(), IDC_RADIO_STATIC_DNS);
}

TEST_F(PageKeyboardTest, SpaceOnAFocusedButtonPressesIt) {
    OpenPage();
    SetFocus(Item(IDC_CHECK_PROXY_SETTING));  // the proxy panel's switch
    Key(VK_SPACE);
    EXPECT_TRUE(Checked(IDC_CHECK_PROXY_SETTING));
    EXPECT_TRUE(Enabled(IDC_CHECK_USE_PROXY)) << "the panel's handler ran";
}

}  // namespace
