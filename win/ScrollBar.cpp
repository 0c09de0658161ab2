// The scroll bar control - its range, page and position, its parts (arrows,
// track, thumb) and what the mouse and the keys do on them - and the
// scroll-bar calls (SetScrollInfo and the others, for SB_CTL), which reach
// the control through its SBM_* messages.
#include <algorithm>

#include "win/ControlsInternal.h"

using namespace win::detail;

namespace {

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
    int grab = 0;  // where in the thumb the press was
    bool pressed = false;
};

bool IsVertical(HWND h) {
    return (Get(h).style & SBS_VERT) != 0;
}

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
    int arrow = 0;  // length of each arrow box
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

}  // namespace

namespace win::detail {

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
        case VK_LEFT:
            code = SB_LINEUP;
            break;
        case VK_DOWN:
        case VK_RIGHT:
            code = SB_LINEDOWN;
            break;
        case VK_PRIOR:
            code = SB_PAGEUP;
            break;
        case VK_NEXT:
            code = SB_PAGEDOWN;
            break;
        case VK_HOME:
            code = SB_TOP;
            break;
        case VK_END:
            code = SB_BOTTOM;
            break;
        default:
            return 0;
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

}  // namespace win::detail

// ---- the scroll-bar calls ----------------------------------------------------------

namespace {
// The scroll bar a call names: the control itself for SB_CTL. Windows here
// have no standard scroll bars in a frame, so SB_HORZ and SB_VERT name none.
HWND ScrollBarOf(HWND hwnd, int bar) {
    Window* w = Find(hwnd);
    if (!w || bar != SB_CTL || UpperCase(*w->className) != "SCROLLBAR") return nullptr;
    return hwnd;
}
}  // namespace

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    HWND sb = ScrollBarOf(hwnd, bar);
    if (!sb || !info) return 0;
    return static_cast<int>(
        SendMessageA(sb, SBM_SETSCROLLINFO, static_cast<WPARAM>(redraw), reinterpret_cast<LPARAM>(info)));
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    HWND sb = ScrollBarOf(hwnd, bar);
    if (!sb || !info) return FALSE;
    return static_cast<BOOL>(SendMessageA(sb, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    HWND sb = ScrollBarOf(hwnd, bar);
    if (!sb) return 0;
    return static_cast<int>(SendMessageA(sb, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
}

int GetScrollPos(HWND hwnd, int bar) {
    HWND sb = ScrollBarOf(hwnd, bar);
    return sb ? static_cast<int>(SendMessageA(sb, SBM_GETPOS, 0, 0)) : 0;
}
