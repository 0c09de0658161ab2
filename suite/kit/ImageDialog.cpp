// Image-backed dialogs: the page base and the titled pop-up.
#include "suite/KitHost.h"
#include "suite/SuitePageBase.h"
#include "win/State.h"

// ---- CImageDialog ------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CImageDialog, CDialog)

BEGIN_MESSAGE_MAP(CImageDialog, CDialog)
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CImageDialog::CImageDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
CImageDialog::~CImageDialog() = default;

// The handle is published as a decimal number, and only while the dialog has a window. A call made
// before creation just stores it.
void CImageDialog::SetBackGroupWindow(HWND hwnd) {
    m_hBackGroupWnd = hwnd;
    if (m_hWnd) win::SetWindowProp(m_hWnd, "backgroundWindow", std::to_string(reinterpret_cast<uintptr_t>(hwnd)));
}

// Returning TRUE marks the key as handled, so it is neither translated nor dispatched: the focused
// control gets no Enter or Escape key-down either.
BOOL CImageDialog::PreTranslateMessage(MSG* msg) {
    // Enter and Escape would end the dialog through IDOK / IDCANCEL; the
    // suite's windows close only through their own buttons.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

// The lookup comes first, so a call that fails leaves the earlier picture and type in place.
// Before the window exists the values are only stored, and the first erase publishes them.
int CImageDialog::SetBackPicture(_ImageDialog_ImageType type, UINT id, HINSTANCE module, bool redraw) {
    if (!win::FindImage(module, id)) return 1;
    m_backPicture = suite::ImageRef(module, id);
    m_backType = static_cast<int>(type);
    if (m_hWnd && redraw) Invalidate(TRUE);
    return 0;
}

// Publishes the picture instead of painting it, so a change made with redraw false reaches the
// front end at the next erase. TRUE says the background is done and keeps the default brush from
// filling it.
BOOL CImageDialog::OnEraseBkgnd(CDC*) {
    win::SetWindowProp(m_hWnd, "background", m_backPicture);
    win::SetWindowProp(m_hWnd, "backgroundType", std::to_string(m_backType));
    return TRUE;
}

HBRUSH CImageDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = CDialog::OnCtlColor(dc, wnd, ctlColor);
    // Texts sit on the picture.
    if (ctlColor == CTLCOLOR_STATIC && dc) {
        dc->SetBkMode(TRANSPARENT);
        // A stock brush belongs to the system, so nobody has to delete it. It paints nothing
        // behind the text, which together with the transparent mode lets the picture show through.
        return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return brush;
}

// ---- CDlgSubPage -----------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDlgSubPage, CImageDialog)

BEGIN_MESSAGE_MAP(CDlgSubPage, CImageDialog)
END_MESSAGE_MAP()

CDlgSubPage::CDlgSubPage(UINT templateId, CWnd* parent) : CImageDialog(templateId, parent) {}
CDlgSubPage::~CDlgSubPage() = default;

// A page does not navigate by itself: this and the other page commands pass the page to the host,
// and do nothing while no host is set.
void CDlgSubPage::Backhome() {
    if (auto* host = suite::PageHost()) host->PageBackhome(this);
}

void CDlgSubPage::Previous() {
    if (auto* host = suite::PageHost()) host->PagePrevious(this);
}

// Only reports the code. The window is not destroyed here and no modal loop ends, so the page
// stays as it is until the host acts.
void CDlgSubPage::CloseDialog(int code) {
    if (auto* host = suite::PageHost()) host->PageClose(this, code);
}

BOOL CDlgSubPage::CreateSubWindow(UINT templateId, CWnd* parent) {
    // The object can hold only one window at a time, so the old one has to go before Create.
    // IsWindow guards against a handle whose window is already gone.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
    if (!Create(templateId, parent)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

void CDlgSubPage::OnBnClickedBtnClose() {
    CloseDialog(2);
}

void CDlgSubPage::OnBnClickedBtnMinisized() {
    if (auto* host = suite::PageHost()) host->PageMinimize(this);
}

BOOL CDlgSubPage::OnInitDialog() {
    CImageDialog::OnInitDialog();
    win::SetWindowProp(m_hWnd, "kind", "page");
    return TRUE;
}

void CDlgSubPage::DoDataExchange(CDataExchange* dx) {
    CImageDialog::DoDataExchange(dx);
}

BOOL CDlgSubPage::PreTranslateMessage(MSG* msg) {
    return CImageDialog::PreTranslateMessage(msg);
}

BOOL CDlgSubPage::DestroyWindow() {
    return CImageDialog::DestroyWindow();
}

// ---- CTitleDialog ----------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTitleDialog, CImageDialog)

BEGIN_MESSAGE_MAP(CTitleDialog, CImageDialog)
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CTitleDialog::CTitleDialog(UINT templateId, CWnd* parent) : CImageDialog(templateId, parent) {}
CTitleDialog::~CTitleDialog() = default;

// Ends the modal loop, and DoModal returns the code to its caller.
void CTitleDialog::CloseDialog(int code) {
    EndDialog(code);
}

BOOL CTitleDialog::OnInitDialog() {
    CImageDialog::OnInitDialog();
    win::SetWindowProp(m_hWnd, "kind", "titledialog");
    // The front end gets the same height that OnLButtonDown tests against, so the band shown and
    // the band that drags agree.
    win::SetWindowProp(m_hWnd, "titleHeight", std::to_string(kTitleHeight));
    SetBackPicture(ImageDialog_Stretch, suite::IDP_TITLEDIALOG_BACK, suite::SuiteResourceModule(), true);
    return TRUE;
}

void CTitleDialog::DoDataExchange(CDataExchange* dx) {
    CImageDialog::DoDataExchange(dx);
}

BOOL CTitleDialog::DestroyWindow() {
    return CImageDialog::DestroyWindow();
}

// The point is in client coordinates: with a title height of 38, y = 37 starts a drag and y = 38
// does not. The capture keeps the moves coming when the pointer leaves the window.
void CTitleDialog::OnLButtonDown(UINT, CPoint point) {
    if (point.y >= 0 && point.y < kTitleHeight) {
        m_bDragging = true;
        m_ptDragStart = point;
        SetCapture();
    }
}

void CTitleDialog::OnMouseMove(UINT, CPoint point) {
    if (!m_bDragging) return;
    CRect r;
    GetWindowRect(&r);
    // The window follows the pointer, so the offset is measured afresh from the same start point,
    // which must not be updated during the drag. Started at (50,10), a move to (57,12) gives 7 and
    // 2; a window at (100,200) goes to (107,202), and the pointer is at (50,10) in it again.
    int dx = point.x - m_ptDragStart.x, dy = point.y - m_ptDragStart.y;
    if (dx || dy) SetWindowPos(nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CTitleDialog::OnLButtonUp(UINT, CPoint) {
    // The capture is released only if a drag took it, so a button-up without one leaves it alone.
    if (m_bDragging) {
        m_bDragging = false;
        ReleaseCapture();
    }
}
