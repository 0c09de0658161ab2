// The page with the keyboard alone: Tab reaches every control that takes
// input, the radio buttons at their checked one and each configuration
// button; the arrows move the check within a radio pair, and the form
// follows as it does for a click.
#include "tests/support/PageFixture.h"

using namespace pagetest;

namespace {

_ADAPTER_INFO Fixed() {
    _ADAPTER_INFO i;
    i.vecIpAddress.push_back(Entry("192.168.1.10", "255.255.255.0"));
    i.vecGateway.push_back(Entry("192.168.1.1"));
    i.vecDns.push_back(Entry("192.168.1.1"));
    return i;
}

class PageKeyboardTest : public PageFixture {
protected:
    void SetUp() override {
        PageFixture::SetUp();
        adapters.Add("eth0", "有线网卡", Fixed());
    }
    void Key(UINT vk, bool shift = false) {
        win::input::KeyPress(vk, shift);
        Pump();
    }
    // The control that has the focus: for an address field, its control.
    int FocusId() const {
        HWND f = GetFocus();
        char cls[32] = {};
        GetClassNameA(f, cls, sizeof cls);
        if (std::string(cls) == "SysIPAddressField") f = GetParent(f);
        return GetDlgCtrlID(f);
    }
};

TEST_F(PageKeyboardTest, TabGoesRoundEveryControlThatTakesInput) {
    OpenPage();
    ASSERT_EQ(FocusId(), 13383) << "the adapter list first";
    // A fixed address with fixed DNS servers; the proxy panel off (its
    // second box, address and port disabled), the switch-on button hidden,
    // the delete button disabled.
    std::vector<int> order;
    for (int i = 0; i < 20; ++i) {
        Key(VK_TAB);
        order.push_back(FocusId());
        if (order.back() == 13383) break;
    }
    EXPECT_EQ(order, (std::vector<int>{13341, 13330, 13335, 13327, 13332, 13334, 13323, 13331, 13336, 13328, 13339,
                                       13312, 13489, 13495, 14101, 13383}));
    // Shift+Tab goes the same way back.
    std::vector<int> back;
    for (int i = 0; i < 20; ++i) {
        Key(VK_TAB, true);
        back.push_back(FocusId());
        if (back.back() == 13383) break;
    }
    std::vector<int> expected(order.rbegin() + 1, order.rend());
    expected.push_back(13383);
    EXPECT_EQ(back, expected);
}

TEST_F(PageKeyboardTest, TheArrowsMoveTheCheckOfARadioPairAndTheFormFollows) {
    OpenPage();
    SetFocus(Item(13341));
    ASSERT_TRUE(Checked(13341));
    Key(VK_UP);
    EXPECT_EQ(FocusId(), 13342);
    EXPECT_TRUE(Checked(13342));
    EXPECT_FALSE(Checked(13341));
    EXPECT_FALSE(Enabled(13330)) << "an automatic address: the address boxes are off, as after a click";
    // The DNS pair works the same way (its automatic button is enabled
    // with an automatic address), and keeps to itself.
    SetFocus(Item(13339));
    Key(VK_DOWN);
    EXPECT_EQ(FocusId(), 13340);
    EXPECT_TRUE(Checked(13340));
    EXPECT_FALSE(Enabled(13332));
    EXPECT_TRUE(Checked(13342)) << "the address pair is another group";
    // Back to a fixed address: the automatic DNS button is disabled again,
    // so from the fixed one the arrows find nothing else to go to.
    SetFocus(Item(13342));
    Key(VK_DOWN);
    EXPECT_EQ(FocusId(), 13341);
    EXPECT_TRUE(Checked(13341));
    EXPECT_TRUE(Enabled(13330));
    EXPECT_FALSE(Enabled(13340));
    EXPECT_TRUE(Checked(13339));
    SetFocus(Item(13339));
    Key(VK_UP);
    EXPECT_EQ(FocusId(), 13339);
}

TEST_F(PageKeyboardTest, SpaceOnAFocusedButtonPressesIt) {
    OpenPage();
    SetFocus(Item(13323));  // the proxy panel's switch
    Key(VK_SPACE);
    EXPECT_TRUE(Checked(13323));
    EXPECT_TRUE(Enabled(13324)) << "the panel's handler ran";
}

}  // namespace
