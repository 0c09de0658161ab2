// Saving the form: as a new configuration under a name typed into the name
// dialog, or into the selected saved configuration.
#include "ConfigsFixture.h"
#include "win/State.h"

using namespace configstest;

namespace {

// Drives the configuration page with typed text and clicks, then checks what was stored, the
// button column, the name dialog and the message boxes raised. A save goes one of two ways: with
// the live settings or a fresh form selected it asks for a name, and with a saved configuration
// selected it writes into that one. Tests set adapters, proxy, density and prefilled
// configurations before OpenPage, because the page is built from them. Button 0 stands for the
// live settings, so saved configurations start at index 1. Message boxes pile up in boxes until a
// test clears them.
class ConfigSaveTest : public ConfigsFixture {
protected:
    void SetUp() override {
        ConfigsFixture::SetUp();
        adapters.Add("eth0", "有线网卡", Fixed("10.0.0.2", "255.0.0.0", "10.0.0.1", {"10.0.0.1"}));
    }
};

const char* const kLiveValue = "0,0,10.0.0.2,255.0.0.0,10.0.0.1,10.0.0.1,,,,,0,0,,0,有线网卡";

TEST_F(ConfigSaveTest, NewNameStoresTheFormAndSelectsItsButton) {
    OpenPage();
    SaveAsNew("公司网");
    EXPECT_FALSE(NameDialogShown()) << "the page hides the dialog once it has stored the configuration";
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"公司网"}));
    EXPECT_EQ(StoredValue("公司网"), kLiveValue);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "公司网"}));
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    EXPECT_TRUE(DeleteEnabledLook());
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.2");
    EXPECT_TRUE(boxes.empty()) << "no confirmation for a new configuration";

    // The next save stores into it without asking, and confirms.
    Type(IDC_IP_DNS2, "8.8.4.4");
    // The configuration just created is now the selected one, so this press takes the other way:
    // no dialog, a write into the same key, and a box. It is the first box of the test, hence
    // boxes[0].
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_FALSE(NameDialogShown());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSavedInto}));
    EXPECT_EQ(boxes[0].style, 0u);
    EXPECT_EQ(boxes[0].parent, page);
    EXPECT_EQ(StoredValue("公司网"), "0,0,10.0.0.2,255.0.0.0,10.0.0.1,10.0.0.1,8.8.4.4,,,,0,0,,0,有线网卡");
}

TEST_F(ConfigSaveTest, CancelStoresNothingAndTheNextShowStartsEmpty) {
    OpenPage();
    // Both ways out run through the same steps. The second round also proves the clearing: the
    // name typed in the first round must be gone when the dialog shows again.
    for (int closer : {IDC_BUTTON_NAME_CANCEL, IDC_BUTTON_NAME_CLOSE}) {
        ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
        ASSERT_TRUE(NameDialogShown());
        EXPECT_EQ(Text(NameItem(IDC_EDIT_CONFIG_NAME)), "");
        TypeName("未保存");
        ASSERT_TRUE(Click(NameItem(closer)));
        EXPECT_FALSE(NameDialogShown()) << closer;
        EXPECT_TRUE(StoredKeys().empty()) << closer;
        EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置"}));
        // The press on the save button, a window of the page, took the check
        // mark away; the selection is still the live settings.
        EXPECT_EQ(Checks(), (std::vector<bool>{false}));
        EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));
        EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.2");
    }
    // The command the title dialog may issue ends it the same way.
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    // Sent straight to the dialog with no control behind it, so this covers the command itself and
    // not a button's click handling.
    SendMessageA(NameDialog(), WM_COMMAND, MAKEWPARAM(IDC_NAME_CANCEL_COMMAND, BN_CLICKED), 0);
    Pump();
    EXPECT_FALSE(NameDialogShown());
    EXPECT_TRUE(StoredKeys().empty());
    EXPECT_TRUE(boxes.empty());
}

