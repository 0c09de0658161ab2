// "启用配置" driven as a user would: the record written from the form, the
// services called in order, the busy animation, the messages and the event
// log, for every way the click can end.
#include "tests/support/CaseNames.h"
#include "tests/unit/page_apply/ApplyFixture.h"

using namespace applytest;

namespace {

// These texts are compared whole with what the page shows, so each character counts: the "ＩＰ" of
// kBadAddress is in full-width letters, while the other messages have plain ones.
const char* const kSuccess = "修改电脑网络配置成功！";
const char* const kFailure = "修改电脑网络配置失败！";
const char* const kConflict = "您所配置的IP地址与其他机子相同，请重新修改配置！";
const char* const kProxyFailed = "修改IE代理配置失败！";
const char* const kBadAddress = "您输入的不是一个有效的ＩＰ地址！";
const char* const kBadMask = "您输入的不是一个有效的子网掩码！";
const char* const kGatewayOutside = "您输入的IP地址与网关不在同一网段！";

// A message box stands in the event list as "msgbox:" and its text. Expected lists use this to
// give a message its place among the service calls, and Boxes() in the fixture picks by the same
// prefix.
std::string Box(const char* text) {
    return std::string("msgbox:") + text;
}

// Base of the plain tests and of the parameterized classes below, which all start from the same
// two adapters or add their own before opening the page.
class ApplyTest : public ApplyFixture {
protected:
    // eth0: fixed 192.168.1.10/24 via 192.168.1.1; eth1: another fixed adapter.
    void OpenTwoFixed() {
        adapters.Add("eth0", "有线网卡", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", {"192.168.1.1"}));
        adapters.Add("eth1", "无线网卡", Fixed("10.0.0.2", "255.0.0.0", "10.0.0.1", {"10.0.0.1"}));
        OpenPage();
    }
    void Clear(int id) { SendMessageA(Item(id), IPM_CLEARADDRESS, 0, 0); }
    // Nothing reached a service, the animation or the event log.
    void ExpectNothingApplied() {
        // Message boxes are not looked at here: a refusal shows one, so the calling test checks
        // the boxes itself.
        EXPECT_TRUE(adapters.applied.empty());
        EXPECT_TRUE(proxy.sets.empty());
        EXPECT_FALSE(Has("radar.show"));
        EXPECT_TRUE(eventLog.records.empty());
    }
};

// ---- a fixed address, start to end ------------------------------------------------

TEST_F(ApplyTest, FixedAddressIsWrittenAppliedProbedAndReported) {
    OpenTwoFixed();
    Enter(IDC_IP_ADDRESS, "192.168.1.20");
    Enter(IDC_IP_GATEWAY, "192.168.1.254");
    Enter(IDC_IP_DNS1, "114.114.114.114");
    Enter(IDC_IP_DNS2, "8.8.8.8");
    Apply();

    ASSERT_EQ(adapters.applied.size(), 1u);
    const _ADAPTER_INFO& r = adapters.applied[0];
    EXPECT_EQ(r.strAdapterId, "eth0");
    EXPECT_FALSE(r.bAutoIp);
    EXPECT_FALSE(r.bAutoDns);
    EXPECT_EQ(Texts(r.vecIpAddress), (std::vector<std::string>{"192.168.1.20/255.255.255.0"}));
    EXPECT_EQ(Texts(r.vecGateway), (std::vector<std::string>{"192.168.1.254"}));
    EXPECT_EQ(Texts(r.vecDns), (std::vector<std::string>{"114.114.114.114", "8.8.8.8"}));
    EXPECT_EQ(r.strMacAddress, "02-00-00-00-00-01");

    // The whole list is compared, so an extra event fails as much as a missing one. The order
    // matters: the proxy is set before the animation, the probe asks for the new address after the
    // service has taken it, and the animation is gone before the message appears.
    EXPECT_EQ(events, (EventList{"SetIEProxy", "radar.show", "SetAdapterIPInfo", "arp:192.168.1.20", "radar.close",
                                 Box(kSuccess)}));
    ASSERT_EQ(boxes.size(), 1u);
    // Success has style 0; the refusals and failures further down are checked for 0x30.
    EXPECT_EQ(boxes[0].style, 0u);
    EXPECT_EQ(boxes[0].arg3, 0u);
    EXPECT_EQ(boxes[0].parent, page);
    EXPECT_EQ(boxes[0].title, "");
    EXPECT_EQ(boxes[0].okText, "");
    EXPECT_EQ(boxes[0].cancelText, "");
    EXPECT_TRUE(eventLog.records.empty());
}

TEST_F(ApplyTest, EntriesAddedToEmptyListsCarryTheFormTextsAndZero) {
    adapters.Add("eth0", "A", Empty());
    OpenPage();
    Enter(IDC_IP_MASK, "255.255.0.0");
    Enter(IDC_IP_ADDRESS, "172.16.3.4");
    Enter(IDC_IP_GATEWAY, "172.16.0.1");
    Enter(IDC_IP_ADDRESS2, "172.16.3.5");
    Enter(IDC_IP_MASK2, "255.255.255.0");
    Enter(IDC_IP_GATEWAY2, "172.16.0.2");
    Enter(IDC_IP_DNS1, "172.16.0.53");
    Apply();
    ASSERT_EQ(adapters.applied.size(), 1u);
    const _ADAPTER_INFO& r = adapters.applied[0];
    EXPECT_EQ(Texts(r.vecIpAddress), (std::vector<std::string>{"172.16.3.4/255.255.0.0", "172.16.3.5/255.255.255.0"}));
    EXPECT_EQ(Texts(r.vecGateway), (std::vector<std::string>{"172.16.0.1", "172.16.0.2"}));
    EXPECT_EQ(Texts(r.vecDns), (std::vector<std::string>{"172.16.0.53", "0.0.0.0"}));
    // The form has nothing to put into dwOpaque, so entries made by the page must carry a zero
    // there and not whatever the memory held. The address in the failure text tells which entry is
    // wrong.
    for (const auto* list : {&r.vecIpAddress, &r.vecGateway, &r.vecDns})
        for (const _ADDRESS_ENTRY& e : *list) EXPECT_EQ(e.dwOpaque, 0u) << e.strAddress;
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
}

TEST_F(ApplyTest, ExistingEntriesKeepWhatTheFormDoesNotHold) {
    _ADAPTER_INFO info = Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", {"192.168.1.1"});
    // Each value set here is different from the others, so that a field copied from the wrong
    // entry or the wrong list shows up as well as a lost one.
    info.vecIpAddress[0].dwOpaque = 7;
    info.vecGateway[0].strMask = "kept";
    info.vecGateway[0].dwOpaque = 8;
    info.vecDns[0].dwOpaque = 9;
    info.dwOpaque1 = 11;
    info.dwOpaque2 = 12;
    info.strOpaque1 = "one";
    info.strOpaque2 = "two";
    adapters.Add("eth0", "A", info);
    OpenPage();
    Enter(IDC_IP_ADDRESS, "192.168.1.30");
    Apply();
    ASSERT_EQ(adapters.applied.size(), 1u);
    const _ADAPTER_INFO& r = adapters.applied[0];
    EXPECT_EQ(r.vecIpAddress[0].strAddress, "192.168.1.30");
    EXPECT_EQ(r.vecIpAddress[0].dwOpaque, 7u);
    EXPECT_EQ(r.vecGateway[0].strMask, "kept") << "the gateway's mask text is left as it was";
    EXPECT_EQ(r.vecGateway[0].dwOpaque, 8u);
    EXPECT_EQ(r.vecDns[0].dwOpaque, 9u);
    EXPECT_EQ(r.dwOpaque1, 11u);
    EXPECT_EQ(r.dwOpaque2, 12u);
    EXPECT_EQ(r.strOpaque1, "one");
    EXPECT_EQ(r.strOpaque2, "two");
}

// ---- the lists' second entries -------------------------------------------------

TEST_F(ApplyTest, BlankSecondIpRemovesTheSecondAddressAndTheThirdMovesUp) {
    _ADAPTER_INFO info = Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1");
    info.vecIpAddress.push_back(Entry("192.168.1.11", "255.255.255.0"));
    info.vecIpAddress.push_back(Entry("10.9.9.9", "255.0.0.0"));
    info.vecGateway.push_back(Entry("192.168.1.2"));
    info.vecGateway.push_back(Entry("192.168.1.3"));
    adapters.Add("eth0", "A", info);
    OpenPage();
    ASSERT_EQ(Text(IDC_IP_ADDRESS2), "192.168.1.11");
    ASSERT_EQ(Text(IDC_IP_GATEWAY2), "192.168.1.2");
    Clear(IDC_IP_ADDRESS2);
    Clear(IDC_IP_GATEWAY2);
    Apply();
    ASSERT_EQ(adapters.applied.size(), 1u);
    EXPECT_EQ(Texts(adapters.applied[0].vecIpAddress),
              (std::vector<std::string>{"192.168.1.10/255.255.255.0", "10.9.9.9/255.0.0.0"}));
    EXPECT_EQ(Texts(adapters.applied[0].vecGateway), (std::vector<std::string>{"192.168.1.1", "192.168.1.3"}));
}

TEST_F(ApplyTest, SecondIpOfZerosIsLikeABlankField) {
    _ADAPTER_INFO info = Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1");
    info.vecIpAddress.push_back(Entry("0.0.0.0", "255.255.255.0"));
    adapters.Add("eth0", "A", info);
    adapters.Add("eth1", "B", Fixed("192.168.2.10", "255.255.255.0", "192.168.2.1"));
    OpenPage();
    // Shown from the record: 0.0.0.0, not blank.
    ASSERT_EQ(Text(IDC_IP_ADDRESS2), "0.0.0.0");
    ASSERT_FALSE(SendMessageA(Item(IDC_IP_ADDRESS2), IPM_ISBLANK, 0, 0));
    SetText(IDC_IP_MASK2, "255.0.255.0");  // not looked at without a second address
    Apply();
    ASSERT_EQ(adapters.applied.size(), 1u);
    EXPECT_EQ(Texts(adapters.applied[0].vecIpAddress), (std::vector<std::string>{"192.168.1.10/255.255.255.0"}));

    // Typed: the ranges of the first and last fields turn a typed 0 into 1,
    // so the zeros go into the middle fields.
    Choose(1);
    ASSERT_TRUE(Click(Field(IDC_IP_ADDRESS2, 1)));
    win::input::TypeText("0.0");
    Pump();
    ASSERT_EQ(Text(IDC_IP_ADDRESS2), "0.0.0.0");
    ASSERT_FALSE(SendMessageA(Item(IDC_IP_ADDRESS2), IPM_ISBLANK, 0, 0));
    Apply();
    // The second adapter had one address to begin with, so here the zeros must not add an entry,
    // where for the first adapter they had to remove one.
    ASSERT_EQ(adapters.applied.size(), 2u) << Events();
    EXPECT_EQ(Texts(adapters.applied[1].vecIpAddress), (std::vector<std::string>{"192.168.2.10/255.255.255.0"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess, kSuccess}));
}

TEST_F(ApplyTest, SecondAddressAndGatewayAreAddedOrReplaced) {
    // The first adapter already has second entries, which the form must replace; the second has
    // none, so there the same fields must add them.
    _ADAPTER_INFO info = Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1");
    info.vecIpAddress.push_back(Entry("192.168.1.11", "255.255.255.0"));
    info.vecGateway.push_back(Entry("192.168.1.2"));
    adapters.Add("eth0", "A", info);
    adapters.Add("eth1", "B", Fixed("10.0.0.2", "255.0.0.0", "10.0.0.1"));
    OpenPage();
    Enter(IDC_IP_ADDRESS2, "192.168.5.5");
    Enter(IDC_IP_MASK2, "255.255.0.0");
    Enter(IDC_IP_GATEWAY2, "192.168.1.3");
    Apply();
    Choose(1);
    Enter(IDC_IP_ADDRESS2, "10.0.0.3");
    Enter(IDC_IP_MASK2, "255.255.255.0");
    Enter(IDC_IP_GATEWAY2, "10.0.0.254");
    Apply();
    ASSERT_EQ(adapters.applied.size(), 2u);
    EXPECT_EQ(Texts(adapters.applied[0].vecIpAddress),
              (std::vector<std::string>{"192.168.1.10/255.255.255.0", "192.168.5.5/255.255.0.0"}));
    EXPECT_EQ(Texts(adapters.applied[0].vecGateway), (std::vector<std::string>{"192.168.1.1", "192.168.1.3"}));
    EXPECT_EQ(Texts(adapters.applied[1].vecIpAddress),
              (std::vector<std::string>{"10.0.0.2/255.0.0.0", "10.0.0.3/255.255.255.0"}));
    EXPECT_EQ(Texts(adapters.applied[1].vecGateway), (std::vector<std::string>{"10.0.0.1", "10.0.0.254"}));
}

// ---- DNS, written in every case -----------------------------------------------

struct DnsCase {
    const char* name;
    std::vector<std::string> before;  // the record's DNS list
    const char* preferred;  // typed, or nullptr to leave the field as shown
    const char* alternate;  // typed; "" clears the field
    std::vector<std::string> after;
};
// GoogleTest finds PrintTo through the type of its argument, so it must stay in the same namespace
// as the struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const DnsCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface brings the parameter alone. TestWithParam would add a second testing::Test
// base beside the one that ApplyTest already has.
class ApplyDnsTest : public ApplyTest, public ::testing::WithParamInterface<DnsCase> {};

TEST_P(ApplyDnsTest, BothFieldsGoIntoTheFirstTwoEntries) {
    const DnsCase& c = GetParam();
    adapters.Add("eth0", "A", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", c.before));
    OpenPage();
    // A nullptr leaves the field as the record filled it, while "" is entered like a value and
    // clears it; the two must not be merged into one test for emptiness.
    if (c.preferred) Enter(IDC_IP_DNS1, c.preferred);
    if (c.alternate) Enter(IDC_IP_DNS2, c.alternate);
    Apply();
    ASSERT_EQ(adapters.applied.size(), 1u) << c.name;
    EXPECT_EQ(Texts(adapters.applied[0].vecDns), c.after) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ApplyDnsTest,
    ::testing::Values(
        DnsCase{"empty list, alternate blank", {}, "192.168.1.53", "", {"192.168.1.53", "0.0.0.0"}},
        DnsCase{"empty list, both blank", {}, "", "", {"0.0.0.0", "0.0.0.0"}},
        DnsCase{"one entry, alternate blank", {"192.168.1.1"}, nullptr, "", {"192.168.1.1", "0.0.0.0"}},
        DnsCase{"one entry, alternate typed", {"192.168.1.1"}, nullptr, "8.8.4.4", {"192.168.1.1", "8.8.4.4"}},
        DnsCase{"two entries replaced", {"1.1.1.1", "2.2.2.2"}, "9.9.9.9", "8.8.8.8", {"9.9.9.9", "8.8.8.8"}},
        DnsCase{
            "third entry kept", {"1.1.1.1", "2.2.2.2", "3.3.3.3"}, "9.9.9.9", "", {"9.9.9.9", "0.0.0.0", "3.3.3.3"}}),
    testsupport::RowName{});

// ---- automatic address ------------------------------------------------------------

TEST_F(ApplyTest, AutomaticAddressWithBlankFieldsKeepsTheAddressListsAndWritesDns) {
    // The record holds addresses although they are assigned automatically, and the form does not
    // show them. If the blank fields were written back, the service would get zeros in place of
    // 192.168.88.120. The DNS list has no such exception and grows to two entries even with
    // bAutoDns set.
    _ADAPTER_INFO info = Fixed("192.168.88.120", "255.255.255.0", "192.168.88.1", {"192.168.88.1"});
    info.bAutoIp = true;
    info.bAutoDns = true;
    adapters.Add("eth1", "DHCP", info);
    OpenPage();
    ASSERT_TRUE(Checked(IDC_RADIO_AUTO_IP));
    // With a fixed address these blank fields would be refused, so the success below shows that
    // the field rules do not apply to an automatic one.
    ASSERT_TRUE(SendMessageA(Item(IDC_IP_ADDRESS), IPM_ISBLANK, 0, 0));
    ASSERT_TRUE(SendMessageA(Item(IDC_IP_MASK), IPM_ISBLANK, 0, 0));
    Apply();
    ASSERT_EQ(adapters.applied.size(), 1u) << Events();
    const _ADAPTER_INFO& r = adapters.applied[0];
    EXPECT_TRUE(r.bAutoIp);
    EXPECT_TRUE(r.bAutoDns);
    EXPECT_EQ(Texts(r.vecIpAddress), (std::vector<std::string>{"192.168.88.120/255.255.255.0"}));
    EXPECT_EQ(Texts(r.vecGateway), (std::vector<std::string>{"192.168.88.1"}));
    EXPECT_EQ(Texts(r.vecDns), (std::vector<std::string>{"192.168.88.1", "0.0.0.0"}));
    // rfind with position 0 looks for the prefix at the very start of the string and gives 0 when
    // it is there, so "not 0" means that the event is no probe.
    for (const auto& e : events) EXPECT_NE(e.rfind("arp:", 0), 0u) << "no probe for an automatic address: " << e;
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
}

TEST_F(ApplyTest, SwitchingToAutomaticKeepsTheOldAddressesInTheRecord) {
    adapters.Add("eth0", "A", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1", {"192.168.1.1"}));
    OpenPage();
    // The address button has to come first: with a fixed address the automatic DNS button is
    // disabled and would take no click.
    ASSERT_TRUE(Click(IDC_RADIO_AUTO_IP));
    ASSERT_TRUE(Click(IDC_RADIO_AUTO_DNS));
    Apply();
    ASSERT_EQ(adapters.applied.size(), 1u);
    EXPECT_TRUE(adapters.applied[0].bAutoIp);
    EXPECT_TRUE(adapters.applied[0].bAutoDns);
    EXPECT_EQ(Texts(adapters.applied[0].vecIpAddress), (std::vector<std::string>{"192.168.1.10/255.255.255.0"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
}

TEST_F(ApplyTest, AutomaticAddressStillMeetsTheGatewayRuleOnTheRecordsValues) {
    _ADAPTER_INFO outside = Fixed("192.168.88.120", "255.255.255.0", "10.0.0.1");
    outside.bAutoIp = true;
    _ADAPTER_INFO noGateway = Fixed("192.168.88.121", "255.255.255.0", "");
    noGateway.bAutoIp = true;
    adapters.Add("eth1", "A", outside);
    adapters.Add("eth2", "B", noGateway);
    OpenPage();
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kGatewayOutside}));
    ExpectNothingApplied();

    Choose(1);
    // The first click's message is dropped, so that the list below holds the second click's alone.
    boxes.clear();
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess})) << "an empty gateway list passes";
}

// ---- refusals of the fixed-address rules --------------------------------------------

struct FieldInput {
    int id;
    std::string text;  // "" clears the control
    bool byCode = false;  // put in as the page itself would (a shown record)
};

struct RefusalCase {
    const char* name;
    std::vector<FieldInput> inputs;
    const char* message;
    // The control that must have the focus after the message: the one that broke the rule
    // reported, which is the first when several are broken.
    int focus;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyRefusalTest : public ApplyTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ApplyRefusalTest, FirstBrokenRuleIsReportedAndNothingIsApplied) {
    const RefusalCase& c = GetParam();
    OpenTwoFixed();
    for (const FieldInput& in : c.inputs) {
        if (in.byCode) SetText(in.id, in.text);
        else Enter(in.id, in.text);
    }
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.message})) << c.name;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, 0x30u);
    EXPECT_EQ(boxes[0].parent, page);
    EXPECT_EQ(FocusId(), c.focus) << c.name;
    ExpectNothingApplied();
    // The single event is the message box itself; a service call or a log record would make it
    // two.
    EXPECT_EQ(events.size(), 1u) << Events();

    // The record is untouched: shown again, the adapter has its own values.
    Choose(1);
    // Going to the other adapter and back fills the form from the record again. Without the change
    // of line the boxes would merely show what was typed.
    Choose(0);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.1.10");
    EXPECT_EQ(Text(IDC_IP_MASK), "255.255.255.0");
    EXPECT_EQ(Text(IDC_IP_GATEWAY), "192.168.1.1");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ApplyRefusalTest,
    ::testing::Values(RefusalCase{"blank address", {{IDC_IP_ADDRESS, ""}}, kBadAddress, IDC_IP_ADDRESS},
                      RefusalCase{"address 0.0.0.0", {{IDC_IP_ADDRESS, "0.0.0.0", true}}, kBadAddress, IDC_IP_ADDRESS},
                      RefusalCase{"blank mask", {{IDC_IP_MASK, ""}}, kBadMask, IDC_IP_MASK},
                      RefusalCase{"mask with a hole", {{IDC_IP_MASK, "255.0.255.0"}}, kBadMask, IDC_IP_MASK},
                      RefusalCase{"mask starting with zeros", {{IDC_IP_MASK, "0.255.255.255"}}, kBadMask, IDC_IP_MASK},
                      RefusalCase{"mask ending in a one", {{IDC_IP_MASK, "255.255.255.1"}}, kBadMask, IDC_IP_MASK},
                      RefusalCase{"second address, blank mask",
                                  {{IDC_IP_ADDRESS2, "192.168.1.11"}, {IDC_IP_MASK2, ""}},
                                  kBadMask,
                                  IDC_IP_MASK2},
                      RefusalCase{"second address, broken mask",
                                  {{IDC_IP_ADDRESS2, "192.168.1.11"}, {IDC_IP_MASK2, "255.255.0.255"}},
                                  kBadMask,
                                  IDC_IP_MASK2},
                      RefusalCase{"address and mask broken",
                                  {{IDC_IP_ADDRESS, ""}, {IDC_IP_MASK, "255.0.255.0"}},
                                  kBadAddress,
                                  IDC_IP_ADDRESS},
                      RefusalCase{"both masks broken",
                                  {{IDC_IP_MASK, ""}, {IDC_IP_ADDRESS2, "192.168.1.11"}, {IDC_IP_MASK2, ""}},
                                  kBadMask,
                                  IDC_IP_MASK},
                      RefusalCase{"mask and gateway broken",
                                  {{IDC_IP_MASK, "255.0.255.0"}, {IDC_IP_GATEWAY, "10.0.0.1"}},
                                  kBadMask,
                                  IDC_IP_MASK}),
    testsupport::RowName{});

