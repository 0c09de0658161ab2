// The page opens in the host's window with its controls, lists adapters and
// is built anew for every window.
#include "tests/support/PageFixture.h"

using namespace pagetest;

namespace {

class ShellTest : public PageFixture {};

TEST_F(ShellTest, OpensWithAdaptersAndLiveSettings) {
    // The adapter goes into the service before the page opens, because opening is what reads the
    // lists; one added later would not show.
    adapters.Add("eth0", "有线网卡", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", {"192.168.1.1"}));
    OpenPage();
    RECT r;
    GetClientRect(page, &r);
    EXPECT_EQ(r.right, 870);
    EXPECT_EQ(r.bottom, 433);
    EXPECT_EQ(Text(page), "电脑网络配置");
    EXPECT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.1.10");
    EXPECT_EQ(Text(IDC_IP_MASK), "255.255.255.0");
    auto buttons = ConfigButtons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(Text(buttons[0]), "我的配置");
}

TEST_F(ShellTest, SecondPlugCreateListsAdaptersAnewWithoutDuplicates) {
    adapters.Add("eth0", "A", Fixed("10.0.0.2", "255.0.0.0"));
    adapters.Add("eth1", "B", Fixed("10.0.1.2", "255.0.0.0"));
    OpenPage();
    // The count is taken between the two openings, so that the comparison below sees the calls of
    // the second one alone.
    int infoCalls = adapters.getInfoCalls;
    OpenPage();  // the host asks for the page again
    EXPECT_GT(adapters.getInfoCalls, infoCalls) << "the lists are read anew for a new window";
    EXPECT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCOUNT, 0, 0), 2);
    int pages = 0;
    // Only the direct children of the frame are walked. "#32770" is the window class of dialogs,
    // so a page left over from the first opening would make the count 2.
    for (HWND c = GetWindow(frame.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[32];
        GetClassNameA(c, cls, sizeof cls);
        if (std::string(cls) == "#32770") ++pages;
    }
    EXPECT_EQ(pages, 1) << "one page window at a time";
}

TEST_F(ShellTest, NoAdaptersStillOpensWithTheConfigurationButton) {
    OpenPage();
    EXPECT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCURSEL, 0, 0), CB_ERR);
    ASSERT_EQ(ConfigButtons().size(), 1u);
    EXPECT_TRUE(Visible(IDC_BUTTON_APPLY));
}

TEST_F(ShellTest, EqualDisplayNamesGiveTwoLinesEachShowingItsOwnAdapter) {
    adapters.Add("a", "网卡", Fixed("10.0.0.2", "255.0.0.0"));
    adapters.Add("b", "网卡", Fixed("172.16.0.2", "255.255.0.0"));
    OpenPage();
    ASSERT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCOUNT, 0, 0), 2);
    win::input::Click(Item(IDC_COMBO_ADAPTER));
    win::input::ChooseItem(Item(IDC_COMBO_ADAPTER), 1);
    Pump();
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "172.16.0.2");
    win::input::ChooseItem(Item(IDC_COMBO_ADAPTER), 0);
    Pump();
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.2");
}

TEST_F(ShellTest, DestroyingTheWindowStoresTheProxySwitchFirst) {
    // No adapter, so that nothing after the stored switch changes the box.
    OpenPage();
    // CheckDlgButton changes the box without sending a click, so no handler of the page hears of
    // it. The new state can reach the store only if the page reads the box while it is being
    // destroyed.
    CheckDlgButton(page, IDC_CHECK_PROXY_SETTING, BST_CHECKED);
    ClosePage();  // the host destroys the page through the page's own DestroyWindow
    proxy.getResult = 1;  // the browser proxy cannot be read: the stored switch stays
    OpenPage();
    EXPECT_TRUE(Checked(IDC_CHECK_PROXY_SETTING));
    EXPECT_TRUE(Enabled(IDC_CHECK_USE_PROXY)) << "the stored switch enabled the second box";
    // The opposite state goes the same way, so that a switch that merely stays on once stored
    // would fail. The proxy still cannot be read here, as getResult keeps its 1.
    CheckDlgButton(page, IDC_CHECK_PROXY_SETTING, BST_UNCHECKED);
    ClosePage();
    OpenPage();
    EXPECT_FALSE(Checked(IDC_CHECK_PROXY_SETTING));
}

TEST_F(ShellTest, TitleBackLinkAndPictureAreHidden) {
    OpenPage();
    EXPECT_FALSE(Visible(IDC_STATIC_TITLE));
    EXPECT_FALSE(Visible(IDC_STATIC_BACK));
    EXPECT_FALSE(Visible(IDC_STATIC_ICON));
    EXPECT_FALSE(Visible(IDC_BUTTON_ENABLE_NIC));
    EXPECT_EQ(Prop(Item(IDC_STATIC_TITLE), "bold"), "1");
    EXPECT_EQ(Prop(Item(IDC_STATIC_TITLE), "textColor"), "#474747");
    EXPECT_EQ(Prop(Item(IDC_STATIC_BACK), "textColor"), "#09658c");
}

}  // namespace