// One typed name and the outcome expected for it. The refusal is the exact text of the message
// box.
struct NameCase {
    const char* label;
    std::string name;  // GBK, as typed
    const char* refusal;  // nullptr when accepted
};
// GoogleTest finds this by argument-dependent lookup and prints the label on a failure. Without it
// the struct would be shown as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class ConfigNameRuleTest : public ConfigSaveTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ConfigNameRuleTest, NamesAreMeasuredInGbkBytes) {
    const NameCase& c = GetParam();
    OpenPage();
    // Fills in the name and presses OK whatever the outcome. A refused name leaves the dialog
    // open, which the first branch relies on when it reads the edit box and the focus.
    SaveAsNew(c.name);
    if (c.refusal) {
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.refusal}));
        EXPECT_EQ(boxes[0].style, 0x30u);
        // The parent tells which window refused. Length is checked by the dialog, while a name
        // already taken is refused by the page, as DuplicateNameIsRefusedUntilCorrected shows.
        EXPECT_EQ(boxes[0].parent, NameDialog()) << "the dialog is the message's parent";
        EXPECT_TRUE(NameDialogShown());
        EXPECT_EQ(Text(NameItem(IDC_EDIT_CONFIG_NAME)), c.name) << "the typed text stays";
        EXPECT_EQ(GetFocus(), NameItem(IDC_EDIT_CONFIG_NAME));
        EXPECT_TRUE(StoredKeys().empty());
        // The one button left is that of the live settings: a refused name adds nothing to the
        // column.
        EXPECT_EQ(ConfigButtons().size(), 1u);
    } else {
        // The streamed text is evaluated only when the check fails, that is when boxes has an
        // entry, so boxes[0] is not read from an empty vector.
        EXPECT_TRUE(boxes.empty()) << boxes[0].text;
        EXPECT_FALSE(NameDialogShown());
        EXPECT_EQ(StoredKeys(), (std::vector<std::string>{c.name}));
        EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", c.name}));
    }
}

// The limit is 12 bytes, with two bytes for a Chinese character in GBK and one for an ASCII
// character. Six Chinese characters make 12 and pass, seven make 14 and are refused; five with two
// letters make 12, with three letters 13. Blanks count as characters, so a name of blanks alone is
// not empty, and the comma and brackets are stored as part of the name.
INSTANTIATE_TEST_SUITE_P(Names, ConfigNameRuleTest,
                         ::testing::Values(NameCase{"six_chinese", "六个汉字名称", nullptr},
                                           NameCase{"seven_chinese", "七个汉字的名称", kNameTooLong},
                                           NameCase{"five_chinese_two_ascii", "五个汉字名ab", nullptr},
                                           NameCase{"five_chinese_three_ascii", "五个汉字名abc", kNameTooLong},
                                           NameCase{"twelve_ascii", "abcdefghijkl", nullptr},
                                           NameCase{"thirteen_ascii", "abcdefghijklm", kNameTooLong},
                                           NameCase{"blanks_only", "   ", nullptr},
                                           NameCase{"comma_and_symbols", "a,b=[c]", nullptr}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST_F(ConfigSaveTest, EmptyNameIsRefusedThenAValidOneSaves) {
    OpenPage();
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    ASSERT_TRUE(Click(NameItem(IDC_BUTTON_NAME_OK)));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kNameEmpty}));
    EXPECT_TRUE(NameDialogShown());
    EXPECT_EQ(GetFocus(), NameItem(IDC_EDIT_CONFIG_NAME));
    EXPECT_TRUE(StoredKeys().empty());
    // The refusal left the dialog open, so the correction is typed into it directly, without
    // another press on the save button.
    TypeName("家");
    ASSERT_TRUE(Click(NameItem(IDC_BUTTON_NAME_OK)));
    EXPECT_FALSE(NameDialogShown());
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"家"}));
}

TEST_F(ConfigSaveTest, DuplicateNameIsRefusedUntilCorrected) {
    // Deliberately unlike the form's own value: if the refused save wrote anyway, the stored text
    // would change to kLiveValue and the checks below would notice.
    const std::string stored = "1,1,,,,,,,,,0,0,,,有线网卡";
    PreFill({{"办公室", stored}});
    OpenPage();
    SaveAsNew("办公室");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kNameTaken}));
    EXPECT_EQ(boxes[0].style, 0x30u);
    EXPECT_EQ(boxes[0].parent, page) << "the page refuses it";
    EXPECT_TRUE(NameDialogShown());
    EXPECT_EQ(Text(NameItem(IDC_EDIT_CONFIG_NAME)), "办公室");
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"办公室"}));
    EXPECT_EQ(StoredValue("办公室"), stored) << "the existing configuration is untouched";
    EXPECT_EQ(ConfigButtons().size(), 2u);

    TypeName("办公室2");
    ASSERT_TRUE(Click(NameItem(IDC_BUTTON_NAME_OK)));
    // Still the one box from the refusal. The corrected name raised none, since storing a new
    // configuration is not confirmed.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(NameDialogShown());
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"办公室", "办公室2"}));
    EXPECT_EQ(StoredValue("办公室"), stored);
    EXPECT_EQ(StoredValue("办公室2"), kLiveValue);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
}

