// Geometry and hit-testing: where windows are and how big (SetWindowPos and
// the calls over it), the conversions between client and screen
// coordinates, MulDiv for the unit conversions, and WindowFromPoint, which
// finds the window under the mouse the way the platform does. Kept apart
// from the window table because it only reads the tree and writes rects.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "win/Internal.h"

using namespace win::detail;

namespace {

POINT ScreenOrigin(Window& w) {
    POINT p{w.rect.left, w.rect.top};
    HWND parent = w.parent;
    while (parent) {
        Window* pw = Find(parent);
        if (!pw) break;
        p.x += pw->rect.left;
        p.y += pw->rect.top;
        parent = pw->parent;
    }
    return p;
}

// The window at a screen point below `parent`, the way the mouse finds it:
// the deepest visible, enabled child that contains the point. A disabled
// child is passed over (with everything in it), so the message stays with
// what lies below it, normally its parent. A static that does not notify and
// a group box are transparent to the mouse, but windows inside them are not.
HWND ChildAt(HWND parent, POINT screen) {
    Window* w = Find(parent);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        RECT r;
        GetWindowRect(c, &r);
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
        if (cw->style & WS_DISABLED) continue;
        if (HWND deeper = ChildAt(c, screen)) return deeper;
        cw = Find(c);
        if (!cw) continue;
        std::string cls = UpperCase(*cw->className);
        if (cls == "STATIC" && !(cw->style & SS_NOTIFY)) continue;
        if (cls == "BUTTON" && (cw->style & BS_TYPEMASK) == BS_GROUPBOX) continue;
        return c;
    }
    return nullptr;
}

}  // namespace

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long p = static_cast<long long>(number) * numerator;
    long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    long long r = (p >= 0) == (denominator > 0)
                      ? (std::llabs(p) + half) / std::llabs(static_cast<long long>(denominator))
                      : -((std::llabs(p) + half) / std::llabs(static_cast<long long>(denominator)));
    if (r > INT_MAX || r < INT_MIN) return -1;
    return static_cast<int>(r);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        int width = r.right - r.left, height = r.bottom - r.top;
        r.left = x;
        r.top = y;
        r.right = x + width;
        r.bottom = y + height;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(0, cx);
        r.bottom = r.top + std::max(0, cy);
    }
    bool sized =
        (r.right - r.left) != (w->rect.right - w->rect.left) || (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
    bool moved = r.left != w->rect.left || r.top != w->rect.top;
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
        auto& sib = SiblingList(*w);
        std::vector<HWND> before = sib;
        sib.erase(std::remove(sib.begin(), sib.end(), hwnd), sib.end());
        if (insertAfter == HWND_TOP) {
            sib.insert(sib.begin(), hwnd);
        } else if (insertAfter == HWND_BOTTOM) {
            sib.push_back(hwnd);
        } else {
            auto it = std::find(sib.begin(), sib.end(), insertAfter);
            sib.insert(it == sib.end() ? sib.begin() : it + 1, hwnd);
        }
        MarkReordered(before, sib);
        if (w->parent) Touch(w->parent);
    }
    Touch(*w);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (moved) SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (sized) SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(r.right - r.left, r.bottom - r.top));
    if (!(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
    else RelogPending(hwnd);  // moved into view, what waited to be painted is painted
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    POINT o = ScreenOrigin(*w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Window* w = Find(hwnd);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    Window* w = Find(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ScreenOrigin(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    Window* w = Find(hwnd);
    if (!w || !point) return FALSE;
    POINT o = ScreenOrigin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT of{0, 0}, ot{0, 0};
    if (from) ClientToScreen(from, &of);
    if (to) ClientToScreen(to, &ot);
    for (UINT i = 0; i < count; ++i) {
        points[i].x += of.x - ot.x;
        points[i].y += of.y - ot.y;
    }
    return MAKELONG(of.x - ot.x, of.y - ot.y);
}

HWND WindowFromPoint(POINT screen) {
    for (HWND top : TopLevels()) {
        Window* w = Find(top);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        RECT r;
        GetWindowRect(top, &r);
        if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom) continue;
        HWND c = ChildAt(top, screen);
        return c ? c : top;
    }
    return nullptr;
}
