// Buttons: push buttons (default or not), check boxes (two and three
// states), radio buttons with their groups (an automatic one unchecks the
// rest of its group when it is clicked), group boxes and owner-drawn
// buttons. A press captures the mouse and a release inside the button
// clicks it, as does Space; the parent hears BN_CLICKED.
#include <algorithm>

#include "win/ControlsInternal.h"

using namespace win::detail;

namespace {

bool PointInClient(HWND h, LPARAM lParam) {
    RECT r;
    GetClientRect(h, &r);
    int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

struct ButtonData : ControlData {
    int check = BST_UNCHECKED;
    bool pushed = false;
};

DWORD ButtonType(Window& w) {
    return w.style & BS_TYPEMASK;
}

bool IsRadioType(DWORD t) {
    return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}
bool IsCheckType(DWORD t) {
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}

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
    const auto& sib = Get(w->parent).children.list();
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

}  // namespace

namespace win::detail {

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

int ButtonCheck(HWND hwnd) {
    if (!IsClass(hwnd, "BUTTON")) return 0;
    return DataOf<ButtonData>(hwnd)->check;
}

bool ButtonPushed(HWND hwnd) {
    if (!IsClass(hwnd, "BUTTON")) return false;
    return DataOf<ButtonData>(hwnd)->pushed;
}

}  // namespace win::detail