struct PassCase {
    const char* name;
    std::vector<FieldInput> inputs;
    std::vector<std::string> addresses;  // what goes to the service
};
void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyPassTest : public ApplyTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(ApplyPassTest, AcceptedForms) {
    const PassCase& c = GetParam();
    OpenTwoFixed();
    for (const FieldInput& in : c.inputs) {
        if (in.byCode) SetText(in.id, in.text);
        else Enter(in.id, in.text);
    }
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess})) << c.name;
    ASSERT_EQ(adapters.applied.size(), 1u) << c.name;
    EXPECT_EQ(Texts(adapters.applied[0].vecIpAddress), c.addresses) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ApplyPassTest,
    ::testing::Values(PassCase{"second address blank, second mask broken",
                               {{IDC_IP_ADDRESS2, ""}, {IDC_IP_MASK2, "255.0.255.0"}},
                               {"192.168.1.10/255.255.255.0"}},
                      PassCase{"second address 0.0.0.0, second mask broken",
                               {{IDC_IP_ADDRESS2, "0.0.0.0", true}, {IDC_IP_MASK2, "0.255.0.0"}},
                               {"192.168.1.10/255.255.255.0"}},
                      PassCase{"only the first field of the address",
                               {{IDC_IP_ADDRESS, "192"}, {IDC_IP_MASK, "255.0.0.0"}, {IDC_IP_GATEWAY, "192.1.1.1"}},
                               {"192.0.0.0/255.0.0.0"}},
                      PassCase{"mask /32 with the gateway itself",
                               {{IDC_IP_MASK, "255.255.255.255"}, {IDC_IP_GATEWAY, "192.168.1.10"}},
                               {"192.168.1.10/255.255.255.255"}},
                      PassCase{"mask 128.0.0.0",
                               {{IDC_IP_MASK, "128.0.0.0"}, {IDC_IP_GATEWAY, "192.1.2.3"}},
                               {"192.168.1.10/128.0.0.0"}}),
    testsupport::RowName{});

