// The column of configuration buttons and the selection made by releasing
// the left button on one of them.
#include "ConfigsFixture.h"

using namespace configstest;

namespace {

// Adds no adapters of its own. Tests that look at live settings add them before OpenPage, and the
// order of adding gives the adapter's index in the combo box.
class ConfigListTest : public ConfigsFixture {};

// A fixed address 192.168.5.20/24 with one gateway and one DNS server.
const char* const kOffice = "0,0,192.168.5.20,255.255.255.0,192.168.5.1,192.168.5.1,,,,,0,0,,,有线网卡";

// One layout case. tops has one entry more than stored, because the button "我的配置" comes first
// without being in the file; left applies to the configuration buttons and the new-configuration
// button alike. Positions are pixels relative to the page.
struct TopsCase {
    int dpi;
    std::vector<std::pair<std::string, std::string>> stored;
    int left;
    std::vector<int> tops;
    int newConfigTop;
};
// googletest finds this by argument-dependent lookup and uses it to describe the parameter, so it
// has to stay in the same namespace as TopsCase. Without it a failing case would be shown as raw
// bytes.
void PrintTo(const TopsCase& c, std::ostream* os) {
    *os << c.stored.size() << " saved at " << c.dpi << " dpi";
}

// Joins the page fixture with the parameter interface, so GetParam() works beside the fixture's
// helpers. TEST_P bodies run once for each TopsCase listed in the instantiation below.
class ConfigListTopsTest : public ConfigsFixture, public ::testing::WithParamInterface<TopsCase> {};

// The places grow with the page's dialog units on a denser display; the
// buttons keep the size of their images.
TEST_P(ConfigListTopsTest, ButtonTopsFollowTheNumberOfSavedConfigurations) {
    const TopsCase& c = GetParam();
    // Set before OpenPage, since the page takes its places from the display's density when it is
    // created.
    dpi = c.dpi;
    PreFill(c.stored);
    OpenPage();
    auto buttons = ConfigButtons();
    // Has to be an ASSERT: the loop indexes c.tops by button number and would run past its end if
    // the page showed more buttons than expected.
    ASSERT_EQ(buttons.size(), c.tops.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
        RECT r = ClientRectInPage(buttons[i]);
        EXPECT_EQ(r.top, c.tops[i]) << "button " << i;
        EXPECT_EQ(r.left, c.left) << "button " << i;
        // Width and height are the same constants at every dpi, unlike the tops and the left edge,
        // which come from the case.
        EXPECT_EQ(r.right - r.left, 200) << "the button takes its images' size";
        EXPECT_EQ(r.bottom - r.top, 38);
    }
    RECT n = ClientRectInPage(Item(IDC_BUTTON_NEW_CONFIG));
    EXPECT_EQ(n.top, c.newConfigTop);
    EXPECT_EQ(n.left, c.left);
    EXPECT_EQ(n.right - n.left, 200);
    EXPECT_EQ(n.bottom - n.top, 38);
}

// Neither ascending nor descending, so a column that sorted its captions would not match. The
// three values are equal because the layout depends on the number of entries, not on what they
// hold.
const std::vector<std::pair<std::string, std::string>> kThree = {
    {"Zeta", kOffice}, {"阿尔法", kOffice}, {"Beta", kOffice}};

// At 96 dpi the first top is 50 and the step is 43, the 38 pixel button plus a gap of 5; the
// new-configuration button starts 50 below the last top, 179 + 50 = 229. Only the distances scale:
// at 120 dpi 50 becomes 62.5, rounded to 63, and the gap 6, so the step is 44 and the end 195 + 63
// = 258. At 144 dpi they are 75 and 8, giving a step of 46 and 213 + 75 = 288.
INSTANTIATE_TEST_SUITE_P(Counts, ConfigListTopsTest,
                         ::testing::Values(TopsCase{96, {}, 10, {50}, 100},
                                           TopsCase{96, kThree, 10, {50, 93, 136, 179}, 229},
                                           TopsCase{120, kThree, 13, {63, 107, 151, 195}, 258},
                                           TopsCase{144, kThree, 15, {75, 121, 167, 213}, 288}),
                         [](const ::testing::TestParamInfo<TopsCase>& info) {
                             // Gives names such as "saved3_dpi120". They must be unique within the
                             // suite and hold just letters, digits and underscores, so a second
                             // case with the same count and dpi needs another part in its name.
                             return "saved" + std::to_string(info.param.stored.size()) + "_dpi" +
                                    std::to_string(info.param.dpi);
                         });

TEST_F(ConfigListTest, ButtonsFollowTheFileOrderUnsortedWithMyConfigFirstAndChecked) {
    PreFill({{"Zeta", kOffice}, {"阿尔法", kOffice}, {"Beta", kOffice}});
    OpenPage();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "Zeta", "阿尔法", "Beta"}));
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false, false}));
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
    // The buttons share one control ID, so Item() cannot tell them apart; tests address them by
    // their index in ConfigButtons() instead.
    for (HWND b : ConfigButtons()) EXPECT_EQ(GetDlgCtrlID(b), ID_CONFIG_BUTTON);
}

