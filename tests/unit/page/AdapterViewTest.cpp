// Showing adapters in the form, the form's modes and switching an adapter on.
#include "tests/support/PageFixture.h"

using namespace pagetest;

namespace {

// The fields that follow the address radios. The proxy address is left out because it does not
// depend on them.
const int kAddressFields[] = {IDC_IP_ADDRESS,  IDC_IP_MASK,  IDC_IP_GATEWAY,
                              IDC_IP_ADDRESS2, IDC_IP_MASK2, IDC_IP_GATEWAY2};
const int kDnsFields[] = {IDC_IP_DNS1, IDC_IP_DNS2};

// Builds a record without an adapter id. Tests that put a record straight into adapters.infos or
// recordAfterEnable set strAdapterId themselves.
_ADAPTER_INFO Record(bool autoIp, bool autoDns, std::vector<_ADDRESS_ENTRY> ips, std::vector<_ADDRESS_ENTRY> gws,
                     std::vector<_ADDRESS_ENTRY> dns) {
    _ADAPTER_INFO i;
    i.bAutoIp = autoIp;
    i.bAutoDns = autoDns;
    i.vecIpAddress = std::move(ips);
    i.vecGateway = std::move(gws);
    i.vecDns = std::move(dns);
    return i;
}

class AdapterViewTest : public PageFixture {
protected:
    // Names the control in the failure text, since the loop would otherwise not show which field
    // was wrong.
    void ExpectFields(const std::vector<int>& ids, bool enabled) {
        for (int id : ids) EXPECT_EQ(Enabled(id), enabled) << "control " << id;
    }
};

// An adapter added as switched off has no record to show, so the form must open as a new fixed
// configuration, with the switch-on button visible and nothing to delete.
TEST_F(AdapterViewTest, SwitchedOffAdapterGivesBlankFixedFormWithSwitchOnButton) {
    proxy.server.strHost = "10.9.8.7";
    proxy.server.nPort = 3128;
    proxy.enabled = true;
    adapters.AddSwitchedOff("eth2", "已禁用的网卡");
    OpenPage();
    EXPECT_TRUE(Visible(IDC_BUTTON_ENABLE_NIC));
    EXPECT_TRUE(Visible(IDC_BUTTON_APPLY));
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_DNS));
    EXPECT_FALSE(Checked(IDC_RADIO_AUTO_IP));
    for (int id : {IDC_IP_ADDRESS, IDC_IP_MASK, IDC_IP_GATEWAY, IDC_IP_DNS1, IDC_IP_DNS2, IDC_IP_ADDRESS2, IDC_IP_MASK2,
                   IDC_IP_GATEWAY2}) {
        // IPM_ISBLANK asks the address control whether all four of its fields are empty, which is
        // different from showing 0.0.0.0.
        EXPECT_EQ(SendMessageA(Item(id), IPM_ISBLANK, 0, 0), 1) << id;
        EXPECT_TRUE(Enabled(id)) << id;
    }
    // Automatic DNS is on offer here although the fixed address is checked. With a record that has
    // a fixed address it is disabled, as the FixedAddress case below expects.
    EXPECT_TRUE(Enabled(IDC_RADIO_AUTO_DNS));
    ASSERT_FALSE(ConfigButtons().empty());
    EXPECT_EQ(Prop(ConfigButtons()[0], "checked"), "1");
}

TEST_F(AdapterViewTest, RecordHidesSwitchOnButtonEvenWhenReportedOff) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.5", "255.0.0.0")}, {}, {}));
    // The state says disabled, but a record exists as well. The record wins: its address is shown
    // and the switch-on button stays hidden.
    adapters.states["eth0"] = COMMON_NIC_DISABLED;
    OpenPage();
    EXPECT_FALSE(Visible(IDC_BUTTON_ENABLE_NIC));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.5");
}

