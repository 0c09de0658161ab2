// The IP address control: four field windows, ranges per field, blank
// fields, its text, typing with auto-advance, and focus notifications.
#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

// Drives an IP address control in a dialog with simulated clicks and keys, then reads back its
// text, its packed address, the focus and the notifications the dialog recorded. The fixture opens
// the dialog before each test and limits two fields of the first control, while the mask control
// keeps its default ranges. Typed characters go to the focused window, so tests click a field
// before typing, and click the push button when the value has to be settled by leaving the field.
const win::DialogItemTemplate kItems[] = {
    {"BUTTON", "push", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 10, 60, 50, 14, IDC_PUSH},
    {WC_IPADDRESSA, "", WS_VISIBLE | WS_TABSTOP, 0, 10, 10, 120, 15, IDC_IP},
    {WC_IPADDRESSA, "", WS_VISIBLE | WS_TABSTOP, 0, 10, 30, 120, 15, IDC_MASK},
};
const win::DialogTemplate kTemplate = {
    2201,   WS_POPUP | DS_SETFONT,           0, 0, 0, 160, 90, "ip", 9, "宋体", GB2312_CHARSET,
    kItems, sizeof kItems / sizeof kItems[0]};

class IpTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        Open(kTemplate);
        // IPM_SETRANGE takes the field index in wParam and packs the limits in lParam, the upper
        // one in the high byte: 0xDF01 is 223 and 1, 0xFE01 is 254 and 1. Fields 1 and 2 stay at 0
        // to 255.
        ip = Item(IDC_IP);
        // An address: 1 to 223 in the first field, 1 to 254 in the last.
        ::SendMessageA(ip, IPM_SETRANGE, 0, 0xDF01);
        ::SendMessageA(ip, IPM_SETRANGE, 3, 0xFE01);
        // This puts the focus on the push button, so tests begin outside the control. The records
        // are cleared afterwards because the click is itself a command; fieldChanges is not
        // cleared, so tests that count it rely on set-up adding nothing.
        Click(Item(IDC_PUSH));
        dlg->commands.clear();
        dlg->mapped.clear();
    }
    // The field windows, left to right.
    std::vector<HWND> Fields(HWND control) const {
        std::vector<HWND> out;
        for (HWND f = ::GetWindow(control, GW_CHILD); f; f = ::GetWindow(f, GW_HWNDNEXT)) out.push_back(f);
        // GetWindow walks the siblings in z-order, which need not match their position, so the
        // left edges decide the index.
        std::sort(out.begin(), out.end(), [](HWND a, HWND b) {
            RECT ra, rb;
            ::GetWindowRect(a, &ra);
            ::GetWindowRect(b, &rb);
            return ra.left < rb.left;
        });
        return out;
    }
    // A click on the control where field `i` lies.
    void ClickField(HWND control, int i) {
        RECT r;
        ::GetWindowRect(Fields(control)[static_cast<size_t>(i)], &r);
        // The centre of the field is converted to client coordinates of the control, because the
        // mouse input goes to the control and not to the field window. The index must be 0 to 3. A
        // failed ASSERT here leaves this helper only; the calling test carries on.
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ScreenToClient(control, &p);
        ASSERT_TRUE(win::input::MouseDown(control, p));
        ASSERT_TRUE(win::input::MouseUp(control, p));
        win::PumpPending();
    }
    // Returns -1 when the focus is in another window or nowhere.
    int FocusedField(HWND control) const {
        auto f = Fields(control);
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i] == ::GetFocus()) return static_cast<int>(i);
        return -1;
    }
    DWORD Address(HWND control, int* filled = nullptr) const {
        // Starting from a nonzero pattern means that a test expecting 0 passes only if the control
        // really wrote the address. The message returns the number of fields that are not blank.
        DWORD a = 0xDEADBEEF;
        int n = static_cast<int>(::SendMessageA(control, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)));
        if (filled) *filled = n;
        return a;
    }
    HWND ip = nullptr;
};

