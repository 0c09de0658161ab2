// The edit box: the digits-only style, focus notifications, and the
// integer helpers of dialogs.
#include <utility>
#include <vector>

#include "tests/unit/win/WinTest.h"

namespace wintest {
namespace {

// The tests type, click and send messages to two edit boxes, one for digits only and one plain,
// and compare text, selection, focus and recorded notifications. Typed input passes through the
// queue and is filtered by style; text set from code goes straight in. The plain box also serves
// the integer helpers, since it can hold signs and letters. The push button and the label give
// clicks somewhere else to land, one taking the focus and the other not.
const win::DialogItemTemplate kItems[] = {
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0, 10, 10, 60, 14, IDC_EDIT},
    {"EDIT", "", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 30, 60, 14, IDC_EDIT2},
    {"BUTTON", "push", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 80, 10, 50, 14, IDC_PUSH},
    {"STATIC", "label", WS_VISIBLE, 0, 80, 30, 50, 10, IDC_STATIC},
};
const win::DialogTemplate kTemplate = {
    2101,   WS_POPUP | DS_SETFONT,           0, 0, 0, 160, 60, "edits", 9, "宋体", GB2312_CHARSET,
    kItems, sizeof kItems / sizeof kItems[0]};

class EditTest : public WinTest {
protected:
    // Opening may leave focus notifications behind. Both lists are emptied, since the tests count
    // raw commands and mapped handlers separately.
    void SetUp() override {
        WinTest::SetUp();
        Open(kTemplate);
        dlg->commands.clear();
        dlg->mapped.clear();
    }
};

struct TypingCase {
    const char* name;
    int edit;
    const char* typed;
    // What must be left in the box. Refused characters simply vanish, and those after them still
    // go in.
    const char* shown;
};

class TypingTest : public EditTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, DigitsOnlyStyleFiltersTypedCharacters) {
    const TypingCase& c = GetParam();
    // Typed text goes to the window with the focus, so the box is clicked first and the focus
    // checked before typing.
    Click(Item(c.edit));
    ASSERT_EQ(::GetFocus(), Item(c.edit));
    Type(c.typed);
    EXPECT_EQ(TextOf(Item(c.edit)), c.shown);
}

