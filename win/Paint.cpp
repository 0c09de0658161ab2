// Painting: invalidation (InvalidateRect marks a window and everything in
// it) and the paint pass, PaintPending, which sends the messages painting
// would - WM_ERASEBKGND, WM_CTLCOLOR* to the parent, WM_DRAWITEM for
// owner-drawn buttons - and keeps the text colour the parent chose, so the
// state reader can hand it to the browser. The state reader runs a pass
// before every read.
#include "win/Internal.h"
#include "win/State.h"

using namespace win::detail;

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    std::vector<HWND> tree;
    CollectTree(hwnd, tree);
    for (HWND h : tree) {
        if (Window* t = Find(h)) {
            t->needsPaint = true;
            if (erase && h == hwnd) t->needsErase = true;
        }
    }
    return TRUE;
}

BOOL UpdateWindow(HWND) {
    return TRUE;
}

namespace win {

namespace {
UINT CtlColorMessageFor(Window& w) {
    std::string cls = UpperCase(w.className);
    if (cls == "STATIC") return WM_CTLCOLORSTATIC;
    if (cls == "BUTTON") {
        DWORD type = w.style & BS_TYPEMASK;
        if (type == BS_OWNERDRAW) return WM_DRAWITEM;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return WM_CTLCOLORBTN;
        return WM_CTLCOLORSTATIC;
    }
    if (cls == "EDIT") return (w.style & (ES_READONLY | WS_DISABLED)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    return 0;
}
}  // namespace

void PaintPending() {
    for (int pass = 0; pass < 4; ++pass) {
        bool any = false;
        for (HWND h : AllWindowsInOrder()) {
            Window* w = Find(h);
            if (!w || !w->needsPaint) continue;
            if (!IsWindowVisible(h)) continue;
            any = true;
            w->needsPaint = false;
            HDC dc = GetDC(h);
            if (w->needsErase) {
                w->needsErase = false;
                SendMessageA(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            }
            w = Find(h);
            if (!w) {
                ReleaseDC(h, dc);
                continue;
            }
            UINT msg = CtlColorMessageFor(*w);
            if (msg == WM_DRAWITEM && w->parent) {
                DRAWITEMSTRUCT dis;
                dis.CtlType = ODT_BUTTON;
                dis.CtlID = static_cast<UINT>(w->id);
                dis.itemAction = ODA_DRAWENTIRE;
                dis.itemState = (ButtonPushed(h) ? ODS_SELECTED : 0) | (IsEffectivelyEnabled(h) ? 0 : ODS_DISABLED) |
                                (GetFocus() == h ? ODS_FOCUS : 0);
                dis.hwndItem = h;
                dis.hDC = dc;
                GetClientRect(h, &dis.rcItem);
                SendMessageA(w->parent, WM_DRAWITEM, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&dis));
            } else if (msg && w->parent) {
                SendMessageA(w->parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
                if (Window* again = Find(h)) {
                    COLORREF c = GetTextColor(dc);
                    if (!again->hasDcTextColor || again->dcTextColor != c) {
                        again->hasDcTextColor = true;
                        again->dcTextColor = c;
                        MarkChanged(*again);
                    }
                }
            }
            ReleaseDC(h, dc);
        }
        if (!any) break;
    }
}

}  // namespace win
