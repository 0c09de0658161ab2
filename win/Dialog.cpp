// Dialogs and the dialog keyboard: dialogs built from templates in dialog
// units (the base units follow the template's font at the display's DPI),
// the dialog item calls, the dialog procedure's defaults (DefDlgProc, the
// default button, EndDialog), and IsDialogMessage, which moves the focus
// with Tab and the arrows, treats a group of radio buttons as one stop and
// turns Enter and Escape into the default button and Cancel. What a
// control keeps from that keyboard it says through WM_GETDLGCODE.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "win/Internal.h"
#include "win/Resources.h"
#include "win/State.h"

using namespace win::detail;

// Searches direct children only and returns the first match in child order, so with duplicate ids
// the later control is unreachable by id, and a control nested in a container is not found.
HWND GetDlgItem(HWND dialog, int id) {
    Window* w = Find(dialog);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (cw && cw->id == id) return c;
    }
    return nullptr;
}

// The result 0 covers both an unknown handle and a window whose id is 0.
int GetDlgCtrlID(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->id : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    return SetWindowTextA(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // A missing item still leaves the caller a terminated empty string, provided the buffer
        // has room for one character.
        if (size > 0) buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The flag decides how the same 32 bits are written: 0xFFFFFFFF becomes "-1" when signed and
    // "4294967295" when not.
    std::string t = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, t.c_str());
}

// Skips leading blanks and reads digits up to the first other character, so "  12ab" gives 12.
// Since 0 is also a valid value, only the translated flag tells it apart from a failure; it is
// cleared first and set only on success.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    int len = GetWindowTextLengthA(item);
    // The extra character holds the terminator; the resize below then cuts the string to the text
    // actually received.
    std::string t(static_cast<size_t>(len) + 1, '\0');
    GetWindowTextA(item, t.data(), len + 1);
    t.resize(strlen(t.c_str()));
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    bool negative = false;
    // Without isSigned a minus sign is no digit, so "-5" fails with no digits read.
    if (isSigned && i < t.size() && t[i] == '-') {
        negative = true;
        ++i;
    }
    size_t start = i;
    unsigned long long v = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        v = v * 10 + static_cast<unsigned>(t[i] - '0');
        // Checked after each digit, so v is at most 4294967295 before the next multiplication and
        // cannot overflow its 64 bits, however long the text is.
        if (v > 0xFFFFFFFFull) return 0;
        ++i;
    }
    if (i == start) return 0;
    if (isSigned) {
        // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
        // The sign is applied in 64 bits below because that magnitude does not fit a positive int.
        if (negative ? v > 2147483648ull : v > 2147483647ull) return 0;
        if (translated) *translated = TRUE;
        long long s = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
        return static_cast<UINT>(static_cast<int>(s));
    }
    if (translated) *translated = TRUE;
    return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(GetDlgItem(dialog, id), msg, wParam, lParam);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessageA(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

// Checks one button and clears the others of the inclusive id range. With ids 10 to 12 and checkId
// 11, buttons 10 and 12 are cleared. Gaps in the ids are skipped, and a checkId outside the range
// clears them all.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id) {
        if (HWND item = GetDlgItem(dialog, id))
            SendMessageA(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

namespace {
// Flattens the dialog depth first into keyboard order. A container with WS_EX_CONTROLPARENT is
// replaced by its contents and is never an item itself. Hidden and disabled controls are kept,
// because callers need their place in the order.
void CollectDialogItems(HWND parent, std::vector<HWND>& out) {
    Window* w = Find(parent);
    if (!w) return;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw) continue;
        if (cw->exStyle & WS_EX_CONTROLPARENT) CollectDialogItems(c, out);
        else out.push_back(c);
    }
}

// A control the dialog keyboard can move to: it and the containers between
// it and the dialog have the visible style and not the disabled one. The
// dialog itself does not count, so this holds while a dialog is still
// hidden (it sets its first focus before it is shown).
bool UsableInDialog(HWND dialog, HWND h) {
    // Reaching the top without meeting the dialog leaves h null, so a window outside the dialog is
    // not usable.
    for (; h && h != dialog; h = GetParent(h)) {
        Window* w = Find(h);
        if (!w || (w->style & (WS_VISIBLE | WS_DISABLED)) != WS_VISIBLE) return false;
    }
    return h == dialog;
}

// Maps a window to the listed item it is or lies within, since the focus may be in an inner window
// of a control made of several windows.
HWND ItemContaining(const std::vector<HWND>& items, HWND h) {
    for (HWND it : items)
        if (IsAncestorOrSelf(it, h)) return it;
    return nullptr;
}
}  // namespace

