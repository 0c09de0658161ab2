// The proxy panel: its enabling rules, the port rule, and the live settings
// loaded into the page (browser proxy, stored switch, first adapter).
#include "tests/support/CaseNames.h"
#include "tests/unit/page_apply/ApplyFixture.h"

using namespace applytest;

namespace {

// SetUp is inherited and the page is not opened there. The live settings are read as the page
// opens, so a test prepares the adapters and the browser proxy first and then calls OpenPage
// itself.
class ProxyPanelTest : public ApplyFixture {
protected:
    void AddAdapter() { adapters.Add("eth0", "A", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1")); }
    // Changes what the fake proxy service will report. A page that is already open does not
    // follow; the values count from the next OpenPage.
    void BrowserProxy(const std::string& host, uint16_t port, bool on) {
        proxy.server.strHost = host;
        proxy.server.nPort = port;
        proxy.enabled = on;
    }
    // The two check boxes, whether the use-proxy box is enabled, and whether the
    // address and the port are (each as given, when two values differ).
    void ExpectPanel(bool setting, bool useProxy, bool useProxyEnabled, bool fieldsEnabled) {
        // Covers the usual case in which address and port share one state. The five-argument form
        // is for panels where the two differ.
        ExpectPanel(setting, useProxy, useProxyEnabled, fieldsEnabled, fieldsEnabled);
    }
    // The checks are non-fatal, so one run reports each of the five states that is wrong.
    void ExpectPanel(bool setting, bool useProxy, bool useProxyEnabled, bool addressEnabled, bool portEnabled) {
        EXPECT_EQ(Checked(IDC_CHECK_PROXY_SETTING), setting) << "the proxy setting checked";
        EXPECT_EQ(Checked(IDC_CHECK_USE_PROXY), useProxy) << "the use-proxy box checked";
        EXPECT_EQ(Enabled(IDC_CHECK_USE_PROXY), useProxyEnabled) << "the use-proxy box enabled";
        EXPECT_EQ(Enabled(IDC_IP_PROXY_ADDRESS), addressEnabled) << "the proxy address enabled";
        EXPECT_EQ(Enabled(IDC_EDIT_PROXY_PORT), portEnabled) << "the proxy port enabled";
    }
};

TEST_F(ProxyPanelTest, EnablingRulesFollowBothCheckBoxes) {
    AddAdapter();
    OpenPage();
    ExpectPanel(false, false, false, false);
    EXPECT_TRUE(Enabled(IDC_CHECK_PROXY_SETTING));

    ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    // The setting alone enables just the use-proxy box. Address and port need both boxes checked,
    // as the next step shows.
    ExpectPanel(true, false, true, false);
    ASSERT_TRUE(Click(IDC_CHECK_USE_PROXY));
    ExpectPanel(true, true, true, true);
    // Unchecking the setting disables all three; the use-proxy box keeps its check.
    ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    ExpectPanel(false, true, false, false);
    // The result of the click is left unchecked, since the box is disabled; the panel check that
    // follows shows that nothing moved.
    Click(IDC_CHECK_USE_PROXY);  // a disabled check box takes no click
    ExpectPanel(false, true, false, false);
    // The use-proxy box kept its check while disabled, so this one click brings address and port
    // back as well.
    ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    ExpectPanel(true, true, true, true);
    ASSERT_TRUE(Click(IDC_CHECK_USE_PROXY));
    ExpectPanel(true, false, true, false);
}

// A row gives the text typed into the port field and the text expected once the focus has left it.
struct PortCase {
    const char* name;
    const char* typed;
    const char* after;
};
void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class PortRuleTest : public ProxyPanelTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortRuleTest, OutOfRangePortBecomes80WhenTheFieldIsLeft) {
    const PortCase& c = GetParam();
    AddAdapter();
    OpenPage();
    // Both boxes are checked because the port rule applies while the proxy is in use; the click
    // order matters, since the first box enables the second.
    ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    ASSERT_TRUE(Click(IDC_CHECK_USE_PROXY));
    Type(IDC_EDIT_PROXY_PORT, c.typed);
    // The text must still be as typed while the field has the focus. A later change is then the
    // work of leaving the field, not of typing.
    ASSERT_EQ(Text(IDC_EDIT_PROXY_PORT), c.typed);
    ASSERT_TRUE(win::input::KeyPress(VK_TAB));
    Pump();
    EXPECT_NE(GetFocus(), Item(IDC_EDIT_PROXY_PORT)) << "the field was left";
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), c.after) << "typed '" << c.typed << "'";
}