// ---- the gateway rule ---------------------------------------------------------------

TEST_F(ApplyTest, GatewayOutsideTheSubnetIsRefusedAfterTheRecordTookTheForm) {
    OpenTwoFixed();
    Enter(IDC_IP_ADDRESS, "192.168.1.20");
    Enter(IDC_IP_GATEWAY, "192.168.2.1");
    Enter(IDC_IP_DNS1, "9.9.9.9");
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kGatewayOutside}));
    EXPECT_EQ(boxes[0].style, 0x30u);
    // The focus goes to the address and not to the gateway, whichever of the two was mistyped.
    EXPECT_EQ(FocusId(), IDC_IP_ADDRESS);
    ExpectNothingApplied();
    EXPECT_EQ(events.size(), 1u) << Events();

    // The record holds the form's addresses (written before the rule);
    // its DNS list is written only after the rule.
    Choose(1);
    Choose(0);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.1.20");
    EXPECT_EQ(Text(IDC_IP_GATEWAY), "192.168.2.1");
    EXPECT_EQ(Text(IDC_IP_DNS1), "192.168.1.1");
}

TEST_F(ApplyTest, BlankGatewayFieldReadsAsZeroAndFailsTheRule) {
    OpenTwoFixed();
    Clear(IDC_IP_GATEWAY);
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kGatewayOutside}));
    ExpectNothingApplied();
}