TEST_F(IpTest, FourFieldWindowsAreChildrenOfTheControl) {
    auto fields = Fields(ip);
    ASSERT_EQ(fields.size(), 4u);
    RECT control;
    ::GetWindowRect(ip, &control);
    for (HWND f : fields) {
        EXPECT_EQ(::GetParent(f), ip);
        RECT r;
        ::GetWindowRect(f, &r);
        EXPECT_GE(r.left, control.left);
        EXPECT_LE(r.right, control.right);
    }
    // A click into the last field lands on a window of the control.
    ClickField(ip, 3);
    ASSERT_NE(::GetFocus(), nullptr);
    EXPECT_EQ(::GetParent(::GetFocus()), ip);
    EXPECT_EQ(FocusedField(ip), 3);
    ClickField(ip, 1);
    EXPECT_EQ(FocusedField(ip), 1);
}

struct ClampCase {
    const char* name;
    int field;
    const char* typed;
    const char* fieldText;  // after leaving the field
};

class ClampTest : public IpTest, public ::testing::WithParamInterface<ClampCase> {};

// A three-digit entry such as "224" leaves field 0 by auto-advance, while a short one such as "0"
// stays until the push button takes the focus. Both ways out must clamp.
TEST_P(ClampTest, ValueIsBroughtIntoTheFieldRangeOnLeaving) {
    const ClampCase& c = GetParam();
    ClickField(ip, c.field);
    Type(c.typed);
    Click(Item(IDC_PUSH));
    EXPECT_EQ(TextOf(Fields(ip)[static_cast<size_t>(c.field)]), c.fieldText);
}

