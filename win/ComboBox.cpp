// The combo box with a drop-down list: its lines (sorted with CBS_SORT), the
// selection, the text of the selected line, the arrows through the lines
// and the user's choice from the open list (which the browser draws from
// the published items and listHeight). Its window is only as high as its
// selection field; the list opens below it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "win/ControlsInternal.h"
#include "win/Input.h"
#include "win/State.h"

using namespace win::detail;

namespace {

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
    if (w->font && FontInfo(w->font, lf, deleted) && lf.lfHeight != 0)
        fontHeight = std::abs(static_cast<int>(lf.lfHeight));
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

}  // namespace

namespace win::detail {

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

void ComboItems(HWND hwnd, std::vector<std::string>& items, int& curSel) {
    items.clear();
    curSel = -1;
    if (!IsClass(hwnd, "COMBOBOX")) return;
    auto* d = DataOf<ComboData>(hwnd);
    items = d->items;
    curSel = d->cur;
}

}  // namespace win::detail