// One row pairs the two flags of a record with the controls expected to be enabled and the ids of
// the two radios expected to be checked.
struct ModeCase {
    const char* name;
    bool autoIp, autoDns;
    bool addressEnabled, dnsEnabled, autoDnsRadioEnabled;
    int ipRadio, dnsRadio;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ModeCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class AdapterModes : public AdapterViewTest, public ::testing::WithParamInterface<ModeCase> {};

// The same addresses and servers are given in each case, so any difference in the form comes from
// the two automatic flags alone.
TEST_P(AdapterModes, ControlStatesFollowTheRecord) {
    const ModeCase& c = GetParam();
    adapters.Add("eth0", "A",
                 Record(c.autoIp, c.autoDns, {Entry("192.168.5.20", "255.255.255.0")}, {Entry("192.168.5.1")},
                        {Entry("8.8.4.4"), Entry("1.0.0.1")}));
    OpenPage();
    EXPECT_TRUE(Checked(c.ipRadio));
    EXPECT_TRUE(Checked(c.dnsRadio));
    ExpectFields({std::begin(kAddressFields), std::end(kAddressFields)}, c.addressEnabled);
    ExpectFields({std::begin(kDnsFields), std::end(kDnsFields)}, c.dnsEnabled);
    EXPECT_EQ(Enabled(IDC_RADIO_AUTO_DNS), c.autoDnsRadioEnabled);
    // DNS servers are shown whether they were obtained or fixed.
    EXPECT_EQ(Text(IDC_IP_DNS1), "8.8.4.4");
    EXPECT_EQ(Text(IDC_IP_DNS2), "1.0.0.1");
    if (c.autoIp) {
        EXPECT_EQ(SendMessageA(Item(IDC_IP_ADDRESS), IPM_ISBLANK, 0, 0), 1) << "the obtained address is not shown";
    } else {
        EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.5.20");
        EXPECT_EQ(Text(IDC_IP_GATEWAY), "192.168.5.1");
    }
}

// DhcpWithFixedDns, for example, expects the address fields off, the DNS fields on and the
// automatic DNS radio on offer. A fixed address with automatic DNS is not listed;
// RadioSequencesKeepTheModeRules shows the form leaving that combination. The names become part of
// the test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Records, AdapterModes,
                         ::testing::Values(ModeCase{"DhcpWithFixedDns", true, false, false, true, true,
                                                    IDC_RADIO_AUTO_IP, IDC_RADIO_STATIC_DNS},
                                           ModeCase{"FixedAddress", false, false, true, true, false,
                                                    IDC_RADIO_STATIC_IP, IDC_RADIO_STATIC_DNS},
                                           ModeCase{"DhcpWithAutomaticDns", true, true, false, false, true,
                                                    IDC_RADIO_AUTO_IP, IDC_RADIO_AUTO_DNS}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first adapter fills both address lines, both gateways and both DNS servers. The second has
// one address, no gateway and one server, so five controls have to be emptied when the selection
// changes.
TEST_F(AdapterViewTest, PoorerAdapterAfterRicherOneLeavesNoStaleValues) {
    adapters.Add("rich", "rich",
                 Record(false, false, {Entry("10.1.1.1", "255.0.0.0"), Entry("10.2.2.2", "255.255.0.0")},
                        {Entry("10.0.0.1"), Entry("10.0.0.254")}, {Entry("10.0.0.53"), Entry("10.0.0.54")}));
    adapters.Add("poor", "poor",
                 Record(false, false, {Entry("172.16.3.4", "255.255.0.0")}, {}, {Entry("172.16.0.53")}));
    OpenPage();
    // Proves that the second line was filled before the change; otherwise the blank check below
    // could pass without testing anything.
    EXPECT_EQ(Text(IDC_IP_ADDRESS2), "10.2.2.2");
    Choose(1);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "172.16.3.4");
    EXPECT_EQ(Text(IDC_IP_DNS1), "172.16.0.53");
    for (int id : {IDC_IP_ADDRESS2, IDC_IP_MASK2, IDC_IP_GATEWAY, IDC_IP_GATEWAY2, IDC_IP_DNS2})
        EXPECT_EQ(SendMessageA(Item(id), IPM_ISBLANK, 0, 0), 1) << "control " << id << " kept " << Text(id);
}

TEST_F(AdapterViewTest, ThirdAddressIsNotShown) {
    adapters.Add(
        "eth0", "A",
        Record(false, false,
               {Entry("10.0.0.1", "255.0.0.0"), Entry("10.0.0.2", "255.0.0.0"), Entry("10.0.0.3", "255.0.0.0")}, {},
               {}));
    OpenPage();
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.1");
    EXPECT_EQ(Text(IDC_IP_ADDRESS2), "10.0.0.2");
}

TEST_F(AdapterViewTest, RememberedPortIsShownUnsigned) {
    proxy.server.strHost = "10.0.0.8";
    // The largest port. Read as a signed 16-bit number it would appear as -1.
    proxy.server.nPort = 65535;
    proxy.enabled = true;
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    OpenPage();
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "65535");
}

