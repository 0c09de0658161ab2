// Painting: invalidation (InvalidateRect marks a window and everything in
// it) and the paint pass, PaintPending, which sends the messages painting
// would - WM_ERASEBKGND, WM_CTLCOLOR* to the parent, WM_DRAWITEM for
// owner-drawn buttons - and keeps the text colour the parent chose, so the
// state reader can hand it to the browser. The state reader runs a pass
// before every read.
#include <algorithm>

#include "win/Internal.h"
#include "win/State.h"

using namespace win::detail;

namespace {

// The part of w that its parents leave in view, in w's own coordinates
// (empty when none is).
RECT VisiblePart(const Window& w) {
    RECT r = w.rect;  // in the coordinates of the parent looked at
    LONG x = w.rect.left, y = w.rect.top;  // w's origin in those coordinates
    for (HWND parent = w.parent; parent;) {
        const Window* p = Find(parent);
        if (!p) break;
        r.left = std::max<LONG>(r.left, 0);
        r.top = std::max<LONG>(r.top, 0);
        r.right = std::min<LONG>(r.right, p->rect.right - p->rect.left);
        r.bottom = std::min<LONG>(r.bottom, p->rect.bottom - p->rect.top);
        if (r.left >= r.right || r.top >= r.bottom) return RECT{0, 0, 0, 0};
        if (!p->parent) break;
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
        x += p->rect.left;
        y += p->rect.top;
        parent = p->parent;
    }
    if (!w.parent) return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    return RECT{r.left - x, r.top - y, r.right - x, r.bottom - y};
}

// Asks w and the windows inside it to paint, except those wholly outside
// the part of w in view (clip, in w's coordinates), and what is inside
// them: nothing of them can be seen, and they are asked once they move into
// view. A column's tall sheet of buttons thus asks only the buttons its
// column shows.
void AskTreePaint(Window& w, const RECT& clip) {
    AskPaint(w);
    for (HWND c : w.children) {
        Window* child = Find(c);
        if (!child) continue;
        const RECT& r = child->rect;
        const RECT in{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
                      std::min(r.bottom, clip.bottom)};
        if (in.left >= in.right || in.top >= in.bottom) continue;
        AskTreePaint(*child, RECT{in.left - r.left, in.top - r.top, in.right - r.left, in.bottom - r.top});
    }
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    AskTreePaint(*w, VisiblePart(*w));
    if (erase) w->needsErase = true;
    return TRUE;
}

BOOL UpdateWindow(HWND) {
    return TRUE;
}

namespace win {

namespace {
UINT CtlColorMessageFor(Window& w) {
    std::string cls = UpperCase(*w.className);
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

// False when nothing of w can be seen: it or a parent is hidden, or it lies
// wholly outside the part of its parents in view, as the buttons of a long
// list that are scrolled out of their column do. Such a window is painted
// once any of it comes into view (it moves or is shown, and both ask for a
// paint).
bool ShownAndInView(const Window& w) {
    if (!(w.style & WS_VISIBLE)) return false;
    for (HWND parent = w.parent; parent;) {
        const Window* p = Find(parent);
        if (!p || !(p->style & WS_VISIBLE)) return false;
        parent = p->parent;
    }
    if (!w.parent) return true;
    const RECT r = VisiblePart(w);
    return r.left < r.right && r.top < r.bottom;
}

}  // namespace

void PaintPending() {
    for (int pass = 0; pass < 4; ++pass) {
        bool any = false;
        std::vector<HWND> asked = TakePaintLog();
        SortInTreeOrder(asked);
        for (HWND h : asked) {
            Window* w = Find(h);
            if (!w || !w->needsPaint) continue;
            // Kept for when it comes into view.
            if (!ShownAndInView(*w)) continue;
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
    // The properties set since (the paint handlers set some) are shared now.
    detail::SettleProps();
}

}  // namespace win
