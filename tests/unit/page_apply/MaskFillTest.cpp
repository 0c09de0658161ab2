// A left click into an empty mask field fills in the class mask of the
// address beside it; nothing else does.
#include "tests/unit/page_apply/ApplyFixture.h"

using namespace applytest;

namespace {

// Control ids of an address field and the mask field that is filled from it.
struct Pair {
    int address, mask;
};
const Pair kFirst{IDC_IP_ADDRESS, IDC_IP_MASK};
const Pair kSecond{IDC_IP_ADDRESS2, IDC_IP_MASK2};

// Opens the page on a single adapter with blank fields, so each test starts with empty masks and
// supplies its own address.
class MaskFillTest : public ApplyFixture {
protected:
    void SetUp() override {
        ApplyFixture::SetUp();
        adapters.Add("eth0", "A", Empty());  // fixed, every field empty and enabled
        OpenPage();
    }
    bool Blank(int id) const { return SendMessageA(Item(id), IPM_ISBLANK, 0, 0) != 0; }
};

struct ClassCase {
    const char* name;
    const char* address;
    bool typed;  // false: put in by code (the first field's range stops typing above 223)
    const char* mask;
};
void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.name;
}

// Each row is crossed with the pair index, 0 or 1, so 11 rows give 22 tests and both masks meet
// the same class rules.
class MaskClassTest : public MaskFillTest, public ::testing::WithParamInterface<std::tuple<ClassCase, int>> {};

TEST_P(MaskClassTest, ClickIntoAnyFieldOfTheMaskFillsTheClassMask) {
    const auto& [c, pairIndex] = GetParam();
    const Pair& p = pairIndex == 0 ? kFirst : kSecond;
    const Pair& other = pairIndex == 0 ? kSecond : kFirst;
    if (c.typed) Type(p.address, c.address);
    else SetText(p.address, c.address);
    // Makes sure the control took the address unchanged; a corrected first field could fall in
    // another class and make the expected mask wrong.
    ASSERT_EQ(Text(p.address), c.address);
    for (int field = 0; field < 4; ++field) {
        // The mask has to be empty again for each field. Without this, the value filled in the
        // first round would satisfy the checks of the other three.
        SendMessageA(Item(p.mask), IPM_CLEARADDRESS, 0, 0);
        ASSERT_TRUE(Click(Field(p.mask, field)));
        EXPECT_EQ(Text(p.mask), c.mask) << c.address << ", field " << field;
        EXPECT_EQ(GetFocus(), Field(p.mask, field)) << "the click goes on to the field";
    }
    EXPECT_TRUE(Blank(other.mask)) << "the other pair plays no part";
}

INSTANTIATE_TEST_SUITE_P(
    Classes, MaskClassTest,
    ::testing::Combine(::testing::Values(ClassCase{"ClassA", "10.1.2.3", true, "255.0.0.0"},
                                         ClassCase{"ClassB", "172.16.0.1", true, "255.255.0.0"},
                                         ClassCase{"ClassC", "192.168.1.5", true, "255.255.255.0"},
                                         ClassCase{"LowestClassA", "1.0.0.1", true, "255.0.0.0"},
                                         ClassCase{"HighestClassA", "127.0.0.1", true, "255.0.0.0"},
                                         ClassCase{"LowestClassB", "128.0.0.1", true, "255.255.0.0"},
                                         ClassCase{"HighestClassB", "191.255.255.1", true, "255.255.0.0"},
                                         ClassCase{"LowestClassC", "192.0.0.1", true, "255.255.255.0"},
                                         ClassCase{"HighestClassC", "223.1.1.1", true, "255.255.255.0"},
                                         ClassCase{"ClassDAsClassC", "224.0.0.1", false, "255.255.255.0"},
                                         ClassCase{"ClassEAsClassC", "255.1.1.1", false, "255.255.255.0"}),
                       ::testing::Values(0, 1)),
    [](const ::testing::TestParamInfo<std::tuple<ClassCase, int>>& info) {
        // Builds names such as ClassA_FirstPair. The pair suffix is needed because each row name
        // occurs twice and test names must be unique.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == 0 ? "_FirstPair" : "_SecondPair");
    });

TEST_F(MaskFillTest, BlankFirstFieldWithOthersTypedCountsAsZero) {
    // Typing starts in the second field and the dots move it on, so 1, 2 and 3 land in fields two
    // to four. The first stays blank and reads as 0, which selects the class A mask.
    ASSERT_TRUE(Click(Field(IDC_IP_ADDRESS, 1)));
    win::input::TypeText("1.2.3");
    Pump();
    ASSERT_EQ(Text(IDC_IP_ADDRESS), "0.1.2.3");
    ASSERT_FALSE(Blank(IDC_IP_ADDRESS));
    ASSERT_TRUE(Click(Field(IDC_IP_MASK, 0)));
    EXPECT_EQ(Text(IDC_IP_MASK), "255.0.0.0");
}