// The accepted range is 1 to 65535, tested at both ends and one step outside. 99999999999 does not
// fit in 32 bits and must also give 80, not a wrapped number. 00443 is in range and keeps its
// zeros, so accepted text is not rewritten.
INSTANTIATE_TEST_SUITE_P(Ports, PortRuleTest,
                         ::testing::Values(PortCase{"Zero", "0", "80"}, PortCase{"Empty", "", "80"},
                                           PortCase{"OneAboveTheHighest", "65536", "80"},
                                           PortCase{"TooManyDigits", "99999999999", "80"}, PortCase{"Lowest", "1", "1"},
                                           PortCase{"Highest", "65535", "65535"}, PortCase{"Ordinary", "8080", "8080"},
                                           PortCase{"LeadingZerosKept", "00443", "00443"}),
                         testsupport::RowName{});

TEST_F(ProxyPanelTest, PortRuleAlsoRunsWhenTheFieldIsLeftWithTheMouse) {
    AddAdapter();
    OpenPage();
    ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    ASSERT_TRUE(Click(IDC_CHECK_USE_PROXY));
    Type(IDC_EDIT_PROXY_PORT, "70000");
    // 70000 is above 65535. The click into the address takes the focus away from the port without
    // a key press, so the rule cannot depend on Tab.
    ASSERT_TRUE(Click(Field(IDC_IP_PROXY_ADDRESS, 0)));
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "80");
}

TEST_F(ProxyPanelTest, PortRuleLeavesTheFieldAloneWhileTheProxyIsUnchecked) {
    AddAdapter();
    OpenPage();
    // The blank new configuration enables the port field with the use-proxy box unchecked.
    ASSERT_TRUE(Click(IDC_BUTTON_NEW_CONFIG));
    ASSERT_TRUE(Enabled(IDC_EDIT_PROXY_PORT));
    ASSERT_FALSE(Checked(IDC_CHECK_USE_PROXY));
    // Both values would turn into 80 with the use-proxy box checked, as the port cases show, so
    // keeping them proves that the rule looks at that box.
    for (const char* typed : {"0", "65536"}) {
        Type(IDC_EDIT_PROXY_PORT, typed);
        ASSERT_TRUE(win::input::KeyPress(VK_TAB));
        Pump();
        EXPECT_NE(GetFocus(), Item(IDC_EDIT_PROXY_PORT));
        EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), typed);
    }
}

// ---- live settings ------------------------------------------------------------------

struct BrowserCase {
    const char* name;
    const char* host;
    // Unsigned 16 bits hold the whole port range up to 65535.
    uint16_t port;
    const char* portText;
};
void PrintTo(const BrowserCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadBrowserProxyTest : public ProxyPanelTest, public ::testing::WithParamInterface<BrowserCase> {};

TEST_P(LoadBrowserProxyTest, BrowserProxyOnChecksBothBoxesAndShowsItsServer) {
    const BrowserCase& c = GetParam();
    AddAdapter();
    // The proxy has to be in place before the page opens, because the panel is filled during
    // opening.
    BrowserProxy(c.host, c.port, true);
    OpenPage();
    // The use-proxy box itself was enabled by nothing: neither the stored switch nor a click.
    ExpectPanel(true, true, false, true);
    EXPECT_EQ(Text(IDC_IP_PROXY_ADDRESS), c.host);
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), c.portText);
}