TEST_F(ConfigListTest, ButtonLooksAndCaptionStyle) {
    PreFill({{"Home", kOffice}});
    OpenPage();
    // Runs over "我的配置" as well as "Home": the built-in button has to look the same as a saved one.
    for (HWND b : ConfigButtons()) {
        EXPECT_TRUE(Prop(b, "img.normal").ends_with(pagetest::ImageSuffix(IDP_CONFIG_NORMAL))) << Prop(b, "img.normal");
        EXPECT_TRUE(Prop(b, "img.over").ends_with(pagetest::ImageSuffix(IDP_CONFIG_OVER)));
        EXPECT_TRUE(Prop(b, "img.select").ends_with(pagetest::ImageSuffix(IDP_CONFIG_SELECT)));
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(Prop(b, "img.normal").rfind("VELKPlug_TcpipConfig", 0), 0u) << "images of the plug-in's module";
        EXPECT_EQ(Prop(b, "showText"), "1");
        EXPECT_EQ(Prop(b, "caption.align"), "5");
        EXPECT_EQ(Prop(b, "caption.inset"), "20,0,0,0");
        EXPECT_EQ(Prop(b, "caption.color"), "#717274");
        EXPECT_EQ(Prop(b, "caption.size"), "20");
        EXPECT_EQ(Prop(b, "caption.bold"), "1");
        EXPECT_EQ(Prop(b, "caption.face"), "微软雅黑");
        EXPECT_TRUE(GetWindowLongA(b, GWL_STYLE) & WS_GROUP);
    }
    // The hover and selected looks carry the same caption style.
    Select(1);
    EXPECT_EQ(Prop(Button(1), "look"), "select");
    EXPECT_EQ(Prop(Button(1), "caption.color"), "#717274");
    EXPECT_EQ(Prop(Button(1), "caption.bold"), "1");
}