// Names are compared exactly: neither case nor leading or trailing blanks are folded, and each
// accepted name is appended after those already stored.
TEST_F(ConfigSaveTest, NamesDifferingInCaseOrBlanksAreDifferentNames) {
    PreFill({{"Home", kLiveValue}});
    OpenPage();
    std::vector<std::string> expected = {"Home"};
    for (const char* name : {"home", " Home", "Home "}) {
        // Each save leaves its new configuration selected, and a further save would go into that
        // one without asking. Going back to the live settings makes the name dialog appear again.
        Select(0);
        SaveAsNew(name);
        EXPECT_TRUE(boxes.empty()) << name;
        expected.push_back(name);
        EXPECT_EQ(StoredKeys(), expected);
    }
}

// The first button carries this caption but is no stored configuration, so the name is not taken.
// Two buttons then read the same, and only their position tells them apart, which is why the check
// marks are compared and not the captions.
TEST_F(ConfigSaveTest, MyConfigIsFreeAsANameAndThenActsAsASavedConfiguration) {
    OpenPage();
    SaveAsNew("我的配置");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"我的配置"}));
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    // Still the selection as a saved configuration: the next save stores into it.
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_FALSE(NameDialogShown());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSavedInto}));
}

TEST_F(ConfigSaveTest, SavingIntoTheSelectedConfigurationKeepsItsPlaceAndButton) {
    // B sits in the middle so that a save which removed and appended it, or hit a neighbour, would
    // show in the order of the keys or in the value of A.
    PreFill({{"A", "0,0,10.1.1.1,255.0.0.0,,10.1.1.53,,,,,0,0,,,有线网卡"},
             {"B", "0,0,10.2.2.2,255.0.0.0,,10.2.2.53,,,,,0,0,,,有线网卡"},
             {"C", "0,0,10.3.3.3,255.0.0.0,,10.3.3.53,,,,,0,0,,,有线网卡"}});
    OpenPage();
    // Index 2 is B, because button 0 is the live settings.
    Select(2);
    HWND before = Button(2);
    Type(IDC_IP_DNS1, "9.9.9.9");
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_FALSE(NameDialogShown());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSavedInto}));
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(StoredValue("B"), "0,0,10.2.2.2,255.0.0.0,,9.9.9.9,,,,,0,0,,,有线网卡");
    EXPECT_EQ(StoredValue("A"), "0,0,10.1.1.1,255.0.0.0,,10.1.1.53,,,,,0,0,,,有线网卡");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "A", "B", "C"}));
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(Button(2), before) << "the list follows the save without a rebuild: the button stays";
    EXPECT_EQ(Text(IDC_IP_DNS1), "9.9.9.9");
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.2.2.2");
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    // Another save still goes to B.
    Type(IDC_IP_ADDRESS, "10.2.2.9");
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_EQ(StoredValue("B"), "0,0,10.2.2.9,255.0.0.0,,9.9.9.9,,,,,0,0,,,有线网卡");
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A", "B", "C"}));
}

// The form is read when the name is accepted, not when the save button is pressed. Edits made
// while the dialog is open therefore belong to the stored configuration.
TEST_F(ConfigSaveTest, TheFormAsItIsWhenTheNameIsAcceptedIsStored) {
    OpenPage();
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    ASSERT_TRUE(NameDialogShown());
    // The dialog is modeless: the page is still usable.
    Type(IDC_IP_ADDRESS, "10.0.0.77");
    // An emptied port is stored as an empty field 14, where kLiveValue has 0 there.
    Type(IDC_EDIT_PROXY_PORT, "");
    TypeName("改过的");
    ASSERT_TRUE(Click(NameItem(IDC_BUTTON_NAME_OK)));
    EXPECT_EQ(StoredValue("改过的"), "0,0,10.0.0.77,255.0.0.0,10.0.0.1,10.0.0.1,,,,,0,0,,,有线网卡");
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.77");
}

