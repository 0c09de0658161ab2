// The standard controls: button (push, check box, radio, owner-drawn),
// static, edit, drop-down list combo box and the IP address control.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "win/Input.h"
#include "win/Internal.h"
#include "win/State.h"
#include "win/Text.h"

using namespace win::detail;

namespace {

std::string UpperName(const std::string& s) {
    std::string r = s;
    for (auto& c : r) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return r;
}

bool IsClass(HWND h, const char* name) {
    Window* w = Find(h);
    return w && UpperName(w->className) == UpperName(name);
}

template <class T>
T* DataOf(HWND h) {
    Window* w = Find(h);
    if (!w) return nullptr;
    if (!w->data) w->data = std::make_unique<T>();
    return dynamic_cast<T*>(w->data.get());
}

bool PointInClient(HWND h, LPARAM lParam) {
    RECT r;
    GetClientRect(h, &r);
    int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// ---- buttons --------------------------------------------------------------------

struct ButtonData : ControlData {
    int check = BST_UNCHECKED;
    bool pushed = false;
};

DWORD ButtonType(Window& w) { return w.style & BS_TYPEMASK; }

bool IsRadioType(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsCheckType(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }

void SetCheckState(HWND h, int check) {
    Window* w = Find(h);
    auto* d = DataOf<ButtonData>(h);
    if (!w || !d) return;
    DWORD t = ButtonType(*w);
    if (!IsRadioType(t) && !IsCheckType(t)) return;
    if (check == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) check = BST_CHECKED;
    if (d->check != check) {
        d->check = check;
        Touch(*w);
    }
}

// The radio buttons of h's group: from the nearest sibling at or before h
// that has the group style, up to the next sibling with it.
std::vector<HWND> RadioGroup(HWND h) {
    std::vector<HWND> out;
    Window* w = Find(h);
    if (!w || !w->parent) return out;
    auto& sib = Get(w->parent).children;
    auto pos = std::find(sib.begin(), sib.end(), h);
    size_t i = static_cast<size_t>(pos - sib.begin());
    size_t first = i;
    while (first > 0 && !(Get(sib[first]).style & WS_GROUP)) --first;
    for (size_t j = first; j < sib.size(); ++j) {
        if (j > first && (Get(sib[j]).style & WS_GROUP)) break;
        if (IsClass(sib[j], "BUTTON") && IsRadioType(ButtonType(Get(sib[j])))) out.push_back(sib[j]);
    }
    return out;
}

void ButtonClicked(HWND h) {
    Window* w = Find(h);
    if (!w) return;
    DWORD t = ButtonType(*w);
    auto* d = DataOf<ButtonData>(h);
    if (t == BS_AUTOCHECKBOX) {
        SetCheckState(h, d->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    } else if (t == BS_AUTO3STATE) {
        SetCheckState(h, (d->check + 1) % 3);
    } else if (t == BS_AUTORADIOBUTTON) {
        for (HWND r : RadioGroup(h))
            if (r != h) SetCheckState(r, BST_UNCHECKED);
        SetCheckState(h, BST_CHECKED);
    }
    NotifyParent(h, BN_CLICKED);
}

void SetPushed(HWND h, bool pushed) {
    auto* d = DataOf<ButtonData>(h);
    if (d && d->pushed != pushed) {
        d->pushed = pushed;
        Touch(h);
        InvalidateRect(h, nullptr, FALSE);
    }
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* d = DataOf<ButtonData>(h);
    switch (msg) {
    case WM_LBUTTONDOWN:
        SetFocus(h);
        SetCapture(h);
        SetPushed(h, true);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == h) SetPushed(h, PointInClient(h, lParam));
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == h) {
            // A release outside the button takes the press back.
            bool click = d->pushed && PointInClient(h, lParam);
            ReleaseCapture();
            SetPushed(h, false);
            if (click) ButtonClicked(h);
        }
        return 0;
    case WM_CAPTURECHANGED:
        SetPushed(h, false);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) SetPushed(h, true);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && d->pushed) {
            SetPushed(h, false);
            ButtonClicked(h);
        }
        return 0;
    case BM_CLICK:
        if (IsEffectivelyEnabled(h)) ButtonClicked(h);
        return 0;
    case BM_GETCHECK:
        return d->check;
    case BM_SETCHECK:
        SetCheckState(h, static_cast<int>(wParam));
        return 0;
    case BM_GETSTATE:
        return d->check | (d->pushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
    case BM_SETSTATE:
        SetPushed(h, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        Window& w = Get(h);
        w.style = (w.style & 0xFFFF0000u) | static_cast<DWORD>(wParam & 0xFFFF);
        Touch(w);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Touch(h);
        InvalidateRect(h, nullptr, FALSE);
        // Only a button with the notify style tells its parent.
        if (Get(h).style & BS_NOTIFY) NotifyParent(h, msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE: {
        DWORD t = ButtonType(Get(h));
        if (t == BS_GROUPBOX) return DLGC_STATIC;
        if (IsRadioType(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (IsCheckType(t)) return DLGC_BUTTON;
        return DLGC_BUTTON | (t == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    default:
        return DefWindowProcA(h, msg, wParam, lParam);
    }
}

// ---- static ---------------------------------------------------------------------

LRESULT StaticProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (Get(h).style & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return DefWindowProcA(h, msg, wParam, lParam);
    }
}

// ---- edit (shared by the edit box and the IP address fields) ----------------------

struct EditData : ControlData {
    int selStart = 0, selEnd = 0;
    bool caretAtStart = false;  // the caret is at selStart, the anchor at selEnd
    size_t limit = 30000;
};

// Start of the character that ends at or before pos.
int PrevCharStart(const std::string& t, int pos) {
    int i = 0, last = 0;
    while (i < pos) {
        last = i;
        i += (win::IsGbkLeadByte(static_cast<unsigned char>(t[i])) && i + 1 < static_cast<int>(t.size())) ? 2 : 1;
    }
    return last;
}

int NextCharEnd(const std::string& t, int pos) {
    if (pos >= static_cast<int>(t.size())) return static_cast<int>(t.size());
    return pos + ((win::IsGbkLeadByte(static_cast<unsigned char>(t[pos])) && pos + 1 < static_cast<int>(t.size())) ? 2 : 1);
}

// Moves pos back onto a character boundary.
int SnapToChar(const std::string& t, int pos) {
    pos = std::clamp(pos, 0, static_cast<int>(t.size()));
    int i = 0;
    while (i < pos) {
        int n = NextCharEnd(t, i);
        if (n > pos) return i;
        i = n;
    }
    return i;
}

void EditSetSel(HWND h, int start, int end) {
    Window* w = Find(h);
    auto* d = DataOf<EditData>(h);
    if (!w || !d) return;
    int len = static_cast<int>(w->text.size());
    if (start < 0) {
        start = end = d->selEnd;
    }
    if (end < 0 || end > len) end = len;
    start = std::min(start, len);
    // The first position is the anchor, the second the caret.
    bool caretAtStart = start > end;
    if (caretAtStart) std::swap(start, end);
    start = SnapToChar(w->text, start);
    end = SnapToChar(w->text, end);
    d->caretAtStart = caretAtStart && start != end;
    if (d->selStart != start || d->selEnd != end) {
        d->selStart = start;
        d->selEnd = end;
        Touch(*w);
    }
}

void EditChanged(HWND h, bool notify) {
    Touch(h);
    InvalidateRect(h, nullptr, FALSE);
    if (notify) {
        NotifyParent(h, EN_UPDATE);
        NotifyParent(h, EN_CHANGE);
    }
}

// Replaces the selection with s; false when the limit refuses it.
bool EditReplaceSel(HWND h, const std::string& s) {
    Window* w = Find(h);
    auto* d = DataOf<EditData>(h);
    if (!w || !d) return false;
    std::string t = w->text;
    int a = d->selStart, b = d->selEnd;
    if (t.size() - static_cast<size_t>(b - a) + s.size() > d->limit) {
        NotifyParent(h, EN_MAXTEXT);
        return false;
    }
    t = t.substr(0, a) + s + t.substr(b);
    w->text = t;
    d->selStart = d->selEnd = a + static_cast<int>(s.size());
    return true;
}

void EditBackspace(HWND h) {
    Window* w = Find(h);
    auto* d = DataOf<EditData>(h);
    if (d->selStart == d->selEnd) {
        if (d->selStart == 0) return;
        d->selStart = PrevCharStart(w->text, d->selStart);
    }
    EditReplaceSel(h, "");
}

void EditDelete(HWND h) {
    Window* w = Find(h);
    auto* d = DataOf<EditData>(h);
    if (d->selStart == d->selEnd) {
        if (d->selEnd >= static_cast<int>(w->text.size())) return;
        d->selEnd = NextCharEnd(w->text, d->selEnd);
    }
    EditReplaceSel(h, "");
}

// The caret keys: Left, Right, Home and End move the caret; with Shift held
// they move the caret's end of the selection and keep its anchor. Ctrl+A
// selects the whole text.
bool EditCaretKey(HWND h, WPARAM vk) {
    Window* w = Find(h);
    auto* d = DataOf<EditData>(h);
    int len = static_cast<int>(w->text.size());
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (vk == 'A' && (GetKeyState(VK_CONTROL) & 0x8000)) {
        EditSetSel(h, 0, len);
        return true;
    }
    int caret = d->caretAtStart ? d->selStart : d->selEnd;
    int anchor = d->caretAtStart ? d->selEnd : d->selStart;
    bool collapsed = d->selStart == d->selEnd;
    switch (vk) {
    case VK_LEFT:
        caret = shift ? PrevCharStart(w->text, caret) : collapsed ? PrevCharStart(w->text, d->selStart) : d->selStart;
        break;
    case VK_RIGHT:
        caret = shift ? NextCharEnd(w->text, caret) : collapsed ? NextCharEnd(w->text, d->selEnd) : d->selEnd;
        break;
    case VK_HOME: caret = 0; break;
    case VK_END: caret = len; break;
    default: return false;
    }
    EditSetSel(h, shift ? anchor : caret, caret);
    return true;
}

// EM_SETSEL from code, or a selection the user made (dropped when the field
// no longer takes input by the time it arrives).
void EditSelectMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_VELK_USERSELECT && !win::input::AcceptsInput(h)) return;
    EditSetSel(h, static_cast<int>(static_cast<intptr_t>(wParam)), static_cast<int>(lParam));
}

// The bytes of one WM_CHAR / WM_IME_CHAR.
std::string CharBytes(UINT msg, WPARAM wParam) {
    if (msg == WM_IME_CHAR && wParam > 0xFF) return std::string{static_cast<char>((wParam >> 8) & 0xFF), static_cast<char>(wParam & 0xFF)};
    return std::string(1, static_cast<char>(wParam & 0xFF));
}

LRESULT EditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* d = DataOf<EditData>(h);
    Window& w = Get(h);
    switch (msg) {
    case WM_CHAR:
    case WM_IME_CHAR: {
        if (w.style & ES_READONLY) return 0;
        if (msg == WM_CHAR && wParam == VK_BACK) {
            EditBackspace(h);
            EditChanged(h, true);
            return 0;
        }
        std::string s = CharBytes(msg, wParam);
        if (s.size() == 1 && static_cast<unsigned char>(s[0]) < 0x20) return 0;
        if ((w.style & ES_NUMBER) && !(s.size() == 1 && s[0] >= '0' && s[0] <= '9')) return 0;
        if (EditReplaceSel(h, s)) EditChanged(h, true);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_DELETE && !(w.style & ES_READONLY)) {
            EditDelete(h);
            EditChanged(h, true);
        } else {
            EditCaretKey(h, wParam);
        }
        return 0;
    case WM_VELK_USERSELECT:
    case EM_SETSEL:
        EditSelectMessage(h, msg, wParam, lParam);
        return 0;
    case EM_GETSEL:
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(d->selStart);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(d->selEnd);
        return MAKELRESULT(d->selStart, d->selEnd);
    case EM_REPLACESEL:
        EditReplaceSel(h, lParam ? reinterpret_cast<const char*>(lParam) : "");
        EditChanged(h, true);
        return 0;
    case EM_LIMITTEXT:
        d->limit = wParam ? wParam : 0x7FFFFFFE;
        return 0;
    case EM_SETREADONLY:
        w.style = wParam ? (w.style | ES_READONLY) : (w.style & ~ES_READONLY);
        Touch(w);
        return TRUE;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcA(h, msg, wParam, lParam);
        if (Window* again = Find(h)) {
            d->selStart = d->selEnd = 0;
            Touch(*again);
            InvalidateRect(h, nullptr, FALSE);
        }
        NotifyParent(h, EN_UPDATE);
        NotifyParent(h, EN_CHANGE);
        return r;
    }
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_SETFOCUS:
        NotifyParent(h, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        NotifyParent(h, EN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    default:
        return DefWindowProcA(h, msg, wParam, lParam);
    }
}

// ---- combo box ---------------------------------------------------------------------

struct ComboData : ControlData {
    std::vector<std::string> items;
    int cur = -1;
    int listHeight = 0;  // height asked for: the selection field plus the list
    bool sizing = false;
};

bool HasDropDown(Window& w) {
    DWORD type = w.style & CBS_DROPDOWNLIST;
    return type == CBS_DROPDOWN || type == CBS_DROPDOWNLIST;
}

// A combo box with a drop-down list is only as high as its selection field
// (13/8 of the font's height); the height it is given also covers the list,
// which opens below it, so the window does not cover the controls there.
void FitComboHeight(HWND h) {
    Window* w = Find(h);
    auto* d = DataOf<ComboData>(h);
    if (!w || !d || !HasDropDown(*w) || d->sizing) return;
    int fontHeight = 12;
    LOGFONTA lf;
    bool deleted = false;
    if (w->font && FontInfo(w->font, lf, deleted) && lf.lfHeight != 0) fontHeight = std::abs(static_cast<int>(lf.lfHeight));
    int field = 13 * fontHeight / 8;
    int height = w->rect.bottom - w->rect.top;
    if (height == field) return;
    if (height > field) {
        // The height given covers the drop-down list too: it is kept, and
        // published for drawing the list.
        d->listHeight = height;
        win::SetWindowProp(h, "listHeight", std::to_string(height));
    }
    d->sizing = true;
    SetWindowPos(h, nullptr, 0, 0, w->rect.right - w->rect.left, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if ((d = DataOf<ComboData>(h))) d->sizing = false;
}

void ComboSelectByUser(HWND h, int index) {
    auto* d = DataOf<ComboData>(h);
    if (index < 0 || index >= static_cast<int>(d->items.size())) return;
    if (d->cur != index) {
        d->cur = index;
        Touch(h);
    }
    NotifyParent(h, CBN_SELCHANGE);
    NotifyParent(h, CBN_SELENDOK);
    NotifyParent(h, CBN_CLOSEUP);
}

LRESULT ComboProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* d = DataOf<ComboData>(h);
    Window& w = Get(h);
    int count = static_cast<int>(d->items.size());
    switch (msg) {
    case CB_ADDSTRING: {
        std::string s = lParam ? reinterpret_cast<const char*>(lParam) : "";
        int at = count;
        if (w.style & CBS_SORT) {
            at = 0;
            while (at < count && strcasecmp(d->items[at].c_str(), s.c_str()) <= 0) ++at;
            if (d->cur >= at) ++d->cur;
        }
        d->items.insert(d->items.begin() + at, s);
        Touch(w);
        return at;
    }
    case CB_INSERTSTRING: {
        int at = static_cast<int>(static_cast<intptr_t>(wParam));
        if (at < 0) at = count;
        if (at > count) return CB_ERR;
        d->items.insert(d->items.begin() + at, lParam ? reinterpret_cast<const char*>(lParam) : "");
        if (d->cur >= at) ++d->cur;
        Touch(w);
        return at;
    }
    case CB_DELETESTRING: {
        int at = static_cast<int>(wParam);
        if (at < 0 || at >= count) return CB_ERR;
        d->items.erase(d->items.begin() + at);
        if (d->cur == at) d->cur = -1;
        else if (d->cur > at) --d->cur;
        Touch(w);
        return count - 1;
    }
    case CB_RESETCONTENT:
        d->items.clear();
        d->cur = -1;
        Touch(w);
        return 0;
    case CB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
        return d->cur;
    case CB_SETCURSEL: {
        int at = static_cast<int>(static_cast<intptr_t>(wParam));
        int nw = (at >= 0 && at < count) ? at : -1;
        if (nw != d->cur) {
            d->cur = nw;
            Touch(w);
        }
        return nw == -1 ? CB_ERR : nw;
    }
    case CB_GETLBTEXT: {
        int at = static_cast<int>(wParam);
        if (at < 0 || at >= count || !lParam) return CB_ERR;
        memcpy(reinterpret_cast<char*>(lParam), d->items[at].c_str(), d->items[at].size() + 1);
        return static_cast<LRESULT>(d->items[at].size());
    }
    case CB_GETLBTEXTLEN: {
        int at = static_cast<int>(wParam);
        if (at < 0 || at >= count) return CB_ERR;
        return static_cast<LRESULT>(d->items[at].size());
    }
    case CB_FINDSTRINGEXACT: {
        std::string s = lParam ? reinterpret_cast<const char*>(lParam) : "";
        int start = static_cast<int>(static_cast<intptr_t>(wParam));
        for (int k = 1; k <= count; ++k) {
            int i = ((start < 0 ? -1 : start) + k) % count;
            if (i < 0) i += count;
            if (strcasecmp(d->items[i].c_str(), s.c_str()) == 0) return i;
        }
        return CB_ERR;
    }
    case CB_GETDROPPEDSTATE:
        return 0;
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam) return 0;
        std::string t = d->cur >= 0 ? d->items[d->cur] : "";
        size_t n = std::min<size_t>(t.size(), wParam - 1);
        memcpy(reinterpret_cast<char*>(lParam), t.data(), n);
        reinterpret_cast<char*>(lParam)[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return d->cur >= 0 ? static_cast<LRESULT>(d->items[d->cur].size()) : 0;
    case WM_SETTEXT: {
        std::string s = lParam ? reinterpret_cast<const char*>(lParam) : "";
        for (int i = 0; i < count; ++i)
            if (d->items[i] == s) {
                ComboProc(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                return TRUE;
            }
        return CB_ERR;
    }
    case WM_CREATE:
    case WM_SIZE:
        FitComboHeight(h);
        return 0;
    case WM_SETFONT: {
        LRESULT r = DefWindowProcA(h, msg, wParam, lParam);
        FitComboHeight(h);
        return r;
    }
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_DOWN && d->cur + 1 < count) ComboSelectByUser(h, d->cur + 1);
        if (wParam == VK_UP && d->cur > 0) ComboSelectByUser(h, d->cur - 1);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_VELK_CHOOSEITEM:
        // The user opens the list with a click, which gives the box the focus.
        if (!win::input::AcceptsInput(h)) return 0;
        if (GetFocus() != h) SetFocus(h);
        if (Find(h)) ComboSelectByUser(h, static_cast<int>(wParam));
        return 0;
    case WM_SETFOCUS:
        Touch(h);
        NotifyParent(h, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        Touch(h);
        NotifyParent(h, CBN_KILLFOCUS);
        return 0;
    default:
        return DefWindowProcA(h, msg, wParam, lParam);
    }
}

// ---- IP address control ------------------------------------------------------------

const char* const kIpFieldClass = "SysIPAddressField";

struct IpData : ControlData {
    HWND fields[4] = {};
    int lo[4] = {0, 0, 0, 0};
    int hi[4] = {255, 255, 255, 255};
};

struct IpFieldData : EditData {
    int index = 0;
};

bool IsFieldOf(HWND ip, HWND h) {
    if (!h || GetParent(h) != ip) return false;
    return IsClass(h, kIpFieldClass);
}

int FieldValue(HWND field, bool& blank) {
    Window* w = Find(field);
    blank = !w || w->text.empty();
    if (blank) return 0;
    return std::atoi(w->text.c_str());
}

void SetFieldText(HWND field, const std::string& t) {
    Window* w = Find(field);
    if (!w || w->text == t) return;
    w->text = t;
    auto* d = DataOf<IpFieldData>(field);
    d->selStart = d->selEnd = std::min<int>(d->selEnd, static_cast<int>(t.size()));
    Touch(*w);
}

// The user leaves a field: the parent hears of the value, then it is kept
// within the field's range.
void LeaveField(HWND ip, int i) {
    auto* d = DataOf<IpData>(ip);
    bool blank;
    int v = FieldValue(d->fields[i], blank);
    if (blank) return;
    NMIPADDRESS nm;
    nm.hdr.hwndFrom = ip;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(ip));
    nm.hdr.code = IPN_FIELDCHANGED;
    nm.iField = i;
    nm.iValue = v;
    if (HWND parent = GetParent(ip)) SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    d = DataOf<IpData>(ip);
    if (!d) return;
    int c = std::clamp(nm.iValue, d->lo[i], d->hi[i]);
    if (c != v || nm.iValue != v) {
        SetFieldText(d->fields[i], std::to_string(c));
        NotifyParent(ip, EN_CHANGE);
    }
}

void FocusField(HWND ip, int i, bool selectAll, bool caretAtEnd = false) {
    auto* d = DataOf<IpData>(ip);
    if (i < 0 || i > 3) return;
    HWND f = d->fields[i];
    SetFocus(f);
    int len = GetWindowTextLengthA(f);
    if (selectAll) EditSetSel(f, 0, len);
    else if (caretAtEnd) EditSetSel(f, len, len);
    else EditSetSel(f, 0, 0);
}

void LayoutFields(HWND ip) {
    auto* d = DataOf<IpData>(ip);
    RECT r;
    GetClientRect(ip, &r);
    int w = r.right - r.left, hgt = r.bottom - r.top;
    int dot = std::max(4, w / 24);
    int fw = std::max(1, (w - 3 * dot - 4) / 4);
    for (int i = 0; i < 4; ++i)
        if (d->fields[i]) MoveWindow(d->fields[i], 2 + i * (fw + dot), 1, fw, std::max(1, hgt - 2), FALSE);
}

LRESULT IpFieldProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND ip = GetParent(h);
    auto* d = DataOf<IpFieldData>(h);
    switch (msg) {
    case WM_CHAR: {
        Window& w = Get(h);
        char c = static_cast<char>(wParam & 0xFF);
        if (c >= '0' && c <= '9') {
            bool full = w.text.size() >= 3 && d->selStart == d->selEnd;
            if (full) return 0;
            EditReplaceSel(h, std::string(1, c));
            EditChanged(h, false);
            NotifyParent(ip, EN_CHANGE);
            if (Get(h).text.size() >= 3 && d->selEnd == 3 && d->index < 3) FocusField(ip, d->index + 1, true);
            return 0;
        }
        if (c == '.' || c == ' ') {
            if (!w.text.empty() && d->selStart == d->selEnd && d->index < 3) FocusField(ip, d->index + 1, true);
            return 0;
        }
        if (wParam == VK_BACK) {
            if (d->selStart == d->selEnd && d->selStart == 0) {
                if (d->index > 0) FocusField(ip, d->index - 1, false, true);
                return 0;
            }
            EditBackspace(h);
            EditChanged(h, false);
            NotifyParent(ip, EN_CHANGE);
        }
        return 0;
    }
    case WM_KEYDOWN: {
        int len = GetWindowTextLengthA(h);
        if (wParam == VK_LEFT && d->selStart == d->selEnd && d->selStart == 0 && d->index > 0) {
            FocusField(ip, d->index - 1, false, true);
        } else if (wParam == VK_RIGHT && d->selStart == d->selEnd && d->selEnd == len && d->index < 3) {
            FocusField(ip, d->index + 1, false);
        } else if (wParam == VK_DELETE) {
            EditDelete(h);
            EditChanged(h, false);
            NotifyParent(ip, EN_CHANGE);
        } else {
            EditCaretKey(h, wParam);
        }
        return 0;
    }
    case WM_IME_CHAR:
        return 0;
    case WM_VELK_USERSELECT:
    case EM_SETSEL:
        EditSelectMessage(h, msg, wParam, lParam);
        return 0;
    case EM_GETSEL:
        return EditProc(h, msg, wParam, lParam);
    case WM_LBUTTONDOWN:
        SetFocus(h);
        return 0;
    case WM_SETFOCUS: {
        HWND from = reinterpret_cast<HWND>(wParam);
        if (!IsFieldOf(ip, from)) NotifyParent(ip, EN_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS: {
        HWND to = reinterpret_cast<HWND>(wParam);
        LeaveField(ip, d->index);
        if (!IsFieldOf(ip, to)) NotifyParent(ip, EN_KILLFOCUS);
        return 0;
    }
    default:
        return DefWindowProcA(h, msg, wParam, lParam);
    }
}

LRESULT IpProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* d = DataOf<IpData>(h);
    switch (msg) {
    case WM_CREATE: {
        for (int i = 0; i < 4; ++i) {
            HWND f = CreateWindowExA(0, kIpFieldClass, "", WS_CHILD | WS_VISIBLE | ES_CENTER, 0, 0, 1, 1, h,
                                     reinterpret_cast<HMENU>(static_cast<intptr_t>(i)), nullptr, nullptr);
            d = DataOf<IpData>(h);
            d->fields[i] = f;
            DataOf<IpFieldData>(f)->index = i;
            if (Get(h).style & WS_DISABLED) EnableWindow(f, FALSE);
        }
        LayoutFields(h);
        return 0;
    }
    case WM_SIZE:
        LayoutFields(h);
        return 0;
    case WM_SETFONT:
        for (HWND f : d->fields) SendMessageA(f, WM_SETFONT, wParam, lParam);
        return DefWindowProcA(h, msg, wParam, lParam);
    case WM_ENABLE:
        for (HWND f : d->fields) EnableWindow(f, static_cast<BOOL>(wParam));
        return 0;
    case WM_SETFOCUS:
        FocusField(h, 0, true);
        return 0;
    case WM_LBUTTONDOWN: {
        // A press on a dot between fields goes to the nearest field.
        int x = static_cast<short>(LOWORD(lParam));
        int best = 0, bestDist = 1 << 30;
        for (int i = 0; i < 4; ++i) {
            RECT r;
            GetWindowRect(d->fields[i], &r);
            POINT p{r.left, r.top};
            ScreenToClient(h, &p);
            int cx = p.x + (r.right - r.left) / 2;
            if (std::abs(cx - x) < bestDist) {
                bestDist = std::abs(cx - x);
                best = i;
            }
        }
        FocusField(h, best, false, true);
        return 0;
    }
    case IPM_CLEARADDRESS:
        for (HWND f : d->fields) SetFieldText(f, "");
        return 0;
    case IPM_SETADDRESS: {
        DWORD a = static_cast<DWORD>(lParam);
        for (int i = 0; i < 4; ++i) SetFieldText(d->fields[i], std::to_string((a >> (24 - 8 * i)) & 0xFF));
        return TRUE;
    }
    case IPM_GETADDRESS: {
        DWORD a = 0;
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            bool blank;
            int v = FieldValue(d->fields[i], blank);
            if (!blank) ++n;
            a |= static_cast<DWORD>(std::min(v, 255) & 0xFF) << (24 - 8 * i);
        }
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = a;
        return n;
    }
    case IPM_SETRANGE: {
        if (wParam > 3) return 0;
        int lo = LOBYTE(lParam), hi = HIBYTE(lParam);
        if (lo > hi) return 0;
        d->lo[wParam] = lo;
        d->hi[wParam] = hi;
        return 1;
    }
    case IPM_SETFOCUS: {
        int i = static_cast<int>(wParam);
        if (i < 0 || i > 3) {
            i = 0;
            for (int k = 0; k < 4; ++k)
                if (GetWindowTextLengthA(d->fields[k]) == 0) {
                    i = k;
                    break;
                }
        }
        FocusField(h, i, true);
        return 0;
    }
    case IPM_ISBLANK:
        for (HWND f : d->fields)
            if (GetWindowTextLengthA(f) > 0) return 0;
        return 1;
    case WM_SETTEXT: {
        std::string t = lParam ? reinterpret_cast<const char*>(lParam) : "";
        std::string parts[4];
        int n = 0;
        size_t i = 0;
        bool ok = true;
        while (n < 4 && i <= t.size()) {
            size_t dot = t.find('.', i);
            std::string p = t.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
            if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                ok = false;
                break;
            }
            parts[n++] = std::to_string(std::min(std::atoi(p.c_str()), 255));
            if (dot == std::string::npos) break;
            i = dot + 1;
        }
        // An empty text blanks the control; that is no failure.
        if (t.empty()) {
            n = 0;
            ok = true;
        }
        for (int k = 0; k < 4; ++k) SetFieldText(d->fields[k], k < n ? parts[k] : "");
        return ok ? TRUE : FALSE;
    }
    case WM_GETTEXT: {
        std::string t;
        for (int i = 0; i < 4; ++i) {
            bool blank;
            int v = FieldValue(d->fields[i], blank);
            if (i) t += '.';
            t += std::to_string(std::min(v, 255));
        }
        if (wParam == 0 || !lParam) return 0;
        size_t n = std::min<size_t>(t.size(), wParam - 1);
        memcpy(reinterpret_cast<char*>(lParam), t.data(), n);
        reinterpret_cast<char*>(lParam)[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        char buf[32];
        return IpProc(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
    }
    default:
        return DefWindowProcA(h, msg, wParam, lParam);
    }
}

// ---- scroll bar ----------------------------------------------------------------------

// A scroll bar control: an arrow box at each end, as long as the bar is
// thick, and the track between them with the thumb. It only reports what the
// user does (WM_VSCROLL or WM_HSCROLL to its parent, with the bar as
// lParam); the parent moves what it scrolls and sets the new position.
struct ScrollData : ControlData {
    int min = 0, max = 0;
    UINT page = 0;
    int pos = 0;
    bool tracking = false;
    int trackPos = 0;
    int grab = 0;       // where in the thumb the press was
    bool pressed = false;
};

bool IsVertical(HWND h) { return (Get(h).style & SBS_VERT) != 0; }

// The bar's length along its axis and its thickness.
void BarSize(HWND h, int& length, int& thickness) {
    RECT r;
    GetClientRect(h, &r);
    length = IsVertical(h) ? r.bottom : r.right;
    thickness = IsVertical(h) ? r.right : r.bottom;
}

// The highest position: the end of the range less the page.
int MaxPos(const ScrollData& d) {
    int span = d.max - d.min + 1;
    int page = static_cast<int>(std::min<UINT>(d.page, static_cast<UINT>(std::max(span, 0))));
    return std::max(d.min, d.max - std::max(page - 1, 0));
}

struct BarParts {
    int arrow = 0;                     // length of each arrow box
    int thumbStart = 0, thumbEnd = 0;  // equal when there is no thumb
};

BarParts Parts(HWND h, const ScrollData& d, int pos) {
    BarParts p;
    int length, thickness;
    BarSize(h, length, thickness);
    p.arrow = std::max(0, std::min(thickness, length / 2));
    int track = length - 2 * p.arrow;
    int span = d.max - d.min + 1;
    int room = MaxPos(d) - d.min;
    if (span <= 0 || room <= 0 || track <= 0) return p;  // nothing to scroll
    int thumb = d.page ? MulDiv(track, static_cast<int>(std::min<UINT>(d.page, span)), span) : thickness;
    thumb = std::min(track, std::max(thumb, std::min(track, std::max(thickness / 2, 8))));
    p.thumbStart = p.arrow + MulDiv(track - thumb, std::clamp(pos, d.min, MaxPos(d)) - d.min, room);
    p.thumbEnd = p.thumbStart + thumb;
    return p;
}

void NotifyScroll(HWND h, WORD code, int pos = 0) {
    Window* w = Find(h);
    if (!w || !w->parent) return;
    SendMessageA(w->parent, IsVertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                 reinterpret_cast<LPARAM>(h));
}

int SetScrollData(HWND h, const SCROLLINFO& si) {
    auto* d = DataOf<ScrollData>(h);
    if (si.fMask & SIF_RANGE) {
        d->min = si.nMin;
        d->max = std::max(si.nMin, si.nMax);
    }
    if (si.fMask & SIF_PAGE) d->page = si.nPage;
    d->page = std::min<UINT>(d->page, static_cast<UINT>(d->max - d->min + 1));  // at most the whole range
    if (si.fMask & SIF_POS) d->pos = si.nPos;
    d->pos = std::clamp(d->pos, d->min, MaxPos(*d));
    Touch(h);
    InvalidateRect(h, nullptr, FALSE);
    return d->pos;
}

LRESULT ScrollBarProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* d = DataOf<ScrollData>(h);
    switch (msg) {
    case SBM_SETSCROLLINFO:
        if (!lParam) return d->pos;
        return SetScrollData(h, *reinterpret_cast<const SCROLLINFO*>(lParam));
    case SBM_GETSCROLLINFO: {
        auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!si) return FALSE;
        if (si->fMask & SIF_RANGE) {
            si->nMin = d->min;
            si->nMax = d->max;
        }
        if (si->fMask & SIF_PAGE) si->nPage = d->page;
        if (si->fMask & SIF_POS) si->nPos = d->pos;
        if (si->fMask & SIF_TRACKPOS) si->nTrackPos = d->tracking ? d->trackPos : d->pos;
        return TRUE;
    }
    case SBM_SETPOS: {
        int old = d->pos;
        SCROLLINFO si;
        si.fMask = SIF_POS;
        si.nPos = static_cast<int>(static_cast<intptr_t>(wParam));
        SetScrollData(h, si);
        return old;
    }
    case SBM_GETPOS:
        return d->pos;
    case SBM_SETRANGE: {
        SCROLLINFO si;
        si.fMask = SIF_RANGE;
        si.nMin = static_cast<int>(static_cast<intptr_t>(wParam));
        si.nMax = static_cast<int>(lParam);
        return SetScrollData(h, si);
    }
    case SBM_GETRANGE:
        if (wParam) *reinterpret_cast<int*>(wParam) = d->min;
        if (lParam) *reinterpret_cast<int*>(lParam) = d->max;
        return 0;
    case WM_LBUTTONDOWN: {
        if (Get(h).style & WS_TABSTOP) SetFocus(h);
        if (!Find(h)) return 0;
        int at = IsVertical(h) ? static_cast<short>(HIWORD(lParam)) : static_cast<short>(LOWORD(lParam));
        int length, thickness;
        BarSize(h, length, thickness);
        BarParts p = Parts(h, *d, d->pos);
        if (p.thumbEnd == p.thumbStart) return 0;  // nothing to scroll: the bar is inactive
        SetCapture(h);
        d->pressed = true;
        if (at < p.arrow) {
            NotifyScroll(h, SB_LINEUP);
        } else if (at >= length - p.arrow) {
            NotifyScroll(h, SB_LINEDOWN);
        } else if (at < p.thumbStart) {
            NotifyScroll(h, SB_PAGEUP);
        } else if (at >= p.thumbEnd) {
            NotifyScroll(h, SB_PAGEDOWN);
        } else {
            d->tracking = true;
            d->trackPos = d->pos;
            d->grab = at - p.thumbStart;
            Touch(h);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (!d->tracking || GetCapture() != h) return 0;
        int at = IsVertical(h) ? static_cast<short>(HIWORD(lParam)) : static_cast<short>(LOWORD(lParam));
        int length, thickness;
        BarSize(h, length, thickness);
        BarParts p = Parts(h, *d, d->pos);
        int travel = length - 2 * p.arrow - (p.thumbEnd - p.thumbStart);
        int room = MaxPos(*d) - d->min;
        int start = std::clamp(at - d->grab, p.arrow, p.arrow + std::max(travel, 0));
        int pos = travel > 0 ? d->min + MulDiv(start - p.arrow, room, travel) : d->min;
        if (pos != d->trackPos) {
            d->trackPos = pos;
            Touch(h);
            NotifyScroll(h, SB_THUMBTRACK, pos);
        }
        return 0;
    }
    case WM_LBUTTONUP:
        if (GetCapture() == h) {
            bool tracked = d->tracking;
            int pos = d->trackPos;
            ReleaseCapture();  // ends the tracking (WM_CAPTURECHANGED)
            if (tracked) NotifyScroll(h, SB_THUMBPOSITION, pos);
            if (Find(h)) NotifyScroll(h, SB_ENDSCROLL);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (d->tracking) {
            d->tracking = false;
            Touch(h);
        }
        d->pressed = false;
        return 0;
    case WM_KEYDOWN: {
        WORD code;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
        }
        NotifyScroll(h, code);
        return 0;
    }
    case WM_KEYUP:
        if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_PRIOR ||
            wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
            NotifyScroll(h, SB_ENDSCROLL);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_SIZE:
        Touch(h);
        return 0;
    default:
        return DefWindowProcA(h, msg, wParam, lParam);
    }
}

LRESULT DialogClassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) { return DefDlgProcA(h, msg, wParam, lParam); }

// The text fields keep the characters, the arrows and their selection from
// the dialog keyboard (WM_GETDLGCODE); everything else is theirs.
template <WNDPROC Proc>
LRESULT TextFieldClassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_GETDLGCODE) return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    return Proc(h, msg, wParam, lParam);
}

}  // namespace

