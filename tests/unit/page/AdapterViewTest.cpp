// Showing adapters in the form, the form's modes and switching an adapter on.
#include "tests/support/PageFixture.h"

using namespace pagetest;

namespace {

const int kAddressFields[] = {13330, 13335, 13327, 13331, 13336, 13328};
const int kDnsFields[] = {13332, 13334};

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
    void Choose(int line) {
        win::input::Click(Item(13383));
        win::input::ChooseItem(Item(13383), line);
        Pump();
    }
    void ExpectFields(const std::vector<int>& ids, bool enabled) {
        for (int id : ids) EXPECT_EQ(Enabled(id), enabled) << "control " << id;
    }
};

TEST_F(AdapterViewTest, SwitchedOffAdapterGivesBlankFixedFormWithSwitchOnButton) {
    proxy.server.strHost = "10.9.8.7";
    proxy.server.nPort = 3128;
    proxy.enabled = true;
    adapters.AddSwitchedOff("eth2", "已禁用的网卡");
    OpenPage();
    EXPECT_TRUE(Visible(13314));
    EXPECT_TRUE(Visible(13312));
    EXPECT_FALSE(Enabled(13494));
    EXPECT_TRUE(Checked(13341));
    EXPECT_TRUE(Checked(13339));
    EXPECT_FALSE(Checked(13342));
    for (int id : {13330, 13335, 13327, 13332, 13334, 13331, 13336, 13328}) {
        EXPECT_EQ(SendMessageA(Item(id), IPM_ISBLANK, 0, 0), 1) << id;
        EXPECT_TRUE(Enabled(id)) << id;
    }
    EXPECT_TRUE(Enabled(13340));
    ASSERT_FALSE(ConfigButtons().empty());
    EXPECT_EQ(Prop(ConfigButtons()[0], "checked"), "1");
}

TEST_F(AdapterViewTest, RecordHidesSwitchOnButtonEvenWhenReportedOff) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.5", "255.0.0.0")}, {}, {}));
    adapters.states["eth0"] = COMMON_NIC_DISABLED;
    OpenPage();
    EXPECT_FALSE(Visible(13314));
    EXPECT_EQ(Text(13330), "10.0.0.5");
}

struct ModeCase {
    const char* name;
    bool autoIp, autoDns;
    bool addressEnabled, dnsEnabled, autoDnsRadioEnabled;
    int ipRadio, dnsRadio;
};

class AdapterModes : public AdapterViewTest, public ::testing::WithParamInterface<ModeCase> {};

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
    EXPECT_EQ(Enabled(13340), c.autoDnsRadioEnabled);
    // DNS servers are shown whether they were obtained or fixed.
    EXPECT_EQ(Text(13332), "8.8.4.4");
    EXPECT_EQ(Text(13334), "1.0.0.1");
    if (c.autoIp) {
        EXPECT_EQ(SendMessageA(Item(13330), IPM_ISBLANK, 0, 0), 1) << "the obtained address is not shown";
    } else {
        EXPECT_EQ(Text(13330), "192.168.5.20");
        EXPECT_EQ(Text(13327), "192.168.5.1");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, AdapterModes,
    ::testing::Values(ModeCase{"DhcpWithFixedDns", true, false, false, true, true, 13342, 13339},
                      ModeCase{"FixedAddress", false, false, true, true, false, 13341, 13339},
                      ModeCase{"DhcpWithAutomaticDns", true, true, false, false, true, 13342, 13340}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdapterViewTest, PoorerAdapterAfterRicherOneLeavesNoStaleValues) {
    adapters.Add("rich", "rich",
                 Record(false, false, {Entry("10.1.1.1", "255.0.0.0"), Entry("10.2.2.2", "255.255.0.0")},
                        {Entry("10.0.0.1"), Entry("10.0.0.254")}, {Entry("10.0.0.53"), Entry("10.0.0.54")}));
    adapters.Add("poor", "poor", Record(false, false, {Entry("172.16.3.4", "255.255.0.0")}, {}, {Entry("172.16.0.53")}));
    OpenPage();
    EXPECT_EQ(Text(13331), "10.2.2.2");
    Choose(1);
    EXPECT_EQ(Text(13330), "172.16.3.4");
    EXPECT_EQ(Text(13332), "172.16.0.53");
    for (int id : {13331, 13336, 13327, 13328, 13334})
        EXPECT_EQ(SendMessageA(Item(id), IPM_ISBLANK, 0, 0), 1) << "control " << id << " kept " << Text(id);
}

TEST_F(AdapterViewTest, ThirdAddressIsNotShown) {
    adapters.Add("eth0", "A",
                 Record(false, false,
                        {Entry("10.0.0.1", "255.0.0.0"), Entry("10.0.0.2", "255.0.0.0"), Entry("10.0.0.3", "255.0.0.0")},
                        {}, {}));
    OpenPage();
    EXPECT_EQ(Text(13330), "10.0.0.1");
    EXPECT_EQ(Text(13331), "10.0.0.2");
}

TEST_F(AdapterViewTest, RememberedPortIsShownUnsigned) {
    proxy.server.strHost = "10.0.0.8";
    proxy.server.nPort = 65535;
    proxy.enabled = true;
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    OpenPage();
    EXPECT_EQ(Text(13326), "65535");
}

TEST_F(AdapterViewTest, IdsDifferingInCaseDoNotMatch) {
    _ADAPTER_INFO info = Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {});
    info.strAdapterId = "ETH0";
    adapters.infos.push_back(info);
    adapters.ids.push_back(tag_ADAPTER{"eth0", "eth0", ""});
    OpenPage();
    // No record for "eth0": the blank form.
    EXPECT_EQ(SendMessageA(Item(13330), IPM_ISBLANK, 0, 0), 1);
    EXPECT_TRUE(Checked(13341));
}