TEST_F(ConfigListTest, SelectingASavedConfigurationFillsTheFormWithoutLoadingTheAdapter) {
    adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0", "10.0.0.1", {"10.0.0.1"}));
    adapters.Add("eth1", "无线网卡", Fixed("172.16.0.2", "255.255.0.0", "172.16.0.1"));
    // Automatic address with fixed DNS servers, the proxy in use, for the
    // second adapter.
    PreFill({{"Home", "0,0,192.168.5.20,255.255.255.0,192.168.5.1,192.168.5.1,,,,,0,0,,,有线网卡"},
             {"咖啡馆", "1,0,,,,114.114.114.114,8.8.8.8,,,,1,1,10.1.2.3,8080,无线网卡"}});
    OpenPage();
    // Taken after OpenPage, because showing the page already reads the first adapter. The later
    // comparison then covers the selection alone.
    int showCalls = adapters.getInfoCalls;
    Select(2);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(Checked(IDC_RADIO_AUTO_IP));
    EXPECT_FALSE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_FALSE(Checked(IDC_RADIO_AUTO_DNS));
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_DNS));
    for (int id : {IDC_IP_ADDRESS, IDC_IP_MASK, IDC_IP_GATEWAY, IDC_IP_ADDRESS2, IDC_IP_MASK2, IDC_IP_GATEWAY2}) {
        EXPECT_FALSE(Enabled(id)) << id;
        EXPECT_EQ(SendMessageA(Item(id), IPM_ISBLANK, 0, 0), 1) << id;
    }
    EXPECT_TRUE(Enabled(IDC_IP_DNS1));
    EXPECT_TRUE(Enabled(IDC_IP_DNS2));
    EXPECT_EQ(Text(IDC_IP_DNS1), "114.114.114.114");
    EXPECT_EQ(Text(IDC_IP_DNS2), "8.8.8.8");
    EXPECT_TRUE(Checked(IDC_CHECK_PROXY_SETTING));
    EXPECT_TRUE(Checked(IDC_CHECK_USE_PROXY));
    EXPECT_TRUE(Enabled(IDC_IP_PROXY_ADDRESS));
    EXPECT_TRUE(Enabled(IDC_EDIT_PROXY_PORT));
    EXPECT_EQ(Text(IDC_IP_PROXY_ADDRESS), "10.1.2.3");
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "8080");
    EXPECT_EQ(ComboSelection(), 1) << "the adapter the configuration names";
    EXPECT_EQ(adapters.getInfoCalls, showCalls) << "the adapter's live settings are not read";
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    EXPECT_TRUE(DeleteEnabledLook());

    // The first one: a fixed address for the first adapter.
    Select(1);
    // Going from the automatic configuration to the fixed one checks that whatever the earlier
    // selection disabled or filled in is put back, the second DNS server and the proxy included.
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_FALSE(Checked(IDC_RADIO_AUTO_IP));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.5.20");
    EXPECT_EQ(Text(IDC_IP_MASK), "255.255.255.0");
    EXPECT_EQ(Text(IDC_IP_GATEWAY), "192.168.5.1");
    EXPECT_EQ(Text(IDC_IP_DNS1), "192.168.5.1");
    EXPECT_EQ(SendMessageA(Item(IDC_IP_DNS2), IPM_ISBLANK, 0, 0), 1) << "not the previous configuration's value";
    for (int id : {IDC_IP_ADDRESS, IDC_IP_MASK, IDC_IP_GATEWAY, IDC_IP_ADDRESS2, IDC_IP_MASK2, IDC_IP_GATEWAY2,
                   IDC_IP_DNS1, IDC_IP_DNS2})
        EXPECT_TRUE(Enabled(id)) << id;
    // A fixed address rules out automatic DNS, so that choice is disabled while the address boxes
    // are open for input.
    EXPECT_FALSE(Enabled(IDC_RADIO_AUTO_DNS));
    EXPECT_FALSE(Checked(IDC_CHECK_PROXY_SETTING));
    // Depends on the proxy setting box above it: with that one unchecked, the use-proxy box cannot
    // be changed.
    EXPECT_FALSE(Enabled(IDC_CHECK_USE_PROXY));
    EXPECT_EQ(ComboSelection(), 0);

    // Choosing an adapter afterwards shows its live settings.
    win::input::Click(Item(IDC_COMBO_ADAPTER));
    win::input::ChooseItem(Item(IDC_COMBO_ADAPTER), 1);
    Pump();
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "172.16.0.2");
}

// The adapter is matched by the caption in the last field of the value. The order of selections
// matters: "On" comes before "Gone" so that the state to be kept is combo index 0 with the button
// hidden, different from what "Off" left.
TEST_F(ConfigListTest, SwitchOnButtonFollowsTheAdapterTheConfigurationNames) {
    adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0"));
    adapters.AddSwitchedOff("eth9", "关闭的网卡");
    PreFill({{"Off", "0,0,10.9.9.9,255.0.0.0,,,,,,,0,0,,,关闭的网卡"},
             {"On", "0,0,10.8.8.8,255.0.0.0,,,,,,,0,0,,,有线网卡"},
             {"Gone", "0,0,10.7.7.7,255.0.0.0,,,,,,,0,0,,,没有这个网卡"}});
    OpenPage();
    EXPECT_FALSE(Visible(IDC_BUTTON_ENABLE_NIC));
    Select(1);
    EXPECT_TRUE(Visible(IDC_BUTTON_ENABLE_NIC));
    EXPECT_EQ(ComboSelection(), 1);
    Select(2);
    EXPECT_FALSE(Visible(IDC_BUTTON_ENABLE_NIC));
    EXPECT_EQ(ComboSelection(), 0);
    // An adapter that is no longer listed: the form is filled, the combo box
    // and the switch-on button keep their state.
    Select(3);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.7.7.7");
    EXPECT_EQ(ComboSelection(), 0);
    EXPECT_FALSE(Visible(IDC_BUTTON_ENABLE_NIC));
}