// ---- which adapter --------------------------------------------------------------------

TEST_F(ApplyTest, NothingSelectedDoesNothing) {
    OpenTwoFixed();
    // An index of -1 takes the selection away, and CB_SETCURSEL sends the page no selection
    // change. The form therefore keeps its valid values, and the missing selection is the one
    // thing that can stop the click.
    SendMessageA(Item(IDC_COMBO_ADAPTER), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    Apply();
    EXPECT_TRUE(events.empty()) << Events();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ApplyTest, NoRecordsAtAllDoesNothing) {
    adapters.AddSwitchedOff("eth2", "关闭的网卡");
    OpenPage();
    ASSERT_EQ(SendMessageA(Item(IDC_COMBO_ADAPTER), CB_GETCURSEL, 0, 0), 0);
    // The form is filled with values that pass the field rules. Otherwise a refusal could end the
    // click first, and its message box would stand in the event list.
    Enter(IDC_IP_MASK, "255.255.255.0");
    Enter(IDC_IP_ADDRESS, "192.168.1.10");
    Enter(IDC_IP_GATEWAY, "192.168.1.1");
    Apply();
    EXPECT_TRUE(events.empty()) << Events();
}

TEST_F(ApplyTest, NoRecordForTheSelectedAdapterDoesNothing) {
    adapters.Add("eth0", "A", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1"));
    adapters.AddSwitchedOff("eth2", "关闭的网卡");
    // Ids are compared byte for byte: a record for "ETH3" is not one for "eth3".
    adapters.ids.push_back(tag_ADAPTER{"eth3", "C", ""});
    _ADAPTER_INFO upper = Fixed("192.168.3.10", "255.255.255.0", "192.168.3.1");
    upper.strAdapterId = "ETH3";
    adapters.infos.push_back(upper);
    OpenPage();
    for (int line : {1, 2}) {
        Choose(line);
        Enter(IDC_IP_MASK, "255.255.255.0");
        Enter(IDC_IP_ADDRESS, "192.168.1.10");
        Enter(IDC_IP_GATEWAY, "192.168.1.1");
        Apply();
        EXPECT_TRUE(events.empty()) << "line " << line << ": " << Events();
    }
}

TEST_F(ApplyTest, TheFirstOfTwoRecordsWithTheSameIdIsUsed) {
    adapters.Add("eth0", "A", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1"));
    // The twin goes into the records alone, so the list still has one line for "eth0" while two
    // records match it. The hardware address tells them apart afterwards, because the form does
    // not hold or overwrite it.
    _ADAPTER_INFO twin = Fixed("192.168.9.10", "255.255.255.0", "192.168.9.1");
    twin.strAdapterId = "eth0";
    twin.strMacAddress = "02-00-00-00-00-99";
    adapters.infos.push_back(twin);
    OpenPage();
    Apply();
    ASSERT_EQ(adapters.applied.size(), 1u);
    EXPECT_EQ(adapters.applied[0].strMacAddress, "02-00-00-00-00-01");
}

// ---- service failures and the event log -----------------------------------------------

TEST_F(ApplyTest, AdapterServiceFailureIsReportedAndLoggedWithoutProbe) {
    OpenTwoFixed();
    adapters.setResult = 5;
    Enter(IDC_IP_ADDRESS, "192.168.1.20");
    Apply();
    // A result other than 0 from the service counts as failure. The probe is left out, and the
    // animation closes before both the log record and the message.
    EXPECT_EQ(events, (EventList{"SetIEProxy", "radar.show", "SetAdapterIPInfo", "radar.close", "eventlog:750",
                                 Box(kFailure)}));
    EXPECT_EQ(boxes[0].style, 0x30u);
    ASSERT_EQ(eventLog.records.size(), 1u);
    const suite::EventRecord& rec = eventLog.records[0];
    // The fields are compared literally, down to the two blanks before the one-digit day in the
    // timestamp. The line is the number that also ends the "eventlog:750" event.
    EXPECT_EQ(rec.executable, "VELKClient.exe");
    EXPECT_EQ(rec.timestamp, "Wed Mar  1 21:59:35 2017");
    EXPECT_EQ(rec.sourceFile, "DlgTcpipConfig");
    EXPECT_EQ(rec.function, "CDlgTcpipConfig::OnBnClickedButtonApply");
    EXPECT_EQ(rec.line, 750);
    EXPECT_EQ(rec.message, "修改IP配置失败！");
    EXPECT_EQ(rec.category, "一般问题");

    // The record keeps what was attempted: shown again, the form's values.
    Choose(1);
    Choose(0);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "192.168.1.20");
}

struct ProxyFailureCase {
    const char* name;
    bool proxySetting;  // the proxy setting check box
    int line;
};
void PrintTo(const ProxyFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyProxyFailureTest : public ApplyTest, public ::testing::WithParamInterface<ProxyFailureCase> {};

TEST_P(ApplyProxyFailureTest, LoggedAndReportedInsteadOfSuccess) {
    const ProxyFailureCase& c = GetParam();
    OpenTwoFixed();
    if (c.proxySetting) {
        ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    }
    proxy.setResult = 3;
    Apply();
    // A proxy failure does not end the click. It is logged at once, the adapter is still applied
    // and probed, and the failure comes up again only at the end, where its message takes the
    // place of the success message.
    EXPECT_EQ(events, (EventList{"SetIEProxy", "eventlog:" + std::to_string(c.line), "radar.show", "SetAdapterIPInfo",
                                 "arp:192.168.1.10", "radar.close", Box(kProxyFailed)}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, 0x30u);
    ASSERT_EQ(eventLog.records.size(), 1u);
    EXPECT_EQ(eventLog.records[0].line, c.line);
    EXPECT_EQ(eventLog.records[0].message, "修改IE代理配置失败！");
    EXPECT_EQ(eventLog.records[0].category, "一般问题");
    EXPECT_EQ(eventLog.records[0].function, "CDlgTcpipConfig::OnBnClickedButtonApply");
    EXPECT_EQ(adapters.applied.size(), 1u) << "the adapter is applied all the same";
}

INSTANTIATE_TEST_SUITE_P(Lines, ApplyProxyFailureTest,
                         ::testing::Values(ProxyFailureCase{"ProxySettingChecked", true, 698},
                                           ProxyFailureCase{"ProxySettingUnchecked", false, 714}),
                         testsupport::RowName{});

TEST_F(ApplyTest, ProxyAndAdapterBothFailingGiveTwoRecordsAndOneMessage) {
    OpenTwoFixed();
    proxy.setResult = 1;
    adapters.setResult = 1;
    Apply();
    EXPECT_EQ(events, (EventList{"SetIEProxy", "eventlog:714", "radar.show", "SetAdapterIPInfo", "radar.close",
                                 "eventlog:750", Box(kFailure)}));
}

// ---- the conflict probe ---------------------------------------------------------------

TEST_F(ApplyTest, AnotherMachineAnsweringGivesTheConflictMessage) {
    OpenTwoFixed();
    Enter(IDC_IP_ADDRESS, "192.168.1.50");
    // The answer differs from the adapter's own 02-00-00-00-00-01, which makes it another
    // machine's. The probe comes after the service call, so the conflict is found when the address
    // is already in use and nothing is taken back.
    arp.answers["192.168.1.50"] = {0x02, 0x00, 0x76, 0x00, 0x00, 0x50};
    Apply();
    EXPECT_EQ(events, (EventList{"SetIEProxy", "radar.show", "SetAdapterIPInfo", "arp:192.168.1.50", "radar.close",
                                 Box(kConflict)}));
    EXPECT_EQ(boxes[0].style, 0x30u);
    EXPECT_TRUE(eventLog.records.empty());
    EXPECT_EQ(FocusId(), IDC_BUTTON_APPLY) << "no focus moves after a conflict";
    EXPECT_EQ(adapters.applied.size(), 1u) << "the new settings stay applied";
}

struct ProbeCase {
    const char* name;
    std::vector<BYTE> answer;  // empty: nobody answers
    // An answer counts only with NO_ERROR: in the row with ERROR_GEN_FAILURE a foreign hardware
    // address is filled in and still gives no conflict.
    DWORD arpResult;
    const char* ownMac;  // nullptr: the fixture's 02-00-00-00-00-01
    bool conflict;
};
void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyProbeTest : public ApplyTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ApplyProbeTest, OnlyAnotherHardwareAddressIsAConflict) {
    const ProbeCase& c = GetParam();
    adapters.Add("eth0", "A", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1"));
    // The record is changed before the page opens, since opening reads the records.
    if (c.ownMac) adapters.infos.back().strMacAddress = c.ownMac;
    if (!c.answer.empty()) arp.answers["192.168.1.10"] = c.answer;
    arp.result = c.arpResult;
    OpenPage();
    Apply();
    EXPECT_TRUE(Has("arp:192.168.1.10")) << c.name;
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.conflict ? kConflict : kSuccess})) << c.name;
    ExpectRadarClosedOnceBeforeEveryMessage();
}

// The answer's bytes are compared as text in upper-case hex: 0a bc 00 00 00 01 becomes
// "0A-BC-00-00-00-01". That equals the record of the last row, while the lower-case spelling in
// the row before counts as a different address and gives the conflict message.
INSTANTIATE_TEST_SUITE_P(
    Answers, ApplyProbeTest,
    ::testing::Values(ProbeCase{"nobody answers", {}, NO_ERROR, nullptr, false},
                      ProbeCase{"the request fails", {0x02, 0, 0, 0, 0, 0x50}, ERROR_GEN_FAILURE, nullptr, false},
                      ProbeCase{"own address answers", {0x02, 0, 0, 0, 0, 0x01}, NO_ERROR, nullptr, false},
                      ProbeCase{"other address answers", {0x02, 0, 0, 0, 0, 0x02}, NO_ERROR, nullptr, true},
                      ProbeCase{"own in lower case", {0x0a, 0xbc, 0, 0, 0, 0x01}, NO_ERROR, "0a-bc-00-00-00-01", true},
                      ProbeCase{
                          "own in upper case", {0x0a, 0xbc, 0, 0, 0, 0x01}, NO_ERROR, "0A-BC-00-00-00-01", false}),
    testsupport::RowName{});

TEST_F(ApplyTest, NoProbeWithoutOwnHardwareAddress) {
    adapters.Add("eth0", "A", Fixed("192.168.1.10", "255.255.255.0", "192.168.1.1"));
    adapters.infos.back().strMacAddress = "";
    // This answer would be a conflict if the probe were sent. With no hardware address of its own
    // to compare it with, the page does not ask, and the click ends in success.
    arp.answers["192.168.1.10"] = {0x02, 0, 0, 0, 0, 0x50};
    OpenPage();
    Apply();
    for (const auto& e : events) EXPECT_NE(e.rfind("arp:", 0), 0u) << e;
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSuccess}));
}