// Returns the neighbouring usable tab stop, wrapping at both ends; a sole stop is its own
// neighbour. A null control, or one within no item, gives the first stop, or the last when going
// back. Null means the dialog has no usable stop.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> items;
    CollectDialogItems(dialog, items);
    std::vector<HWND> stops;
    for (HWND h : items) {
        Window* w = Find(h);
        if (w && (w->style & WS_TABSTOP) && UsableInDialog(dialog, h)) stops.push_back(h);
    }
    if (stops.empty()) return nullptr;
    HWND cur = control ? ItemContaining(items, control) : nullptr;
    auto it = std::find(stops.begin(), stops.end(), cur);
    if (it == stops.end()) {
        if (!cur) return previous ? stops.back() : stops.front();
        // The current item is no tab stop: continue from its place.
        auto pos = std::find(items.begin(), items.end(), cur);
        if (!previous) {
            for (auto p = pos; p != items.end(); ++p)
                if (auto s = std::find(stops.begin(), stops.end(), *p); s != stops.end() && *p != cur) return *s;
            return stops.front();
        }
        // The reverse iterator made from pos starts at the item just before it, so the current
        // item is not looked at.
        for (auto p = std::make_reverse_iterator(pos); p != items.rend(); ++p)
            if (auto s = std::find(stops.begin(), stops.end(), *p); s != stops.end()) return *s;
        return stops.back();
    }
    if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
    return (it + 1 == stops.end()) ? stops.front() : *(it + 1);
}

// Steps to the next usable sibling of the group, wrapping inside it, and returns the control
// itself when there is no other. Null means the control is not a descendant of the dialog.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    // The group lies among the control's siblings: in the dialog, or in a
    // container of it.
    Window* c = Find(control);
    if (!c || !c->parent || !IsChild(dialog, control)) return nullptr;
    const auto& sib = Get(c->parent).children.list();
    auto pos = std::find(sib.begin(), sib.end(), control);
    size_t i = static_cast<size_t>(pos - sib.begin());
    // A group runs from a WS_GROUP sibling up to, but not including, the next one; the ends of the
    // sibling list also bound it. Here last is one past the end.
    size_t first = i;
    while (first > 0 && !(Get(sib[first]).style & WS_GROUP)) --first;
    size_t last = i + 1;
    while (last < sib.size() && !(Get(sib[last]).style & WS_GROUP)) ++last;
    size_t n = last - first;
    size_t k = i - first;
    for (size_t step = 1; step < n; ++step) {
        // Adding n before subtracting keeps the unsigned value from going below zero. With three
        // members and k = 0, the first step back gives (0 + 3 - 1) % 3 = 2, the last member.
        size_t j = previous ? first + (k + n - step) % n : first + (k + step) % n;
        if (UsableInDialog(dialog, sib[j])) return sib[j];
    }
    return control;
}

