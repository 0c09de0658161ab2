// The edit field: GBK text with a selection (anchor and caret, kept on
// character boundaries, never inside a two-byte character), typing,
// Backspace and Delete, the caret keys with Shift and Ctrl+A, ES_NUMBER,
// ES_READONLY and the text limit, and the EN_* notifications. Its parts
// serve the IP address control's fields too (ControlsInternal.h).
#include <algorithm>

#include "win/ControlsInternal.h"
#include "win/Input.h"
#include "win/Text.h"

using namespace win::detail;

namespace {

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
    return pos +
           ((win::IsGbkLeadByte(static_cast<unsigned char>(t[pos])) && pos + 1 < static_cast<int>(t.size())) ? 2 : 1);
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

// The bytes of one WM_CHAR / WM_IME_CHAR.
std::string CharBytes(UINT msg, WPARAM wParam) {
    if (msg == WM_IME_CHAR && wParam > 0xFF)
        return std::string{static_cast<char>((wParam >> 8) & 0xFF), static_cast<char>(wParam & 0xFF)};
    return std::string(1, static_cast<char>(wParam & 0xFF));
}

}  // namespace

namespace win::detail {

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
    case VK_HOME:
        caret = 0;
        break;
    case VK_END:
        caret = len;
        break;
    default:
        return false;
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

bool EditSelection(HWND hwnd, int& start, int& end) {
    if (!IsClass(hwnd, "EDIT") && !IsClass(hwnd, kIpFieldClass)) return false;
    auto* d = DataOf<EditData>(hwnd);
    start = d->selStart;
    end = d->selEnd;
    return true;
}

}  // namespace win::detail