TEST_F(AdapterViewTest, IdsDifferingInCaseDoNotMatch) {
    _ADAPTER_INFO info = Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {});
    // The list entry below says "eth0" and the record says "ETH0". The comparison is exact, so the
    // adapter is listed but has no record.
    info.strAdapterId = "ETH0";
    adapters.infos.push_back(info);
    adapters.ids.push_back(tag_ADAPTER{"eth0", "eth0", ""});
    OpenPage();
    // No record for "eth0": the blank form.
    EXPECT_EQ(SendMessageA(Item(IDC_IP_ADDRESS), IPM_ISBLANK, 0, 0), 1);
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
}

TEST_F(AdapterViewTest, FirstOfTwoRecordsWithTheSameIdIsUsed) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.1", "255.0.0.0")}, {}, {}));
    _ADAPTER_INFO second = Record(false, false, {Entry("10.0.0.99", "255.0.0.0")}, {}, {});
    second.strAdapterId = "eth0";
    // Pushed behind the first record, so a search that kept the last match would show 10.0.0.99.
    adapters.infos.push_back(second);
    OpenPage();
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.1");
}

// The clicks build on each other, so their order matters. The rule behind them is that automatic
// DNS needs an automatic address, while an automatic address can go with either kind of DNS.
TEST_F(AdapterViewTest, RadioSequencesKeepTheModeRules) {
    adapters.Add("eth0", "A", Record(true, true, {}, {}, {}));
    OpenPage();
    ASSERT_TRUE(Checked(IDC_RADIO_AUTO_DNS));
    // Fixed address while automatic DNS is checked: DNS moves to fixed.
    Click(IDC_RADIO_STATIC_IP);
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_FALSE(Checked(IDC_RADIO_AUTO_IP));
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_DNS));
    EXPECT_FALSE(Checked(IDC_RADIO_AUTO_DNS));
    // The radio is disabled as well as unchecked, so automatic DNS cannot be chosen again while
    // the address is fixed.
    EXPECT_FALSE(Enabled(IDC_RADIO_AUTO_DNS));
    ExpectFields({std::begin(kAddressFields), std::end(kAddressFields)}, true);
    ExpectFields({std::begin(kDnsFields), std::end(kDnsFields)}, true);
    // Back to automatic address: automatic DNS offered again, DNS unchanged.
    Click(IDC_RADIO_AUTO_IP);
    ExpectFields({std::begin(kAddressFields), std::end(kAddressFields)}, false);
    EXPECT_TRUE(Enabled(IDC_RADIO_AUTO_DNS));
    // Going back to an automatic address only offers automatic DNS again; it does not restore the
    // earlier choice.
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_DNS));
    ExpectFields({std::begin(kDnsFields), std::end(kDnsFields)}, true);
    // Automatic DNS then fixed DNS again: only the DNS fields follow.
    Click(IDC_RADIO_AUTO_DNS);
    ExpectFields({std::begin(kDnsFields), std::end(kDnsFields)}, false);
    Click(IDC_RADIO_STATIC_DNS);
    ExpectFields({std::begin(kDnsFields), std::end(kDnsFields)}, true);
    ExpectFields({std::begin(kAddressFields), std::end(kAddressFields)}, false);
}

TEST_F(AdapterViewTest, AddressRangesKeepFieldsWithinBounds) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    OpenPage();
    // Each row types a value into one field, counted from 0 at the left, and gives what is left
    // after the focus moves on. In an address the first field is held to 1 to 223, so 224 becomes
    // 223, and the last field stops at 254. Masks and the proxy address take 255 as typed.
    struct {
        int id;
        int field;
        const char* typed;
        const char* kept;
    } cases[] = {
        {IDC_IP_ADDRESS, 0, "0", "1"},  {IDC_IP_ADDRESS, 0, "224", "223"}, {IDC_IP_ADDRESS, 3, "255", "254"},
        {IDC_IP_ADDRESS2, 0, "0", "1"}, {IDC_IP_GATEWAY, 0, "230", "223"}, {IDC_IP_DNS1, 0, "0", "1"},
        {IDC_IP_MASK, 0, "255", "255"}, {IDC_IP_MASK, 3, "255", "255"},    {IDC_IP_PROXY_ADDRESS, 0, "255", "255"},
    };
    EnableWindow(Item(IDC_IP_PROXY_ADDRESS), TRUE);  // as when the proxy is in use
    for (auto& c : cases) {
        // A blank address beside the mask: no mask is filled in for the click.
        for (int ip : {IDC_IP_ADDRESS, IDC_IP_ADDRESS2}) SendMessageA(Item(ip), IPM_CLEARADDRESS, 0, 0);
        // Cleared so that the typed digits stand alone and are not mixed with a value already in
        // the field.
        SendMessageA(Item(c.id), IPM_CLEARADDRESS, 0, 0);
        Click(Field(c.id, c.field));
        // Typed as key input rather than set by a message, because the correction belongs to the
        // user's editing and leaving of the field.
        win::input::TypeText(c.typed);
        Pump();
        Click(Item(IDC_COMBO_ADAPTER));  // leave the field
        EXPECT_EQ(Text(Field(c.id, c.field)), c.kept)
            << "control " << c.id << " field " << c.field << " typed " << c.typed;
    }
}

