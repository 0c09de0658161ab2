// The scrolling column of configuration buttons.
#include "configs/ConfigColumn.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CConfigColumn, CWnd)
ON_MESSAGE(WM_VSCROLL, OnVScroll)
ON_MESSAGE(WM_MOUSEWHEEL, OnMouseWheel)
END_MESSAGE_MAP()

BOOL CConfigColumn::CreateColumn(CWnd* page, const CRect& rect, int scrollBarWidth, UINT id, UINT sheetId) {
    if (!CreateEx(WS_EX_CONTROLPARENT, "STATIC", "", WS_CHILD | WS_VISIBLE, rect.left, rect.top, rect.Width(),
                  rect.Height(), page->m_hWnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id))))
        return FALSE;
    // Hidden until the buttons outgrow the column; no tab stop: the wheel
    // and the focus moving through the buttons scroll as well.
    m_hScrollBar = ::CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | SBS_VERT, rect.Width() - scrollBarWidth, 0,
                                     scrollBarWidth, rect.Height(), m_hWnd, nullptr, nullptr, nullptr);
    m_nContent = 0;
    m_nPos = 0;
    m_nWheelRest = 0;
    // Beside the scroll bar, never under it; the dialog keyboard goes on
    // into its buttons, and clicks between them go through to the page.
    if (!m_sheet.CreateEx(WS_EX_CONTROLPARENT, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0,
                          std::max(0, rect.Width() - scrollBarWidth), rect.Height(), m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(sheetId))))
        return FALSE;
    return m_hScrollBar != nullptr;
}

BOOL CConfigSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HWND column = ::GetParent(m_hWnd)) ::SendMessageA(column, WM_COMMAND, wParam, lParam);
    return TRUE;
}

int CConfigColumn::ViewHeight() const {
    CRect r;
    GetClientRect(&r);
    return r.Height();
}

int CConfigColumn::MaxPos() const {
    return std::max(0, m_nContent - ViewHeight());
}

void CConfigColumn::SetContent(int height, int line) {
    m_nContent = std::max(0, height);
    m_nLine = std::max(1, line);
    UpdateScrollBar();
    ScrollTo(m_nPos);
    PlaceSheet();
}

// The sheet at the scrolled place, as tall as the content or the view.
void CConfigColumn::PlaceSheet() {
    if (!m_sheet.m_hWnd) return;
    CRect sheet;
    m_sheet.GetWindowRect(&sheet);
    ::SetWindowPos(m_sheet.m_hWnd, nullptr, 0, -m_nPos, sheet.Width(), std::max(m_nContent, ViewHeight()),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void CConfigColumn::UpdateScrollBar() {
    if (!m_hScrollBar) return;
    bool needed = Scrolls();
    if (needed) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 0;
        si.nMax = m_nContent - 1;
        si.nPage = static_cast<UINT>(ViewHeight());
        si.nPos = m_nPos;
        ::SetScrollInfo(m_hScrollBar, SB_CTL, &si, TRUE);
    }
    ::ShowWindow(m_hScrollBar, needed ? SW_SHOWNA : SW_HIDE);
}

void CConfigColumn::ScrollTo(int pos) {
    pos = std::clamp(pos, 0, MaxPos());
    int dy = m_nPos - pos;
    m_nPos = pos;
    if (dy) {
        // The sheet moves, and the page's window that goes with it.
        if (m_sheet.m_hWnd)
            ::SetWindowPos(m_sheet.m_hWnd, nullptr, 0, -m_nPos, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (m_hFollower && ::IsWindow(m_hFollower)) {
            RECT r;
            ::GetWindowRect(m_hFollower, &r);
            POINT at{r.left, r.top};
            ::ScreenToClient(::GetParent(m_hFollower), &at);
            ::SetWindowPos(m_hFollower, nullptr, at.x, at.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (m_hScrollBar && Scrolls()) {
        SCROLLINFO si;
        si.fMask = SIF_POS;
        si.nPos = m_nPos;
        ::SetScrollInfo(m_hScrollBar, SB_CTL, &si, TRUE);
    }
}

void CConfigColumn::EnsureVisible(HWND child) {
    if (!child || !m_sheet.m_hWnd || ::GetParent(child) != m_sheet.m_hWnd) return;
    CRect r;
    ::GetWindowRect(child, &r);
    ScreenToClient(&r);
    if (r.top < 0) ScrollTo(m_nPos + r.top);
    else if (r.bottom > ViewHeight()) ScrollTo(m_nPos + r.bottom - ViewHeight());
}

LRESULT CConfigColumn::OnVScroll(WPARAM wParam, LPARAM) {
    int view = ViewHeight();
    switch (LOWORD(wParam)) {
    case SB_LINEUP:
        ScrollTo(m_nPos - m_nLine);
        break;
    case SB_LINEDOWN:
        ScrollTo(m_nPos + m_nLine);
        break;
    case SB_PAGEUP:
        ScrollTo(m_nPos - std::max(m_nLine, view - m_nLine));
        break;
    case SB_PAGEDOWN:
        ScrollTo(m_nPos + std::max(m_nLine, view - m_nLine));
        break;
    case SB_TOP:
        ScrollTo(0);
        break;
    case SB_BOTTOM:
        ScrollTo(MaxPos());
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The 32-bit place the thumb is at, not the 16 bits of the message.
        SCROLLINFO si;
        si.fMask = SIF_TRACKPOS;
        if (::GetScrollInfo(m_hScrollBar, SB_CTL, &si)) ScrollTo(si.nTrackPos);
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT CConfigColumn::OnMouseWheel(WPARAM wParam, LPARAM) {
    // A notch scrolls one line; the wheel is used up here either way.
    if (!Scrolls()) {
        m_nWheelRest = 0;
        return 0;
    }
    m_nWheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
    int notches = m_nWheelRest / WHEEL_DELTA;
    m_nWheelRest -= notches * WHEEL_DELTA;
    if (notches) ScrollTo(m_nPos - notches * m_nLine);
    return 0;
}

BOOL CConfigColumn::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A button the keyboard moved to (a press of the mouse leaves the
    // column where it is) comes into view.
    if (HIWORD(wParam) == BN_SETFOCUS && !(::GetKeyState(VK_LBUTTON) & 0x8000))
        EnsureVisible(reinterpret_cast<HWND>(lParam));
    return CWnd::OnCommand(wParam, lParam);
}

void CConfigColumn::PostNcDestroy() {
    m_hScrollBar = nullptr;
    m_nContent = 0;
    m_nPos = 0;
    m_nWheelRest = 0;
    CWnd::PostNcDestroy();
}