// The filter works on single characters, not on the text as a number: "12ab3" leaves "123" and
// "1.5 0" leaves "150". Both bytes of a Chinese character must be refused, or half of one would
// stay. The plain box shows that the style does this, not the typing.
INSTANTIATE_TEST_SUITE_P(Typing, TypingTest,
                         ::testing::Values(TypingCase{"Digits", IDC_EDIT, "8080", "8080"},
                                           TypingCase{"LettersRefused", IDC_EDIT, "12ab3", "123"},
                                           TypingCase{"MinusRefused", IDC_EDIT, "-5", "5"},
                                           TypingCase{"PointAndBlankRefused", IDC_EDIT, "1.5 0", "150"},
                                           TypingCase{"ChineseRefused", IDC_EDIT, "端口80", "80"},
                                           TypingCase{"NothingLeft", IDC_EDIT, "abc-", ""},
                                           TypingCase{"PlainEditTakesAll", IDC_EDIT2, "-5ab 端口", "-5ab 端口"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The caret keys, with and without Shift, and Ctrl+A, in the plain edit box
// holding "abc中文" (GBK: a b c and two double-byte characters, 7 bytes).
struct CaretCase {
    const char* name;
    // The caret stands at selEnd and the anchor at selStart, so a start above the end gives a
    // backward selection. Equal values are a bare caret.
    int selStart, selEnd;  // before the keys, as EM_SETSEL(start, end)
    std::vector<std::pair<UINT, int>> keys;  // key and modifiers: 1 Shift, 2 Ctrl
    int wantStart, wantEnd;
    const char* typedThen;  // typed after the keys
    const char* shown;
};

class CaretTest : public EditTest, public ::testing::WithParamInterface<CaretCase> {};

TEST_P(CaretTest, KeysMoveTheCaretAndShiftExtendsTheSelection) {
    const CaretCase& c = GetParam();
    HWND edit = Item(IDC_EDIT2);
    ::SetWindowTextA(edit, "abc中文");
    // The click brings the focus and may move the caret, so it must come before the selection is
    // set.
    Click(edit);
    ::SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(c.selStart), c.selEnd);
    for (auto [vk, mods] : c.keys) {
        // The modifiers are bits, 1 for Shift and 2 for Ctrl, and are taken apart here for each
        // key.
        win::input::KeyPress(vk, (mods & 1) != 0, (mods & 2) != 0);
        win::PumpPending();
    }
    DWORD start = 0, end = 0;
    ::SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // EM_GETSEL gives the smaller position first, whichever side the caret is on. The typed text
    // that follows shows that the selection is real, since it replaces it; an empty string leaves
    // the text alone.
    EXPECT_EQ(static_cast<int>(start), c.wantStart);
    EXPECT_EQ(static_cast<int>(end), c.wantEnd);
    Type(c.typedThen);
    EXPECT_EQ(TextOf(edit), c.shown);
}

// Positions are bytes, but the caret never stops inside a double-byte character: Shift+Left twice
// from 7 goes to 5 and then 3. In the turning case the anchor is 3: right to 5, back to 3, then to
// 2, which leaves 2 to 3 selected. The backward case has its anchor at 5 and its caret at 2, so
// Left gives 1 to 5. Without Shift, an arrow only drops the selection and stops at its near end,
// moving no further.
INSTANTIATE_TEST_SUITE_P(
    Keys, CaretTest,
    ::testing::Values(
        CaretCase{"ShiftHomeSelectsToTheStart", 3, 3, {{VK_HOME, 1}}, 0, 3, "x", "x中文"},
        CaretCase{"ShiftEndSelectsToTheEnd", 3, 3, {{VK_END, 1}}, 3, 7, "x", "abcx"},
        CaretCase{"ShiftLeftTwiceOverADoubleByteCharacter", 7, 7, {{VK_LEFT, 1}, {VK_LEFT, 1}}, 3, 7, "", "abc中文"},
        CaretCase{
            "ShiftRightThenShiftLeftShrinks", 0, 0, {{VK_RIGHT, 1}, {VK_RIGHT, 1}, {VK_LEFT, 1}}, 0, 1, "z", "zbc中文"},
        CaretCase{"ShiftLeftPastTheAnchorTurnsAround",
                  3,
                  3,
                  {{VK_RIGHT, 1}, {VK_LEFT, 1}, {VK_LEFT, 1}},
                  2,
                  3,
                  "",
                  "abc中文"},
        CaretCase{"BackwardSelectionExtendsAtItsStart", 5, 2, {{VK_LEFT, 1}}, 1, 5, "", "abc中文"},
        CaretCase{"LeftCollapsesToTheStart", 1, 5, {{VK_LEFT, 0}}, 1, 1, "y", "aybc中文"},
        CaretCase{"RightCollapsesToTheEnd", 1, 5, {{VK_RIGHT, 0}}, 5, 5, "y", "abc中y文"},
        CaretCase{"CtrlASelectsAll", 2, 2, {{'A', 2}}, 0, 7, "q", "q"},
        CaretCase{"PlainAIsNoKeyOfTheEdit", 2, 2, {{'A', 0}}, 2, 2, "", "abc中文"}),
    [](const auto& info) { return std::string(info.param.name); });

// ES_NUMBER concerns typing only. Code may set any text by either route, so a reader of such a box
// can't count on digits.
TEST_F(EditTest, SetTextStillPutsAnyTextIntoADigitsOnlyBox) {
    ::SetWindowTextA(Item(IDC_EDIT), "-12ab");
    EXPECT_EQ(TextOf(Item(IDC_EDIT)), "-12ab");
    ::SendMessageA(Item(IDC_EDIT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("端口"));
    EXPECT_EQ(TextOf(Item(IDC_EDIT)), "端口");
}

TEST_F(EditTest, KillFocusReachesTheParentWhenTheFocusMoves) {
    HWND edit = Item(IDC_EDIT);
    // The focus starts on the button, so the click on the edit is a real gain of focus and is
    // counted once.
    Click(Item(IDC_PUSH));
    dlg->commands.clear();
    dlg->mapped.clear();
    Click(edit);
    EXPECT_EQ(dlg->CountCommands(IDC_EDIT, EN_SETFOCUS), 1);
    EXPECT_EQ(dlg->CountCommands(IDC_EDIT, EN_KILLFOCUS), 0);
    // A click on another control.
    Click(Item(IDC_PUSH));
    EXPECT_EQ(::GetFocus(), Item(IDC_PUSH));
    EXPECT_EQ(dlg->CountCommands(IDC_EDIT, EN_KILLFOCUS), 1);
    EXPECT_EQ(dlg->CountMapped("killfocus edit"), 1);
    // Tab from the box.
    Click(edit);
    // Leaving by keyboard must notify just as leaving by mouse does, so the totals rise to 2.
    Key(VK_TAB);
    EXPECT_EQ(::GetFocus(), Item(IDC_EDIT2));
    EXPECT_EQ(dlg->CountCommands(IDC_EDIT, EN_KILLFOCUS), 2);
    EXPECT_EQ(dlg->CountMapped("killfocus edit"), 2);
    for (const Command& c : dlg->commands) {
        if (c.code == EN_KILLFOCUS) {
            EXPECT_EQ(c.from, edit);
        }
    }
}

TEST_F(EditTest, ClickOnAPlainStaticKeepsTheFocus) {
    Click(Item(IDC_EDIT));
    // A static without SS_NOTIFY is no target for the mouse, so the click passes through it and
    // the edit keeps the focus.
    Click(Item(IDC_STATIC));
    EXPECT_EQ(::GetFocus(), Item(IDC_EDIT));
    EXPECT_EQ(dlg->CountCommands(IDC_EDIT, EN_KILLFOCUS), 0);
}

TEST_F(EditTest, TextTypedRightBehindAClickGoesToTheClickedBox) {
    Click(Item(IDC_EDIT2));
    // Nothing is delivered between the click and the typing.
    win::input::Click(Item(IDC_EDIT));
    // The focus is still on the other box when this is queued. The receiver must therefore be
    // settled at delivery, after the click has moved the focus. The missing "x" shows that the
    // clicked box's digit filter was applied too.
    win::input::TypeText("42x");
    win::PumpPending();
    EXPECT_EQ(TextOf(Item(IDC_EDIT)), "42");
    EXPECT_EQ(TextOf(Item(IDC_EDIT2)), "");
}

TEST_F(EditTest, DisabledBoxTakesNoText) {
    HWND edit = Item(IDC_EDIT2);
    Click(edit);
    ::EnableWindow(edit, FALSE);
    // Disabling the window that has the focus takes the focus away from it, so typed text no
    // longer has this box as its target.
    EXPECT_NE(::GetFocus(), edit);
    dlg->commands.clear();
    win::input::TypeText("abc");
    win::input::Click(edit);
    // The three kinds of input are tried together, and one pump then shows that none had an
    // effect.
    EXPECT_FALSE(win::input::Select(edit, 0, 0));
    win::PumpPending();
    EXPECT_EQ(TextOf(edit), "");
    EXPECT_NE(::GetFocus(), edit);
    for (const Command& c : dlg->commands) EXPECT_NE(c.id, IDC_EDIT2);
}

TEST_F(EditTest, BoxOfADisabledDialogTakesNoText) {
    HWND edit = Item(IDC_EDIT2);
    Click(edit);
    ::EnableWindow(Dlg(), FALSE);
    // The focus stays on the edit when only its parent is disabled. The box itself is enabled, so
    // the input must be refused because of a disabled window above it.
    ASSERT_EQ(::GetFocus(), edit);
    EXPECT_FALSE(win::input::TypeText("abc"));
    win::PumpPending();
    EXPECT_EQ(TextOf(edit), "");
}

// ---- GetDlgItemInt / SetDlgItemInt -------------------------------------------------------

struct IntCase {
    const char* text;
    BOOL isSigned;
    // The expected result as unsigned bits: -5 is held as 4294967291. It is 0 in all failing
    // cases, so only the flag tells a failure from a real 0.
    UINT value;
    BOOL translated;
};

class GetIntTest : public EditTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(GetIntTest, ReadsTheNumberAtTheStart) {
    const IntCase& c = GetParam();
    ::SetDlgItemTextA(Dlg(), IDC_EDIT2, c.text);
    // 99 is neither TRUE nor FALSE, so the comparison also shows that the call wrote the flag.
    BOOL translated = 99;
    EXPECT_EQ(::GetDlgItemInt(Dlg(), IDC_EDIT2, &translated, c.isSigned), c.value);
    EXPECT_EQ(translated, c.translated);
    // Without the flag the value is the same.
    EXPECT_EQ(::GetDlgItemInt(Dlg(), IDC_EDIT2, nullptr, c.isSigned), c.value);
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so "12ab"
// gives 12, while no digits at all is a failure. The limits depend on the sign flag: 2147483648
// fails as signed but not as unsigned, -2147483648 is the lowest signed value, and 4294967296 is
// too large for both. Unsigned reading takes no minus.
INSTANTIATE_TEST_SUITE_P(
    Texts, GetIntTest,
    ::testing::Values(IntCase{"", TRUE, 0, FALSE}, IntCase{"", FALSE, 0, FALSE}, IntCase{"  42", TRUE, 42, TRUE},
                      IntCase{"  42", FALSE, 42, TRUE}, IntCase{"-5", TRUE, static_cast<UINT>(-5), TRUE},
                      IntCase{"-5", FALSE, 0, FALSE}, IntCase{"12ab", TRUE, 12, TRUE}, IntCase{"12ab", FALSE, 12, TRUE},
                      IntCase{"abc", TRUE, 0, FALSE}, IntCase{"-", TRUE, 0, FALSE},
                      IntCase{"2147483647", TRUE, 2147483647u, TRUE}, IntCase{"2147483648", TRUE, 0, FALSE},
                      IntCase{"2147483648", FALSE, 2147483648u, TRUE}, IntCase{"-2147483648", TRUE, 0x80000000u, TRUE},
                      IntCase{"-2147483649", TRUE, 0, FALSE}, IntCase{"4294967295", FALSE, 4294967295u, TRUE},
                      IntCase{"4294967296", FALSE, 0, FALSE}, IntCase{"4294967296", TRUE, 0, FALSE},
                      IntCase{"99999999999999999999", FALSE, 0, FALSE}));

TEST_F(EditTest, GetIntOfAMissingItemFails) {
    // It starts as TRUE so that the failure has to be written, not merely left standing.
    BOOL translated = TRUE;
    EXPECT_EQ(::GetDlgItemInt(Dlg(), 4242, &translated, TRUE), 0u);
    EXPECT_FALSE(translated);
}

TEST_F(EditTest, SetIntWritesSignedOrUnsignedDecimal) {
    // The same bits give different texts: -5 is written as "-5" when signed and as 2^32 - 5 =
    // 4294967291 when unsigned. 65535 fits both ways and is the same in each.
    struct {
        UINT value;
        BOOL isSigned;
        const char* text;
    } cases[] = {
        {65535, FALSE, "65535"},
        {65535, TRUE, "65535"},
        {0, TRUE, "0"},
        {static_cast<UINT>(-5), TRUE, "-5"},
        {static_cast<UINT>(-5), FALSE, "4294967291"},
        {0x80000000u, TRUE, "-2147483648"},
        {0xFFFFFFFFu, FALSE, "4294967295"},
    };
    for (auto& c : cases) {
        ::SetDlgItemInt(Dlg(), IDC_EDIT2, c.value, c.isSigned);
        EXPECT_EQ(TextOf(Item(IDC_EDIT2)), c.text);
        BOOL translated = FALSE;
        // Reading back with the same sign flag must give the original bits, so the two helpers
        // agree even at the ends of the range.
        EXPECT_EQ(::GetDlgItemInt(Dlg(), IDC_EDIT2, &translated, c.isSigned), c.value);
        EXPECT_TRUE(translated);
    }
}

}  // namespace
}  // namespace wintest