TEST_F(ConfigSaveTest, AFormAfterTheNewConfigurationButtonAsksForANameAndStoresBlanks) {
    PreFill({{"A", "0,0,10.1.1.1,255.0.0.0,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    Select(1);
    // Besides blanking the form this drops the selection of A. Otherwise the save would overwrite
    // A and never ask for a name.
    ASSERT_TRUE(Click(IDC_BUTTON_NEW_CONFIG));
    Type(IDC_IP_ADDRESS, "192.168.9.9");
    Type(IDC_IP_MASK, "255.255.255.0");
    SaveAsNew("新的");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A", "新的"}));
    // Blank controls (they read "0.0.0.0") are stored as empty fields.
    EXPECT_EQ(StoredValue("新的"), "0,0,192.168.9.9,255.255.255.0,,,,,,,0,0,,,有线网卡");
    EXPECT_EQ(Checks(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
}

TEST_F(ConfigSaveTest, AddressTypedAsZerosIsStoredEmptyAndComesBackBlank) {
    OpenPage();
    Type(IDC_IP_MASK2, "0.0.0.0");  // a mask control takes 0 in every field
    ASSERT_EQ(SendMessageA(Item(IDC_IP_MASK2), IPM_ISBLANK, 0, 0), 0);
    ASSERT_EQ(Text(IDC_IP_MASK2), "0.0.0.0");
    SaveAsNew("零");
    // Equal to the untouched live value: the typed zeros left their field empty, just as a blank
    // control does.
    EXPECT_EQ(StoredValue("零"), kLiveValue);
    Select(0);
    // Puts a visible value into the mask first, so that choosing the saved configuration has to
    // blank the control. Without it the last check could pass on a control nobody touched.
    Type(IDC_IP_MASK2, "255.0.0.0");
    Select(1);
    EXPECT_EQ(SendMessageA(Item(IDC_IP_MASK2), IPM_ISBLANK, 0, 0), 1);
}

TEST_F(ConfigSaveTest, ProxyAndFivePortDigitsAreStoredAndRestored) {
    // Set before OpenPage so that the page loads the proxy along with the live settings. 65535 is
    // the highest port number and has five digits, so a field that cuts the port to four would be
    // caught.
    proxy.server.strHost = "10.0.0.8";
    proxy.server.nPort = 65535;
    proxy.enabled = true;
    OpenPage();
    SaveAsNew("代理");
    // Against kLiveValue, fields 11 and 12 turn from 0 to 1, and the proxy's address and port fill
    // fields 13 and 14.
    EXPECT_EQ(StoredValue("代理"), "0,0,10.0.0.2,255.0.0.0,10.0.0.1,10.0.0.1,,,,,1,1,10.0.0.8,65535,有线网卡");
    Select(0);
    // Changes the port to something else, so that finding 65535 again proves it was restored from
    // the stored configuration.
    SetText(IDC_EDIT_PROXY_PORT, "80");
    Select(1);
    EXPECT_EQ(Text(IDC_EDIT_PROXY_PORT), "65535");
    EXPECT_EQ(Text(IDC_IP_PROXY_ADDRESS), "10.0.0.8");
    EXPECT_TRUE(Checked(IDC_CHECK_USE_PROXY));
}

TEST_F(ConfigSaveTest, InvalidFixedAddressStopsTheSaveBeforeTheDialog) {
    OpenPage();
    SendMessageA(Item(IDC_IP_ADDRESS), IPM_CLEARADDRESS, 0, 0);
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"您输入的不是一个有效的ＩＰ地址！"}));
    // An IP address control is made of four child edit boxes, and the focus normally rests in one
    // of them. Either the control or a direct child is accepted.
    EXPECT_EQ(GetFocus() && (GetFocus() == Item(IDC_IP_ADDRESS) || GetParent(GetFocus()) == Item(IDC_IP_ADDRESS)),
              true);
    EXPECT_FALSE(NameDialogShown());
    EXPECT_TRUE(StoredKeys().empty());
    // With an automatic address nothing is checked.
    boxes.clear();
    // The address is still the cleared one that stopped the save above; only the choice of an
    // automatic address has changed, and now the save goes through.
    ASSERT_TRUE(Click(IDC_RADIO_AUTO_IP));
    SaveAsNew("自动");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"自动"}));
}

