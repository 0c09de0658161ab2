/*
 * Runs the window that holds the plug-in's page and swaps the page for a home state when it goes.
 * SetPlugCreate has to come before OpenPage, which lets the callback make the page, then finds it
 * among the frame's children by window class, places it and sizes the frame around it. LeavePage
 * and the reopen button move between the two states. Destroying the frame posts the quit message
 * that ends the message loop.
 */
#include "host/Frame.h"

#include <algorithm>

#include "win/State.h"

namespace host {
namespace {

// "#32770" is the system's dialog class; it tells a page from the home text and button, which are
// children of the frame too.
bool IsPage(HWND h) {
    char cls[32] = {};
    GetClassNameA(h, cls, sizeof cls);
    return std::string(cls) == "#32770";
}

}  // namespace

BEGIN_MESSAGE_MAP(CVelkFrame, CWnd)
ON_BN_CLICKED(CVelkFrame::kReopenId, OnReopen)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CVelkFrame::~CVelkFrame() {
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

bool CVelkFrame::CreateFrame(std::string* error) {
    // The class is registered once per process; after a failure the flag stays false and the next
    // call tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.lpszClassName = kClassName;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        if (!RegisterClassA(&wc)) {
            if (error) *error = "cannot register the window class of the frame";
            return false;
        }
        registered = true;
    }
    // Centred on the layer's screen; the front end centres it in the tab.
    int x = (1920 - kWidth) / 2, y = (1080 - kHeight) / 2;
    if (!CreateEx(0, kClassName, "网络工具", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, kWidth, kHeight, nullptr,
                  nullptr)) {
        if (error) *error = "cannot create the frame window";
        return false;
    }
    win::SetWindowProp(m_hWnd, "titleHeight", std::to_string(kTitleHeight));
    win::SetWindowProp(m_hWnd, "statusHeight", std::to_string(StatusHeight()));
    win::SetWindowProp(m_hWnd, "statusFont", std::to_string(StatusFont()));
    win::SetWindowProp(m_hWnd, "product", "网络工具");
    return true;
}

int CVelkFrame::StatusHeight() {
    // At 144 dpi the band is 24 * 144 / 96 = 36 pixels high.
    return MulDiv(kStatusHeight, win::DisplayDpi(), 96);
}

int CVelkFrame::StatusFont() {
    return MulDiv(kStatusFont, win::DisplayDpi(), 96);
}

HWND CVelkFrame::PageWindow() const {
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (IsPage(c)) return c;
    return nullptr;
}

void CVelkFrame::OpenPage() {
    if (!m_plugCreate) return;
    ShowHome(false);
    m_plugCreate(this);
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (!IsPage(c)) continue;
        ::SetWindowPos(c, nullptr, kPageX, kPageY, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        FitToPage(c);
    }
    // The callback may have made no page; the home state then offers another try.
    if (!PageWindow()) ShowHome(true);
}

void CVelkFrame::FitToPage(HWND page) {
    RECT r;
    if (!::GetWindowRect(page, &r)) return;
    // A page 1000 wide and 600 high at 96 dpi gives 15 + 1000 + 15 = 1030 by 40 + 600 + 7 + 24 =
    // 671.
    int width = std::max(kWidth, kPageX + (r.right - r.left) + kPageX);
    int height = std::max(kHeight, kPageY + (r.bottom - r.top) + kBottomMargin + StatusHeight());
    RECT now;
    GetWindowRect(&now);
    if (now.right - now.left == width && now.bottom - now.top == height) return;
    SetWindowPos(nullptr, (1920 - width) / 2, (1080 - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CVelkFrame::LeavePage(HWND page) {
    // A stale handle, or a window that is not a direct child of the frame, is left alone.
    if (!::IsWindow(page) || ::GetParent(page) != m_hWnd) return;
    if (CWnd* w = CWnd::FromHandlePermanent(page)) w->DestroyWindow();
    else ::DestroyWindow(page);
    if (!PageWindow()) ShowHome(true);
}

void CVelkFrame::Close() {
    if (!m_hWnd) return;
    // Looks up the first page afresh each round, since the last one's handle is gone.
    while (HWND page = PageWindow()) {
        if (CWnd* w = CWnd::FromHandlePermanent(page)) w->DestroyWindow();
        // Without this, a page that outlives its own DestroyWindow would be found again forever.
        if (::IsWindow(page)) ::DestroyWindow(page);
    }
    ::DestroyWindow(m_hWnd);
}

void CVelkFrame::ShowHome(bool show) {
    // The controls are made at the first show and reused; hiding them before that does nothing.
    if (show && !m_homeButton.m_hWnd) {
        m_homeText.Create("页面已关闭。", WS_CHILD | SS_CENTER, CRect(250, 180, 650, 210), this, kHomeTextId);
        m_homeButton.Create("重新打开", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, CRect(390, 230, 510, 262), this,
                            kReopenId);
        m_font.CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, "微软雅黑");
        m_homeText.SetFont(&m_font);
        m_homeButton.SetFont(&m_font);
    }
    if (m_homeButton.m_hWnd) {
        m_homeText.ShowWindow(show ? SW_SHOW : SW_HIDE);
        m_homeButton.ShowWindow(show ? SW_SHOW : SW_HIDE);
        if (show) m_homeButton.SetFocus();
    }
}

void CVelkFrame::OnReopen() {
    OpenPage();
}

void CVelkFrame::OnDestroy() {
    CWnd::OnDestroy();
    PostQuitMessage(0);
}

}  // namespace host