// The form starts with a full record and a proxy, so each blank below is the result of the click
// and not of an empty start.
TEST_F(AdapterViewTest, NewConfigurationButtonBlanksTheForm) {
    proxy.server.strHost = "10.0.0.8";
    proxy.server.nPort = 8080;
    proxy.enabled = true;
    adapters.Add("eth0", "A",
                 Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {Entry("10.0.0.1")}, {Entry("10.0.0.53")}));
    OpenPage();
    Click(IDC_BUTTON_NEW_CONFIG);
    for (int id : {IDC_IP_ADDRESS, IDC_IP_MASK, IDC_IP_GATEWAY, IDC_IP_DNS1, IDC_IP_DNS2, IDC_IP_ADDRESS2, IDC_IP_MASK2,
                   IDC_IP_GATEWAY2, IDC_IP_PROXY_ADDRESS})
        EXPECT_EQ(SendMessageA(Item(id), IPM_ISBLANK, 0, 0), 1) << id;
    // The port is a plain edit control, so it is checked by its text instead of IPM_ISBLANK.
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "");
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_DNS));
    EXPECT_FALSE(Checked(IDC_CHECK_PROXY_SETTING));
    EXPECT_FALSE(Checked(IDC_CHECK_USE_PROXY));
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
    // The delete button draws its own pictures, so its normal image must be exchanged as well when
    // it is disabled.
    EXPECT_EQ(Prop(Item(IDC_BUTTON_DELETE), "img.normal"), PageImage(IDP_BUTTON_DISABLED));
    // The form is a new configuration now: showing the adapter again gives the blank form.
    Choose(0);
    EXPECT_EQ(SendMessageA(Item(IDC_IP_ADDRESS), IPM_ISBLANK, 0, 0), 1);
}

TEST_F(AdapterViewTest, SwitchingOnAnAdapterThatComesOn) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    adapters.AddSwitchedOff("eth2", "B");
    adapters.recordAfterEnable["eth2"] = Record(false, false, {Entry("10.3.3.3", "255.0.0.0")}, {}, {});
    adapters.recordAfterEnable["eth2"].strAdapterId = "eth2";
    OpenPage();
    Choose(1);
    ASSERT_TRUE(Visible(IDC_BUTTON_ENABLE_NIC));
    // Drops what opening and choosing recorded, so the list below holds only the effects of the
    // click.
    events.clear();
    Click(IDC_BUTTON_ENABLE_NIC);
    ASSERT_EQ(adapters.enableCalls.size(), 1u);
    EXPECT_EQ(adapters.enableCalls[0].first, "eth2");
    EXPECT_EQ(adapters.enableCalls[0].second, 10000u);
    // The order matters: the radar has to be up before the adapter call starts and come down only
    // after it has returned.
    EXPECT_EQ(events, (EventList{"radar.show", "EnableAdapter", "radar.close"}));
    EXPECT_FALSE(Visible(IDC_BUTTON_ENABLE_NIC));
    // Still the blank new configuration, same line, lists not re-read.
    EXPECT_EQ(SendMessageA(Item(IDC_IP_ADDRESS), IPM_ISBLANK, 0, 0), 1);
    EXPECT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCOUNT, 0, 0), 2);
    // The single read is the one made while the page opened.
    EXPECT_EQ(adapters.getIdsCalls, 1);
}

TEST_F(AdapterViewTest, SwitchingOnAnAdapterThatStaysOff) {
    adapters.AddSwitchedOff("eth2", "B");
    // The call is still made but the adapter stays off, so the button must remain for another try.
    adapters.enableTurnsOn = false;
    OpenPage();
    Click(IDC_BUTTON_ENABLE_NIC);
    EXPECT_EQ(adapters.enableCalls.size(), 1u);
    EXPECT_TRUE(Visible(IDC_BUTTON_ENABLE_NIC));
    EXPECT_TRUE(boxes.empty()) << "no message";
}