struct NameDialogDpiCase {
    int dpi;
    RECT placed;  // left and top from the page's, width, height
};
void PrintTo(const NameDialogDpiCase& c, std::ostream* os) {
    *os << c.dpi << " dpi";
}

class ConfigSaveDpiTest : public ConfigSaveTest, public ::testing::WithParamInterface<NameDialogDpiCase> {};

// The dialog's place and size grow with the page's dialog units, as its
// template's controls do: every control stays inside it.
TEST_P(ConfigSaveDpiTest, TheNameDialogHoldsItsControlsAtEveryDensity) {
    // The density has to be in place before the page is created, because the page is laid out for
    // it then.
    dpi = GetParam().dpi;
    OpenPage();
    FrameHoldsThePage();
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    HWND dialog = NameDialog();
    ASSERT_NE(dialog, nullptr);
    RECT pr, dr;
    GetWindowRect(page, &pr);
    GetWindowRect(dialog, &dr);
    const RECT& want = GetParam().placed;
    EXPECT_EQ(dr.left - pr.left, want.left);
    EXPECT_EQ(dr.top - pr.top, want.top);
    EXPECT_EQ(dr.right - dr.left, want.right);
    EXPECT_EQ(dr.bottom - dr.top, want.bottom);
    int controls = 0;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        // Hidden children are passed over, so the count below is of what the user can see.
        if (!IsWindowVisible(c)) continue;
        RECT r;
        GetWindowRect(c, &r);
        EXPECT_TRUE(r.left >= dr.left && r.top >= dr.top && r.right <= dr.right && r.bottom <= dr.bottom)
            << "control " << GetDlgCtrlID(c);
        ++controls;
    }
    // The caption, the label, the hint, the edit box and the OK, cancel and close buttons. The
    // count also keeps the loop from passing on a dialog without controls.
    EXPECT_EQ(controls, 7);
    // Its buttons take clicks: cancel closes it.
    ASSERT_TRUE(Click(NameItem(IDC_BUTTON_NAME_CANCEL)));
    EXPECT_FALSE(NameDialogShown());
}

// The expected sizes follow dialog units, which depend on the font and need not grow evenly. From
// 96 to 120 dpi widths grow by 4/3 (353 to 471) but heights by 5/4 (186 to 233); at 144 dpi both
// grow by 3/2 (353 to 530, 186 to 279). Scaling everything by dpi / 96 would give a wrong width at
// 120.
INSTANTIATE_TEST_SUITE_P(Densities, ConfigSaveDpiTest,
                         ::testing::Values(NameDialogDpiCase{96, {250, 150, 353, 186}},
                                           NameDialogDpiCase{120, {333, 188, 471, 233}},
                                           NameDialogDpiCase{144, {375, 225, 530, 279}}),
                         [](const auto& info) { return "dpi" + std::to_string(info.param.dpi); });