namespace win::detail {

void RegisterBuiltinClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    struct { const char* name; WNDPROC proc; HCURSOR cursor; } classes[] = {
        {"BUTTON", ButtonProc, nullptr},
        {"STATIC", StaticProc, nullptr},
        {"EDIT", TextFieldClassProc<EditProc>, LoadCursorA(nullptr, IDC_IBEAM)},
        {"COMBOBOX", ComboProc, nullptr},
        {"SysIPAddress32", IpProc, LoadCursorA(nullptr, IDC_IBEAM)},
        {kIpFieldClass, TextFieldClassProc<IpFieldProc>, LoadCursorA(nullptr, IDC_IBEAM)},
        {"SCROLLBAR", ScrollBarProc, nullptr},
        {"#32770", DialogClassProc, nullptr},
    };
    for (auto& c : classes) {
        WNDCLASSA wc;
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        wc.hCursor = c.cursor;
        RegisterClassA(&wc);
    }
}

int ButtonCheck(HWND hwnd) {
    if (!IsClass(hwnd, "BUTTON")) return 0;
    return DataOf<ButtonData>(hwnd)->check;
}

bool ButtonPushed(HWND hwnd) {
    if (!IsClass(hwnd, "BUTTON")) return false;
    return DataOf<ButtonData>(hwnd)->pushed;
}

void ComboItems(HWND hwnd, std::vector<std::string>& items, int& curSel) {
    items.clear();
    curSel = -1;
    if (!IsClass(hwnd, "COMBOBOX")) return;
    auto* d = DataOf<ComboData>(hwnd);
    items = d->items;
    curSel = d->cur;
}

bool ScrollBarState(HWND hwnd, int& min, int& max, int& page, int& pos, int& thumbStart, int& thumbEnd) {
    if (!IsClass(hwnd, "SCROLLBAR")) return false;
    auto* d = DataOf<ScrollData>(hwnd);
    min = d->min;
    max = d->max;
    page = static_cast<int>(d->page);
    pos = d->pos;
    BarParts p = Parts(hwnd, *d, d->tracking ? d->trackPos : d->pos);
    thumbStart = p.thumbStart;
    thumbEnd = p.thumbEnd;
    return true;
}

bool EditSelection(HWND hwnd, int& start, int& end) {
    if (!IsClass(hwnd, "EDIT") && !IsClass(hwnd, kIpFieldClass)) return false;
    auto* d = DataOf<EditData>(hwnd);
    start = d->selStart;
    end = d->selEnd;
    return true;
}

}  // namespace win::detail