TEST_F(ApplyTest, NoProbeWhenTheAdapterServiceFails) {
    OpenTwoFixed();
    adapters.setResult = 1;
    // A conflicting answer is laid ready, so a probe sent in spite of the failure would change the
    // message as well as the events.
    arp.answers["192.168.1.10"] = {0x02, 0, 0, 0, 0, 0x50};
    Apply();
    for (const auto& e : events) EXPECT_NE(e.rfind("arp:", 0), 0u) << e;
    ExpectRadarClosedOnceBeforeEveryMessage();
}

TEST_F(ApplyTest, ConflictWithAFailedProxyShowsTheConflict) {
    OpenTwoFixed();
    proxy.setResult = 1;
    arp.answers["192.168.1.10"] = {0x02, 0, 0, 0, 0, 0x50};
    Apply();
    // The conflict outranks the proxy failure, which leaves its trace in the event log alone. The
    // success message needs both to be absent.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kConflict}));
    EXPECT_TRUE(Has("eventlog:714"));
    ExpectRadarClosedOnceBeforeEveryMessage();
}

// ---- the browser proxy ------------------------------------------------------------------

struct ProxyCase {
    const char* name;
    bool clickSetting, clickUse, clickSettingAgain;  // clicks on the proxy setting, the use-proxy box, the setting
    // The switch expected in the second half of the recorded pair; the first half holds the host
    // and port.
    bool enable;
    bool useProxyEnabledAfter;
};
void PrintTo(const ProxyCase& c, std::ostream* os) {
    *os << c.name;
}