TEST_F(MaskFillTest, BlankAddressFillsNothing) {
    Type(IDC_IP_ADDRESS2, "10.0.0.1");  // the other pair's address does not count
    ASSERT_TRUE(Click(Field(IDC_IP_MASK, 0)));
    EXPECT_TRUE(Blank(IDC_IP_MASK));
    SendMessageA(Item(IDC_IP_ADDRESS2), IPM_CLEARADDRESS, 0, 0);
    Type(IDC_IP_ADDRESS, "10.0.0.1");
    ASSERT_TRUE(Click(Field(IDC_IP_MASK2, 2)));
    EXPECT_TRUE(Blank(IDC_IP_MASK2));
}

TEST_F(MaskFillTest, TypedMaskIsNeverOverwritten) {
    // Partly typed: only the first field.
    Type(IDC_IP_MASK, "255");
    Type(IDC_IP_ADDRESS, "192.168.1.5");
    ASSERT_TRUE(Click(Field(IDC_IP_MASK, 2)));
    EXPECT_EQ(Text(IDC_IP_MASK), "255.0.0.0");
    EXPECT_EQ(Text(Field(IDC_IP_MASK, 1)), "") << "the other fields stay blank";
    // Fully typed.
    Type(IDC_IP_MASK2, "255.255.255.252");
    Type(IDC_IP_ADDRESS2, "10.0.0.1");
    ASSERT_TRUE(Click(Field(IDC_IP_MASK2, 0)));
    EXPECT_EQ(Text(IDC_IP_MASK2), "255.255.255.252");
}

TEST_F(MaskFillTest, KeyboardFocusFillsNothing) {
    Type(IDC_IP_ADDRESS, "10.1.2.3");
    // Tab moves the focus from the address to the mask without a mouse message. The address is
    // complete, so a fill tied to focus alone would show up here.
    ASSERT_TRUE(win::input::KeyPress(VK_TAB));
    Pump();
    ASSERT_EQ(GetParent(GetFocus()), Item(IDC_IP_MASK)) << "Tab moves into the mask";
    EXPECT_TRUE(Blank(IDC_IP_MASK));
}

TEST_F(MaskFillTest, RightClickFillsNothing) {
    Type(IDC_IP_ADDRESS, "10.1.2.3");
    HWND field = Field(IDC_IP_MASK, 0);
    RECT r;
    GetClientRect(field, &r);
    // A client rectangle starts at 0,0, so half of right and bottom is the middle of the field.
    POINT centre{r.right / 2, r.bottom / 2};
    ASSERT_TRUE(win::input::MouseDown(field, centre, win::input::Button::Right));
    win::input::MouseUp(field, centre, win::input::Button::Right);
    Pump();
    EXPECT_TRUE(Blank(IDC_IP_MASK));
}

TEST_F(MaskFillTest, ClickIntoTheAddressOrOtherFieldsFillsNothing) {
    Type(IDC_IP_ADDRESS, "10.1.2.3");
    // The address is ready to be used in each round, so the mask stays blank purely because the
    // click lands outside it.
    for (int id : {IDC_IP_ADDRESS, IDC_IP_GATEWAY, IDC_IP_DNS1, IDC_IP_ADDRESS2, IDC_IP_GATEWAY2}) {
        ASSERT_TRUE(Click(Field(id, 1)));
        EXPECT_TRUE(Blank(IDC_IP_MASK)) << "click into " << id;
    }
}

TEST_F(MaskFillTest, FilledMaskIsAnOrdinaryValue) {
    Type(IDC_IP_ADDRESS, "192.168.1.5");
    ASSERT_TRUE(Click(Field(IDC_IP_MASK, 0)));
    ASSERT_EQ(Text(IDC_IP_MASK), "255.255.255.0");
    // The user changes it, and it goes through the mask rule like a typed one.
    ASSERT_TRUE(Click(Field(IDC_IP_MASK, 2)));
    // Selects the whole field, so that the typed 1 replaces the 255 instead of being added to it.
    SendMessageA(Field(IDC_IP_MASK, 2), EM_SETSEL, 0, -1);
    win::input::TypeText("1");
    Pump();
    ASSERT_EQ(Text(IDC_IP_MASK), "255.255.1.0");
    Type(IDC_IP_GATEWAY, "192.168.1.1");
    Apply();
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"您输入的不是一个有效的子网掩码！"}));
    // Emptying the mask makes it eligible for a fill again; the changed value would otherwise be
    // kept like any typed one.
    SetText(IDC_IP_MASK, "");
    ASSERT_TRUE(Click(Field(IDC_IP_MASK, 3)));
    ASSERT_EQ(Text(IDC_IP_MASK), "255.255.255.0");
    Apply();
    // One applied entry after two presses of Apply shows that the refused mask did not reach the
    // adapter service.
    ASSERT_EQ(adapters.applied.size(), 1u);
    EXPECT_EQ(adapters.applied[0].vecIpAddress[0].strMask, "255.255.255.0");
}

}  // namespace