// A saved entry with the built-in button's caption gets a button of its own, yet selecting it
// behaves like button 0, so its stored value is not shown and it cannot be deleted from the page.
TEST_F(ConfigListTest, SavedConfigurationNamedMyConfigActsAsTheLiveSettings) {
    adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0"));
    PreFill({{"Other", "0,0,10.5.5.5,255.0.0.0,,,,,,,0,0,,,有线网卡"},
             {"我的配置", "0,0,10.1.1.1,255.0.0.0,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "Other", "我的配置"}));
    Select(1);
    // Establishes that delete was enabled first, so the disabled state below comes from selecting
    // the second entry.
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    Select(2);
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
    EXPECT_TRUE(DeleteDisabledLook());
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.2") << "the live settings, not the stored 10.1.1.1";
    // It counts as the live selection: saving asks for a name.
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_TRUE(NameDialogShown());
    // Opening the name dialog has written nothing yet; the file still holds just the two entries
    // filled in above.
    EXPECT_EQ(StoredKeys().size(), 2u);
}

TEST_F(ConfigListTest, MyConfigShowsTheLiveSettingsAgain) {
    adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0", "10.0.0.1"));
    PreFill({{"Home", "0,0,192.168.5.20,255.255.255.0,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    Select(1);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.5.20");
    Select(0);
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false}));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.2");
    // The saved configuration has no gateway, so a value here shows that the whole form was loaded
    // again and not just the address.
    EXPECT_EQ(Text(IDC_IP_GATEWAY), "10.0.0.1");
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
    EXPECT_TRUE(DeleteDisabledLook());
}

// The check marks and the selection are separate state. A release on an address box clears the
// marks, while the page still remembers which configuration save and delete act on.
TEST_F(ConfigListTest, ReleaseOverAnAddressBoxClearsTheChecksButKeepsTheSelection) {
    adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0"));
    PreFill(
        {{"A", "0,0,10.1.1.1,255.0.0.0,,,,,,,0,0,,,有线网卡"}, {"B", "0,0,10.2.2.2,255.0.0.0,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    Select(2);
    ASSERT_TRUE(Click(Item(IDC_IP_ADDRESS)));
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.2.2.2") << "the form stays";
    // A following save still acts on B, without asking for a name.
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_FALSE(NameDialogShown());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSavedInto}));
    // Saving marks the button again, so the next click on an address box is needed to try delete
    // with no button checked.
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
    // ... and so does a delete.
    ASSERT_TRUE(Click(Item(IDC_IP_MASK)));
    ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A"}));
}

// Selecting hangs on the left button's release, not on BN_CLICKED. Moving it to the notification
// handler would break both halves of this test.
TEST_F(ConfigListTest, SelectionFollowsTheReleaseNotTheClickNotification) {
    adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0"));
    PreFill({{"A", "0,0,10.1.1.1,255.0.0.0,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    HWND a = Button(1);
    // The button's click notification alone selects nothing.
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(ID_CONFIG_BUTTON, BN_CLICKED), reinterpret_cast<LPARAM>(a));
    Pump();
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false}));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.2");
    // A release over the button alone does.
    RECT r;
    GetClientRect(a, &r);
    // No press comes before this release, so the selection cannot depend on having seen one.
    ASSERT_TRUE(win::input::MouseUp(a, POINT{r.right / 2, r.bottom / 2}));
    Pump();
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true}));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.1.1.1");
}

// Missing fields read as unset rather than dropping the entry. An empty value has no automatic
// flags, so the form goes to fixed address and fixed DNS with blank boxes; "1,1" sets both flags
// and nothing else, which disables the boxes.
TEST_F(ConfigListTest, UnreadableOrShortValuesStillGetTheirButtons) {
    adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0"));
    PreFill({{"Empty", ""}, {"Flags", "1,1"}});
    OpenPage();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "Empty", "Flags"}));
    Select(1);
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_DNS));
    EXPECT_EQ(SendMessageA(Item(IDC_IP_ADDRESS), IPM_ISBLANK, 0, 0), 1);
    Select(2);
    EXPECT_TRUE(Checked(IDC_RADIO_AUTO_IP));
    EXPECT_TRUE(Checked(IDC_RADIO_AUTO_DNS));
    EXPECT_FALSE(Enabled(IDC_IP_DNS1));
    EXPECT_FALSE(Enabled(IDC_IP_ADDRESS));
}

}  // namespace