namespace {
// What a control keeps from the dialog keyboard, and what kind it is.
LRESULT DlgCode(HWND h, const MSG* msg = nullptr) {
    if (!h || !Find(h)) return 0;
    return SendMessageA(h, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

bool IsAutoRadio(HWND h) {
    Window* w = Find(h);
    // The button type is a value within the masked bits, not a flag, so it has to be compared
    // whole.
    return w && UpperCase(*w->className) == "BUTTON" && (w->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

// The members of h's group among its siblings, first and last.
void GroupBounds(HWND h, HWND& first, HWND& last) {
    first = last = h;
    Window* w = Find(h);
    if (!w || !w->parent) return;
    const auto& sib = Get(w->parent).children.list();
    size_t i = static_cast<size_t>(std::find(sib.begin(), sib.end(), h) - sib.begin());
    if (i >= sib.size()) return;
    size_t a = i;
    while (a > 0 && !(Get(sib[a]).style & WS_GROUP)) --a;
    size_t b = i;
    while (b + 1 < sib.size() && !(Get(sib[b + 1]).style & WS_GROUP)) ++b;
    first = sib[a];
    last = sib[b];
}

// The Tab key reaches a group of radio buttons at its checked button.
HWND CheckedRadioOfGroup(HWND dialog, HWND radio) {
    if (!(DlgCode(radio) & DLGC_RADIOBUTTON)) return radio;
    HWND h = radio;
    // Walks the group once round, ending on return to the start. GetNextDlgGroupItem passes over
    // unusable members, so a checked but disabled button is not chosen and the original stop is
    // kept. The guard bounds the walk if it never comes back to the start.
    for (int guard = 0; guard < 1024 && h; ++guard) {
        if ((DlgCode(h) & DLGC_RADIOBUTTON) && SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED) return h;
        h = GetNextDlgGroupItem(dialog, h, FALSE);
        if (h == radio) break;
    }
    return radio;
}
}  // namespace

// TRUE means the message has been dealt with, either as a dialog key or by dispatching it here, so
// the caller must not dispatch it again. FALSE leaves a message for some other window to the
// caller.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
    if (!msg || !Find(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        HWND focus = GetFocus();
        // A focus outside the dialog claims no keys, so code is 0 and the dialog handling applies.
        LRESULT code = (focus && IsChild(dialog, focus)) ? DlgCode(focus, msg) : 0;
        switch (msg->wParam) {
        case VK_TAB: {
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
            bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            // A group of radio buttons is one stop: the search leaves it
            // from its first member going back, from its last going on.
            HWND from = focus;
            // With radio buttons A, B, C and then OK, Tab from B searches from C and reaches OK;
            // searching from B could stop at C and stay in the group.
            if (code & DLGC_RADIOBUTTON) {
                HWND first, last;
                GroupBounds(focus, first, last);
                from = back ? first : last;
            }
            HWND next = GetNextDlgTabItem(dialog, from, back);
            if (next) {
                // The stop found may be any member of a radio group, so it is exchanged for the
                // checked one before the focus moves.
                next = CheckedRadioOfGroup(dialog, next);
                SetFocus(next);
                // Selects the whole text of an edit control, so that typing replaces it.
                if (DlgCode(next) & DLGC_HASSETSEL) SendMessageA(next, EM_SETSEL, 0, -1);
            }
            return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (!focus || (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS))) break;
            // The arrows move through the focus's group, past statics;
            // an automatic radio button they reach is checked, as a click
            // would check it.
            bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            HWND next = focus;
            // The walk normally ends at the focus again, but a focus that has become unusable is
            // never returned, and a group of nothing but statics would then go round forever
            // without the bound.
            for (int guard = 0; guard < 1024; ++guard) {
                next = GetNextDlgGroupItem(dialog, next, back);
                if (!next || next == focus || !(DlgCode(next) & DLGC_STATIC)) break;
            }
            if (next && next != focus && !(DlgCode(next) & DLGC_STATIC)) {
                SetFocus(next);
                // A button already checked gets the focus only, with no second click.
                if (IsAutoRadio(next) && SendMessageA(next, BM_GETCHECK, 0, 0) != BST_CHECKED)
                    SendMessageA(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            if (code & DLGC_WANTALLKEYS) break;
            // A push button with the focus is the default for the while;
            // else the dialog's default button, else IDOK.
            int id = IDOK;
            Window* fw = Find(focus);
            // The id is looked up below among the dialog's direct children, so a button inside a
            // container cannot be used by its id and falls to the default instead.
            if (fw && fw->parent == dialog && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                id = fw->id;
            } else {
                LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
            }
            HWND button = GetDlgItem(dialog, id);
            // A disabled button swallows the key. With no such button at all, the command is still
            // sent, with a null control handle.
            if (button && !IsEffectivelyEnabled(button)) return TRUE;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            return TRUE;
        }
        case VK_ESCAPE: {
            if (code & DLGC_WANTALLKEYS) break;
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsEffectivelyEnabled(cancel)) return TRUE;
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        default:
            break;
        }
    }
    // Keys handled above return before this point, so they are not translated and produce no
    // WM_CHAR.
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

// Only records the result, marks the dialog as ended and hides it; the window is not destroyed
// here. A second call overwrites the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    Window* w = Find(dialog);
    if (!w) return FALSE;
    if (!w->dialog) w->dialog = std::make_unique<DialogData>();
    w->dialog->result = result;
    w->dialog->ended = true;
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    // The dialog procedure sees each message first, and a nonzero answer is returned as the final
    // result. Zero lets the defaults below run.
    if (w->dialog && w->dialog->proc) {
        INT_PTR r = w->dialog->proc(hwnd, msg, wParam, lParam);
        if (r) return r;
    }
    switch (msg) {
    case DM_GETDEFID: {
        // An id of 0 counts as not set, so DM_SETDEFID with 0 brings back the search by button
        // style.
        if (w->dialog && w->dialog->defId) return MAKELRESULT(w->dialog->defId, DC_HASDEFID);
        // Else the push button with the default style, else none (IDOK).
        for (HWND c : w->children) {
            Window* cw = Find(c);
            if (cw && UpperCase(*cw->className) == "BUTTON" && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                return MAKELRESULT(cw->id, DC_HASDEFID);
        }
        return MAKELRESULT(IDOK, DC_HASDEFID);
    }
    case DM_SETDEFID:
        if (!w->dialog) w->dialog = std::make_unique<DialogData>();
        w->dialog->defId = static_cast<int>(wParam);
        return TRUE;
    case WM_CLOSE:
        // Closing is turned into a Cancel command and nothing is destroyed here, so the dialog
        // procedure decides what happens.
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_INITDIALOG:
        return TRUE;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// Converts in place with the dialog's own base units: 4 horizontal units make one baseUnitX, 8
// vertical units one baseUnitY. A window without dialog data uses the defaults of DialogData.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    Window* w = Find(dialog);
    if (!w || !rect) return FALSE;
    const DialogData none;
    const DialogData& d = w->dialog ? *w->dialog : none;
    rect->left = MulDiv(rect->left, d.baseUnitX, 4);
    rect->right = MulDiv(rect->right, d.baseUnitX, 4);
    rect->top = MulDiv(rect->top, d.baseUnitY, 8);
    rect->bottom = MulDiv(rect->bottom, d.baseUnitY, 8);
    return TRUE;
}

// Fixed values, horizontal in the low word and vertical in the high one. They do not follow a
// dialog's font, so MapDialogRect is the one to use for a particular dialog.
LONG GetDialogBaseUnits() {
    return MAKELONG(8, 16);
}

namespace win::detail {

// Creates the dialog hidden, then its items, sends WM_INITDIALOG and only then shows it. Returns
// null if creation fails or the dialog is destroyed along the way.
HWND CreateDialogFromTemplate(HINSTANCE instance, const ::win::DialogTemplate* t, HWND parent, DLGPROC proc,
                              LPARAM param) {
    if (!t) return nullptr;
    RegisterBuiltinClasses();
    int fontHeight = 12;
    HFONT font = nullptr;
    if (t->style & DS_SETFONT) {
        fontHeight = MulDiv(t->pointSize, win::DisplayDpi(), 72);
        // A negative height asks for the character height rather than the cell height, which
        // matches a point size.
        font = CreateFontA(-fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, t->charSet, 0, 0, 0, 0, t->faceName);
    }
    // The width unit is half the font height, rounded up. At 96 DPI an 8 point font gives a height
    // of 11 and units of 6 and 11, so an item of 50 by 14 units becomes 75 by 19 pixels.
    int bux = (fontHeight + 1) / 2, buy = fontHeight;
    auto px = [&](int v, bool horizontal) { return MulDiv(v, horizontal ? bux : buy, horizontal ? 4 : 8); };
    // Visibility is held back until the items exist and WM_INITDIALOG has run.
    DWORD style = t->style & ~WS_VISIBLE;
    // A pop-up's rectangle is in screen coordinates, relative to its owner.
    int x = px(t->x, true), y = px(t->y, false);
    if (!(style & WS_CHILD) && parent) {
        POINT o{0, 0};
        ClientToScreen(parent, &o);
        x += o.x;
        y += o.y;
    }
    HWND dlg = CreateWindowExA(t->exStyle, "#32770", t->caption ? t->caption : "", style, x, y, px(t->cx, true),
                               px(t->cy, false), parent, nullptr, instance, nullptr);
    if (!dlg) return nullptr;
    {
        Window& w = Get(dlg);
        if (!w.dialog) w.dialog = std::make_unique<DialogData>();
        // Attached only once CreateWindowExA has returned, so the procedure is not called from
        // here for messages sent during the dialog's own creation.
        w.dialog->proc = proc;
        w.dialog->baseUnitX = bux;
        w.dialog->baseUnitY = buy;
        w.dialog->font = font;
        w.font = font;
    }
    for (size_t i = 0; i < t->itemCount; ++i) {
        const auto& it = t->items[i];
        HWND c = CreateWindowExA(it.exStyle, it.className, it.text ? it.text : "", it.style | WS_CHILD, px(it.x, true),
                                 px(it.y, false), px(it.cx, true), px(it.cy, false), dlg,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(it.id)), instance, nullptr);
        // An item that could not be created is skipped and the dialog goes on without it.
        if (c && font) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // Creating the items sends messages that may destroy the dialog, so the handle is checked
    // again here and after WM_INITDIALOG.
    if (!Find(dlg)) return nullptr;
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    if (SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && Find(dlg)) {
        // Searched anew, because the handler of WM_INITDIALOG may have disabled, hidden or added
        // controls since first was found.
        HWND f = GetNextDlgTabItem(dlg, nullptr, FALSE);
        if (f) SetFocus(f);
    }
    if (!Find(dlg)) return nullptr;
    if (t->style & WS_VISIBLE) ShowWindow(dlg, SW_SHOW);
    return dlg;
}

}  // namespace win::detail