// The limits are inclusive: in field 0, 223 stays, 224 becomes 223 and 0 is raised to 1. Field 2
// has no range of its own, so 999 falls to 255.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ClampTest,
    ::testing::Values(ClampCase{"ZeroInFirst", 0, "0", "1"}, ClampCase{"ClassDInFirst", 0, "224", "223"},
                      ClampCase{"TopOfFirst", 0, "223", "223"}, ClampCase{"LowInFirst", 0, "1", "1"},
                      ClampCase{"BroadcastInLast", 3, "255", "254"}, ClampCase{"ZeroInLast", 3, "0", "1"},
                      ClampCase{"DefaultRangeInSecond", 1, "255", "255"}, ClampCase{"ZeroInSecond", 1, "0", "0"},
                      ClampCase{"OverDefaultRange", 2, "999", "255"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IpTest, AutoAdvanceAlsoClamps) {
    ClickField(ip, 0);
    Type("224");
    EXPECT_EQ(FocusedField(ip), 1);
    EXPECT_EQ(TextOf(Fields(ip)[0]), "223");
}

TEST_F(IpTest, FieldChangedReachesTheParentBeforeTheClamp) {
    ClickField(ip, 0);
    Type("224");
    ASSERT_EQ(dlg->fieldChanges.size(), 1u);
    // The order shows in the two texts: textThen still has the 224 as typed, while reading the
    // control after the notification gives 223.
    const FieldChange& fc = dlg->fieldChanges[0];
    EXPECT_EQ(fc.from, ip);
    EXPECT_EQ(fc.ctrlId, IDC_IP);
    EXPECT_EQ(fc.field, 0);
    EXPECT_EQ(fc.value, 224);
    EXPECT_EQ(fc.textThen, "224.0.0.0");
    EXPECT_EQ(TextOf(ip), "223.0.0.0");
}

TEST_F(IpTest, BlankFieldsSendNoFieldChange) {
    ClickField(ip, 0);
    Click(Item(IDC_PUSH));
    EXPECT_TRUE(dlg->fieldChanges.empty());
}

TEST_F(IpTest, ControlWithoutRangesAcceptsAllOnes) {
    HWND mask = Item(IDC_MASK);
    // In the dotted form the third digit has already moved the focus on, and a dot in an empty
    // field does nothing, so "255." ends in field 1, not field 2. Both spellings therefore fill
    // the same four fields.
    for (const char* typed : {"255.255.255.255", "255255255255"}) {
        SCOPED_TRACE(typed);
        ::SetWindowTextA(mask, "");
        ClickField(mask, 0);
        Type(typed);
        Click(Item(IDC_PUSH));
        EXPECT_EQ(TextOf(mask), "255.255.255.255");
        int filled = 0;
        EXPECT_EQ(Address(mask, &filled), 0xFFFFFFFFu);
        EXPECT_EQ(filled, 4);
    }
}

TEST_F(IpTest, BlankControlReadsAllZeros) {
    EXPECT_EQ(TextOf(ip), "0.0.0.0");
    EXPECT_EQ(::GetWindowTextLengthA(ip), 7);
    int filled = -1;
    EXPECT_EQ(Address(ip, &filled), 0u);
    EXPECT_EQ(filled, 0);
    EXPECT_NE(::SendMessageA(ip, IPM_ISBLANK, 0, 0), 0);
}

TEST_F(IpTest, SetTextFillsOrBlanksTheControl) {
    EXPECT_TRUE(::SetWindowTextA(ip, "10.1.2.3"));
    EXPECT_EQ(TextOf(ip), "10.1.2.3");
    int filled = 0;
    // MAKEIPADDRESS puts the first field in the top byte, here 0x0A010203.
    EXPECT_EQ(Address(ip, &filled), static_cast<DWORD>(MAKEIPADDRESS(10, 1, 2, 3)));
    EXPECT_EQ(filled, 4);
    EXPECT_EQ(::SendMessageA(ip, IPM_ISBLANK, 0, 0), 0);
    auto fields = Fields(ip);
    EXPECT_EQ(TextOf(fields[0]), "10");
    EXPECT_EQ(TextOf(fields[3]), "3");

    EXPECT_TRUE(::SetWindowTextA(ip, ""));
    EXPECT_NE(::SendMessageA(ip, IPM_ISBLANK, 0, 0), 0);
    EXPECT_EQ(Address(ip, &filled), 0u);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(TextOf(ip), "0.0.0.0");
    for (HWND f : Fields(ip)) EXPECT_EQ(TextOf(f), "");
}

TEST_F(IpTest, SetAddressAndClearAddress) {
    ::SendMessageA(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 0, 1));
    EXPECT_EQ(TextOf(ip), "192.168.0.1");
    int filled = 0;
    EXPECT_EQ(Address(ip, &filled), static_cast<DWORD>(MAKEIPADDRESS(192, 168, 0, 1)));
    EXPECT_EQ(filled, 4);
    ::SendMessageA(ip, IPM_CLEARADDRESS, 0, 0);
    EXPECT_NE(::SendMessageA(ip, IPM_ISBLANK, 0, 0), 0);
    // Setting or clearing the address by message is not reported as a field change.
    EXPECT_TRUE(dlg->fieldChanges.empty());
}

TEST_F(IpTest, OneTypedDigitMakesTheControlNonBlank) {
    ClickField(ip, 2);
    Type("7");
    EXPECT_EQ(::SendMessageA(ip, IPM_ISBLANK, 0, 0), 0);
    int filled = 0;
    // The third field sits in bits 8 to 15, so 7 reads as 0x700, and blank fields contribute zero.
    EXPECT_EQ(Address(ip, &filled), 7u << 8);
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(TextOf(ip), "0.0.7.0");
}

TEST_F(IpTest, TypingAdvancesAndBackspaceGoesBack) {
    ClickField(ip, 0);
    Type("192");
    EXPECT_EQ(FocusedField(ip), 1);  // after the third digit
    Type("16.");
    EXPECT_EQ(FocusedField(ip), 2);  // on '.'
    Type(".");
    EXPECT_EQ(FocusedField(ip), 2);  // not from an empty field
    Type("1 2");
    EXPECT_EQ(FocusedField(ip), 3);  // a blank moves on too
    EXPECT_EQ(TextOf(ip), "192.16.1.2");
    Type("x");
    EXPECT_EQ(TextOf(ip), "192.16.1.2");  // digits only
    // Backspace deletes the "2", then at the start of the field goes back.
    Key(VK_BACK);
    EXPECT_EQ(TextOf(Fields(ip)[3]), "");
    EXPECT_EQ(FocusedField(ip), 3);
    // Field 3 is empty now, so this press only moves the focus; the next one deletes the 1 in
    // field 2 and stays there.
    Key(VK_BACK);
    EXPECT_EQ(FocusedField(ip), 2);
    Key(VK_BACK);
    EXPECT_EQ(TextOf(ip), "192.16.0.0");
    EXPECT_EQ(FocusedField(ip), 2);
}