// 40000 and 65535 are above 32767, the highest signed 16-bit value. Handled as signed, 40000 would
// show as -25536.
INSTANTIATE_TEST_SUITE_P(Ports, LoadBrowserProxyTest,
                         ::testing::Values(BrowserCase{"FourDigits", "10.0.0.8", 8080, "8080"},
                                           BrowserCase{"AboveTheSignedRange", "192.168.77.2", 40000, "40000"},
                                           BrowserCase{"Highest", "172.16.1.1", 65535, "65535"}),
                         testsupport::RowName{});

// No adapter is added here, so the browser proxy must reach the panel without depending on an
// adapter being found.
TEST_F(ProxyPanelTest, WithoutAdaptersThePanelShowsTheBrowserProxy) {
    BrowserProxy("10.0.0.8", 3128, true);
    OpenPage();
    ExpectPanel(true, true, false, true);
    EXPECT_EQ(Text(IDC_IP_PROXY_ADDRESS), "10.0.0.8");
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "3128");
}

TEST_F(ProxyPanelTest, StoredSwitchWithTheBrowserProxyOffEndsUncheckedAndIsStoredAsZero) {
    AddAdapter();
    OpenPage();
    // The browser proxy is off, so this click is what sets the switch that closing the page
    // stores.
    ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    ClosePage();  // stores 1

    OpenPage();
    // The stored switch enabled the use-proxy box; the browser (proxy off) then unchecked the setting.
    ExpectPanel(false, false, true, false);
    ClosePage();  // stores 0

    // Seen without the browser and without an adapter, only the stored
    // switch acts: it is 0, so the panel keeps the template's states.
    proxy.getResult = 1;
    // Both lists are emptied so that the page finds no adapter on the next opening.
    adapters.ids.clear();
    adapters.infos.clear();
    OpenPage();
    // Address and port differ here, hence the five-argument form: with nothing loaded over the
    // template, the address is enabled and the port is not.
    ExpectPanel(false, false, false, true, false);
}

// The first visit stores the switch as 1. On the second the browser read fails, so the checked
// setting and the enabled use-proxy box can come from the stored switch alone. A successful read
// with the proxy off would uncheck the setting again.
TEST_F(ProxyPanelTest, StoredSwitchIsCheckedBeforeTheBrowserIsRead) {
    OpenPage();
    ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    ClosePage();
    proxy.getResult = 1;
    OpenPage();
    ExpectPanel(true, false, true, false);
}

// With an adapter present the failed read still leads to a loaded panel: address and port are both
// disabled and the port shows 0. Without an adapter the address would keep the template's enabled
// state.
TEST_F(ProxyPanelTest, UnreadableBrowserProxyAtTheFirstLoadShowsAnEmptyPanel) {
    AddAdapter();
    proxy.getResult = 1;
    OpenPage();
    ExpectPanel(false, false, false, false);
    EXPECT_TRUE(SendMessageA(Item(IDC_IP_PROXY_ADDRESS), IPM_ISBLANK, 0, 0));
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "0");
}

TEST_F(ProxyPanelTest, UnreadableBrowserProxyKeepsTheLastRememberedOne) {
    AddAdapter();
    BrowserProxy("10.0.0.8", 8080, true);
    OpenPage();
    ClosePage();
    proxy.getResult = 1;
    // The fake now holds a different server and the proxy switched off, so if anything of the
    // failed read were used, the checks below would show it.
    BrowserProxy("10.9.9.9", 1, false);
    OpenPage();
    EXPECT_TRUE(Checked(IDC_CHECK_PROXY_SETTING));
    EXPECT_TRUE(Checked(IDC_CHECK_USE_PROXY));
    EXPECT_EQ(Text(IDC_IP_PROXY_ADDRESS), "10.0.0.8");
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "8080");
}

TEST_F(ProxyPanelTest, LiveSettingsSelectTheFirstAdapter) {
    adapters.Add("eth0", "A", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1"));
    adapters.Add("eth1", "B", Fixed("10.0.0.2", "255.0.0.0", "10.0.0.1"));
    OpenPage();
    // The selection index counts from 0 and would be -1 with nothing selected. The address check
    // then shows that the fields belong to eth0, the adapter added first.
    EXPECT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.1.10");
}

}  // namespace
