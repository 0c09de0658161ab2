// The IP address control: four field windows of the edit family in one
// control, each holding 0-255 within a range of its own (IPM_SETRANGE),
// clamped when the user leaves the field after the parent heard of it
// (IPN_FIELDCHANGED), with auto-advance after three digits or a dot, the
// arrows and Backspace across the fields, and the address as one DWORD or
// dotted text.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "win/ControlsInternal.h"

using namespace win::detail;

namespace {

// Makes one control out of four child edit fields. IpProc creates them, lays them out and passes
// font, enabled state and focus on to them, while IpFieldProc handles the keys in a field and
// moves the focus to a neighbour. The address itself is not stored: it lives in the fields' texts,
// read through FieldValue and set through SetFieldText. The ranges kept here take effect in
// LeaveField, which runs when a field loses the focus, so until then a text may hold a value
// outside its range.
struct IpData : ControlData {
    HWND fields[4] = {};
    int lo[4] = {0, 0, 0, 0};
    int hi[4] = {255, 255, 255, 255};
};

// Derives from EditData so that the shared edit helpers work on a field; index is its place from
// the left, 0 to 3, and decides which neighbours it has.
struct IpFieldData : EditData {
    int index = 0;
};

bool IsFieldOf(HWND ip, HWND h) {
    if (!h || GetParent(h) != ip) return false;
    return IsClass(h, kIpFieldClass);
}

// A blank field gives 0 as well, so callers must look at `blank` to tell it from a typed 0. The
// value is not limited here: three typed digits can give up to 999.
int FieldValue(HWND field, bool& blank) {
    Window* w = Find(field);
    blank = !w || w->text.empty();
    if (blank) return 0;
    return std::atoi(w->text.c_str());
}

// Writes the text directly and sends no EN_CHANGE; a caller that wants the parent to know must
// notify it.
void SetFieldText(HWND field, const std::string& t) {
    Window* w = Find(field);
    if (!w || w->text == t) return;
    w->text = t;
    auto* d = DataOf<IpFieldData>(field);
    // Collapses the selection to a caret that lies within the new text: with the caret at 3,
    // replacing "200" by "50" puts it at 2.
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
    // The send is synchronous and the parent may write another value into nm.iValue, which is read
    // back below.
    if (HWND parent = GetParent(ip)) SendMessageA(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
    // The parent ran code of its own meanwhile, so the data is looked up again, and nothing more
    // is done if it is gone.
    d = DataOf<IpData>(ip);
    if (!d) return;
    // With a range of 10 to 50, a typed 200 becomes 50; if the parent answered 20, the field gets
    // 20. A value that neither the parent nor the range changed keeps its text as typed.
    int c = std::clamp(nm.iValue, d->lo[i], d->hi[i]);
    if (c != v || nm.iValue != v) {
        SetFieldText(d->fields[i], std::to_string(c));
        NotifyParent(ip, EN_CHANGE);
    }
}

// Selects everything, or puts the caret at the end or the start; selectAll wins over caretAtEnd.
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
    // A width of 124 gives dots of 5 and fields of (124 - 15 - 4) / 4 = 26, placed at 2, 33, 64
    // and 95. The lower limit of 1 keeps a very narrow control from getting negative widths.
    int fw = std::max(1, (w - 3 * dot - 4) / 4);
    for (int i = 0; i < 4; ++i)
        if (d->fields[i]) MoveWindow(d->fields[i], 2 + i * (fw + dot), 1, fw, std::max(1, hgt - 2), FALSE);
}

}  // namespace

namespace win::detail {

LRESULT IpFieldProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND ip = GetParent(h);
    auto* d = DataOf<IpFieldData>(h);
    switch (msg) {
    case WM_CHAR: {
        Window& w = Get(h);
        char c = static_cast<char>(wParam & 0xFF);
        if (c >= '0' && c <= '9') {
            // A fourth digit is dropped, but with a selection the digit replaces the selected
            // part.
            bool full = w.text.size() >= 3 && d->selStart == d->selEnd;
            if (full) return 0;
            EditReplaceSel(h, std::string(1, c));
            EditChanged(h, false);
            NotifyParent(ip, EN_CHANGE);
            // Advances only when the caret is behind the third digit: completing "19" to "192"
            // moves on, while a digit inserted in the middle stays. The last field has nowhere to
            // go.
            if (Get(h).text.size() >= 3 && d->selEnd == 3 && d->index < 3) FocusField(ip, d->index + 1, true);
            return 0;
        }
        if (c == '.' || c == ' ') {
            // A blank field or one with a selection ignores the dot. So in "192." the dot typed
            // after the automatic advance does not skip a second field, because the new field is
            // blank or fully selected.
            if (!w.text.empty() && d->selStart == d->selEnd && d->index < 3) FocusField(ip, d->index + 1, true);
            return 0;
        }
        if (wParam == VK_BACK) {
            // At the start of a field Backspace only moves to the end of the previous one; it
            // deletes nothing there.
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
        // Moves between fields of the same control are not reported, so the parent sees focus
        // enter and leave the control as a whole.
        if (!IsFieldOf(ip, from)) NotifyParent(ip, EN_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS: {
        HWND to = reinterpret_cast<HWND>(wParam);
        // Must come before EN_KILLFOCUS, so that the parent finds the value already clamped when
        // it hears of it.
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
            // The fields are windows of their own, so a control created disabled has to disable
            // them too; later changes come through WM_ENABLE.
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
        // The control hands the focus on, since typing is handled by the fields.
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
            // Compares distances to the fields' centres; on a tie the left one stays chosen.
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
        // The highest byte goes to the first field: 0xC0A80001 becomes 192, 168, 0, 1. The ranges
        // are not applied here.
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
            // Limiting comes before the mask: a 999 still being typed counts as 255, where the
            // mask alone would give 231. A blank field adds 0, and the returned count tells how
            // many were filled.
            a |= static_cast<DWORD>(std::min(v, 255) & 0xFF) << (24 - 8 * i);
        }
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = a;
        return n;
    }
    case IPM_SETRANGE: {
        if (wParam > 3) return 0;
        // The low byte is the lower limit: 0xC80A means 10 to 200. A reversed pair leaves the old
        // range in place, and a text already in the field is not clamped now.
        int lo = LOBYTE(lParam), hi = HIBYTE(lParam);
        if (lo > hi) return 0;
        d->lo[wParam] = lo;
        d->hi[wParam] = hi;
        return 1;
    }
    case IPM_SETFOCUS: {
        int i = static_cast<int>(wParam);
        // Any other index picks the first blank field, or the first field when none is blank.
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
        // The `<=` lets a trailing dot be seen as an empty part, so "1.2." fails. After four parts
        // the loop ends and further text is ignored.
        while (n < 4 && i <= t.size()) {
            size_t dot = t.find('.', i);
            std::string p = t.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
            if (p.empty() || p.size() > 3 ||
                !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; })) {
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
        // Parts read before a bad one are still set and the rest blanked: "10.x.1" leaves 10 in
        // the first field and returns FALSE. "10.0.300" gives 10, 0, 255 and a blank, and
        // succeeds.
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
        // Large enough for the longest address, 15 characters and the terminator, so the length is
        // not cut.
        char buf[32];
        return IpProc(h, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
    }
    default:
        return DefWindowProcA(h, msg, wParam, lParam);
    }
}

}  // namespace win::detail