TEST_F(ConfigSaveTest, NameDialogIsAPlacedTopLevelWindowCreatedOnce) {
    OpenPage();
    EXPECT_EQ(NameDialog(), nullptr) << "no window before the first save";
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    HWND dialog = NameDialog();
    ASSERT_NE(dialog, nullptr);
    // For a popup window GetParent returns the owner, so null together with the missing WS_CHILD
    // style means a window of its own.
    EXPECT_EQ(GetParent(dialog), nullptr);
    EXPECT_FALSE(GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD);
    RECT pr, dr;
    GetWindowRect(page, &pr);
    GetWindowRect(dialog, &dr);
    EXPECT_EQ(dr.left, pr.left + 250);
    EXPECT_EQ(dr.top, pr.top + 150);
    EXPECT_EQ(dr.right - dr.left, 353);
    EXPECT_EQ(dr.bottom - dr.top, 186);

    EXPECT_EQ(Text(NameItem(IDC_STATIC_NAME_CAPTION)), "请输入配置名称");
    EXPECT_EQ(Prop(NameItem(IDC_STATIC_NAME_CAPTION), "textColor"), "#ffffff");
    EXPECT_EQ(Prop(NameItem(IDC_STATIC_NAME_CAPTION), "bold"), "1");
    EXPECT_EQ(Text(NameItem(IDC_STATIC_NAME_LABEL)), "网络配置名称：");
    EXPECT_EQ(Prop(NameItem(IDC_STATIC_NAME_LABEL), "textColor"), "#717274");
    EXPECT_EQ(Text(NameItem(IDC_STATIC_NAME_HINT)), "建议不要超过六个汉字。");
    EXPECT_EQ(Prop(NameItem(IDC_STATIC_NAME_HINT), "textColor"), "#717274");
    // OK and cancel share one set of images and are told apart only by the text drawn over them,
    // so showText must be on. The close button has its own images.
    for (int id : {IDC_BUTTON_NAME_OK, IDC_BUTTON_NAME_CANCEL}) {
        HWND b = NameItem(id);
        EXPECT_EQ(Prop(b, "img.normal"), pagetest::SuiteImage(IDP_RES_OK_NORMAL)) << id;
        EXPECT_EQ(Prop(b, "img.over"), pagetest::SuiteImage(IDP_RES_OK_OVER)) << id;
        EXPECT_EQ(Prop(b, "img.select"), pagetest::SuiteImage(IDP_RES_OK_SELECT)) << id;
        EXPECT_EQ(Prop(b, "showText"), "1");
        EXPECT_EQ(Prop(b, "caption.color"), "#ffffff");
    }
    EXPECT_EQ(Prop(NameItem(IDC_BUTTON_NAME_CLOSE), "img.normal"), pagetest::SuiteImage(IDP_RES_CLOSE_NORMAL));
    EXPECT_EQ(Prop(NameItem(IDC_BUTTON_NAME_CLOSE), "img.over"), pagetest::SuiteImage(IDP_RES_CLOSE_OVER));
    EXPECT_EQ(Prop(NameItem(IDC_BUTTON_NAME_CLOSE), "img.select"), pagetest::SuiteImage(IDP_RES_CLOSE_SELECT));
    win::WindowState edit = win::ReadWindowState(NameItem(IDC_EDIT_CONFIG_NAME));
    ASSERT_TRUE(edit.hasFont);
    EXPECT_EQ(edit.font.face, "微软雅黑");
    EXPECT_EQ(edit.font.height, 18);
    EXPECT_EQ(edit.font.weight, 500);

    // Moved by the user and closed: the next save shows the same window
    // where the user left it, with an empty edit box.
    TypeName("x");
    ASSERT_TRUE(Click(NameItem(IDC_BUTTON_NAME_CANCEL)));
    // Moves the hidden dialog. SWP_NOSIZE makes the two zero sizes ignored, so only the position
    // changes.
    SetWindowPos(dialog, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    // The handle is the same because closing merely hides the window. Its place beside the page is
    // worked out at creation alone, so later shows leave the moved position as it is.
    EXPECT_EQ(NameDialog(), dialog);
    GetWindowRect(dialog, &dr);
    EXPECT_EQ(dr.left, 40);
    EXPECT_EQ(dr.top, 30);
    EXPECT_EQ(Text(NameItem(IDC_EDIT_CONFIG_NAME)), "");
    // A second press while it is shown clears the name typed so far.
    TypeName("半截");
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_EQ(Text(NameItem(IDC_EDIT_CONFIG_NAME)), "");
    EXPECT_TRUE(NameDialogShown());
}

TEST_F(ConfigSaveTest, NameDialogDestroyedElsewhereIsCreatedAndPlacedAgain) {
    OpenPage();
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    HWND first = NameDialog();
    ASSERT_NE(first, nullptr);
    // The page is not the one that destroys the window here, so the next press must notice that
    // the window is gone and not try to show it through the old handle.
    DestroyWindow(first);
    Pump();
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    HWND second = NameDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(IsWindowVisible(second));
    RECT pr, dr;
    GetWindowRect(page, &pr);
    GetWindowRect(second, &dr);
    // A newly created dialog starts 250 pixels from the page's left edge again, and the caption
    // checked next shows that its controls were set up anew.
    EXPECT_EQ(dr.left, pr.left + 250);
    EXPECT_EQ(Text(NameItem(IDC_STATIC_NAME_CAPTION)), "请输入配置名称");
    TypeName("再来");
    ASSERT_TRUE(Click(NameItem(IDC_BUTTON_NAME_OK)));
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"再来"}));
}