TEST_F(AdapterViewTest, FirstOfTwoRecordsWithTheSameIdIsUsed) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.1", "255.0.0.0")}, {}, {}));
    _ADAPTER_INFO second = Record(false, false, {Entry("10.0.0.99", "255.0.0.0")}, {}, {});
    second.strAdapterId = "eth0";
    adapters.infos.push_back(second);
    OpenPage();
    EXPECT_EQ(Text(13330), "10.0.0.1");
}

TEST_F(AdapterViewTest, RadioSequencesKeepTheModeRules) {
    adapters.Add("eth0", "A", Record(true, true, {}, {}, {}));
    OpenPage();
    ASSERT_TRUE(Checked(13340));
    // Fixed address while automatic DNS is checked: DNS moves to fixed.
    Click(13341);
    EXPECT_TRUE(Checked(13341));
    EXPECT_FALSE(Checked(13342));
    EXPECT_TRUE(Checked(13339));
    EXPECT_FALSE(Checked(13340));
    EXPECT_FALSE(Enabled(13340));
    ExpectFields({std::begin(kAddressFields), std::end(kAddressFields)}, true);
    ExpectFields({std::begin(kDnsFields), std::end(kDnsFields)}, true);
    // Back to automatic address: 13340 offered again, DNS unchanged.
    Click(13342);
    ExpectFields({std::begin(kAddressFields), std::end(kAddressFields)}, false);
    EXPECT_TRUE(Enabled(13340));
    EXPECT_TRUE(Checked(13339));
    ExpectFields({std::begin(kDnsFields), std::end(kDnsFields)}, true);
    // Automatic DNS then fixed DNS again: only the DNS fields follow.
    Click(13340);
    ExpectFields({std::begin(kDnsFields), std::end(kDnsFields)}, false);
    Click(13339);
    ExpectFields({std::begin(kDnsFields), std::end(kDnsFields)}, true);
    ExpectFields({std::begin(kAddressFields), std::end(kAddressFields)}, false);
}

TEST_F(AdapterViewTest, AddressRangesKeepFieldsWithinBounds) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    OpenPage();
    struct { int id; int field; const char* typed; const char* kept; } cases[] = {
        {13330, 0, "0", "1"}, {13330, 0, "224", "223"}, {13330, 3, "255", "254"},
        {13331, 0, "0", "1"}, {13327, 0, "230", "223"}, {13332, 0, "0", "1"},
        {13335, 0, "255", "255"}, {13335, 3, "255", "255"}, {13333, 0, "255", "255"},
    };
    EnableWindow(Item(13333), TRUE);  // as when the proxy is in use
    for (auto& c : cases) {
        // A blank address beside the mask: no mask is filled in for the click.
        for (int ip : {13330, 13331}) SendMessageA(Item(ip), IPM_CLEARADDRESS, 0, 0);
        SendMessageA(Item(c.id), IPM_CLEARADDRESS, 0, 0);
        Click(Field(c.id, c.field));
        win::input::TypeText(c.typed);
        Pump();
        Click(Item(13383));  // leave the field
        EXPECT_EQ(Text(Field(c.id, c.field)), c.kept) << "control " << c.id << " field " << c.field << " typed " << c.typed;
    }
}

TEST_F(AdapterViewTest, NewConfigurationButtonBlanksTheForm) {
    proxy.server.strHost = "10.0.0.8";
    proxy.server.nPort = 8080;
    proxy.enabled = true;
    adapters.Add("eth0", "A",
                 Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {Entry("10.0.0.1")}, {Entry("10.0.0.53")}));
    OpenPage();
    Click(13489);
    for (int id : {13330, 13335, 13327, 13332, 13334, 13331, 13336, 13328, 13333})
        EXPECT_EQ(SendMessageA(Item(id), IPM_ISBLANK, 0, 0), 1) << id;
    EXPECT_EQ(Text(13326), "");
    EXPECT_TRUE(Checked(13341));
    EXPECT_TRUE(Checked(13339));
    EXPECT_FALSE(Checked(13323));
    EXPECT_FALSE(Checked(13324));
    EXPECT_FALSE(Enabled(13494));
    EXPECT_EQ(Prop(Item(13494), "img.normal"), "VELKPlug_TcpipConfig.dll/13392");
    // The form is a new configuration now: showing the adapter again gives the blank form.
    Choose(0);
    EXPECT_EQ(SendMessageA(Item(13330), IPM_ISBLANK, 0, 0), 1);
}

