// Deleting the selected saved configuration.
#include "ConfigsFixture.h"

using namespace configstest;

namespace {

class ConfigDeleteTest : public ConfigsFixture {
protected:
    void SetUp() override {
        ConfigsFixture::SetUp();
        adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0", "10.0.0.1", {"10.0.0.1"}));
        adapters.Add("eth1", "无线网卡", Fixed("172.16.0.2", "255.255.0.0"));
    }
};

TEST_F(ConfigDeleteTest, DeletingTheOnlyOneLeavesMyConfigWithTheLiveSettings) {
    PreFill({{"唯一", "1,1,,,,,,,,,0,0,,,无线网卡"}});
    OpenPage();
    Select(1);
    ASSERT_EQ(ComboSelection(), 1);
    ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
    EXPECT_TRUE(StoredKeys().empty());
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置"}));
    EXPECT_EQ(Checks(), (std::vector<bool>{true}));
    EXPECT_EQ(ComboSelection(), 0);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.2");
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
    EXPECT_TRUE(DeleteDisabledLook());
    EXPECT_TRUE(boxes.empty()) << "no question and no message";
    RECT n = ClientRectInPage(Item(IDC_BUTTON_NEW_CONFIG));
    EXPECT_EQ(n.top, 100);
    // The form counts as new: a save asks for a name.
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_TRUE(NameDialogShown());
}

TEST_F(ConfigDeleteTest, DeletingOneOfSeveralShowsTheFirstRemainingOnMyConfig) {
    PreFill({{"A", "1,0,,,,8.8.8.8,,,,,1,1,10.9.9.9,3128,无线网卡"},
             {"B", "0,0,10.2.2.2,255.0.0.0,,,,,,,0,0,,,有线网卡"},
             {"C", "0,0,10.3.3.3,255.0.0.0,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    Select(2);
    ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "A", "C"}));
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false}));
    // A's fields, while the combo box stays on the first adapter.
    EXPECT_TRUE(Checked(IDC_RADIO_AUTO_IP));
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_DNS));
    EXPECT_FALSE(Enabled(IDC_IP_ADDRESS));
    EXPECT_TRUE(Enabled(IDC_IP_DNS1));
    EXPECT_EQ(Text(IDC_IP_DNS1), "8.8.8.8");
    EXPECT_TRUE(Checked(IDC_CHECK_PROXY_SETTING));
    EXPECT_TRUE(Checked(IDC_CHECK_USE_PROXY));
    EXPECT_EQ(Text(IDC_IP_PROXY_ADDRESS), "10.9.9.9");
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "3128");
    EXPECT_EQ(ComboSelection(), 0);
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
    EXPECT_TRUE(DeleteDisabledLook());
    EXPECT_TRUE(boxes.empty());
    RECT last = ClientRectInPage(Button(2));
    EXPECT_EQ(last.top, 136);

    // The next save asks for a name and stores the form as shown.
    SaveAsNew("D");
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(StoredValue("D"), "1,0,,,,8.8.8.8,,,,,1,1,10.9.9.9,3128,有线网卡");
    // The delete button stays enabled for the saved one until another delete.
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
}

TEST_F(ConfigDeleteTest, ADeletedNameSavedAgainAtOnceIsSelectedWhereTheFileKeepsIt) {
    PreFill({{"A", "1,1,,,,,,,,,0,0,,,有线网卡"}, {"B", "0,0,10.2.2.2,255.0.0.0,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    Select(1);
    ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
    // The form shows B's fields now; store them under A again.
    ASSERT_EQ(Text(IDC_IP_ADDRESS), "10.2.2.2");
    SaveAsNew("A");
    EXPECT_TRUE(boxes.empty());
    // The file puts a key deleted and written again at once back in its
    // place, so the new configuration is not the last button here.
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(StoredValue("A"), "0,0,10.2.2.2,255.0.0.0,,,,,,,0,0,,,有线网卡");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "A", "B"}));
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false})) << "the button of the configuration just saved";
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.2.2.2");
    // Save and delete act on A, not on B.
    Type(IDC_IP_ADDRESS, "10.2.2.7");
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_EQ(StoredValue("A"), "0,0,10.2.2.7,255.0.0.0,,,,,,,0,0,,,有线网卡");
    EXPECT_EQ(StoredValue("B"), "0,0,10.2.2.2,255.0.0.0,,,,,,,0,0,,,有线网卡");
    ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"B"}));
}

TEST_F(ConfigDeleteTest, FailedDeleteIsReportedAndKeepsTheConfiguration) {
    PreFill({{"A", "0,0,10.1.1.1,255.0.0.0,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    Select(1);
    BreakWrites();
    ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
    RepairWrites();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("删除配置失败"), std::string::npos);
    EXPECT_EQ(boxes[0].style, 0x30u);
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "A"}));
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.1.1.1");
    // The selection stays: once the file can be written, the delete goes through.
    ASSERT_TRUE(Click(IDC_BUTTON_DELETE));
    EXPECT_TRUE(StoredKeys().empty());
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