TEST_F(ConfigSaveTest, SavedConfigurationsSurviveANewWindowAndReloadingTheModule) {
    PreFill({{"旧的", "1,1,,,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    SaveAsNew("新的");
    ASSERT_EQ(StoredKeys(), (std::vector<std::string>{"旧的", "新的"}));

    OpenPage();  // the host asks for the page again
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "旧的", "新的"}));
    // The selection is not kept with the stored data: the new page starts on the live settings
    // although the configuration just saved was selected before.
    EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(Enabled(IDC_BUTTON_DELETE));

    ::DestroyWindow(frame.m_hWnd);
    Pump();
    // Unloading comes after the frame is destroyed and its messages are pumped. A window still
    // alive would call into code that is no longer mapped.
    ASSERT_TRUE(FreeLibrary(module));
    // The handle is dead once the library is freed, so it is cleared before OpenPage runs again.
    module = nullptr;
    OpenPage();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "旧的", "新的"}));
    Select(2);
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.2");
    EXPECT_TRUE(Checked(IDC_RADIO_STATIC_IP));
    // And saving still works in the reloaded module.
    Select(0);
    SaveAsNew("第三个");
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"旧的", "新的", "第三个"}));
}

TEST_F(ConfigSaveTest, FailedWritesAreReportedAndLoseNothing) {
    PreFill({{"A", "0,0,10.1.1.1,255.0.0.0,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    // Comes after PreFill and OpenPage, so A is already stored and shown when writes begin to
    // fail.
    BreakWrites();

    // As new: the message, the dialog stays with the name, the form stays.
    Type(IDC_IP_ADDRESS, "10.0.0.66");
    SaveAsNew("写不进");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("保存配置失败"), std::string::npos);
    EXPECT_EQ(boxes[0].style, 0x30u);
    EXPECT_TRUE(NameDialogShown());
    EXPECT_EQ(Text(NameItem(IDC_EDIT_CONFIG_NAME)), "写不进");
    // The list of buttons changes only once the write has succeeded; the unsaved name gets no
    // button.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"我的配置", "A"}));
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.0.0.66");
    // The failed save left the dialog up. It is closed here so that the next press is judged
    // without it.
    ASSERT_TRUE(Click(NameItem(IDC_BUTTON_NAME_CANCEL)));

    // Into the selected one: no confirmation, the stored value is whole.
    boxes.clear();
    Select(1);
    Type(IDC_IP_ADDRESS, "10.1.1.99");
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    RepairWrites();
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("保存配置失败"), std::string::npos);
    EXPECT_EQ(StoredValue("A"), "0,0,10.1.1.1,255.0.0.0,,,,,,,0,0,,,有线网卡");
    EXPECT_EQ(Text(IDC_IP_ADDRESS), "10.1.1.99") << "the edits stay for another try";
    EXPECT_TRUE(Enabled(IDC_BUTTON_DELETE));
    // Once the file can be written, the same press stores them into A.
    ASSERT_TRUE(Click(IDC_BUTTON_SAVE));
    EXPECT_EQ(StoredValue("A"), "0,0,10.1.1.99,255.0.0.0,,,,,,,0,0,,,有线网卡");
    // The failure box is still first in the list, so the confirmation is looked for at the end.
    EXPECT_EQ(boxes.back().text, kSavedInto);
    EXPECT_EQ(Checks(), (std::vector<bool>{false, true}));
}

}  // namespace

namespace {

TEST_F(ConfigSaveTest, TheAcceptMessageAloneOverwritesNothing) {
    PreFill({{"A", "1,1,,,,,,,,,0,0,,,有线网卡"}});
    OpenPage();
    // Before any name was entered.
    EXPECT_EQ(SendMessageA(page, WM_CONFIG_NAME_ACCEPTED, 0, 0), 1);
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A"}));
    // After a name was accepted and stored: the same name again would write
    // over the configuration just saved.
    SaveAsNew("B");
    ASSERT_EQ(StoredValue("B"), kLiveValue);
    Type(IDC_IP_ADDRESS, "10.0.0.99");
    EXPECT_EQ(SendMessageA(page, WM_CONFIG_NAME_ACCEPTED, 0, 0), 1);
    EXPECT_EQ(StoredValue("B"), kLiveValue);
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A", "B"}));
    // A name message without a text is an empty name: nothing is stored.
    EXPECT_EQ(SendMessageA(page, WM_CONFIG_NAME_ENTERED, 0, 0), 0);
    EXPECT_EQ(StoredKeys(), (std::vector<std::string>{"A", "B"}));
    // Covers the whole test. Unlike an empty edit box confirmed with OK, none of these bare
    // messages brings up a box.
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