TEST_F(AdapterViewTest, SwitchOnWithoutSelectionDoesNothing) {
    OpenPage();  // no adapters at all
    // Shown by hand: with no adapters the page has no reason to show the button, and the click has
    // to reach its handler.
    ShowWindow(Item(IDC_BUTTON_ENABLE_NIC), SW_SHOW);
    Click(IDC_BUTTON_ENABLE_NIC);
    EXPECT_TRUE(adapters.enableCalls.empty());
    // An empty event list means the radar was not shown either, so the missing selection is
    // noticed before anything starts.
    EXPECT_TRUE(events.empty());
}

class FontTest : public AdapterViewTest, public ::testing::WithParamInterface<int> {};

TEST_P(FontTest, EntryControlsUseTheFontsOfTheDisplayDensity) {
    // Set before OpenPage, because the fonts are chosen while the page opens.
    dpi = GetParam();
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    OpenPage();
    const int addressControls[] = {IDC_IP_ADDRESS2, IDC_IP_DNS1,     IDC_IP_DNS2,    IDC_IP_MASK,         IDC_IP_MASK2,
                                   IDC_IP_GATEWAY,  IDC_IP_GATEWAY2, IDC_IP_ADDRESS, IDC_IP_PROXY_ADDRESS};
    const int others[] = {IDC_COMBO_ADAPTER,  IDC_EDIT_PROXY_PORT,  IDC_RADIO_AUTO_IP,       IDC_RADIO_STATIC_IP,
                          IDC_RADIO_AUTO_DNS, IDC_RADIO_STATIC_DNS, IDC_CHECK_PROXY_SETTING, IDC_CHECK_USE_PROXY};
    // Only the address controls change weight with the density: 500 at 96 and 400 at 120. The
    // other controls are expected at 500 in both runs.
    int addressWeight = dpi == 96 ? 500 : 400;
    for (int id : addressControls) {
        win::WindowState s = win::ReadWindowState(Item(id));
        ASSERT_TRUE(s.hasFont) << id;
        EXPECT_EQ(s.font.face, "微软雅黑") << id;
        EXPECT_EQ(s.font.height, 18) << id;
        EXPECT_EQ(s.font.weight, addressWeight) << id;
        // A control only refers to its font and does not own it, so the page has to keep the font
        // alive for as long as the control uses it.
        EXPECT_FALSE(s.font.deleted) << id;
    }
    for (int id : others) {
        win::WindowState s = win::ReadWindowState(Item(id));
        EXPECT_EQ(s.font.weight, 500) << id;
        EXPECT_FALSE(s.font.deleted) << id;
    }
    // Still valid after more work on the page.
    Click(IDC_BUTTON_NEW_CONFIG);
    EXPECT_FALSE(win::ReadWindowState(Item(IDC_IP_ADDRESS)).font.deleted);
}

// One density on each side of the weight rule; the tests are named dpi96 and dpi120.
INSTANTIATE_TEST_SUITE_P(Densities, FontTest, ::testing::Values(96, 120),
                         [](const auto& info) { return "dpi" + std::to_string(info.param); });

TEST_F(AdapterViewTest, HeadingsAndLabelsTakeTheirColoursWhenPainted) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    OpenPage();
    // The colours are applied while painting, so reading them before this call would be too early.
    win::PaintPending();
    for (int id : {IDC_STATIC_ADAPTER, IDC_STATIC_TCPIP_HEADING, IDC_STATIC_DNS_HEADING, IDC_STATIC_ADVANCED_HEADING,
                   IDC_STATIC_MULTI_IP}) {
        EXPECT_EQ(Prop(Item(id), "textColor"), "#646464") << id;
        EXPECT_EQ(Prop(Item(id), "bold"), "1") << id;
    }
    EXPECT_EQ(Prop(Item(IDC_STATIC_IP), "textColor"), "#5f5f5f");
    // A radio button is a standard control that gets its colour through the device context when it
    // is painted, so it is read from the window state and not from a "textColor" property.
    win::WindowState radio = win::ReadWindowState(Item(IDC_RADIO_AUTO_IP));
    ASSERT_TRUE(radio.hasDcTextColor);
    // All three bytes are equal, so this is the same grey as "#5f5f5f" whichever end red is stored
    // at.
    EXPECT_EQ(radio.dcTextColor, 0x5F5F5Fu);
    EXPECT_EQ(Prop(Item(IDC_BUTTON_APPLY), "caption.color"), "#ffffff");
    EXPECT_EQ(Prop(Item(IDC_BUTTON_APPLY), "caption.bold"), "1");
    EXPECT_EQ(Prop(Item(IDC_BUTTON_APPLY), "caption.size"), "18");
    EXPECT_EQ(Prop(page, "background"), PageImage(IDP_PAGE_BACKGROUND));
}

}  // namespace