class ApplyProxyTest : public ApplyTest, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ApplyProxyTest, PanelDecidesTheSwitch) {
    const ProxyCase& c = GetParam();
    OpenTwoFixed();
    if (c.clickSetting) {
        ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    }
    if (c.clickUse) {
        // The use-proxy box is disabled until the setting is clicked, and the address and port
        // start out disabled too, so the clicks and entries have to keep this order.
        ASSERT_TRUE(Click(IDC_CHECK_USE_PROXY));
        Enter(IDC_IP_PROXY_ADDRESS, "10.1.1.1");
        Type(IDC_EDIT_PROXY_PORT, "3128");
    }
    if (c.clickSettingAgain) {
        ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    }
    Apply();
    ASSERT_EQ(proxy.sets.size(), 1u) << c.name;
    EXPECT_EQ(proxy.sets[0].second, c.enable) << c.name;
    if (c.clickUse) {
        EXPECT_EQ(proxy.sets[0].first.strHost, "10.1.1.1");
        EXPECT_EQ(proxy.sets[0].first.nPort, 3128);
    } else {
        EXPECT_EQ(proxy.sets[0].first.strHost, "0.0.0.0") << "a blank address control reads 0.0.0.0";
    }
    EXPECT_EQ(Enabled(IDC_CHECK_USE_PROXY), c.useProxyEnabledAfter) << c.name;
    EXPECT_LT(Index("SetIEProxy"), Index("radar.show")) << "the proxy is set before the animation";
}