TEST_F(AdapterViewTest, SwitchingOnAnAdapterThatComesOn) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    adapters.AddSwitchedOff("eth2", "B");
    adapters.recordAfterEnable["eth2"] = Record(false, false, {Entry("10.3.3.3", "255.0.0.0")}, {}, {});
    adapters.recordAfterEnable["eth2"].strAdapterId = "eth2";
    OpenPage();
    Choose(1);
    ASSERT_TRUE(Visible(13314));
    events.clear();
    Click(13314);
    ASSERT_EQ(adapters.enableCalls.size(), 1u);
    EXPECT_EQ(adapters.enableCalls[0].first, "eth2");
    EXPECT_EQ(adapters.enableCalls[0].second, 10000u);
    EXPECT_EQ(events, (EventList{"radar.show", "EnableAdapter", "radar.close"}));
    EXPECT_FALSE(Visible(13314));
    // Still the blank new configuration, same line, lists not re-read.
    EXPECT_EQ(SendMessageA(Item(13330), IPM_ISBLANK, 0, 0), 1);
    EXPECT_EQ(SendMessageA(Item(13383), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageA(Item(13383), CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(adapters.getIdsCalls, 1);
}

TEST_F(AdapterViewTest, SwitchingOnAnAdapterThatStaysOff) {
    adapters.AddSwitchedOff("eth2", "B");
    adapters.enableTurnsOn = false;
    OpenPage();
    Click(13314);
    EXPECT_EQ(adapters.enableCalls.size(), 1u);
    EXPECT_TRUE(Visible(13314));
    EXPECT_TRUE(boxes.empty()) << "no message";
}

TEST_F(AdapterViewTest, SwitchOnWithoutSelectionDoesNothing) {
    OpenPage();  // no adapters at all
    ShowWindow(Item(13314), SW_SHOW);
    Click(13314);
    EXPECT_TRUE(adapters.enableCalls.empty());
    EXPECT_TRUE(events.empty());
}

class FontTest : public AdapterViewTest, public ::testing::WithParamInterface<int> {};

TEST_P(FontTest, EntryControlsUseTheFontsOfTheDisplayDensity) {
    dpi = GetParam();
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    OpenPage();
    const int addressControls[] = {13331, 13332, 13334, 13335, 13336, 13327, 13328, 13330, 13333};
    const int others[] = {13383, 13326, 13342, 13341, 13340, 13339, 13323, 13324};
    int addressWeight = dpi == 96 ? 500 : 400;
    for (int id : addressControls) {
        win::WindowState s = win::ReadWindowState(Item(id));
        ASSERT_TRUE(s.hasFont) << id;
        EXPECT_EQ(s.font.face, "微软雅黑") << id;
        EXPECT_EQ(s.font.height, 18) << id;
        EXPECT_EQ(s.font.weight, addressWeight) << id;
        EXPECT_FALSE(s.font.deleted) << id;
    }
    for (int id : others) {
        win::WindowState s = win::ReadWindowState(Item(id));
        EXPECT_EQ(s.font.weight, 500) << id;
        EXPECT_FALSE(s.font.deleted) << id;
    }
    // Still valid after more work on the page.
    Click(13489);
    EXPECT_FALSE(win::ReadWindowState(Item(13330)).font.deleted);
}

INSTANTIATE_TEST_SUITE_P(Densities, FontTest, ::testing::Values(96, 120));

TEST_F(AdapterViewTest, HeadingsAndLabelsTakeTheirColoursWhenPainted) {
    adapters.Add("eth0", "A", Record(false, false, {Entry("10.0.0.2", "255.0.0.0")}, {}, {}));
    OpenPage();
    win::PaintPending();
    for (int id : {13350, 13491, 13493, 13492, 13365}) {
        EXPECT_EQ(Prop(Item(id), "textColor"), "#646464") << id;
        EXPECT_EQ(Prop(Item(id), "bold"), "1") << id;
    }
    EXPECT_EQ(Prop(Item(13360), "textColor"), "#5f5f5f");
    win::WindowState radio = win::ReadWindowState(Item(13342));
    ASSERT_TRUE(radio.hasDcTextColor);
    EXPECT_EQ(radio.dcTextColor, 0x5F5F5Fu);
    EXPECT_EQ(Prop(Item(13312), "caption.color"), "#ffffff");
    EXPECT_EQ(Prop(Item(13312), "caption.bold"), "1");
    EXPECT_EQ(Prop(Item(13312), "caption.size"), "18");
    EXPECT_EQ(Prop(page, "background"), "VELKPlug_TcpipConfig.dll/13302");
}

}  // namespace