TEST_F(IpTest, FocusNotificationsOnlyWhenEnteringOrLeavingTheControl) {
    ClickField(ip, 0);
    Type("10.");  // into field 1
    ClickField(ip, 3);
    Type("5");
    Key(VK_BACK);
    Key(VK_BACK);  // back into field 2
    // Three moves between fields lie behind this count: the dot, the second click and the second
    // Backspace. None of them may appear as a focus change of the control.
    EXPECT_EQ(dlg->CountCommands(IDC_IP, EN_SETFOCUS), 1);
    EXPECT_EQ(dlg->CountCommands(IDC_IP, EN_KILLFOCUS), 0);
    EXPECT_EQ(dlg->CountMapped("setfocus ip"), 1);
    Click(Item(IDC_PUSH));
    EXPECT_EQ(dlg->CountCommands(IDC_IP, EN_KILLFOCUS), 1);
    EXPECT_EQ(dlg->CountMapped("killfocus ip"), 1);
    EXPECT_EQ(dlg->CountCommands(IDC_IP, EN_SETFOCUS), 1);
    for (const Command& c : dlg->commands) {
        if (c.id == IDC_IP) {
            EXPECT_EQ(c.from, ip);
        }
    }
    // Tab from the push button enters the control once more.
    Key(VK_TAB);
    EXPECT_EQ(FocusedField(ip), 0);
    EXPECT_EQ(dlg->CountCommands(IDC_IP, EN_SETFOCUS), 2);
    // One Tab from field 0 leaves the whole control, so the fields are not separate tab stops.
    Key(VK_TAB);
    EXPECT_EQ(FocusedField(Item(IDC_MASK)), 0);
    EXPECT_EQ(dlg->CountCommands(IDC_IP, EN_KILLFOCUS), 2);
    EXPECT_EQ(dlg->CountCommands(IDC_MASK, EN_SETFOCUS), 1);
}

TEST_F(IpTest, DisablingTheControlDisablesItsFields) {
    ClickField(ip, 1);
    ::EnableWindow(ip, FALSE);
    for (HWND f : Fields(ip)) EXPECT_FALSE(::IsWindowEnabled(f));
    EXPECT_NE(::GetParent(::GetFocus()), ip);
    // Losing the focus through disabling may itself send a command, so the record is cleared
    // before the input that must have no effect.
    dlg->commands.clear();
    win::input::Click(Fields(ip)[0]);
    win::input::TypeText("12");
    win::PumpPending();
    EXPECT_NE(::GetParent(::GetFocus()), ip);
    EXPECT_NE(::SendMessageA(ip, IPM_ISBLANK, 0, 0), 0);
    for (const Command& c : dlg->commands) EXPECT_NE(c.id, IDC_IP);
    ::EnableWindow(ip, TRUE);
    for (HWND f : Fields(ip)) EXPECT_TRUE(::IsWindowEnabled(f));
    ClickField(ip, 0);
    Type("12");
    EXPECT_EQ(TextOf(ip), "12.0.0.0");
}

// A window created with WS_DISABLED gets no WM_ENABLE for it, so the fields have to take over the
// state at creation.
TEST_F(IpTest, ControlCreatedDisabledHasDisabledFields) {
    HWND off = ::CreateWindowExA(0, WC_IPADDRESSA, "", WS_CHILD | WS_VISIBLE | WS_DISABLED, 10, 100, 180, 22, Dlg(),
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(4711)), nullptr, nullptr);
    ASSERT_NE(off, nullptr);
    auto fields = Fields(off);
    ASSERT_EQ(fields.size(), 4u);
    for (HWND f : fields) EXPECT_FALSE(::IsWindowEnabled(f));
}

}  // namespace
}  // namespace wintest