INSTANTIATE_TEST_SUITE_P(Switch, ApplyProxyTest,
                         ::testing::Values(ProxyCase{"panel off", false, false, false, false, false},
                                           ProxyCase{"setting on, proxy off", true, false, false, false, true},
                                           ProxyCase{"setting on, proxy on", true, true, false, true, true},
                                           ProxyCase{"proxy on, setting off again", true, true, true, false, false}),
                         testsupport::RowName{});

TEST_F(ApplyTest, PortIsPassedAsItsLow16Bits) {
    OpenTwoFixed();
    // Put in by code as a shown configuration would; the field's own rule
    // acts only while the use-proxy box is checked.
    for (auto [text, port] :
         std::vector<std::pair<std::string, int>>{{"65616", 80}, {"70000", 4464}, {"65535", 65535}}) {
        // Texts above 65535 lose their upper bits: 65616 - 65536 = 80 and 70000 - 65536 = 4464,
        // while 65535 is the largest that passes unchanged.
        SetText(IDC_EDIT_PROXY_PORT, text);
        Apply();
        ASSERT_FALSE(proxy.sets.empty());
        EXPECT_EQ(proxy.sets.back().first.nPort, port) << text;
    }
}

TEST_F(ApplyTest, ApplyLeavesTheRememberedProxyAlone) {
    OpenTwoFixed();
    ASSERT_TRUE(Click(IDC_CHECK_PROXY_SETTING));
    ASSERT_TRUE(Click(IDC_CHECK_USE_PROXY));
    Enter(IDC_IP_PROXY_ADDRESS, "10.1.1.1");
    Apply();
    ASSERT_EQ(proxy.sets.size(), 1u);
    // Makes sure that the proxy really was switched on, so that the unchecked boxes below come
    // from the state of the last load and not from a click that had no effect.
    EXPECT_TRUE(proxy.sets[0].second);
    // Showing another adapter puts back the proxy state of the last load.
    Choose(1);
    EXPECT_FALSE(Checked(IDC_CHECK_PROXY_SETTING));
    EXPECT_FALSE(Checked(IDC_CHECK_USE_PROXY));
    EXPECT_TRUE(SendMessageA(Item(IDC_IP_PROXY_ADDRESS), IPM_ISBLANK, 0, 0));
}

}  // namespace
